// A custom map cut out of the demo maps over a stretch of coast, drawn by the
// control as it draws a map read off a card: the land pieces are as large as
// the libraries' cells and the blocks much smaller, yet the land must be
// filled inland and the sea left in its own colour, though the land pieces
// come from two libraries and their groups from several layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/automation/quillane_ctrl.h"
#include "control/automation/tests/control_test_support.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "outside/atlasbinder/custom_map.h"
#include "platform/gdi/bitmap.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/temp_dir.h"
#include "tools/maplib/map_library_writer.h"

namespace qp::testing {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
const platform::COLORREF kLand = platform::RGB(255, 230, 150);
const platform::COLORREF kWater = platform::RGB(255, 255, 192);

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo maps are made by ./test and ./run from public geography.
std::string DemoPath(const char* name) {
    const char* folder = std::getenv("QP_DEMO_MAPS");
    return std::string(folder != nullptr ? folder : "") + "/" + name;
}

// The areas of a custom map, read with the map database's reader.
uint32_t AreasIn(const std::vector<uint8_t>& map) {
    MapBytes data;
    if (!MapBytesFromData(data, map.data(), static_cast<uint32_t>(map.size()))) {
        return 0;
    }
    uint32_t areas = 0;
    MapLoaderBeginScan();
    if (CountedPtr<MapLibraryFile> library =
            MapLoaderOpenLibraryBytes(data, 1, 0, CellStringFromText("custom", -1))) {
        (void)MapLibraryWalkFeatures(*library, [&](const MapFeatureVisit& visit) {
            areas += visit.category_template->klass == kCategoryArea ? 1 : 0;
            return true;
        });
    }
    MapLoaderEndScan();
    MapLoaderBeginScan();
    return areas;
}

TEST(CustomMapDrawn, LandIsFilledInlandAndTheSeaIsLeftOver) {
    std::vector<std::vector<uint8_t>> libraries;
    for (const char* name : {"world_base.qm7", "world_detail.qm7", "us_detail.qm7"}) {
        if (!std::ifstream(DemoPath(name)).good()) {
            GTEST_SKIP() << "no demo map " << DemoPath(name) << " (made by ./test and ./run)";
        }
        libraries.push_back(ReadFile(DemoPath(name)));
    }
    // Blocks of a fifth of a degree over the coast from Maryland to Long
    // Island: none of them holds the centre of a land piece of either
    // library's cells.
    std::vector<tBlockRecord> blocks;
    for (double lat = 38.5; lat < 41.5; lat += 0.2) {
        for (double lon = -77.5; lon < -72.0; lon += 0.2) {
            const maplib::Position sw = maplib::PositionFromDegrees(lat, lon);
            const maplib::Position ne = maplib::PositionFromDegrees(lat + 0.2, lon + 0.2);
            blocks.push_back({kBlockLevelFine, {}, sw.lon, sw.lat, ne.lon, ne.lat});
        }
    }
    const std::vector<std::pair<std::string, std::string>> layers = {
        {"*", "Land"}, {"*", "Coast"}, {"*", "Boundaries"}};
    atlasbinder::CustomMapStats stats;
    const std::vector<uint8_t> map = atlasbinder::MakeCustomMap(libraries, blocks, layers, &stats);
    ASSERT_FALSE(map.empty());
    EXPECT_EQ(stats.libraries, 3u);
    EXPECT_GT(AreasIn(map), 0u) << "the custom map holds no land";

    testsupport::TempDir dir;
    const std::string map_file = dir.File("custom.qm7");
    maplib::WriteFile(map_file, map);
    ControlRef control;
    ASSERT_NO_FATAL_FAILURE(control.AttachWhenServed());
    OnlyMapFile only(map_file);
    ASSERT_TRUE(only.Opened());

    // The blocks' box in the middle of the picture with room around it.
    const maplib::Position sw = maplib::PositionFromDegrees(38.5, -77.5);
    const maplib::Position ne = maplib::PositionFromDegrees(41.5, -72.0);
    const double per_pixel = std::max((ne.lon - sw.lon) / (kWidth * 0.8), (ne.lat - sw.lat) / (kHeight * 0.8));
    const double mid_x = (static_cast<double>(sw.lon) + ne.lon) / 2;
    const double mid_y = (static_cast<double>(sw.lat) + ne.lat) / 2;
    const auto min_x = static_cast<int32_t>(mid_x - per_pixel * kWidth / 2);
    const auto max_x = static_cast<int32_t>(mid_x + per_pixel * kWidth / 2);
    const auto min_y = static_cast<int32_t>(mid_y - per_pixel * kHeight / 2);
    const auto max_y = static_cast<int32_t>(mid_y + per_pixel * kHeight / 2);
    platform::Bitmap picture(kWidth, kHeight, platform::RGB(255, 0, 255));
    ASSERT_TRUE(DrawFrameInto(control, {min_y, min_x, max_y, max_x}, picture)) << "the frame did not end";
    if (const char* png = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(testsupport::WriteBitmapPng(picture, std::string(png) + "/custom_map_coast_drawn.png"));
    }

    // Most of the pixels around a place in its colour: a border line may
    // pass through it.
    const auto mostly = [&](double lat, double lon, platform::COLORREF colour) {
        const maplib::Position p = maplib::PositionFromDegrees(lat, lon);
        const int x = static_cast<int>(std::lround((p.lon - min_x) / per_pixel));
        const int y = static_cast<int>(std::lround((max_y - p.lat) / per_pixel));
        int same = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                same += picture.Pixel(std::clamp(x + dx, 0, kWidth - 1), std::clamp(y + dy, 0, kHeight - 1)) == colour;
            }
        }
        return same > 15;
    };
    const struct {
        const char* where;
        double lat, lon;
        platform::COLORREF colour;
    } places[] = {
        {"Lancaster County", 40.0, -76.3, kLand},   {"central Maryland", 39.3, -77.2, kLand},
        {"the Poconos", 41.1, -75.4, kLand},        {"the New Jersey Pine Barrens", 39.8, -74.6, kLand},
        {"Delaware", 38.9, -75.5, kLand},            {"the Atlantic off New Jersey", 39.0, -73.0, kWater},
        {"the Atlantic south of Long Island", 40.3, -72.5, kWater},
    };
    for (const auto& place : places) {
        EXPECT_TRUE(mostly(place.lat, place.lon, place.colour)) << place.where;
    }
}

}  // namespace
}  // namespace qp::testing
