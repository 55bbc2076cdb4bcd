// Custom maps cut out of small libraries: only the chosen layers, only what
// falls in the blocks, categories and patterns shared by name, and the result
// read back with the map database.
#include "outside/atlasbinder/custom_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/tests/map_fixtures.h"

namespace atlasbinder {
namespace {

using qp::testing::Text;
using Layers = std::vector<std::pair<std::string, std::string>>;

// A block of the given level around a point in degrees, `half` degrees each way.
tBlockRecord BlockAround(double lat, double lon, double half, uint8_t level = kBlockLevelFine) {
    const maplib::Position sw = maplib::PositionFromDegrees(lat - half, lon - half);
    const maplib::Position ne = maplib::PositionFromDegrees(lat + half, lon + half);
    return {level, {}, sw.lon, sw.lat, ne.lon, ne.lat};
}

struct Found {
    std::set<std::string> categories;  // "major/minor"
    std::vector<std::string> points;   // names of point features
    uint32_t features = 0;
};

class CustomMap : public qp::testing::MapLibraryTest {
protected:
    // Reads a custom map back; false when the map database refuses it.
    bool ReadBack(const std::vector<uint8_t>& map, Found& found) {
        qp::CountedPtr<qp::MapLibraryFile> library = Open(map, "MAPS\\CUSTOM.qcm");
        if (!library) {
            return false;
        }
        const qp::MapWalkResult walk = qp::MapLibraryWalkFeatures(*library, [&](const qp::MapFeatureVisit& visit) {
            found.categories.insert(Text(visit.category_template->major_name) + "/" +
                                    Text(visit.category_template->minor_name));
            if (visit.category_template->klass == qp::kCategoryPoint) {
                found.points.push_back(Text(static_cast<qp::PointFeature*>(visit.feature)->name));
            }
            ++found.features;
            return true;
        });
        EXPECT_TRUE(walk.complete);
        return true;
    }
};

TEST_F(CustomMap, HoldsTheChosenLayersInTheBlocksOnly) {
    const std::vector<uint8_t> source = maplib::WriteLibrary(qp::testing::SampleLibrary());
    const struct {
        const char* what;
        std::vector<tBlockRecord> blocks;
        Layers layers;
        std::vector<std::string> points;
    } cases[] = {
        // Northeast lies in the nested grid of the second cell.
        {"one town by its minor", {BlockAround(48.0, 5.0, 0.2)}, {{"Towns", "Places"}}, {"Northeast"}},
        {"all minors of the major", {BlockAround(48.0, 5.0, 0.2)}, {{"*", "Places"}}, {"Northeast"}},
        {"two blocks", {BlockAround(48.0, 5.0, 0.2), BlockAround(45.0, -5.0, 0.2)}, {{"*", "Places"}},
         {"Westtown", "Northeast"}},
        // Coarse blocks serve only where there is no fine one.
        {"coarse only", {BlockAround(47.0, 6.0, 0.2, kBlockLevelCoarse)}, {{"*", "Places"}}, {"Easton"}},
        {"fine before coarse",
         {BlockAround(47.0, 6.0, 0.2), BlockAround(45.0, -5.0, 0.2, kBlockLevelCoarse)},
         {{"*", "Places"}},
         {"Easton"}},
        {"another minor", {BlockAround(48.0, 5.0, 0.2)}, {{"Villages", "Places"}}, {}},
        {"nowhere", {BlockAround(0.0, 0.0, 0.2)}, {{"*", "Places"}}, {}},
    };
    for (const auto& c : cases) {
        CustomMapStats stats;
        const std::vector<uint8_t> map = MakeCustomMap({source}, c.blocks, c.layers, &stats);
        ASSERT_FALSE(map.empty()) << c.what;
        EXPECT_EQ(stats.libraries, 1u) << c.what;
        EXPECT_EQ(stats.features, c.points.size()) << c.what;
        Found found;
        if (c.points.empty()) {
            // No category holds a feature: the map has none to offer.
            EXPECT_FALSE(ReadBack(map, found)) << c.what;
            continue;
        }
        ASSERT_TRUE(ReadBack(map, found)) << c.what;
        EXPECT_EQ(found.points, c.points) << c.what;
        EXPECT_EQ(found.categories, (std::set<std::string>{"Places/Towns"})) << c.what;
    }
}

TEST_F(CustomMap, LinesAndAreasComeWithTheirCategoriesSharedByName) {
    const std::vector<uint8_t> source = maplib::WriteLibrary(qp::testing::SampleLibrary());
    // The whole library's area (its lines and areas lie near 0, 0), every
    // layer, from two copies of it.
    const std::vector<tBlockRecord> blocks = {BlockAround(45.0, 0.0, 12.0), BlockAround(0.0, 0.0, 1.0)};
    CustomMapStats stats;
    const std::vector<uint8_t> map =
        MakeCustomMap({source, {1, 2, 3}, source}, blocks, {{"*", "Places"}, {"*", "Roads"}, {"Lakes", "Water"}},
                      &stats);
    EXPECT_EQ(stats.libraries, 2u);  // the three bytes are no library
    Found found;
    ASSERT_TRUE(ReadBack(map, found));
    EXPECT_EQ(found.features, stats.features);
    EXPECT_EQ(found.points.size(), 6u);  // three towns, twice
    EXPECT_EQ(found.categories, (std::set<std::string>{"Places/Towns", "Roads/", "Water/Lakes"}));
    qp::CountedPtr<qp::MapLibraryFile> library = Open(map, "MAPS\\CUSTOM.qcm");
    ASSERT_TRUE(library);
    // One category per name, however many libraries had it.
    EXPECT_EQ(static_cast<size_t>(library->category_count), found.categories.size());
}

// The sample library's lake: rings from (-40, 0) to (1030, 1100) in map
// units (lat, lon), its centre near (495, 550).
TEST_F(CustomMap, AnAreaIsTakenWhereItsRingsBoxMeetsABlock) {
    const std::vector<uint8_t> source = maplib::WriteLibrary(qp::testing::SampleLibrary());
    const struct {
        const char* what;
        tBlockRecord block;
        uint32_t areas;
    } cases[] = {
        {"over the second ring, far from the centre", {kBlockLevelFine, {}, 1000, 1000, 1020, 1020}, 1},
        {"on the box's north-east corner", {kBlockLevelFine, {}, 1100, 1030, 1110, 1040}, 1},
        {"just east of the box", {kBlockLevelFine, {}, 1101, 1000, 1110, 1020}, 0},
        {"just south of the box", {kBlockLevelFine, {}, 0, -60, 100, -40}, 0},
    };
    for (const auto& c : cases) {
        CustomMapStats stats;
        const std::vector<uint8_t> map = MakeCustomMap({source}, {c.block}, {{"Lakes", "Water"}}, &stats);
        EXPECT_EQ(stats.features, c.areas) << c.what;
    }
}

// Areas of one category from two libraries would share one even-odd fill and
// cancel where they overlap: only the more detailed library's are taken, in
// either order of the list.
TEST_F(CustomMap, AreasOfACategoryComeFromTheMostDetailedLibraryOnly) {
    const std::vector<uint8_t> coarse = maplib::WriteLibrary(qp::testing::SampleLibrary());
    maplib::Library fine_library = qp::testing::SampleLibrary();
    fine_library.maps[0].profiles[0].normal_max_scale = 500;
    fine_library.maps[0].root.cells[0].entries[0].features[0].name = "Fine Lake";
    const std::vector<uint8_t> fine = maplib::WriteLibrary(fine_library);
    const std::vector<tBlockRecord> blocks = {{kBlockLevelFine, {}, 0, 0, 1100, 1100}, BlockAround(45.0, -5.0, 0.2)};
    for (const auto& list : {std::vector{coarse, fine}, std::vector{fine, coarse}}) {
        CustomMapStats stats;
        const std::vector<uint8_t> map = MakeCustomMap(list, blocks, {{"Lakes", "Water"}, {"*", "Places"}}, &stats);
        EXPECT_EQ(stats.libraries, 2u);
        qp::CountedPtr<qp::MapLibraryFile> library = Open(map, "MAPS\\CUSTOM.qcm");
        ASSERT_TRUE(library);
        std::vector<std::string> areas;
        uint32_t points = 0;
        (void)qp::MapLibraryWalkFeatures(*library, [&](const qp::MapFeatureVisit& visit) {
            if (visit.category_template->klass == qp::kCategoryArea) {
                areas.push_back(Text(static_cast<qp::AreaFeature*>(visit.feature)->name));
            }
            points += visit.category_template->klass == qp::kCategoryPoint ? 1 : 0;
            return true;
        });
        EXPECT_EQ(areas, (std::vector<std::string>{"Fine Lake"}));
        EXPECT_EQ(points, 2u) << "points are taken from every library";
        ASSERT_EQ(library->maps.size(), 1u);
    }
}

// Vertices without fields take no bytes after their count: an area whose
// category keeps none loads the same at the end of a custom map as before
// other records, however many vertices its ring counts.
TEST_F(CustomMap, AnAreaOfVerticesWithoutFieldsReadsBackAtTheEndOfTheMap) {
    maplib::Library library = qp::testing::SampleLibrary();
    library.categories[2].geometry.mask = 0;
    maplib::Feature& lake = library.maps[0].root.cells[0].entries[0].features[0];
    lake.rings.resize(1);
    const struct {
        const char* what;
        Layers layers;
    } cases[] = {
        {"the area last", {{"Lakes", "Water"}}},
        {"the area before lines", {{"Lakes", "Water"}, {"*", "Roads"}}},
    };
    for (const auto& c : cases) {
        for (const uint32_t vertices : {2u, 40u, 300u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(vertices) + " vertices");
            lake.rings[0].positions.assign(vertices, {0, 0});
            CustomMapStats stats;
            const std::vector<uint8_t> map = MakeCustomMap({maplib::WriteLibrary(library)},
                                                           {BlockAround(0.0, 0.0, 1.0)}, c.layers, &stats);
            ASSERT_GT(stats.features, 0u);
            Found found;
            ASSERT_TRUE(ReadBack(map, found));
            EXPECT_EQ(found.features, stats.features);
        }
    }
}

TEST_F(CustomMap, TheOutlineIsAClosedRingOverTheBlocks) {
    const std::vector<uint8_t> source = maplib::WriteLibrary(qp::testing::SampleLibrary());
    const tBlockRecord a = BlockAround(48.0, 5.0, 0.2);
    const tBlockRecord b = BlockAround(47.0, 6.0, 0.2);
    const std::vector<uint8_t> map = MakeCustomMap({source}, {a, b}, {{"*", "Places"}});
    ASSERT_FALSE(map.empty());
    // The box of both blocks, corner after corner from the south-west and back
    // to it: a compact count of 5 (5 << 1 | 1), then each corner's MLon and
    // MLat little-endian.
    const int32_t west = b.left < a.left ? b.left : a.left;
    const int32_t east = b.right > a.right ? b.right : a.right;
    const int32_t south = b.bottom < a.bottom ? b.bottom : a.bottom;
    const int32_t north = b.top > a.top ? b.top : a.top;
    std::vector<uint8_t> ring = {0x0B};
    for (const auto& [lon, lat] :
         {std::pair{west, south}, {east, south}, {east, north}, {west, north}, {west, south}}) {
        for (const int32_t v : {lon, lat}) {
            const auto u = static_cast<uint32_t>(v);
            ring.insert(ring.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                                     static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)});
        }
    }
    EXPECT_NE(std::search(map.begin(), map.end(), ring.begin(), ring.end()), map.end());

