// Line and area features drawn through the feature-layer walk from small
// libraries, and the choice of styles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "control/mapdb/drawing/feature_layer.h"
#include "control/mapdb/drawing/line_area_features.h"
#include "control/mapdb/drawing/tests/drawing_fixture.h"
#include "testsupport/ascii_raster.h"

namespace qp::testing {
namespace line_area_tests {
namespace {

constexpr int32_t kH = 8;

maplib::Position P(double x, double y) {
    return At(x, y, kH);
}

TEST(ChooseDrawRule, ScaleBoundsAndLevels) {
    // upper bounds come from the first rule, lowered by each rule that does
    // not apply when the next rule's level is not above its own.
    LineDrawRule rules[3];
    rules[0].upper_scale = 100.0f;
    rules[0].lower_scale = 50.0f;
    rules[0].level = 0;
    rules[1].upper_scale = 999.0f;  // not read
    rules[1].lower_scale = 10.0f;
    rules[1].level = 0;
    rules[2].lower_scale = 0.0f;
    rules[2].level = 1;
    struct Case {
        float scale;
        uint16_t level;
        int32_t rule;
    };
    const Case cases[] = {
        {80.0f, 0, 0},                                    // within the first rule
        {120.0f, 0, -1},                                  // above every bound
        {30.0f, 0, 1},                                    // the second rule, bounded by the first one's lower scale
        {60.0f, 1, -1},                                   // level 1: rule 0 lowered the bound to 50, rule 1 kept it
        {30.0f, 1, 2},   {5.0f, 0, -1}, {80.0f, 255, 0},  // every level
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseDrawRule(rules, 3, c.scale, c.level), c.rule) << c.scale << " " << c.level;
    }
    // A later rule of a higher level keeps the first rule's upper bound; one
    // of the same level takes the lower bound of the rule before it.
    rules[1].level = 1;
    EXPECT_EQ(ChooseDrawRule(rules, 3, 70.0f, 1), 1);
    rules[1].level = 0;
    EXPECT_EQ(ChooseDrawRule(rules, 3, 70.0f, 0), 0);
    EXPECT_EQ(ChooseDrawRule(rules, 0, 70.0f, 0), -1);
}

class LineStyleTest : public DrawingTest {};

TEST_F(LineStyleTest, WidthModesGiveGraphicsStylesAndWidths) {
    MakeRequest(8, 8);
    struct Case {
        uint8_t mode;
        uint16_t width;
        uint16_t minimum;
        uint16_t reduction;
        uint8_t tick;
        bool patterned;
        float scale;
        bool draws;
        uint16_t pixels;
        uint32_t style;
        uint16_t canvas_width;  // the canvas's line width afterwards (0: unchanged)
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, false, 1, false, 0, 0, 0},
        {0, 1, 0, 0, 0, false, 1, true, 1, kLineStyleThin, 0},
        {0, 1, 0, 0, 0, true, 1, true, 1, kLineStylePatterned, 0},
        {0, 1, 0, 0, 2, false, 1, true, 1, kLineStyleTicked, 0},
        {0, 2, 0, 0, 0, false, 1, true, 2, kLineStyleDouble, 0},
        {0, 2, 0, 0, 0, true, 1, true, 2, kLineStylePatternedDouble, 0},
        {0, 3, 0, 0, 0, false, 1, true, 3, kLineStyleTriple, 0},
        {0, 3, 0, 0, 2, false, 1, true, 3, kLineStyleTickedWide, 3},
        {0, 7, 0, 0, 0, false, 1, true, 7, kLineStyleWide, 7},
        {0, 7, 0, 0, 2, false, 1, true, 7, kLineStyleTickedWide, 7},
        // 2.4 pixels: rounded to 2, made odd.
        {1, 24, 0, 0, 0, false, 10, true, 3, kLineStyleWide, 3},
        // never below the minimum width
        {1, 24, 5, 0, 0, false, 10, true, 5, kLineStyleWide, 5},
        // 0.4 pixels: nothing
        {1, 4, 0, 0, 0, false, 10, false, 0, 0, 0},
        {1, 9000, 0, 0, 2, false, 1, true, 400, kLineStyleTickedWide, 400},
        // mode 2: 11 less twice the reduction
        {2, 110, 0, 3, 0, false, 10, true, 5, kLineStyleWide, 5},
        {2, 110, 0, 6, 0, false, 10, true, 11, kLineStyleWide, 11},
        // mode 3: 9 pixels become 6, made odd: 5
        {3, 90, 0, 0, 0, false, 10, true, 5, kLineStyleWide, 5},
        // modes beyond 3 are pixel widths
        {7, 2, 0, 0, 0, false, 10, true, 2, kLineStyleDouble, 0},
    };
    for (const Case& c : cases) {
        DrawStyle style;
        style.width_mode = c.mode;
        style.width = c.width;
        style.minimum_width = c.minimum;
        style.reduction = c.reduction;
        style.tick_mode = c.tick;
        style.color = 9;
        style.read_mask = c.patterned ? 0xFF : 0x1F;
        style.pattern = 0xF0F0F0F0;
        style.pattern_length = 8;
        request->view_scale = c.scale;
        canvas->SetLineWidth(1234);
        canvas->SetColor(kColorPen, 0);
        uint16_t width = 0;
        uint32_t line_style = 99;
        ASSERT_EQ(SelectLineStyle(*request, style, width, line_style), c.draws) << int(c.mode) << " " << c.width;
        if (!c.draws) {
            continue;
        }
        EXPECT_EQ(width, c.pixels) << int(c.mode) << " " << c.width;
        EXPECT_EQ(line_style, c.style) << int(c.mode) << " " << c.width;
        EXPECT_EQ(canvas->state.line_width, c.canvas_width == 0 ? 1234 : c.canvas_width)
            << int(c.mode) << " " << c.width;
        EXPECT_EQ(canvas->state.colors[kColorPen], 9);
    }
}

class LineFeaturesTest : public DrawingTest {
protected:
    std::string DrawLines(const maplib::DrawStyle& style, const std::vector<maplib::Feature>& lines) {
        MakeRequest(16, kH);
        UseLibrary({LineCategory(200, style)}, {{.category = 0, .features = lines}}, {{200, 1}});
        request->layer_code = 200;
        DrawFeatureLayer(*service, *request);
        return Picture();
    }
};

TEST_F(LineFeaturesTest, PolylineIsDrawnClippedToTheCanvas) {
    EXPECT_RASTER(DrawLines(Thin(3), {Polyline({P(-5, 1), P(6, 1), P(6, 6), P(30, 6)})}), R"(
        ................
        3333333.........
        ......3.........
        ......3.........
        ......3.........
        ......3.........
        ......3333333333
        ................
    )");
}

TEST_F(LineFeaturesTest, StepsBelowAPixelAreMergedUntilTheyReachOne) {
    // Ten steps of a third of a pixel: drawn in pieces of at least a pixel;
    // the last two thirds at the end are left out.
    std::vector<maplib::Position> points;
    for (int32_t i = 0; i <= 10; ++i) {
        points.push_back({P(2, 3).lat, P(2, 3).lon + i * kUnitsPerPixel / 3});
    }
    EXPECT_RASTER(DrawLines(Thin(3), {Polyline(points)}), R"(
        ................
        ................
        ................
        ..3333..........
        ................
        ................
        ................
        ................
    )");
}

TEST_F(LineFeaturesTest, AZeroStepLiftsThePenForTheNextEdge) {
    EXPECT_RASTER(DrawLines(Thin(3), {Polyline({P(1, 2), P(5, 2), P(5, 2), P(9, 5), P(13, 5)})}), R"(
        ................
        ................
        .33333..........
        ................
        ................
        .........33333..
        ................
        ................
    )");
}

// A line whose vertices all lie within a pixel of each other has every step
// merged and draws nothing, thin or wide, a lifted pen or not; one a whole
// pixel long is drawn.
TEST_F(LineFeaturesTest, ALineWithinOnePixelDrawsNothingAndOneAPixelLongIsDrawn) {
    maplib::DrawStyle wide = Thin(3);
    wide.width = 7;
    struct Case {
        maplib::DrawStyle style;
        std::vector<maplib::Position> points;
        const char* raster;
    };
    const std::vector<maplib::Position> squiggle{P(2, 3), P(2.4, 3.3), P(2.4, 3.3), P(2.8, 2.9), P(2.1, 3.5)};
    const char* const nothing = R"(
        ................
        ................
        ................
        ................
        ................
        ................
        ................
        ................
    )";
    const Case cases[] = {
        {Thin(3), squiggle, nothing},
        {wide, squiggle, nothing},
        {Thin(3), {P(5, 3), P(6, 3)}, R"(
        ................
        ................
        ................
        .....33.........
        ................
        ................
        ................
        ................
    )"},
        {Thin(3), {P(5, 3), P(5, 4)}, R"(
        ................
        ................
        ................
        .....3..........
        .....3..........
        ................
        ................
        ................
    )"},
    };
    for (const Case& c : cases) {
        EXPECT_RASTER(DrawLines(c.style, {Polyline(c.points)}), c.raster);
    }
}

