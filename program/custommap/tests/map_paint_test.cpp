// The master map's painting rules on their own: the stretch-zoom rectangle,
// the border areas and the corridor widening, the tool tip's question and
// placement, the cursor snap's calls, and the splitter's drags.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cmath>
#include <string>
#include <vector>

#include "platform/forms/picture_box.h"
#include "platform/forms/twips.h"
#include "program/custommap/border_area.h"
#include "program/custommap/cursor_snap.h"
#include "program/custommap/map_paint.h"
#include "program/custommap/master_view.h"
#include "program/custommap/splitter.h"
#include "program/custommap/tool_tip.h"
#include "program/data/mercator.h"
#include "program/shell/tests/memory_settings_host.h"

namespace ktv {
namespace {

TEST(StretchZoomRectangle, TakesTheSurfacesAspectAndGrowsFromTheAnchor) {
    // A 400 x 300 surface.
    const struct {
        double x1, y1, x2, y2;
        int32_t left, top, right, bottom;
    } cases[] = {
        // Flat drag: the height grows to the aspect ratio.
        {0, 0, 1000, 100, 0, 750, 1000, 0},
        // Tall drag: the width grows.
        {0, 0, 100, 600, 0, 600, 800, 0},
        // Towards smaller x and y: the anchor is the right and top edge.
        {1000, 750, 0, 650, 0, 750, 1000, 0},
        {500, 500, 100, 100, -33, 500, 500, 100},
        // Corners equal: nothing.
        {7, 9, 7, 9, 7, 9, 7, 9},
        // Halves round to the even neighbour.
        {0.5, 1.5, 400.5, 1.5, 0, 2, 400, -298},
    };
    for (const auto& c : cases) {
        const StretchRectangle r = StretchZoomRectangle(c.x1, c.y1, c.x2, c.y2, 400, 300);
        EXPECT_EQ(r.Left, c.left) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        EXPECT_EQ(r.Top, c.top) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        EXPECT_EQ(r.Right, c.right) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        EXPECT_EQ(r.Bottom, c.bottom) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
    const StretchRectangle flat = StretchZoomRectangle(0, 0, 1000, 100, 400, 300);
    EXPECT_DOUBLE_EQ(flat.H, 750);
    EXPECT_DOUBLE_EQ(flat.W, 1000);
    // Equal corners: a zoom range of 0.0.
    EXPECT_EQ(FormatZoom(StretchZoomMiles(StretchZoomRectangle(5, 5, 5, 5, 400, 300))), "0.0");
    // A surface of no size gives no rectangle: the composition skips the step.
    EXPECT_ANY_THROW((void)StretchZoomRectangle(0, 0, 10, 10, 0, 300));
    EXPECT_ANY_THROW((void)StretchZoomRectangle(0, 0, 10, 10, 400, 0));
}

TEST(StretchZoomRectangle, MilesAtTheMiddleRowsLatitude) {
    // 1609344 map units at the equator: 1000 miles; at 60 degrees north half.
    StretchRectangle r;
    r.W = 1609344;
    EXPECT_NEAR(StretchZoomMiles(r), 1000, 1e-3);
    const int32_t y60 = LatitudeToMercatorY(60);
    r.Top = y60 + 10;
    r.Bottom = y60 - 10;
    EXPECT_NEAR(StretchZoomMiles(r), 500, 0.01);
}

void AddRing(BorderLibrary& borders, bool closed, const BorderPoints& points) {
    (void)borders.TAddPolyline(closed ? 1 : 0);
    for (const auto& [x, y] : points) {
        (void)borders.TAddPolyPoint(x, y);
    }
}

TEST(BorderAreas, AreTheAreasThePolygonsEnclose) {
    const struct {
        const char* what;
        BorderPoints ring;
        double area;
    } cases[] = {
        {"square, closed by its first node", {{0, 0}, {3000000, 0}, {3000000, 3000000}, {0, 3000000}, {0, 0}}, 9e12},
        {"square without the closing node", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100},
        {"clockwise", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 100},
        // Points 1 and 3 span 10 x 10, but the triangle holds half of that.
        {"triangle", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 50},
        // An L whose first and third nodes span 20 x 20: 300, not 400.
        {"L shape", {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, 300},
        // A thin diagonal strip whose nodes 1 and 3 span a large box.
        {"diagonal strip", {{0, 0}, {1, 0}, {1001, 1000}, {1000, 1000}}, 1000},
        {"two nodes", {{0, 0}, {10, 10}}, 0},
        {"at the world's corners", {{-19970325, -12920000}, {19970325, -12920000}, {19970325, 12921975},
                                    {-19970325, 12921975}}, 39940650.0 * 25841975.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(PolygonArea(c.ring), c.area) << c.what;
        MemoryBorders borders;
        AddRing(borders, true, c.ring);
        EXPECT_EQ(LargestClosedBorderArea(borders), static_cast<float>(c.area)) << c.what;
    }
    // Open polylines never count; the largest of several closed ones does.
    MemoryBorders borders;
    AddRing(borders, false, {{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    EXPECT_EQ(LargestClosedBorderArea(borders), 0.0F);
    AddRing(borders, true, {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    AddRing(borders, true, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    EXPECT_EQ(LargestClosedBorderArea(borders), 300.0F);
}

TEST(BorderAreas, InsideABoxCountOnlyTheirPartsWithin) {
    MemoryBorders borders;
    // Half of a 10 x 10 square lies west of the box; a triangle lies wholly
    // inside; an open line never counts; a square lies wholly outside.
    AddRing(borders, true, {{-5, 0}, {5, 0}, {5, 10}, {-5, 10}});
    AddRing(borders, true, {{10, 10}, {20, 10}, {20, 20}});
    AddRing(borders, false, {{0, 0}, {50, 0}, {50, 50}, {0, 50}});
    AddRing(borders, true, {{200, 200}, {300, 200}, {300, 300}, {200, 300}});
    EXPECT_EQ(ClosedBorderAreaInBox(borders, 0, 0, 100, 100), 50.0F + 50.0F);
    // Corners in any order.
    EXPECT_EQ(ClosedBorderAreaInBox(borders, 100, 100, 0, 0), 100.0F);
    // A triangle across a corner of the box.
    MemoryBorders corner;
    AddRing(corner, true, {{-10, 0}, {10, 0}, {-10, 20}});
    EXPECT_EQ(ClosedBorderAreaInBox(corner, 0, 0, 100, 100), 50.0F);
}

TEST(CorridorWidening, KeepsTheLargestBorderWithinAbout1900Widths) {
    const struct {
        float area;
        int32_t width;
        int32_t widened;
    } cases[] = {
        // A 3,000,000 x 3,000,000 border at w = 10000.
        {9e12F, 10000, 68825},
        // No closed border.
        {0.0F, 10000, 10000},
        // Just at the ratio 2000: kept; above it: widened.
        {1.9e11F, 10000, 10000},
        {2.1e11F, 10000, 10513},
        {9e12F, 68825, 68825},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WidenedCorridor(c.area, c.width), c.widened) << c.area << " " << c.width;
    }
    // From the true area: a right triangle over the same first and third nodes
    // holds half of the square, and widens less.
    MemoryBorders borders;
    AddRing(borders, true, {{0, 0}, {3000000, 0}, {3000000, 3000000}, {0, 0}});
    EXPECT_EQ(WidenedCorridor(LargestClosedBorderArea(borders), 10000), 48666);
    borders.TClearAll();
    AddRing(borders, true, {{0, 0}, {3000000, 0}, {3000000, 3000000}, {0, 3000000}, {0, 0}});
    EXPECT_EQ(WidenedCorridor(LargestClosedBorderArea(borders), 10000), 68825);
}

TEST(ToolTip, AsksOnlyWhenTheMapIsAtRestUnderAFreeCursor) {
    const struct {
        const char* what;
        ToolTipQuestion q;
        bool asks;
    } cases[] = {
        {"moved, centre mode", {kModeCenter, 10, 20, 0, 0, 0, false}, true},
        {"dropping waypoints", {kModeDropWaypoints, 10, 20, 0, 0, 0, false}, true},
        {"moving a waypoint", {kModeMoveWaypoint, 10, 20, 0, 0, 0, false}, false},
        {"moving an icon", {kModeMoveIcon, 10, 20, 0, 0, 0, false}, false},
        {"stretch zoom", {kModeStretchZoom, 10, 20, 0, 0, 0, false}, false},
        {"same place as the last question", {kModeCenter, 10, 20, 10, 20, 0, false}, false},
        {"only x the same", {kModeCenter, 10, 20, 10, 0, 0, false}, true},
        {"a button held", {kModeCenter, 10, 20, 0, 0, 1, false}, false},
        {"drawing a border", {kModeCreateBorder, 10, 20, 0, 0, 0, true}, false},
        {"border mode, not drawing", {kModeCreateBorder, 10, 20, 0, 0, 0, false}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolTipMayAsk(c.q), c.asks) << c.what;
    }
}

TEST(ToolTip, SitsBelowTheCursorOnTheSideOfTheViewsMiddle) {
    const struct {
        double text_w, text_h;
        int32_t px, py;
        bool left_half;
        double left, top, width, height;
    } cases[] = {
        // Left half: right of the cursor; view at (3060, 60) twips.
        {1000, 200, 1500, 900, true, 3060 + 1500, 60 + 900 + 240, 1110, 270},
        // Right half: left of the cursor.
        {1000, 200, 4500, 900, false, 3060 + 4500 - 1110, 60 + 900 + 240, 1110, 270},
        // Three lines, the widest 2000 twips.
        {2000, 600, 0, 0, true, 3060, 300, 2160, 690},
    };
    for (const auto& c : cases) {
        const ToolTipBox box = PlaceToolTip(c.text_w, c.text_h, c.px, c.py, c.left_half, 3060, 60);
        EXPECT_DOUBLE_EQ(box.Left, c.left) << c.px;
        EXPECT_DOUBLE_EQ(box.Top, c.top) << c.px;
        EXPECT_DOUBLE_EQ(box.Width, c.width) << c.px;
        EXPECT_DOUBLE_EQ(box.Height, c.height) << c.px;
    }
}

// The control's feature calls, logged; features by handle.
class LoggedFeatures : public FeatureSource {
public:
    struct Feature {
        int32_t kind;
        int32_t lat, lon;
        std::string text;
    };
    void ReleaseResourceHandle(int16_t handle) override { log.push_back("release " + std::to_string(handle)); }
    int32_t DBGetMapFeatureType(int16_t handle, int32_t* type) override {
        log.push_back("type " + std::to_string(handle));
        *type = Find(handle).kind;
        return 0;
    }
    int32_t DBGetPointFeature(int16_t handle, int32_t* lat, int32_t* lon, std::string* text) override {
        log.push_back("point " + std::to_string(handle));
        *lat = Find(handle).lat;
        *lon = Find(handle).lon;
        *text = Find(handle).text;
        return 0;
    }
    int32_t DBGetLineFeature(int16_t handle, std::string* text) override {
        log.push_back("line " + std::to_string(handle));
        *text = Find(handle).text;
        return 0;
    }
    int32_t DBGetAreaFeature(int16_t handle, std::string* text) override {
        log.push_back("area " + std::to_string(handle));
        *text = Find(handle).text;
        return 0;
    }
    Feature Find(int16_t handle) const {
        switch (handle) {
            case 5: return {kFeaturePoint, 100, 200, "Town"};
            case 7: return {kFeatureLine, 0, 0, "Road"};
            case 8: return {kFeatureArea, 0, 0, "Lake"};
            case 9: return {kFeatureNone, 0, 0, "unread"};
            default: return {42, 0, 0, "strange"};
        }
    }
    std::vector<std::string> log;
};

TEST(CursorSnap, AssigningReleasesThePreviousHandleAndReadsTheNewFeature) {
    using Log = std::vector<std::string>;
    LoggedFeatures control;
    {
        tCursorSnap snap(control);
        EXPECT_EQ(snap.MapFeatureHandle(), -1);
        snap.SetMapFeatureHandle(5);
        EXPECT_EQ(control.log, (Log{"type 5", "point 5"}));
        EXPECT_EQ(snap.MapFeatureType(), kFeaturePoint);
        EXPECT_EQ(snap.Latitude(), 100);
        EXPECT_EQ(snap.Longitude(), 200);
        EXPECT_EQ(snap.Text(), "Town");

        control.log.clear();
        snap.SetMapFeatureHandle(7);
        EXPECT_EQ(control.log, (Log{"release 5", "type 7", "line 7"}));
        EXPECT_EQ(snap.Text(), "Road");
        EXPECT_EQ(snap.Latitude(), 100) << "a line keeps the last point's position";

        // The same handle again is read again, not released.
        control.log.clear();
        snap.SetMapFeatureHandle(7);
        EXPECT_EQ(control.log, (Log{"type 7", "line 7"}));

        control.log.clear();
        snap.SetMapFeatureHandle(8);
        EXPECT_EQ(control.log, (Log{"release 7", "type 8", "area 8"}));
        EXPECT_EQ(snap.MapFeatureType(), kFeatureArea);

        // None: the old one goes, its text stays readable.
        control.log.clear();
        snap.SetMapFeatureHandle(-1);
        EXPECT_EQ(control.log, (Log{"release 8"}));
        EXPECT_EQ(snap.MapFeatureType(), kFeatureNone);
        EXPECT_EQ(snap.Text(), "Lake");

        // A feature of no kind has no text; a kind unknown reads nothing more.
        control.log.clear();
        snap.SetMapFeatureHandle(9);
        EXPECT_EQ(snap.Text(), "");
        snap.SetMapFeatureHandle(11);
        EXPECT_EQ(control.log, (Log{"type 9", "release 9", "type 11"}));
        EXPECT_EQ(snap.MapFeatureType(), 42);
        control.log.clear();
    }
    // Going, it gives back the feature it still holds.
    EXPECT_EQ(control.log, (Log{"release 11"}));

    control.log.clear();
    {
        tCursorSnap snap(control);
        snap.SetMapFeatureHandle(5);
        snap.SetMapFeatureHandle(-1);
        control.log.clear();
    }
    EXPECT_TRUE(control.log.empty()) << "nothing held, nothing released";
}

// The screen of the splitter: a window at a place, a cursor the test moves,
// and a log of the bars drawn.
class FakeScreen : public SplitScreen {
public:
    void SetCapture(QWidget*) override { log.push_back("capture"); }
    void ReleaseCapture() override { log.push_back("release"); }
    SplitRect WindowRect(QWidget*) override { return window; }
    SplitRect ClientRect(QWidget*) override { return client; }
    bool IsMDIForm(QWidget*) override { return mdi; }
    int32_t SystemMetric(int32_t index) override { return index == 5 || index == 6 ? 1 : 20; }
    void ClipCursor(const SplitRect* rect) override { log.push_back(rect != nullptr ? "clip" : "unclip"); }
    QPoint CursorPos() override { return cursor; }
    QPoint ScreenToClient(QWidget*, QPoint point) override { return point - QPoint(client.Left, client.Top); }
    void InvertBar(const SplitRect& bar) override { bars.push_back(bar); }

    SplitRect window{90, 20, 910, 680};
    SplitRect client{100, 50, 900, 650};
    bool mdi = false;
    QPoint cursor;
    std::vector<std::string> log;
    std::vector<SplitRect> bars;
};

class LoggedControl : public SplitControl {
public:
    void SetBorderStyle(int32_t style) override { border_style = style; }
    void SetMousePointer(int32_t p) override { pointer = p; }
    void SetLeft(double twips) override { left = twips; }
    void SetTop(double twips) override { top = twips; }
    int32_t border_style = -1;
    int32_t pointer = -1;
    double left = -1;
    double top = -1;
};

TEST(Splitter, StartsVerticalAndSwitchesItsBordersWithAControl) {
    FakeScreen screen;
    cSplitDDC split(screen);
    EXPECT_EQ(split.Orientation(), 1);
    EXPECT_EQ(split.Border(1), 64);
    EXPECT_EQ(split.Border(2), 0);
    EXPECT_EQ(split.Border(3), 64);
    EXPECT_EQ(split.Border(4), 0);
    EXPECT_THROW((void)split.Border(0), std::out_of_range);
    EXPECT_THROW(split.SetBorder(5, 1), std::out_of_range);
    // Without a control only the value changes.
    split.SetOrientation(2);
    EXPECT_EQ(split.Border(1), 64);
    EXPECT_EQ(split.Border(2), 0);
    LoggedControl control;
    split.SetSplitObject(&control);
    EXPECT_EQ(control.border_style, 0);
    EXPECT_EQ(control.pointer, platform::vbSizeNS);
    split.SetOrientation(2);
    EXPECT_EQ(split.Border(1), 0);
    EXPECT_EQ(split.Border(2), 64);
    EXPECT_EQ(split.Border(3), 0);
    EXPECT_EQ(split.Border(4), 64);
    split.SetOrientation(1);
    EXPECT_EQ(control.pointer, platform::vbSizeWE);
    EXPECT_EQ(split.Border(1), 64);
    // A mouse up with no drag does nothing.
    EXPECT_FALSE(split.SplitterFormMouseUp(0, 0));
    split.SplitterFormMouseMove(0, 0);
    EXPECT_TRUE(screen.bars.empty());
    EXPECT_EQ(control.left, -1);
}

TEST(Splitter, DragsWithinTheMasterMapsLimits) {
    const int tpp = platform::TwipsPerPixelX();
    // Borders 130 and 200, as the master map sets them; client 800 wide.
    const struct {
        int cursor_x;
        double left_pixels;
    } releases[] = {
        {100 + 20, 128},        // 20 px from the left edge: the left limit
        {100 + 400, 398},       // free
        {900 - 10, 800 - 200 - 2},  // 10 px from the right edge: the right limit
        {0, 128},               // far outside
    };
    for (const auto& r : releases) {
        FakeScreen screen;
        cSplitDDC split(screen);
        LoggedControl control;
        split.SetSplitObject(&control);
        split.SetOrientation(1);
        split.SetBorder(1, 130);
        split.SetBorder(3, 200);
        screen.cursor = {r.cursor_x, 300};
        split.SplitterMouseDown(nullptr, 0, 0);
        EXPECT_EQ(screen.log, (std::vector<std::string>{"capture", "clip"}));
        // The bar spans the client area from its top to its bottom.
        ASSERT_EQ(screen.bars.size(), 2U);
        EXPECT_EQ(screen.bars[1].Top, screen.client.Top);
        EXPECT_EQ(screen.bars[1].Bottom, screen.client.Bottom);
        EXPECT_TRUE(split.SplitterFormMouseUp(0, 0));
        EXPECT_FALSE(split.SplitterFormMouseUp(0, 0)) << "the drag is over";
        EXPECT_DOUBLE_EQ(control.left, r.left_pixels * tpp) << r.cursor_x;
        EXPECT_EQ(screen.log, (std::vector<std::string>{"capture", "clip", "release", "unclip"}));
        // Every bar drawn is erased again.
        ASSERT_EQ(screen.bars.size(), 3U);
        EXPECT_EQ(screen.bars[0], SplitRect{}) << "nothing to erase at first";
        EXPECT_EQ(screen.bars[1], screen.bars[2]);
    }
}

TEST(Splitter, TheBarFollowsTheCursorAndStopsAtTheLimits) {
    FakeScreen screen;
    cSplitDDC split(screen);
    LoggedControl control;
    split.SetSplitObject(&control);
    split.SetBorder(1, 130);
    split.SetBorder(3, 200);
    screen.cursor = {500, 300};
    split.SplitterMouseDown(nullptr, 0, 0);
    EXPECT_EQ(screen.bars.back(), (SplitRect{498, 50, 502, 650})) << "4 pixels where it follows";
    screen.cursor = {150, 300};
    split.SplitterFormMouseMove(0, 0);
    EXPECT_EQ(screen.bars.back(), (SplitRect{228, 50, 233, 650})) << "5 pixels, 2 left of the left limit";
    EXPECT_EQ(screen.bars[screen.bars.size() - 2], (SplitRect{498, 50, 502, 650})) << "the last one erased";
    screen.cursor = {700, 300};
    split.SplitterFormMouseMove(0, 0);
    EXPECT_EQ(screen.bars.back(), (SplitRect{698, 50, 702, 650})) << "on the right limit it still follows";
    screen.cursor = {701, 300};
    split.SplitterFormMouseMove(0, 0);
    EXPECT_EQ(screen.bars.back(), (SplitRect{698, 50, 703, 650})) << "beyond it, it stops";

    // Horizontal, in an MDI parent: the limits shrink to its client area.
    FakeScreen mdi;
    mdi.mdi = true;
    cSplitDDC across(mdi);
    across.SetSplitObject(&control);
    across.SetOrientation(2);
    mdi.cursor = {400, 680 - 1 - 64};
    across.SplitterMouseDown(nullptr, 0, 0);
    // Limits of 91 to 909 across and 20 + 3 + 20 + 20 to 679 down.
    EXPECT_EQ(mdi.bars.back(), (SplitRect{91, 679 - 64 - 2, 909, 679 - 64 + 3})) << "on the bottom limit it stops";
    mdi.cursor = {400, 0};
    across.SplitterFormMouseMove(0, 0);
    EXPECT_EQ(mdi.bars.back(), (SplitRect{91, 20 + 3 + 20 + 20 + 64 - 2, 909, 20 + 3 + 20 + 20 + 64 + 3}))
        << "above the top limit it stops";
    mdi.cursor = {400, 300};
    EXPECT_TRUE(across.SplitterFormMouseUp(0, 0));
    EXPECT_DOUBLE_EQ(control.top, (300 - 50 - 2) * platform::TwipsPerPixelY());
}

}  // namespace
}  // namespace ktv
