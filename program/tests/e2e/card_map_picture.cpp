// The custom map read back off the unit's card, drawn by the control: the end
// of the end-to-end test's upload step. The control opens the file as its only
// map library, draws the map's box with room around it, and the picture is
// written as PNG; the test then checks that the map's outline is drawn along
// every edge and that the map's own drawing fills the inside.
//
//   ktv6_e2e_card_map [gtest options] MAP_FILE PICTURE.png
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "control/automation/quillane_ctrl.h"
#include "control/automation/tests/control_test_support.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/sync/recursive_lock.h"
#include "platform/gdi/bitmap.h"
#include "testsupport/bitmap_png.h"

namespace qp::testing {
namespace {

std::string g_map_file;
std::string g_picture;

constexpr int kWidth = 480;
constexpr int kHeight = 360;

TEST(CardMap, TheControlDrawsTheMapReadOffTheCard) {
    ASSERT_FALSE(g_map_file.empty()) << "usage: ktv6_e2e_card_map MAP_FILE PICTURE.png";
    ControlRef control;
    ASSERT_NO_FATAL_FAILURE(control.AttachWhenServed());
    OnlyMapFile only(g_map_file);
    ASSERT_TRUE(only.Opened()) << "the map read off the card is not a library the control opens";

    // The map's box and outline as the control's map database read them.
    MapDescriptor map;
    {
        DBService& service = *TheDBService();
        RecursiveLockGuard guard(service.library_lock);
        ASSERT_EQ(service.libraries.size(), 1u);
        ASSERT_EQ(service.libraries[0]->maps.size(), 1u) << "a custom map of one map";
        map = service.libraries[0]->maps[0];
    }
    const double west = map.south_west.MLon;
    const double south = map.south_west.MLat;
    const double east = map.north_east.MLon;
    const double north = map.north_east.MLat;
    ASSERT_LT(west, east);
    ASSERT_LT(south, north);
    ASSERT_GE(map.outline.size(), 3u);

    // The box in the middle of the picture with a fifth of room on each
    // side, square units.
    const double per_pixel = std::max((east - west) / (kWidth * 0.6), (north - south) / (kHeight * 0.6));
    const double mid_x = (west + east) / 2;
    const double mid_y = (south + north) / 2;
    const int32_t min_x = static_cast<int32_t>(mid_x - per_pixel * kWidth / 2);
    const int32_t max_x = static_cast<int32_t>(mid_x + per_pixel * kWidth / 2);
    const int32_t min_y = static_cast<int32_t>(mid_y - per_pixel * kHeight / 2);
    const int32_t max_y = static_cast<int32_t>(mid_y + per_pixel * kHeight / 2);

    platform::Bitmap picture(kWidth, kHeight, platform::RGB(255, 0, 255));
    ASSERT_TRUE(DrawFrameInto(control, {min_y, min_x, max_y, max_x}, picture)) << "the frame did not end";
    ASSERT_TRUE(testsupport::WriteBitmapPng(picture, g_picture));

    const auto px = [&](double x) { return static_cast<int>(std::lround((x - min_x) / per_pixel)); };
    const auto py = [&](double y) { return static_cast<int>(std::lround((max_y - y) / per_pixel)); };
    // Along each edge of the outline, away from its corners: the share of
    // its points with the outline's black within two pixels.
    const platform::COLORREF black = platform::RGB(0, 0, 0);
    for (size_t i = 0; i < map.outline.size(); ++i) {
        const MPosition& a = map.outline[i];
        const MPosition& b = map.outline[(i + 1) % map.outline.size()];
        const double ax = px(a.MLon), ay = py(a.MLat), bx = px(b.MLon), by = py(b.MLat);
        const int steps = static_cast<int>(std::max(std::fabs(bx - ax), std::fabs(by - ay)));
        if (steps < 12) {
            continue;
        }
        int hits = 0, tried = 0;
        for (int s = 5; s <= steps - 5; ++s, ++tried) {
            const int x = static_cast<int>(std::lround(ax + (bx - ax) * s / steps));
            const int y = static_cast<int>(std::lround(ay + (by - ay) * s / steps));
            bool hit = false;
            for (int dy = -2; dy <= 2 && !hit; ++dy) {
                for (int dx = -2; dx <= 2 && !hit; ++dx) {
                    const int cx = std::clamp(x + dx, 0, kWidth - 1);
                    const int cy = std::clamp(y + dy, 0, kHeight - 1);
                    hit = picture.Pixel(cx, cy) == black;
                }
            }
            hits += hit ? 1 : 0;
        }
        EXPECT_GT(static_cast<double>(hits) / tried, 0.95) << "outline edge " << i;
    }
    // Inside the box the map's own drawing: more than one colour, none the
    // copy's magenta, and not the outline's black all over.
    std::map<platform::COLORREF, int> colours;
    int inside = 0;
    for (int y = py(north) + 4; y <= py(south) - 4; ++y) {
        for (int x = px(west) + 4; x <= px(east) - 4; ++x) {
            ++colours[picture.Pixel(x, y)];
            ++inside;
        }
    }
    ASSERT_GT(inside, 1000);
    EXPECT_EQ(colours.count(platform::RGB(255, 0, 255)), 0u) << "the copy covers the picture";
    int most = 0;
    for (const auto& [colour, count] : colours) {
        most = std::max(most, count);
    }
    EXPECT_LT(most, inside * 97 / 100) << "the map's features inside its box";
    EXPECT_LT(colours[black], inside / 4);
    // The demo maps' land and water, both on the coast the map was drawn
    // around.
    EXPECT_GT(colours[platform::RGB(255, 230, 150)], inside / 50) << "land";
    EXPECT_GT(colours[platform::RGB(255, 255, 192)], inside / 50) << "water";
}

}  // namespace
}  // namespace qp::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc == 3) {
        qp::testing::g_map_file = argv[1];
        qp::testing::g_picture = argv[2];
    }
    return RUN_ALL_TESTS();
}