// A wide line is clipped to the canvas enlarged by half its size: one that
// runs just beyond the canvas still reaches into it with its width, while
// lines and rings further out are passed over.
TEST_F(LineFeaturesTest, AWideLineBesideTheCanvasReachesIntoIt) {
    maplib::DrawStyle wide = Thin(3);
    wide.width = 7;
    EXPECT_RASTER(DrawLines(wide, {Polyline({P(-3, -3), P(20, -3)}), Polyline({P(2, -30), P(12, -30)})}), R"(
        3333333333333333
        ................
        ................
        ................
        ................
        ................
        ................
        ................
    )");
}

TEST_F(LineFeaturesTest, MapUnitWidth) {
    // 450 units at a view scale near 94 units per pixel: 4.8 pixels, drawn 5
    // wide.
    maplib::DrawStyle wide;
    wide.fields = 0x13;
    wide.width_mode = 1;
    wide.width = 450;
    wide.color = 4;
    EXPECT_RASTER(DrawLines(wide, {Polyline({P(2, 3), P(13, 3)})}), R"(
        ................
        .44444444444444.
        4444444444444444
        4444444444444444
        4444444444444444
        .44444444444444.
        ................
        ................
    )");
}

TEST_F(LineFeaturesTest, PatternLeavesGaps) {
    maplib::DrawStyle dashed;
    dashed.fields = 0x73;
    dashed.width = 1;
    dashed.color = 6;
    dashed.pattern = 0x33333333;
    dashed.pattern_length = 32;
    EXPECT_RASTER(DrawLines(dashed, {Polyline({P(1, 3), P(14, 3)})}), R"(
        ................
        ................
        ................
        .66..66..66..66.
        ................
        ................
        ................
        ................
    )");
}

