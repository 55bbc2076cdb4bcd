// The border lines of a border file against the real map-cutting library.
#include "program/shell/border_library.h"

#include <gtest/gtest.h>

#include "program/shell/settings_file.h"
#include "program/shell/tests/memory_settings_host.h"
#include "testsupport/program_files.h"

namespace ktv {

// Failures show the nodes rather than the bytes.
static void PrintTo(const BorderShape& shape, std::ostream* out) {
    *out << (shape.closed ? "closed" : "open");
    for (const auto& [x, y] : shape.points) {
        *out << " (" << x << ", " << y << ")";
    }
}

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

// Borders drawn in the engine come back from a saved file with exactly their
// nodes, and saving them again writes the same lines: an open border of one
// segment still holds the engine's seed of its first node, which is no node
// of its own.
TEST(CarvelBorders, SavingAndReadingKeepsEveryBordersNodesExactly) {
    using Points = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        const char* what;
        BorderShape shape;
    } cases[] = {
        {"closed square", {true, Points{{-500, -500}, {500, -500}, {500, 500}, {-500, 500}, {-500, -500}}}},
        {"open polyline", {false, Points{{1000, 1000}, {3000, 1000}, {3000, 4000}, {6000, 4500}}}},
        {"single segment", {false, Points{{20000, 20000}, {26000, 21000}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CarvelHost host;
        RestoreBorders(*host.carvel, {c.shape});
        ASSERT_EQ(ReadBorders(*host.carvel), std::vector<BorderShape>{c.shape});
        const std::string saved = SettingsText(host, "/maps/a.qmp", false);
        CarvelHost again;
        ASSERT_TRUE(LoadMapText(again, "/maps/a.qmp", saved, false));
        EXPECT_EQ(ReadBorders(*again.carvel), std::vector<BorderShape>{c.shape});
        EXPECT_EQ(SettingsText(again, "/maps/a.qmp", false), saved);
    }
}

// A file written while the first node was read twice loads that node as a
// segment of no length; it is saved once again.
TEST(CarvelBorders, AFirstNodeSavedTwiceIsWrittenOnce) {
    CarvelHost host;
    ASSERT_TRUE(LoadMapText(host, "/maps/old.qmp",
                            "Polygon        0            False          3 \r\n"
                            "Point          0             20000         20000 \r\n"
                            "Point          1             20000         20000 \r\n"
                            "Point          2             26000         21000 \r\n",
                            false));
    const std::vector<BorderShape> expected{{false, {{20000, 20000}, {26000, 21000}}}};
    EXPECT_EQ(ReadBorders(*host.carvel), expected);
}

// Loading and saving is a fixed point: nodes that a file itself repeats at the
// start of an open border stay, however many; only a first node read twice
// ahead of a single segment, or ahead of a segment of length (the engine's
// seed, in files saved with it), is read once.
TEST(CarvelBorders, RepeatedFirstNodesOfAFileStayThroughEverySave) {
    using Points = std::vector<std::pair<int32_t, int32_t>>;
    const auto file = [](const Points& points) {
        std::string text = "Polygon        0            False          " + std::to_string(points.size()) + " \r\n";
        for (size_t i = 0; i < points.size(); ++i) {
            text += "Point          " + std::to_string(i) + "             " + std::to_string(points[i].first) +
                    "         " + std::to_string(points[i].second) + " \r\n";
        }
        return text;
    };
    const std::pair<int32_t, int32_t> a{20000, 20000};
    const std::pair<int32_t, int32_t> b{26000, 21000};
    const std::pair<int32_t, int32_t> c{30000, 25000};
    const struct {
        const char* what;
        Points file;
        Points read;
    } cases[] = {
        {"six coincident nodes", {a, a, a, a, a, a}, {a, a, a, a, a, a}},
        {"three coincident nodes, then a segment", {a, a, a, b}, {a, a, a, b}},
        {"three coincident nodes", {a, a, a}, {a, a}},
        {"a seed before one segment", {a, a, b}, {a, b}},
        {"a seed before two segments", {a, a, b, c}, {a, b, c}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CarvelHost host;
        ASSERT_TRUE(LoadMapText(host, "/maps/a.qmp", file(k.file), false));
        const std::vector<BorderShape> expected{{false, k.read}};
        EXPECT_EQ(ReadBorders(*host.carvel), expected);
        const std::string saved = SettingsText(host, "/maps/a.qmp", false);
        CarvelHost again;
        ASSERT_TRUE(LoadMapText(again, "/maps/a.qmp", saved, false));
        EXPECT_EQ(ReadBorders(*again.carvel), expected);
        EXPECT_EQ(SettingsText(again, "/maps/a.qmp", false), saved);
    }
}

}  // namespace
}  // namespace ktv
