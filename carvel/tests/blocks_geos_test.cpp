// Blocks checked against GEOS: merged from the tiles of random borders, they
// cover exactly the tiles' union and never overlap.
#include <geos_c.h>

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "carvel/cut_engine.h"
#include "carvel/tests/cut_probe.h"

namespace carvel {
namespace {

// Draws random borders with CCutEngine, turns them into tiles, merges the tiles into blocks and
// asks GEOS whether both sets cover the same ground. GeosContext owns one GEOS handle for its
// whole life and cannot be copied, since two copies would finish the same handle twice. A geometry
// from Union belongs to the caller, who gives it to Destroy while the context still lives. The
// test compares the two unions first and then their areas with plain sums, which is how overlap
// shows.
class GeosContext {
public:
    GeosContext() : context_(GEOS_init_r()) {}
    ~GeosContext() { GEOS_finish_r(context_); }
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;

    // The union of the rectangles, and the sum of their areas.
    GEOSGeometry* Union(const std::vector<std::array<double, 4>>& boxes, double& area_sum) {
        std::vector<GEOSGeometry*> parts;
        area_sum = 0;
        for (const auto& [x0, y0, x1, y1] : boxes) {
            parts.push_back(GEOSGeom_createRectangle_r(context_, x0, y0, x1, y1));
            area_sum += (x1 - x0) * (y1 - y0);
        }
        // The collection takes over the geometries in parts, so destroying it below frees the
        // rectangles too; destroying them one by one as well would free them twice.
        GEOSGeometry* collection = GEOSGeom_createCollection_r(context_, GEOS_GEOMETRYCOLLECTION, parts.data(),
                                                               static_cast<unsigned>(parts.size()));
        GEOSGeometry* merged = GEOSUnaryUnion_r(context_, collection);
        GEOSGeom_destroy_r(context_, collection);
        return merged;
    }
    double Area(const GEOSGeometry* g) {
        double area = 0;
        GEOSArea_r(context_, g, &area);
        return area;
    }
    double DifferenceArea(const GEOSGeometry* a, const GEOSGeometry* b) {
        // The symmetric difference is what lies in one geometry but not in the other, so an area
        // of 0 means that neither sticks out of the other.
        GEOSGeometry* d = GEOSSymDifference_r(context_, a, b);
        const double area = Area(d);
        GEOSGeom_destroy_r(context_, d);
        return area;
    }
    void Destroy(GEOSGeometry* g) { GEOSGeom_destroy_r(context_, g); }

private:
    GEOSContextHandle_t context_;
};

TEST(BlocksGeos, BlocksCoverExactlyTheTilesWithoutOverlap) {
    constexpr int32_t kBs = 24000;
    std::mt19937 random(48);
    std::uniform_int_distribution<int32_t> coordinate(-400000, 400000);
    GeosContext geos;
    for (int round = 0; round < 20; ++round) {
        CCutEngine engine;
        engine.attributes.block_size = kBs;
        // The half width grows from 5000 in round 0 to 24000 in round 19, which is one whole tile.
        engine.attributes.rows[kOpenRow].corridor_half_width = 5000 + round * 1000;
        engine.AddPolyline(0);
        for (int i = 0; i < 5; ++i) {
            engine.AddPolyPoint(coordinate(random), coordinate(random));
        }
        engine.AddPolyline(1);
        const int32_t x = coordinate(random);
        const int32_t y = coordinate(random);
        for (const auto& [px, py] : {std::pair{x, y}, {x + 60000, y}, {x + 60000, y + 90000}, {x, y + 90000}, {x, y}}) {
            engine.AddPolyPoint(px, py);
        }
        TileList list;
        engine.BuildTileList(list);
        std::vector<std::array<double, 4>> tiles;
        for (const Tile& t : list.Tiles()) {
            // A tile index counts whole tiles from the origin: xi = -2 spans x from -48000 to
            // -24000.
            tiles.push_back({double(t.xi) * kBs, double(t.yi) * kBs, double(t.xi + 1) * kBs, double(t.yi + 1) * kBs});
        }
        ASSERT_FALSE(tiles.empty());
        ASSERT_EQ(engine.MergeBlocks(list, kBlockLevelFine), 1);
        std::vector<std::array<double, 4>> blocks;
        for (const tBlockRecord& b : CutEngineProbe::Blocks(engine)) {
            blocks.push_back({double(b.left), double(b.bottom), double(b.right), double(b.top)});
        }
        double tile_sum = 0;
        double block_sum = 0;
        GEOSGeometry* tile_union = geos.Union(tiles, tile_sum);
        GEOSGeometry* block_union = geos.Union(blocks, block_sum);
        EXPECT_EQ(geos.DifferenceArea(tile_union, block_union), 0.0) << "round " << round;
        // No overlap: the blocks' areas add up to their union's.
        EXPECT_EQ(block_sum, geos.Area(block_union)) << "round " << round;
        // With equal unions and no overlap among the blocks, equal sums also show that no tile is
        // listed twice.
        EXPECT_EQ(block_sum, tile_sum) << "round " << round;
        // One block per tile would pass the checks above, so this one demands that some tiles were
        // really merged.
        EXPECT_LT(blocks.size(), tiles.size()) << "round " << round;
        geos.Destroy(tile_union);
        geos.Destroy(block_union);
    }
}

}  // namespace
}  // namespace carvel
