// The master map's view state on a surface of 1000 x 600 pixels: the view
// rectangle and its clamps, the zoom steps and limits, the modes, the border
// options handed to the map-cutting library, and the distance units.
#include "program/custommap/master_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/conversions/numbers.h"
#include "platform/forms/picture_box.h"
#include "platform/gdi/bitmap.h"
#include "program/custommap/master_map.h"

namespace ktv {
namespace {

// Every call the view makes of the map-cutting library, as text.
class RecordingBorders : public BorderView {
public:
    // Each override turns its call into one line of text through Note and passes back Note's 0, so
    // a test can compare the order of the calls as well as their arguments.
    int32_t TSetRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height) override {
        return Note("TSetRange", {x0, y0, x1, y1, width, height});
    }
    int32_t TSetSelectWidth(int32_t width) override { return Note("TSetSelectWidth", {width}); }
    int32_t TSetNodeSize(int32_t size) override { return Note("TSetNodeSize", {size}); }
    int32_t TSetBlockSize(int32_t block_size) override { return Note("TSetBlockSize", {block_size}); }
    int32_t TSetLayers(int32_t row, int32_t flags) override { return Note("TSetLayers", {row, flags}); }
    int32_t TSetCorridorWidth(int32_t width) override { return Note("TSetCorridorWidth", {width}); }
    int32_t TSetBlockAttributes(int32_t block_size, int32_t style, int32_t width, int32_t colour) override {
        return Note("TSetBlockAttributes", {block_size, style, width, colour});
    }
    int32_t TSetSelectAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) override {
        return Note("TSetSelectAttributes", {row, size, style, width, colour});
    }
    int32_t TSetCorridorAttributes(int32_t row, int32_t half_width, int32_t style, int32_t width,
                                   int32_t colour) override {
        return Note("TSetCorridorAttributes", {row, half_width, style, width, colour});
    }
    int32_t TSetNodeAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) override {
        return Note("TSetNodeAttributes", {row, size, style, width, colour});
    }
    int32_t TSetConnectionAttributes(int32_t row, int32_t size, int32_t style, int32_t width,
                                     int32_t colour) override {
        return Note("TSetConnectionAttributes", {row, size, style, width, colour});
    }

    // Calls stay in the order made until a test clears them. A test that counts or compares the
    // whole list must clear it just before the step it checks, because setting a zoom range or
    // corridor width also adds calls.
    std::vector<std::string> calls;
    // The calls of one name.
    [[nodiscard]] std::vector<std::string> Of(const std::string& name) const {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            // The search position of 0 lets the name match only at the start, and the added
            // bracket makes it match whole: "TSetNode" finds neither TSetNodeSize nor
            // TSetNodeAttributes.
            if (call.rfind(name + "(", 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }

private:
    // Joins the arguments with commas and no spaces, so TSetLayers with 0 and 4 is kept as
    // "TSetLayers(0,4)". Expected strings must use exactly this form.
    int32_t Note(const std::string& name, std::initializer_list<int32_t> args) {
        std::string text = name + "(";
        bool first = true;
        for (const int32_t a : args) {
            text += (first ? "" : ",") + std::to_string(a);
            first = false;
        }
        calls.push_back(text + ")");
        return 0;
    }
};

// The view works on the fixture's own settings: tests write the centre and flags into values and
// read back what the view changed there. The members the view is built from or attached to are
// declared before it, so they exist first and are destroyed after it.
class ViewState : public ::testing::Test {
protected:
    ViewState() : surface(nullptr, "picMapView"), view(values, &borders) {
        // The size is set before the surface is attached, and the expected numbers below all rest
        // on it: 1000 pixels across, and a height of 600/1000 of the width.
        surface.resize(1000, 600);
        view.SetDisplay(&surface);
    }
    ViewSettings values;
    RecordingBorders borders;
    platform::PictureBox surface;
    MapWindowObject view;
};

// Ten miles are 16093.44 map units, taken as 16093. Half of that in whole numbers is 8046, so the
// edges lie 16092 apart, one less than the width; the scale is therefore checked against 16092.
TEST_F(ViewState, TheViewRectangleOfARangeAtTheEquator) {
    view.SetZoomRange(10);
    EXPECT_EQ(view.MinX, -8046);
    EXPECT_EQ(view.MaxX, 8046);
    // 16093 wide, 9656 high: the centre's half-height 4828.
    EXPECT_EQ(view.MinY, -4828);
    EXPECT_EQ(view.MaxY, 4828);
    // The smallest range is one map unit to a pixel: 1000 units across 1000 pixels, and 1000 /
    // 1609.344 = 0.621371 miles.
    EXPECT_NEAR(view.MinZoomRange(), 0.621371, 1e-6);
    EXPECT_NEAR(view.pix_per_unit_x, 1000.0 / 16092, 1e-7);
    // Map y grows to the north while pixel rows grow downwards, so the vertical scale is negative.
    // The library gets the same flip as a height of -600.
    EXPECT_LT(view.pix_per_unit_y, 0);
    ASSERT_FALSE(borders.Of("TSetRange").empty());
    EXPECT_EQ(borders.Of("TSetRange").back(), "TSetRange(-8046,-4828,8046,4828,1000,-600)");
    // North at the top of the surface.
    EXPECT_EQ(surface.PixelX(-8046), 0);
    EXPECT_EQ(surface.PixelY(4828), 0);
    // A pan goes a third of the view's width or height.
    view.Pan(1);
    // The step comes from the full width of 16093, not from the 16092 between the edges: 16093 / 3
    // rounds to 5364.
    EXPECT_EQ(values.MidX, platform::CLng(16093.0 / 3));
    EXPECT_EQ(values.MidY, 0);
    view.Pan(3);
    EXPECT_EQ(values.MidX, 0);
    view.Pan(0);
    EXPECT_EQ(values.MidY, platform::CLng(9656.0 / 3));
}

TEST_F(ViewState, RangesAreHeldBetweenTheirLimits) {
    // A tenth of a mile would put several pixels on one map unit, so the request is raised to the
    // smallest range. ZoomIn answers false when no step is left, and ZoomOut still works from
    // there.
    view.SetZoomRange(0.1);
    EXPECT_DOUBLE_EQ(view.ZoomRange(), view.MinZoomRange());
    EXPECT_FALSE(view.ZoomIn()) << "at the smallest range";
    EXPECT_TRUE(view.ZoomOut());

    // Wider than 1000 pixels at the widest scale: pinned at the widest range,
    // which no centre or pan undoes until a zoom in.
    view.SetZoomRange(20000);
    EXPECT_TRUE(values.ZoomedOutCompletely);
    EXPECT_DOUBLE_EQ(view.ZoomRange(), view.MaxZoomRange());
    EXPECT_NEAR(view.MaxZoomRange(), 17570325 / 1609.344, 1e-6);
    view.Center(0, 1000);
    EXPECT_DOUBLE_EQ(view.ZoomRange(), view.MaxZoomRange());
    // While the view is pinned even a plain request for 5 miles is ignored. ZoomIn is the way out:
    // it clears the flag and takes a smaller range.
    view.SetZoomRange(5);
    EXPECT_DOUBLE_EQ(view.ZoomRange(), view.MaxZoomRange());
    EXPECT_FALSE(view.ZoomOut());
    EXPECT_TRUE(view.ZoomIn());
    EXPECT_FALSE(values.ZoomedOutCompletely);
    EXPECT_LT(view.ZoomRange(), view.MaxZoomRange());

    // A request wider than the widest view, that the window's pixels would
    // still take, is held to the widest view without pinning.
    values.ZoomedOutCompletely = false;
    view.Center(0, 0);
    // 11000 miles are 17702784 units, just over the widest view of 17570325, which is about
    // 10917.7 miles. The 20000 miles above are far enough beyond it to pin the view; this request
    // is only cut down.
    view.SetZoomRange(11000);
    EXPECT_FALSE(values.ZoomedOutCompletely);
    EXPECT_NEAR(view.ZoomRange(), 17570325 / 1609.344, 1e-6);
    EXPECT_LE(view.MaxX - view.MinX, kMaxViewWidth);
    // Narrower than it, a request is taken as it is.
    view.SetZoomRange(10000);
    // 10000 miles are 16093440 units, below the widest view, so the range comes back unchanged.
    EXPECT_DOUBLE_EQ(view.ZoomRange(), 10000);
}

TEST_F(ViewState, TheViewStaysInsideTheWorld) {
    struct Case {
        int32_t mid_x, mid_y;
        double range;
    };
    const Case cases[] = {
        {0, 12900000, 10}, {0, -12915000, 10}, {19970000, 0, 100}, {-19970000, 0, 100}, {0, 12000000, 5000},
    };
    // Each centre is placed near an edge, or given a tall view, so that the rectangle has to be
    // held in. In the last case 5000 miles make a half-height of 2414016, which unclamped would
    // put the top edge at 14414016.
    for (const Case& c : cases) {
        values.ZoomedOutCompletely = false;
        values.MidX = c.mid_x;
        values.MidY = c.mid_y;
        view.SetZoomRange(c.range);
        EXPECT_LE(view.MaxY, kWorldNorth) << c.mid_y;
        EXPECT_GE(view.MinY, kWorldSouth) << c.mid_y;
        EXPECT_LE(view.MaxX, kWorldEast) << c.mid_x;
        EXPECT_GE(view.MinX, -kWorldEast) << c.mid_x;
    }
    // The centre is set again because the loop left its own there. The loop would also pass if the
    // view were pulled much too far south; the lower bound here rules that out, with one unit
    // allowed for rounding.
    values.MidY = 12900000;
    view.SetZoomRange(10);
    EXPECT_GE(view.MaxY, kWorldNorth - 1) << "pulled south just as far as needed";
}

TEST_F(ViewState, PanMovesAThirdOfTheViewAndStretchZoomKeepsTheStartCorner) {
    view.SetZoomRange(10);
    // Directions run clockwise from north: 0 north, 1 east, 2 south, 3 west. Any other number,
    // such as 4 or -1, must leave the centre alone.
    const struct {
        int16_t direction;
        int32_t dx, dy;
    } pans[] = {{0, 0, 3219}, {1, 5364, 0}, {2, 0, -3219}, {3, -5364, 0}, {4, 0, 0}, {-1, 0, 0}};
    for (const auto& pan : pans) {
        // The centre is read before each pan because the moves add up from one case to the next.
        const int32_t x = values.MidX;
        const int32_t y = values.MidY;
        view.Pan(pan.direction);
        EXPECT_EQ(values.MidX - x, pan.dx) << pan.direction;
        EXPECT_EQ(values.MidY - y, pan.dy) << pan.direction;
    }

    // A drag up and to the right from (1000, 1000), narrower than the
    // surface's shape: it widens to 5:3, the start corner stays a corner.
    view.StretchZoomX1 = 1000;
    view.StretchZoomY1 = 1000;
    view.StretchZoomX2 = 2000;
    view.StretchZoomY2 = 4000;
    view.StretchZoom();
    // The drag is 1000 wide and 3000 high. At 5:3 a height of 3000 needs a width of 5000, so the
    // centre lies 2500 east of the start corner, at 3500, and not at the drag's own middle of
    // 1500.
    EXPECT_EQ(values.MidY, 2500);
    EXPECT_EQ(values.MidX, 3500);
    EXPECT_NEAR(view.MinX, 1000, 2);
    EXPECT_NEAR(view.MinY, 1000, 2);
    EXPECT_NEAR(view.MaxY, 4000, 2);
}

TEST_F(ViewState, ModesRaiseTheirEventOnlyOnAChange) {
    int changes = 0;
    view.OnModeChange = [&changes] { ++changes; };
    auto cursor = std::make_shared<platform::Bitmap>(16, 16, platform::RGB(0, 0, 0));
    view.ModeCursor = [cursor](int32_t) { return cursor; };
    surface.SetToolTipText("a road");
    // The view starts in mode 0, so this is no change: no event is raised and the tool tip
    // survives. The first real change below clears the tip.
    view.SetMode(0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(surface.toolTip().toStdString(), "a road");
    view.SetMode(1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(surface.toolTip().toStdString(), "");
    EXPECT_EQ(surface.MousePointer(), platform::vbCustom);
    view.SetMode(2);
    EXPECT_EQ(surface.MousePointer(), platform::vbCustom) << "the border cursor stays";
    view.SetMode(6);
    EXPECT_EQ(surface.MousePointer(), platform::vbDefault);
    view.SetMode(0);
    EXPECT_EQ(surface.MousePointer(), platform::vbCrosshair);
    // Going from 0 to 3 makes 0 the old mode. Reverting leaves both at 0, so a second revert stays
    // there and does not swing back to 3.
    view.SetMode(3);
    view.RevertMode();
    EXPECT_EQ(view.Mode(), 0);
    EXPECT_EQ(view.OldMode(), 0);
    view.RevertMode();
    EXPECT_EQ(view.Mode(), 0);
}

TEST_F(ViewState, ClickDistanceIsTenPixelsEachWay) {
    view.SetZoomRange(10);
    view.MouseDownX = 0;
    view.MouseDownY = 0;
    // The size of one pixel in map units, about 16.1 at this range. Both offsets of 9.9 pixels
    // together are about 14 pixels along the diagonal and still count as a click, so each axis is
    // tested by itself and the sign does not matter.
    const double unit = 1 / view.pix_per_unit_x;
    EXPECT_TRUE(view.ClickDistance(static_cast<float>(9.9 * unit), static_cast<float>(-9.9 * unit)));
    EXPECT_FALSE(view.ClickDistance(static_cast<float>(10.1 * unit), 0));
    EXPECT_FALSE(view.ClickDistance(0, static_cast<float>(10.1 * unit)));
}

TEST_F(ViewState, TheCorridorMakesTheBlockSize) {
    // Widths under 1000 are raised to 1000. The block size is the width rounded up to a multiple
    // of 24000: 24000 still fits one step, while 24001 needs 48000.
    const struct {
        int32_t corridor, stored, block;
    } cases[] = {{500, 1000, 24000}, {12000, 12000, 24000}, {24000, 24000, 24000}, {24001, 24001, 48000},
                 {48001, 48001, 72000}};
    for (const auto& c : cases) {
        view.SetCorridorWidth(c.corridor);
        EXPECT_EQ(values.CorridorWidth, c.stored) << c.corridor;
        EXPECT_EQ(view.BlockSize(), c.block) << c.corridor;
        // The library must get the width as stored after the limit, so a request for 500 reaches
        // it as 1000.
        EXPECT_EQ(borders.Of("TSetCorridorWidth").back(), "TSetCorridorWidth(" + std::to_string(c.stored) + ")");
    }
}

TEST_F(ViewState, TheDrawFlagsMakeTheLayerMasks) {
    // Open borders start from 4 and closed ones from 1; block boundaries add 8 and hotspots add
    // 16, so both together give 28 and 25. At 1000 miles about 67 blocks of 24000 units lie across
    // the view, so the 8 is dropped while the 16 stays.
    const struct {
        bool blocks, hotspots;
        double range;  // miles across 1000 pixels
        int32_t open_mask, closed_mask;
    } cases[] = {
        {false, false, 10, 4, 1},   {true, false, 10, 12, 9},  {false, true, 10, 20, 17},
        {true, true, 10, 28, 25},   {true, false, 1000, 4, 1},  // 50 blocks or more across: no blocks
        {true, true, 1000, 20, 17},
    };
    for (const auto& c : cases) {
        values.DrawBlockBoundaries = c.blocks;
        values.DrawBorderHotspots = c.hotspots;
        // Cleared so that the two TSetLayers calls counted below come from this zoom alone.
        borders.calls.clear();
        view.SetZoomRange(c.range);
        const std::vector<std::string> layers = borders.Of("TSetLayers");
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_EQ(layers[0], "TSetLayers(0," + std::to_string(c.open_mask) + ")") << c.blocks << c.hotspots << c.range;
        EXPECT_EQ(layers[1], "TSetLayers(1," + std::to_string(c.closed_mask) + ")") << c.blocks << c.hotspots << c.range;
    }
    // The attributes of both rows: dotted black blocks, magenta selection and
    // corridor, black node squares, green connections.
    values.DrawBlockBoundaries = false;
    values.DrawBorderHotspots = false;
    view.SetZoomRange(10);
    borders.calls.clear();
    view.SetCorridorWidth(12000);
    // The selection size is one block in pixels: 24000 units at 1000 / 16092 pixels each round to
    // 1491.
    const std::string select = std::to_string(platform::CLng(view.pix_per_unit_x * 24000.0));
    const std::vector<std::string> expected = {
        "TSetBlockSize(24000)",
        "TSetLayers(0,4)",
        "TSetLayers(1,1)",
        "TSetCorridorWidth(12000)",
        "TSetBlockSize(24000)",
        "TSetBlockAttributes(24000,2,1,0)",
        "TSetSelectAttributes(0," + select + ",0,2,16711935)",
        "TSetCorridorAttributes(0,12000,0,2,16711935)",
        "TSetNodeAttributes(0,5,0,2,0)",
        "TSetConnectionAttributes(0,24000,0,2,65280)",
        "TSetSelectAttributes(1," + select + ",0,2,16711935)",
        "TSetCorridorAttributes(1,12000,0,2,16711935)",
        "TSetNodeAttributes(1,5,0,2,0)",
        "TSetConnectionAttributes(1,24000,0,2,65280)",
    };
    // The whole list is compared, so an added, missing or reordered call fails. Row 0 is for open
    // borders and row 1 for closed ones.
    EXPECT_EQ(borders.calls, expected);
}

TEST_F(ViewState, DistancesInEveryUnit) {
    const struct {
        int32_t unit;
        std::string text;
    } cases[] = {{kUnitMiles, "1.0 miles"}, {kUnitNautical, "0.87 nm"}, {kUnitKilometres, "1.61 km"},
                 {kUnitMapUnits, "1609.34 mm"}, {7, ""}};
    for (const auto& c : cases) {
        view.DistanceUnits = c.unit;
        // An empty text in the table stands for a unit the view does not know, such as 7, which
        // must give a bare "0.0" without a unit name.
        EXPECT_EQ(view.FormatDistance(1), c.text == "" ? "0.0" : c.text) << c.unit;
    }
    for (const int32_t unit : {0, 1, 2, 3}) {
        view.DistanceUnits = unit;
        for (const double miles : {0.1, 1.0, 12.5, 8000.0}) {
            // The tolerance grows with the distance, since the rounding error of a double does
            // too.
            EXPECT_NEAR(view.DistanceToMiles(view.MilesToDistance(miles)), miles, miles * 1e-12) << unit;
        }
    }
    // Map units of a mile grow away from the equator.
    view.DistanceUnits = kUnitMapUnits;
    values.MidY = 0;
    const double at_equator = view.MilesToDistance(1);
    // The conversion to map units depends on the view's centre, so MidY is set by hand on both
    // sides. This far north a mile must take more than 1.5 times its units at the equator, over
    // 2414 against 1609.
    values.MidY = 7000000;
    EXPECT_GT(view.MilesToDistance(1), at_equator * 1.5);
}

TEST(ZoomList, TheTableBetweenTheLimitsWithTheCurrentRangeInItsPlace) {
    const std::vector<std::string>& table = ZoomRangeTable();
    ASSERT_EQ(table.size(), 35u);
    struct Case {
        double c, m, M;
        std::vector<std::string> expect_around;  // the row before, the selected row, the row after
        size_t rows;
    };
    // Rows run from the widest range down. A range already in the table is selected where it
    // stands (10 keeps 35 rows); one that is not gets a row of its own (2.5 makes 36), even
    // outside the limits, where 9000 goes first and 0.05 last.
    const Case cases[] = {
        {2.5, 0.1, 8000, {"3.0", "2.5", "2.0"}, 36},
        {10, 0.1, 8000, {"15.0", "10.0", "8.0"}, 35},
        {0.05, 0.1, 8000, {"0.1", "0.05", ""}, 36},
        {9000, 0.1, 8000, {"", "9000.0", "8000.0"}, 36},
        {12, 1, 100, {"15.0", "12.0", "10.0"}, 17},
        {10, 1, 100, {"15.0", "10.0", "8.0"}, 16},
    };
    for (const Case& c : cases) {
        const ZoomList list = BuildZoomList(table, c.c, c.m, c.M);
        ASSERT_EQ(list.rows.size(), c.rows) << c.c;
        ASSERT_GE(list.selected, 0);
        // Gives an empty text beyond either end of the list, so an empty expected neighbour means
        // that the selected row is the first or the last.
        const auto row = [&list](int32_t i) {
            return i >= 0 && i < static_cast<int32_t>(list.rows.size()) ? list.rows[static_cast<size_t>(i)] : "";
        };
        EXPECT_EQ(row(list.selected - 1), c.expect_around[0]) << c.c;
        EXPECT_EQ(row(list.selected), c.expect_around[1]) << c.c;
        EXPECT_EQ(row(list.selected + 1), c.expect_around[2]) << c.c;
    }
    const ZoomList narrow = BuildZoomList(table, 10, 1, 100);
    // Both limits belong to the list: a table row equal to either one is kept.
    EXPECT_EQ(narrow.rows.front(), "100.0");
    EXPECT_EQ(narrow.rows.back(), "1.0");
}

TEST(FrameRequests, IdsWrapWithinSixteenBits) {
    EXPECT_EQ(NextFrameRequestID(0), 1);
    EXPECT_EQ(NextFrameRequestID(1), 2);
    EXPECT_EQ(NextFrameRequestID(32766), 32767);
    EXPECT_EQ(NextFrameRequestID(32767), 1);
    int32_t id = 0;
    // 70000 steps go round the 32767 numbers twice and 4466 into a third round. Zero and negative
    // numbers must never come up, so 32767 is followed by 1.
    for (int i = 0; i < 70000; ++i) {
        id = NextFrameRequestID(id);
        ASSERT_GT(id, 0);
        ASSERT_LE(id, 32767);
    }
}

}  // namespace
}  // namespace ktv