class AreaFeaturesTest : public DrawingTest {};

TEST_F(AreaFeaturesTest, AreasAreFilledThenOutlined) {
    MakeRequest(16, kH);
    UseLibrary({AreaCategory(100, 2, 5)},
               {{.category = 0, .features = {Ring({P(2, 1), P(9, 1), P(9, 6), P(2, 6), P(2, 1)})}}}, {{100, 1}});
    request->layer_code = 100;
    DrawFeatureLayer(*service, *request);
    EXPECT_RASTER(Picture(), R"(
        ................
        ..55555555......
        ..52222225......
        ..52222225......
        ..52222225......
        ..52222225......
        ..55555555......
        ................
    )");
    WritePng("area_fill_and_outline");
}

TEST_F(AreaFeaturesTest, RingAroundTheCanvasFillsItAndOneBesideItDrawsNothing) {
    MakeRequest(16, kH);
    UseLibrary({AreaCategory(100, 2, 0), AreaCategory(100, 3, 0)},
               {{.category = 0, .features = {Ring({P(-40, -40), P(60, -40), P(60, 50), P(-40, 50)})}},
                {.category = 1, .features = {Ring({P(20, 1), P(40, 1), P(40, 6), P(20, 6)})}}},
               {{100, 1}});
    request->layer_code = 100;
    DrawFeatureLayer(*service, *request);
    // The two categories share the layer's plane and are painted in the
    // colour set last, up to the canvas's last column.
    EXPECT_RASTER(Picture(), R"(
        3333333333333333
        3333333333333333
        3333333333333333
        3333333333333333
        3333333333333333
        3333333333333333
        3333333333333333
        3333333333333333
    )");
}