    // The map database reads the same ring.
    qp::CountedPtr<qp::MapLibraryFile> library = Open(map, "MAPS\\CUSTOM.qcm");
    ASSERT_TRUE(library);
    ASSERT_EQ(library->maps.size(), 1u);
    const auto& outline = library->maps[0].outline;
    ASSERT_EQ(outline.size(), 5u);
    EXPECT_EQ(outline.front().MLat, outline.back().MLat);
    EXPECT_EQ(outline.front().MLon, outline.back().MLon);
    EXPECT_EQ(outline[0].MLon, west);
    EXPECT_EQ(outline[0].MLat, south);
    EXPECT_EQ(outline[2].MLon, east);
    EXPECT_EQ(outline[2].MLat, north);
}

TEST(LayerChoice, MajorAndMinorOrAnyMinor) {
    const Layers layers = {{"Towns", "Places"}, {"*", "Roads"}};
    EXPECT_TRUE(LayerChosen(layers, "Places", "Towns"));
    EXPECT_FALSE(LayerChosen(layers, "Places", "Villages"));
    EXPECT_TRUE(LayerChosen(layers, "Roads", "Anything"));
    EXPECT_FALSE(LayerChosen(layers, "Towns", "Places"));
    EXPECT_FALSE(LayerChosen({}, "Roads", "Major"));
}

TEST(LayerChoice, BlocksHoldTheirLowerAndLeftEdges) {
    const tBlockRecord block{3, {}, 0, 0, 100, 50};
    EXPECT_TRUE(InsideBlock(block, 0, 0));
    EXPECT_TRUE(InsideBlock(block, 99, 49));
    EXPECT_FALSE(InsideBlock(block, 100, 10));
    EXPECT_FALSE(InsideBlock(block, 10, 50));
    EXPECT_FALSE(InsideBlock(block, -1, 10));
}

}  // namespace
}  // namespace atlasbinder
