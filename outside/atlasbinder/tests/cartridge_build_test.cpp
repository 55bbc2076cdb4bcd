// Borders drawn in the map-cutting engine, estimated and built into a custom
// map by the binder library through files, and the custom map read back and
// drawn with the map database: over a small library and over the demo maps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "carvel/cut_engine.h"
#include "carvel/tests/cut_probe.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "outside/atlasbinder/bind_map.h"
#include "outside/atlasbinder/custom_map.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/pens.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/temp_dir.h"
#include "tools/maplib/map_library_writer.h"

namespace {

using carvel::CCutEngine;

// Borders are added to a cut engine, which is then run twice with BindMap over files in a
// temporary folder: once for an estimate and once for the map itself. The estimate must equal the
// size of the built map, and the map is reopened and its features walked to see what was taken.
// BuildList.txt has to be written before a build can succeed. The demo test also holds each
// feature against the engine's own blocks and draws both into one bitmap.
std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, so callers check the size or the build
    // result first.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // engine reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// Fewer than four bytes give 0. The top byte is widened before its shift because 128 or more,
// moved up 24 bits, would not fit a signed int. Bytes 10 27 00 00 in hex give 10000.
uint32_t LittleU32(const std::vector<uint8_t>& b) {
    return b.size() < 4 ? 0 : b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// A rectangular border between two corners in degrees.
void AddRectangle(CCutEngine& engine, double south, double west, double north, double east) {
    const maplib::Position sw = maplib::PositionFromDegrees(south, west);
    const maplib::Position ne = maplib::PositionFromDegrees(north, east);
    // The polyline is opened first, as the points added after it do not say which one they belong
    // to.
    engine.AddPolyline(1);
    // Five points for four corners: the first is repeated to close the outline. Longitude is x,
    // although the arguments give latitude first.
    for (const auto& [x, y] : {std::pair{sw.lon, sw.lat}, {ne.lon, sw.lat}, {ne.lon, ne.lat}, {sw.lon, ne.lat},
                               {sw.lon, sw.lat}}) {
        engine.AddPolyPoint(x, y);
    }
}

// Only fine-level blocks count. Right and top edges are excluded, so a point on the edge shared by
// two neighbouring blocks belongs to one of them: with blocks 0 to 24000 and 24000 to 48000, x =
// 24000 is in the second.
bool InsideAny(const std::vector<tBlockRecord>& blocks, const qp::MPosition& p) {
    for (const tBlockRecord& b : blocks) {
        if (b.level == kBlockLevelFine && p.MLon >= b.left && p.MLon < b.right && p.MLat >= b.bottom &&
            p.MLat < b.top) {
            return true;
        }
    }
    return false;
}

class CartridgeBuild : public qp::testing::MapLibraryTest {
protected:
    CartridgeBuild() { engine.attributes.block_size = 24000; }

    // Estimates and real builds take the same route and differ only in the layer string. The
    // result is 1 on success and 0 on failure. No test here writes the definition library, and the
    // builds are still expected to succeed.
    int Make(const std::string& output, const std::string& layers) {
        return engine.MakeCartridge(output, dir.File("BuildList.txt"), dir.File("MasterDefinitionLibrary.dat"), layers,
                                    BindMap);
    }

    // Each test gets a new folder and engine, so no files or borders carry over.
    testsupport::TempDir dir;
    CCutEngine engine;
};

TEST_F(CartridgeBuild, EstimateAndBuildThroughFiles) {
    maplib::WriteFile(dir.File("sample.qm7"), maplib::WriteLibrary(qp::testing::SampleLibrary()));
    // A listed library that is missing adds nothing.
    WriteText(dir.File("BuildList.txt"), dir.File("sample.qm7") + "\r\n" + dir.File("gone.qm7") + "\r\n");
    AddRectangle(engine, 47.9, 4.9, 48.1, 5.1);

    ASSERT_EQ(Make(dir.File("estimate.dat"), "Estimate;Places,Towns;"), 1);
    const std::vector<uint8_t> estimate = ReadFile(dir.File("estimate.dat"));
    // LittleU32 would turn a short file into 0, so the length is checked first.
    ASSERT_EQ(estimate.size(), 4u);
    ASSERT_EQ(Make(dir.File("custom.qm7"), "Places,Towns;"), 1);
    const std::vector<uint8_t> map = ReadFile(dir.File("custom.qm7"));
    // The estimate is the exact size in bytes, not an approximation.
    EXPECT_EQ(LittleU32(estimate), map.size());
    EXPECT_EQ(engine.attributes.block_size, 24000);

    qp::CountedPtr<qp::MapLibraryFile> library = Open(map, "MAPS\\CUSTOM.qm7");
    ASSERT_TRUE(library);
    std::vector<std::string> names;
    (void)qp::MapLibraryWalkFeatures(*library, [&](const qp::MapFeatureVisit& visit) {
        // The cast is unchecked and relies on the chosen layer holding points only. Adding a layer
        // with lines or areas here would need a check of the feature's kind first.
        names.push_back(qp::testing::Text(static_cast<qp::PointFeature*>(visit.feature)->name));
        return true;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Northeast"}));
}

TEST_F(CartridgeBuild, AFailedBuildIsReportedAndLeavesNoFile) {
    AddRectangle(engine, 47.9, 4.9, 48.1, 5.1);
    // No build list.
    EXPECT_EQ(Make(dir.File("custom.qm7"), "Places,Towns;"), 0);
    // Opening for reading shows whether the failed build left a file behind.
    EXPECT_FALSE(std::ifstream(dir.File("custom.qm7")).good());
    // An output that cannot be written.
    WriteText(dir.File("BuildList.txt"), "");
    // The list now exists, though empty, so the first failure's cause is gone and the folders in
    // the output path are what is missing.
    EXPECT_EQ(Make(dir.File("no/such/folder/custom.qm7"), "Places,Towns;"), 0);
}

// The demo maps are made by ./test and ./run from public geography.
std::string DemoPath(const char* name) {
    // A null pointer must not reach std::string, so an unset variable becomes an empty folder
    // name.
    const char* folder = std::getenv("QP_DEMO_MAPS");
    return std::string(folder != nullptr ? folder : "") + "/" + name;
}

TEST_F(CartridgeBuild, ABorderOverTheDemoMaps) {
    const char* names[] = {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"};
    std::string list;
    for (const char* name : names) {
        // One absent map skips the whole test, since the macro returns from the test body.
        if (!std::ifstream(DemoPath(name)).good()) {
            GTEST_SKIP() << "no demo map " << DemoPath(name) << " (made by ./test and ./run)";
        }
        list += DemoPath(name) + "\r\n";
    }
    WriteText(dir.File("BuildList.txt"), list);
    // A rectangle over Colorado and a cut line along the Front Range.
    AddRectangle(engine, 37.5, -107.0, 40.0, -104.5);
    engine.AddPolyline(0);
    // The line starts at the rectangle's north-east corner, so the two borders join. These pairs
    // are latitude first and are swapped when the point is added.
    for (const auto& [lat, lon] : {std::pair{40.0, -104.5}, {41.5, -103.0}, {41.5, -100.0}}) {
        const maplib::Position p = maplib::PositionFromDegrees(lat, lon);
        engine.AddPolyPoint(p.lon, p.lat);
    }
    const std::string layers = "Boundaries;Places;Land;Coast;";
    ASSERT_EQ(Make(dir.File("estimate.dat"), "Estimate;" + layers), 1);
    ASSERT_EQ(Make(dir.File("custom.qm7"), layers), 1);
    const std::vector<uint8_t> map = ReadFile(dir.File("custom.qm7"));
    EXPECT_EQ(LittleU32(ReadFile(dir.File("estimate.dat"))), map.size());

    qp::CountedPtr<qp::MapLibraryFile> library = Open(map, "MAPS\\CUSTOM.qm7");
    ASSERT_TRUE(library);
    // Features are judged against these blocks below; with none, each would count as outside.
    ASSERT_FALSE(carvel::CutEngineProbe::Blocks(engine).empty());
    uint32_t features = 0;
    uint32_t outside = 0;
    // Drawn as the map database holds it: a view a little wider than the
    // borders, the features in black, the borders and their tiles on top.
    const maplib::Position sw = maplib::PositionFromDegrees(36.5, -108.0);
    const maplib::Position ne = maplib::PositionFromDegrees(42.5, -99.0);
    constexpr int kWidth = 720;
    // The height keeps the proportions of the view. The product is 64-bit because 720 times a span
    // above about 2.98 million units no longer fits an int.
    const int height = static_cast<int>(int64_t{kWidth} * (ne.lat - sw.lat) / (ne.lon - sw.lon));
    platform::Bitmap bitmap(kWidth, height, platform::RGB(255, 255, 255));
    platform::DeviceContext dc(bitmap);
    // The range is set before any point is converted, because pixel reads the engine's origin and
    // scale. Features and borders then share one view.
    engine.SetRange(sw.lon, sw.lat, ne.lon, ne.lat, kWidth, height);
    const auto pixel = [&](const qp::MPosition& p) {
        // Rows grow downwards while latitude grows upwards, so y is measured from the top edge: a
        // point at map_y1 lands in row 0.
        return platform::POINT{static_cast<int>((p.MLon - engine.attributes.map_x0) / engine.attributes.scale),
                               static_cast<int>((engine.attributes.map_y1 - p.MLat) / engine.attributes.scale)};
    };
    const qp::MapWalkResult walk = qp::MapLibraryWalkFeatures(*library, [&](const qp::MapFeatureVisit& visit) {
        ++features;
        const std::vector<qp::MPosition> anchors = atlasbinder::FeatureAnchors(visit);
        bool inside = false;
        std::vector<platform::POINT> points;
        for (const qp::MPosition& p : anchors) {
            // One position in a block is enough for a point or line. An area has only its centre
            // here, which may lie outside the blocks even when the area was rightly taken.
            inside = inside || InsideAny(carvel::CutEngineProbe::Blocks(engine), p);
            points.push_back(pixel(p));
        }
        // An area is taken when its rings' box meets a block.
        qp::MRect box;
        if (atlasbinder::AreaBox(visit, box)) {
            for (const tBlockRecord& b : carvel::CutEngineProbe::Blocks(engine)) {
                inside = inside || (b.level == kBlockLevelFine && atlasbinder::BoxOverlapsBlock(box, b));
            }
        }
        outside += inside ? 0 : 1;
        // A lone position would leave no visible line, so it becomes a small square reaching one
        // pixel each way. Areas appear as such a dot at their centre.
        if (points.size() == 1) {
            const platform::POINT p = points[0];
            const platform::POINT dot[] = {{p.x - 1, p.y - 1}, {p.x + 1, p.y - 1}, {p.x + 1, p.y + 1}, {p.x - 1, p.y + 1}};
            platform::Polygon(&dc, dot, 4);
        } else {
            platform::Polyline(&dc, points.data(), static_cast<int>(points.size()));
        }
        return true;
    });
    // A walk that stopped early, or a nearly empty map, could pass the outside count without
    // proving anything, so both are ruled out first.
    EXPECT_TRUE(walk.complete);
    EXPECT_GT(features, 10u);
    EXPECT_EQ(outside, 0u);
    engine.Draw(&dc, carvel::kDrawWithTiles);
    if (const char* png = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(testsupport::WriteBitmapPng(bitmap, std::string(png) + "/custom_map_over_demo.png"));
    }
}

}  // namespace