// A library's areas of one layer fill one plane by the even-odd rule: where
// two of them overlap nothing is painted. Map data therefore never lets areas
// of one layer overlap within a library.
TEST_F(AreaFeaturesTest, OverlappingAreasOfOneLayerCancelEachOther) {
    MakeRequest(16, kH);
    UseLibrary({AreaCategory(100, 2, 0)},
               {{.category = 0,
                 .features = {Ring({P(1, 1), P(9, 1), P(9, 6), P(1, 6), P(1, 1)}),
                              Ring({P(5, 1), P(14, 1), P(14, 6), P(5, 6), P(5, 1)})}}},
               {{100, 1}});
    request->layer_code = 100;
    DrawFeatureLayer(*service, *request);
    // Horizontal edges are painted as they are drawn, in either area.
    EXPECT_RASTER(Picture(), R"(
        ................
        .22222222222222.
        .2222....22222..
        .2222....22222..
        .2222....22222..
        .2222....22222..
        .22222222222222.
        ................
    )");
}

TEST_F(AreaFeaturesTest, OutlineOnlyAreasAreDrawnAtOnceWithoutFills) {
    MakeRequest(16, kH);
    maplib::Category outline_only = AreaCategory(100, 255, 5);
    UseLibrary({outline_only}, {{.category = 0, .features = {Ring({P(2, 1), P(6, 1), P(6, 4), P(2, 4), P(2, 1)})}}},
               {{100, 1}});
    request->layer_code = 100;
    DrawFeatureLayer(*service, *request);
    EXPECT_RASTER(Picture(), R"(
        ................
        ..55555.........
        ..5...5.........
        ..5...5.........
        ..55555.........
        ................
        ................
        ................
    )");
}

// An island cut along straight lines into pieces, each piece a ring of its
// own (as land is cut into a library's cells and tiles), the cut edges
// running between the points where the lines cross the coast. Its coast has
// a vertex every third of a pixel, so that most steps are merged.
struct CutIsland {
    double cx, cy, r;                  // in pixels
    std::vector<double> cut_x, cut_y;  // the cut lines, in pixels
    int16_t rotate = 0;                // the view turned about the canvas's middle
};

// The pieces of a convex ring (pixel coordinates) inside the box, with the
// points where its edges cross the box's sides found from the edge's ends
// in the ring's own order, so that two boxes beside each other share them.
std::vector<std::pair<double, double>> ClipToBox(const std::vector<std::pair<double, double>>& ring, double x0,
                                                 double y0, double x1, double y1) {
    std::vector<std::pair<double, double>> out = ring;
    const auto clip = [&](auto inside, auto cross) {
        std::vector<std::pair<double, double>> in = out;
        out.clear();
        for (size_t i = 0; i < in.size(); ++i) {
            const auto& p = in[i];
            const auto& q = in[(i + 1) % in.size()];
            if (inside(p)) {
                out.push_back(p);
            }
            if (inside(p) != inside(q)) {
                out.push_back(cross(p, q));
            }
        }
    };
    const auto at_x = [](double x) {
        return [x](const std::pair<double, double>& p, const std::pair<double, double>& q) {
            return std::pair{x, p.second + (q.second - p.second) * (x - p.first) / (q.first - p.first)};
        };
    };
    const auto at_y = [](double y) {
        return [y](const std::pair<double, double>& p, const std::pair<double, double>& q) {
            return std::pair{p.first + (q.first - p.first) * (y - p.second) / (q.second - p.second), y};
        };
    };
    clip([&](const auto& p) { return p.first >= x0; }, at_x(x0));
    clip([&](const auto& p) { return p.first <= x1; }, at_x(x1));
    clip([&](const auto& p) { return p.second >= y0; }, at_y(y0));
    clip([&](const auto& p) { return p.second <= y1; }, at_y(y1));
    return out;
}

