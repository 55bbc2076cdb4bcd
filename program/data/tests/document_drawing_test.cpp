// Drawing of the user data on the map, the map's hit tests and names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/gdi/raster_ops.h"
#include "program/data/gps_data.h"
#include "program/data/tests/recording_observer.h"
#include "testsupport/ascii_raster.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/program_files.h"

namespace ktv {
namespace {

using testing::RecordingLines;
using Events = std::vector<std::string>;

// These have to be constants because the raster test below uses them as case labels.
constexpr platform::COLORREF kWhite = platform::RGB(255, 255, 255);
constexpr platform::COLORREF kBlack = platform::RGB(0, 0, 0);
constexpr platform::COLORREF kRed = platform::RGB(255, 0, 0);
constexpr platform::COLORREF kBlue = platform::RGB(0, 0, 255);

// Two symbols of 5 x 5 pixels: 0 a red cross, 1 a blue ring.
std::shared_ptr<const SymbolGrid> Symbols() {
    // Both strips start white. In the mask, black marks the pixels the symbol covers: MERGEPAINT
    // inverts the mask and merges it in, which turns those pixels white and leaves the rest of the
    // map alone.
    platform::Bitmap pictures(10, 5, kWhite);
    platform::Bitmap masks(10, 5, kWhite);
    for (int i = 0; i < 5; ++i) {
        // Column 2 and row 2 make the cross, and the same pixels go into the mask.
        for (auto [x, y] : {std::pair{2, i}, {i, 2}}) {
            pictures.SetPixel(x, y, kRed);
            masks.SetPixel(x, y, kBlack);
        }
        // The second cell covers columns 5 to 9; its four sides make the ring, and the inside
        // stays open.
        for (auto [x, y] : {std::pair{5 + i, 0}, {5 + i, 4}, {5, i}, {9, i}}) {
            pictures.SetPixel(x, y, kBlue);
            masks.SetPixel(x, y, kBlack);
        }
    }
    return std::make_shared<SymbolGrid>(std::move(pictures), std::move(masks), 2, 1,
                                        std::vector<std::string>{"Cross", "Ring"});
}

// A display that writes what it is asked to do.
class RecordingDisplay : public Display {
public:
    std::vector<std::string> calls;
    void PaintPicture(const platform::Bitmap&, double x, double y, uint32_t rop) override {
        // Only the raster operation tells the two paints of a symbol apart, so the recorded word
        // comes from it.
        calls.push_back((rop == platform::MERGEPAINT ? "mask " : "picture ") + Num(x) + "," + Num(y));
    }
    void SetForeColor(platform::COLORREF) override {}
    void SetFontTransparent(bool) override {}
    double TextWidth(std::string_view text) const override { return 10.0 * static_cast<double>(text.size()); }
    // Negative because y grows upward on the map while text runs downward.
    double TextHeight(std::string_view) const override { return -20.0; }
    void SetCurrentX(double x) override { x_ = x; }
    void SetCurrentY(double y) override { y_ = y; }
    void Print(std::string_view text) override {
        // The text is placed by the SetCurrentX and SetCurrentY calls before it, so the position
        // is recorded here, where it takes effect.
        calls.push_back("text " + std::string(text) + " " + Num(x_) + "," + Num(y_));
    }
    int32_t WidthPixels() const override { return 100; }
    int32_t HeightPixels() const override { return 100; }
    platform::HDC hDC() override { return nullptr; }

private:
    // Positions come from scales such as 0.1F that binary cannot hold exactly; rounding to whole
    // units keeps the expected strings stable.
    static std::string Num(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }
    double x_ = 0;
    double y_ = 0;
};

// Connects a document and a window to recorders, so that a test can compare the calls that drawing
// makes. At 0.1 pixels per unit one pixel is 10 map units, and the negative y scale turns the
// map's upward y into downward rows.
struct Drawing : ::testing::Test {
    Drawing() : window(Symbols()) {
        doc.lines = &lines;
        window.display = &display;
        window.pix_per_unit_x = 0.1F;
        window.pix_per_unit_y = -0.1F;
    }
    GPSData doc;
    RecordingLines lines;
    RecordingDisplay display;
    GridWindow window;
};

// The mask has to come first, since it clears the ground the picture is then painted on.
TEST_F(Drawing, AWaypointPaintsItsMaskThenItsPictureThenItsName) {
    WaypointObject* w = doc.AddWaypoint(1, 1000, 2000, 0, "DOCK", 0, {}, 0);
    // The second argument tells the waypoint whether a route is drawing it; the end of this test
    // depends on it.
    w->Draw(window, false);
    // Anchor 2 pixels = 20 units; label 1 pixel (10 units) plus half a line below.
    EXPECT_EQ(display.calls, (Events{"mask 980,2020", "picture 980,2020", "text Dock 980,1980"}));
    display.calls.clear();
    // Turning names off removes the text and leaves both paints where they were.
    window.ShowWaypointNames = false;
    w->Draw(window, false);
    EXPECT_EQ(display.calls, (Events{"mask 980,2020", "picture 980,2020"}));

    // Route-only waypoints are drawn by their routes only.
    w->SetWaypointType(1);
    display.calls.clear();
    w->Draw(window, false);
    EXPECT_TRUE(display.calls.empty());
    w->Draw(window, true);
    // Two calls are one mask and one picture, as names are still off.
    EXPECT_EQ(display.calls.size(), 2u);
}

// The grid has only symbols 0 and 1. Drawing and the tip fall back to symbol 0, but the stored 7
// and 9 must survive, or merely showing a document would change its data.
TEST_F(Drawing, ASymbolOutsideTheGridIsDrawnAsSymbolZeroAndKept) {
    WaypointObject* w = doc.AddWaypoint(1, 0, 0, 0, "W", 7, {}, 0);
    IconObject* icon = doc.AddWendleIcon(0, 9, 0, 0);
    w->Draw(window, false);
    icon->Draw(window);
    EXPECT_EQ(w->WptSymbol(), 7);
    EXPECT_EQ(icon->IcnSymbol(), 9);
    float distance = 100;
    std::string tip;
    int16_t found = -1;
    // The point is the icon's own position, so it lies within the limit of 100 whatever the scale.
    EXPECT_TRUE(icon->GetToolTipText(window, 0, 0, distance, tip, found));
    EXPECT_EQ(tip, "Cross");
}

TEST_F(Drawing, WhatTheFlagsDraw) {
    doc.AddWaypoint(1, 0, 0, 0, "A", 0, {}, 0);
    doc.AddWaypoint(2, 100, 0, 0, "B", 0, {}, 0);
    // The last argument makes C a route-only waypoint: it appears only through the routes that
    // pass it, r12 and r5.
    doc.AddWaypoint(3, 200, 0, 0, "C", 0, {}, 1);
    doc.AddRoute(1, "r1", 2, {1, 2});
    doc.AddRoute(12, "r12", 2, {2, 3});
    doc.AddRoute(5, "r5", 2, {1, 3});
    doc.AddWendleIcon(0, 1, 50, 50);
    doc.AddTrail(0, "t", 0, 0, {10, 10}, {10, 10}, nullptr);
    // Route 5 is the edited one, so it is drawn in every case that limits drawing to edited
    // routes, listed or not.
    doc.SetEditingRoute(doc.Routes().Shared(5));
    window.ShowWaypointNames = false;
    struct Case {
        const char* name;
        bool trails, icons, routes, only_editing, waypoints;
        const char* list;
        // Every route here has two waypoints and so makes one line call, as does the trail.
        size_t lines;     // line library calls
        size_t pictures;  // mask and picture pairs
    };
    // With everything on, the pictures are 1 icon, A and B once each, and C twice, once for each
    // of its routes; the routes leave A and B to the waypoint pass. Without that pass the three
    // routes paint both of their ends, which gives 6. List entries match whole numbers, so Rte:12
    // does not bring in route 1, and Rte:9, which no route has, adds nothing.
    const Case cases[] = {
        {"nothing", false, false, false, false, false, "", 0, 0},
        {"everything", true, true, true, false, true, "", 1 + 3, 1 + 2 + 2},
        {"all routes without waypoints", false, false, true, false, false, "", 3, 6},
        {"edited and listed routes", false, false, false, true, false, "Rte:12", 2, 4},
        {"Rte:12 is no entry of route 1", false, false, false, true, false, "Rte:12Rte:9", 2, 4},
        {"route 1 listed", false, false, false, true, false, "Rte:1", 2, 4},
        {"waypoints only", false, false, false, false, true, "", 0, 2},
        {"icons and trails", true, true, false, false, false, "", 1, 1},
    };
    for (const auto& c : cases) {
        // The window is shared by all cases, so each one sets every flag and starts with empty
        // records.
        window.DrawTrails = c.trails;
        window.DrawIcons = c.icons;
        window.DrawRoutes = c.routes;
        window.DrawOnlyEditingRoutes = c.only_editing;
        window.DrawWaypoints = c.waypoints;
        window.EditingRouteList = c.list;
        lines.calls.clear();
        display.calls.clear();
        doc.Draw(window);
        EXPECT_EQ(lines.calls.size(), c.lines) << c.name;
        // The display records the mask and the picture as separate calls, hence twice the number
        // of pairs.
        EXPECT_EQ(display.calls.size(), 2 * c.pictures) << c.name;
    }
}

TEST_F(Drawing, RouteLegsAndTheRubberBand) {
    doc.AddWaypoint(1, 0, 0, 0, "A", 0, {}, 0);
    doc.AddWaypoint(2, 100, 0, 0, "B", 0, {}, 0);
    doc.AddWaypoint(4, 300, 0, 0, "D", 0, {}, 0);
    window.RouteColor = 12;
    // Five stops make four legs. Waypoint 3 does not exist, so 2-3 and 3-4 have no second end, yet
    // the route goes on with 4-1 after them.
    RouteObject* r = doc.AddRoute(0, "r", 5, {1, 2, 3, 4, 1});  // 3 is missing
    r->Draw(window);
    ASSERT_EQ(lines.calls.size(), 2u);  // 1-2 and 4-1; the legs at 3 are not drawn
    EXPECT_EQ(lines.calls[0].kind, "gc");
    EXPECT_EQ(lines.calls[0].line_type, 8);
    EXPECT_EQ(lines.calls[0].pattern, 0);
    EXPECT_EQ(lines.calls[0].colour, kRed);
    // The second line starts at waypoint 4, x 300, which shows that the gap was skipped and not
    // bridged from waypoint 2.
    EXPECT_EQ(lines.calls[1].points[0].x, 300);

    doc.SetEditingRoute(doc.Routes().Shared(0));
    // Leg 1 runs from the first stop to the second. With it left out, 4-1 is the only line that
    // remains.
    doc.EditingRouteLeg = 1;
    lines.calls.clear();
    r->Draw(window);
    EXPECT_EQ(lines.calls.size(), 1u);  // the edited leg is left to the rubber band

    struct Case {
        int16_t leg;
        int16_t leg_after;
        std::vector<std::pair<int32_t, int32_t>> ends;  // line ends other than the cursor
    };
    // Leg n lies between stops n and n + 1. Leg 0 stretches from the first stop only and leg 5
    // from the last, both at 0,0; 9 is brought back to 5. Leg 2 has only waypoint 2 to hold on to,
    // as 3 is missing, and leg 1 has both ends.
    const Case cases[] = {
        {0, 0, {{0, 0}}}, {5, 5, {{0, 0}}}, {9, 5, {{0, 0}}}, {2, 2, {{100, 0}}}, {1, 1, {{0, 0}, {100, 0}}}};
    for (const auto& c : cases) {
        lines.calls.clear();
        // EditDraw takes the leg by reference and corrects it, so it gets a copy and the table
        // stays as it is.
        int16_t leg = c.leg;
        r->EditDraw(window, leg, 50.4F, 60.6F);
        EXPECT_EQ(leg, c.leg_after);
        ASSERT_EQ(lines.calls.size(), c.ends.size()) << c.leg;
        for (size_t i = 0; i < c.ends.size(); ++i) {
            const auto& p = lines.calls[i].points;
            // The cursor at 50.4, 60.6 rounds to 50, 61. Either end of a line may be the cursor,
            // so the test picks out the other one.
            const auto other = p[0].x == 50 && p[0].y == 61 ? p[1] : p[0];
            EXPECT_EQ(std::pair(other.x, other.y), c.ends[i]) << c.leg;
        }
    }
}

TEST_F(Drawing, TrailRunsBreakWhereAPointDoesNotContinue) {
    window.TrailColor = 9;
    TrailObject* t = doc.AddTrail(0, "t", 0, 0, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, nullptr);
    // A nonzero flag joins a point to the one before it. Point 3 has 0 and starts a new run, which
    // gives points 0 to 2 and 3 to 4.
    std::vector<int16_t> flags = {0, -1, -1, 0, -1};
    t->SetPoints({0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, flags);
    t->Draw(window);
    ASSERT_EQ(lines.calls.size(), 2u);
    EXPECT_EQ(lines.calls[0].points.size(), 3u);
    EXPECT_EQ(lines.calls[1].points.size(), 2u);
    EXPECT_EQ(lines.calls[1].points[0].x, 3);
    EXPECT_EQ(lines.calls[0].pattern, -1);
    EXPECT_EQ(lines.calls[0].colour, kBlue);
    lines.calls.clear();
    // The first point has nothing to join, so its -1 makes no difference, and the two zeros each
    // start another run.
    t->SetPoints({0, 1, 2}, {0, 0, 0}, {-1, 0, 0});
    t->Draw(window);
    EXPECT_EQ(lines.calls.size(), 3u);  // runs of one point each, which draw nothing
}

TEST_F(Drawing, SelectObjectKeepsTheNearestAndPrefersALaterIcon) {
    // Stands in for the program around the document and notes what it is told to select or edit.
    struct Shell : ShellHooks {
        WaypointObject* waypoint = nullptr;
        IconObject* icon = nullptr;
        std::vector<std::string> edits;
        void SetSelectedWaypoint(WaypointObject* w) override { waypoint = w; }
        void SetSelectedIcon(IconObject* i) override { icon = i; }
        void EditWaypoint(int16_t n) override { edits.push_back("w" + std::to_string(n)); }
        void EditIcon(int16_t n) override { edits.push_back("i" + std::to_string(n)); }
    };
    struct Case {
        int32_t icon_x, icon_y;  // the waypoint is at squared distance 40
        bool icon_wins;
    };
    // The waypoint at 2,6 is at 4 + 36 = 40. The icons are at 29, 50 and 40: nearer, farther and
    // equal, and the tie goes to the icon because it is tested later.
    for (const Case& c : {Case{2, 5, true}, Case{5, 5, false}, Case{6, 2, true}}) {
        GPSData d;
        Shell shell;
        d.shell = &shell;
        WaypointObject* w = d.AddWaypoint(1, 2, 6, 0, "w", 0, {}, 0);
        d.AddWendleIcon(0, 0, c.icon_x, c.icon_y);
        // The distance goes in as the limit and is passed by reference, so it is set to 100 again
        // before EditObject; a value left by the first search could shut out the same object.
        float distance = 100;
        EXPECT_EQ(d.SelectObject(0, 0, window, distance), c.icon_wins ? kIconSelected : kWaypointSelected);
        // The waypoint is reported even where the icon wins, because it is found first; the icon
        // is reported on top of it.
        EXPECT_EQ(shell.waypoint, w);
        EXPECT_EQ(shell.icon != nullptr, c.icon_wins);
        distance = 100;
        EXPECT_TRUE(d.EditObject(0, 0, window, distance));
        // Editing, in contrast, opens the winner alone: icon 0 or waypoint 1.
        EXPECT_EQ(shell.edits, (Events{c.icon_wins ? "i0" : "w1"}));
    }
    GPSData empty;
    float distance = 100;
    EXPECT_EQ(empty.SelectObject(0, 0, window, distance), kNothingSelected);
    EXPECT_FALSE(empty.EditObject(0, 0, window, distance));
}

TEST_F(Drawing, GetWaypointFindsOneOrMakesOne) {
    window.pix_per_unit_x = 0.01F;
    window.pix_per_unit_y = -0.01F;
    WaypointObject* near = doc.AddWaypoint(3, 1000, 1000, 0, "w", 0, {}, 0);
    float distance = 0;
    // The point is 1000 units, or 10 pixels, away in each direction, which still counts as the
    // waypoint. The starting distance of 0 does not limit this search.
    EXPECT_EQ(doc.GetWaypoint(2000, 2000, window, distance), near);
    EXPECT_EQ(distance, 1000.0F * 1000.0F * 2);
    // Now the nearest waypoint is 30 pixels away in x and 40 in y, too far, so a new one is made
    // at the point.
    WaypointObject* made = doc.GetWaypoint(4000.5F, -3000.5F, window, distance);
    ASSERT_NE(made, nullptr);
    // Only number 3 is in use, so 0 is free for the new waypoint.
    EXPECT_EQ(made->WptIndex(), 0);
    EXPECT_EQ(made->X(), 4000);  // halves to even
    EXPECT_EQ(made->Y(), -3000);
    // With a zero scale, distances cannot be turned into pixels, and the call must still give a
    // waypoint.
    window.pix_per_unit_x = 0;
    EXPECT_NE(doc.GetWaypoint(0, 0, window, distance), nullptr);
}

// A name with a star is a pattern: the text before the first star loses its trailing digits and
// gets n + 1 with at least three digits, and the star stays at the end. So 012 with n = 4 becomes
// 005, and 999 grows to 1000. A name without a star is returned unchanged.
TEST(Names, TranslateName) {
    struct Case {
        const char* name;
        int16_t n;
        const char* expected;
    };
    const Case cases[] = {
        {"Wpt 012*", 4, "Wpt 005*"},
        {"ROUTE*", 0, "ROUTE001*"},
        {"A*B 005*", 0, "A001*"},
        {"Home", 3, "Home"},
        {"", 3, ""},
        {"Rte 100*", 999, "Rte 1000*"},
        {"123*", 1, "002*"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GPSData::TranslateName(c.name, c.n), c.expected) << c.name;
    }
}

// Letters become capitals, a character outside the accepted set becomes one blank, and the result
// is cut to the maximum length. Replacing one for one keeps the other characters in place: the
// accented letter, the blank and the number sign give three blanks before the 1.
TEST(Names, FixName) {
    struct Case {
        std::string name;
        int16_t maxlen;
        std::string expected;
    };
    const Case cases[] = {
        {"Caf\xE9 #1", 10, "CAF   1"},  // the accented letter and the number sign
        {"dock/2 (n)", 6, "DOCK/2"},
        {"a.b-c*\\", 20, "A.B-C*\\"},
        {"x;y", 3, "X Y"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(GPSData::FixName(name, c.maxlen), c.expected) << c.name;
        // The name is changed in place as well as returned, and both have to agree.
        EXPECT_EQ(name, c.expected);
    }
}

}  // namespace
}  // namespace ktv

namespace ktv {
namespace {

// A small document drawn through the line-drawing library onto a bitmap:
// a trail in two runs, two icons, a route with its legs and a route-only
// waypoint, and labelled waypoints. QP_USER_DATA_PNG names a PNG file to
// write the picture to.
TEST(DrawingRaster, ASmallDocument) {
    PendrowLibrary pendrow(PENDROW_LIBRARY);
    GPSData doc;
    doc.lines = &pendrow;
    // The fourth point starts the second run, which leaves the gap in the picture between columns
    // 14 and 18.
    const std::vector<int16_t> flags = {0, -1, -1, 0, -1};
    doc.AddTrail(0, "t", 0, 0, {300, 1500, 1500, 2000, 3000}, {4500, 4500, 3600, 3600, 4500}, &flags);
    doc.AddWendleIcon(0, 1, 5500, 4100);
    doc.AddWendleIcon(1, 0, 5500, 3200);
    doc.AddWaypoint(0, 800, 2000, 0, "A", 0, {}, 0);
    doc.AddWaypoint(1, 3200, 1400, 0, "B", 1, {}, 0);
    // C is route-only, so its cross and its label are in the picture only because route r passes
    // through it.
    doc.AddWaypoint(2, 5600, 2200, 0, "C", 0, {}, 1);
    doc.AddRoute(0, "r", 3, {0, 1, 2});

    platform::Bitmap bitmap(64, 48, kWhite);
    // The top left pixel stands for 0,4800 and each pixel for 100 units, so A at 800,2000 has its
    // centre in column 8, row 28.
    BitmapDisplay display(bitmap, 0, 4800, 0.01, -0.01);
    GridWindow window(Symbols());
    window.display = &display;
    // The window must have the same scale and extent as the display, 6400 x 4800 units on 64 x 48
    // pixels, or lines and symbols would not meet.
    window.pix_per_unit_x = 0.01F;
    window.pix_per_unit_y = -0.01F;
    window.MinX = 0;
    window.MinY = 0;
    window.MaxX = 6400;
    window.MaxY = 4800;
    // Colour numbers, not RGB values: 9 comes out as the blue, 2 as the green and 0 as the black
    // that the letters below stand for.
    window.TrailColor = 9;
    window.RouteColor = 2;
    window.WaypointColor = 0;
    doc.Draw(window);

    // Written before the comparison, so the picture is there to look at even when the comparison
    // fails.
    if (const char* path = std::getenv("QP_USER_DATA_PNG")) {
        ASSERT_TRUE(testsupport::WriteBitmapPng(bitmap, path));
    }
    // Each colour becomes one letter. A colour that is not expected turns into a question mark,
    // which the expected picture does not contain, so it makes the test fail.
    const std::string picture = testsupport::RenderAscii(bitmap.Width(), bitmap.Height(), [&](int x, int y) {
        switch (bitmap.Pixel(x, y)) {
            case kWhite:
                return '.';
            case kBlack:
                return '#';
            case kRed:
                return 'r';
            case kBlue:
                return 'b';
            case platform::RGB(0, 128, 0):
                return 'g';
            default:
                return '?';
        }
    });
    // The line library keeps a margin of 5 pixels at the right and bottom, so
    // its lines sit slightly off the symbols painted at the view's own scale.
    EXPECT_RASTER(picture, R"(
        ................................................................
        ................................................................
        ...bbbbbbbbbbbbb............b...................................
        ...bbbbbbbbbbbbb...........bb...................................
        ..............bb.........bbb....................................
        ..............bb........bbb..........................bbbbb......
        ..............bb.......bb............................b...b......
        ..............bb......bb.............................b...b......
        ..............bb....bbb..............................b...b......
        ..............bb...bbb...............................bbbbb......
        ..............bb..bb............................................
        ..................b.............................................
        ................................................................
        ................................................................
        .......................................................r........
        .......................................................r........
        .....................................................rrrrr......
        .......................................................r........
        .......................................................r........
        ................................................................
        ................................................................
        ................................................................
        ................................................................
        ..................................................gg............
        ...............................................ggggg....r.......
        .......ggg..................................gggggg......r.......
        .......grggggg...........................gggggg.......rrrrr.....
        ........r.gggggggg...................ggggggg............r.......
        ......rrrrr...ggggggggg...........ggggggg...............r.......
        ........r.........ggggggggg....gggggg...........................
        ........r..............ggggggggggg..............................
        ...........................gggg.................................
        ..............................bbbbb.............................
        ..............................b...b...................###.......
        ..............................b...b..................#...#......
        ......###.....................b...b..................#..........
        .....#...#....................bbbbb..................#..........
        .....#...#...........................................#..........
        .....#####...........................................#...#......
        .....#...#............................................###.......
        .....#...#......................................................
        .....#...#...................####...............................
        .............................#...#..............................
        .............................#...#..............................
        .............................####...............................
        .............................#...#..............................
        .............................#...#..............................
        .............................####...............................
    )");
}

}  // namespace
}  // namespace ktv
