// The border lines of a border file against the real map-cutting library.
#include "program/shell/border_library.h"

#include <gtest/gtest.h>

#include "program/shell/memory_settings_host.h"
#include "program/shell/settings_file.h"

namespace ktv {
namespace {

// The settings host with the real library in place of the plain borders.
class CarvelHost : public MemorySettingsHost {
public:
    CarvelHost() : carvel(MakeCarvelLibrary(CARVEL_LIBRARY)), real_map(carvel.get()) { (void)carvel->TClearAll(); }
    [[nodiscard]] BorderLibrary& Borders() override { return *carvel; }
    [[nodiscard]] MapBorderDocument& Map() override { return real_map; }
    std::unique_ptr<BorderLibrary> carvel;
    BorderDocument real_map;
};

const std::string kTwoBorders =
    "Version 6.0\r\n"
    "Polygon        0            True           5 \r\n"
    "Point          0            -100          -100 \r\n"
    "Point          1             100          -100 \r\n"
    "Point          2             100           100 \r\n"
    "Point          3            -100           100 \r\n"
    "Point          4            -100          -100 \r\n"
    "Polygon        1            False          3 \r\n"
    "Point          0             50000         50000 \r\n"
    "Point          1             60000         50000 \r\n"
    "Point          2             60000         70000 \r\n";

TEST(CarvelBorders, ABorderAroundTheOriginSurvivesTheNextBordersLoad) {
    CarvelHost host;
    ASSERT_TRUE(LoadMapText(host, "/maps/origin.qmp", kTwoBorders, false));
    const std::vector<BorderShape> borders = ReadBorders(*host.carvel);
    ASSERT_EQ(borders.size(), 2U);
    EXPECT_TRUE(borders[0].closed);
    EXPECT_EQ(borders[0].points.size(), 5U);
    EXPECT_EQ(borders[0].points.front(), std::make_pair(-100, -100));
    EXPECT_FALSE(borders[1].closed);
    EXPECT_EQ(borders[1].points,
              (std::vector<std::pair<int32_t, int32_t>>{{50000, 50000}, {60000, 50000}, {60000, 70000}}));
}

TEST(CarvelBorders, WrittenBordersReadBackTheSame) {
    CarvelHost host;
    ASSERT_TRUE(LoadMapText(host, "/maps/origin.qmp", kTwoBorders, false));
    const std::vector<BorderShape> before = ReadBorders(*host.carvel);
    const std::string text = SettingsText(host, "/maps/again.qmp", false);
    EXPECT_NE(text.find(kTwoBorders.substr(kTwoBorders.find("Polygon"))), std::string::npos);
    CarvelHost again;
    ASSERT_TRUE(LoadMapText(again, "/maps/again.qmp", text, false));
    EXPECT_EQ(ReadBorders(*again.carvel), before);
}

TEST(CarvelBorders, MergingAddsToTheBordersThere) {
    CarvelHost host;
    ASSERT_TRUE(LoadMapText(host, "/maps/a.qmp", kTwoBorders, false));
    ASSERT_TRUE(LoadMapText(host, "/maps/a.qmp", kTwoBorders, true));
    EXPECT_EQ(host.carvel->TGetNumPolygons(), 4);
}

TEST(CarvelBorders, RestoreGivesBackExactlyTheBorders) {
    CarvelHost host;
    ASSERT_TRUE(LoadMapText(host, "/maps/a.qmp", kTwoBorders, false));
    const std::vector<BorderShape> saved = ReadBorders(*host.carvel);
    ASSERT_TRUE(LoadMapText(host, "/maps/a.qmp", kTwoBorders, true));
    RestoreBorders(*host.carvel, saved);
    EXPECT_EQ(ReadBorders(*host.carvel), saved);
    RestoreBorders(*host.carvel, {});
    EXPECT_EQ(host.carvel->TGetNumPolygons(), 0);
}

}  // namespace
}  // namespace ktv