TEST_F(AreaFeaturesTest, LandCutIntoCellsAndTilesFillsAsOne) {
    constexpr int32_t kW = 64;
    constexpr int32_t kHeight = 48;
    constexpr uint8_t kLand = 2;
    const CutIsland islands[] = {
        {31.3, 23.6, 20.0, {24.37, 31.81}, {19.26}},
        {32.1, 24.2, 21.5, {17.52, 30.05, 40.66}, {12.73, 27.48}},
        {30.7, 22.9, 19.0, {29.93}, {23.11, 30.57}},
        {31.9, 23.3, 20.7, {22.61, 38.2}, {16.4, 33.9}},
        // Turned views turn the island about its middle, the canvas's.
        {31.5, 23.5, 20.0, {24.37, 31.81}, {19.26}, 35},
        {31.5, 23.5, 21.0, {17.52, 30.05, 40.66}, {12.73, 27.48}, -50},
    };
    int number = 0;
    for (const CutIsland& island : islands) {
        SCOPED_TRACE(number);
        MakeRequest(kW, kHeight, island.rotate);
        // The coast, a vertex a third of a pixel from the last, a little
        // uneven.
        std::vector<std::pair<double, double>> coast;
        const int steps = static_cast<int>(2 * 3.14159265358979 * island.r * 3);
        for (int i = 0; i < steps; ++i) {
            const double a = 2 * 3.14159265358979 * (i + 0.37 * std::sin(i * 1.7)) / steps;
            coast.push_back({island.cx + island.r * std::cos(a), island.cy + island.r * std::sin(a)});
        }
        // The pieces between the cut lines, each a feature of the cell of a
        // 2 x 2 grid whose edges are the first cut lines.
        std::vector<double> xs = {-100.0};
        xs.insert(xs.end(), island.cut_x.begin(), island.cut_x.end());
        xs.push_back(1000.0);
        std::vector<double> ys = {-100.0};
        ys.insert(ys.end(), island.cut_y.begin(), island.cut_y.end());
        ys.push_back(1000.0);
        const auto units = [&](const std::pair<double, double>& p) {
            return maplib::Position{static_cast<int32_t>(std::lround((kHeight - 1 - p.second) * kUnitsPerPixel)),
                                    static_cast<int32_t>(std::lround(p.first * kUnitsPerPixel))};
        };
        const maplib::Position cut = units({island.cut_x[0], island.cut_y[0]});
        maplib::Map map = MapAtEveryScale({{100, 1}});
        constexpr int32_t kCell = 100000;
        map.root.origin = {cut.lat - kCell, cut.lon - kCell};
        map.root.cell_size = {kCell, kCell};
        map.root.columns = 2;
        map.root.rows = 2;
        map.root.cells.resize(4);
        for (auto& cell : map.root.cells) {
            cell.entries = {{.category = 0, .features = {}}};
        }
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            for (size_t j = 0; j + 1 < ys.size(); ++j) {
                const auto piece = ClipToBox(coast, xs[i], ys[j], xs[i + 1], ys[j + 1]);
                if (piece.size() < 3) {
                    continue;
                }
                std::vector<maplib::Position> ring;
                for (const auto& p : piece) {
                    const maplib::Position u = units(p);
                    if (ring.empty() || u.lat != ring.back().lat || u.lon != ring.back().lon) {
                        ring.push_back(u);
                    }
                }
                ring.push_back(ring.front());
                const maplib::Position inside = units({(xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2});
                const size_t cell = (inside.lat >= cut.lat ? 2 : 0) + (inside.lon >= cut.lon ? 1 : 0);
                map.root.cells[cell].entries[0].features.push_back(Ring(ring));
            }
        }
        map.south_west = map.root.origin;
        map.north_east = {map.root.origin.lat + 2 * kCell, map.root.origin.lon + 2 * kCell};
        maplib::Library lib;
        lib.name = "Test";
        lib.south_west = map.south_west;
        lib.north_east = map.north_east;
        lib.categories = {AreaCategory(100, kLand, 0)};
        lib.maps = {map};
        lib.texts = {"zero"};
        UseLibrary(lib);
        request->layer_code = 100;
        DrawFeatureLayer(*service, *request);
        WritePng("land_cut_" + std::to_string(number++));
        // Every pixel whose centre lies more than a pixel and a half inside
        // the coast is land.
        std::string holes;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                if (std::hypot(x - island.cx, y - island.cy) < island.r - 1.5 && canvas->bitmap.Row(y)[x] != kLand) {
                    holes += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            }
        }
        EXPECT_EQ(holes, "") << Picture();
        library = nullptr;
        request = nullptr;
    }
}

}  // namespace
}  // namespace line_area_tests
}  // namespace qp::testing
