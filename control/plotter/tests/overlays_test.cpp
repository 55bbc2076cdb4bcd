// The overlays drawn from this host's real data store into small canvases:
// which layers the default plot options draw, the grid's threshold, steps,
// angles and labels, the trail's dots and lines, and the marked waypoints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/clients/eg_client.h"
#include "control/datastore/ds_client.h"
#include "control/datastore/tests/loaded_data_store.h"
#include "control/graphics/bitmap.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/mapdb/positions/position_format.h"
#include "control/mapdb/positions/position_format_settings.h"
#include "control/plotter/grid_overlay.h"
#include "control/plotter/plotter_drawing.h"
#include "control/plotter/tests/marked_waypoint_lists.h"
#include "control/plotter/user_data_overlays.h"
#include "control/runtime/messaging/option_items.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {
namespace {

constexpr MessageAddress kThisHost{};
constexpr double kDegree = kPi / 180.0;
// The symbol that SetUp registers and that the icons and waypoints made here refer to.
constexpr uint32_t kSymbol = 5;

// Mercator units of a longitude in degrees.
int32_t LonUnits(double degrees) {
    // Linear in the angle, as Mercator longitude is. Mercator latitude is not, so where a test
    // uses this for a latitude edge it sets a height in units, not a latitude in degrees.
    return static_cast<int32_t>(std::lround(degrees * kDegree * kMercatorRadius));
}

// The rectangle is given as least latitude, least longitude, greatest latitude, greatest
// longitude. The view turns about the middle of that rectangle.
MapView ViewOf(const MRect& rect, int16_t w, int16_t h, int16_t rotate = 0) {
    MapView view;
    MapViewSetup(view, rect, {w, h}, rotate, {(rect.MinLat + rect.MaxLat) / 2, (rect.MinLon + rect.MaxLon) / 2}, 1.0f);
    return view;
}

// A 1000 x 1000 unit view on a small canvas: pixel (x, y) is about
// (lat (h - 1 - y) * k, lon x * k).
class OverlayTest : public ::testing::Test {
protected:
    // The symbol has to be registered before a Draw, because the icons and waypoints name it by
    // id. It is a 3 x 3 block of one colour, and {1, 1} is its middle pixel.
    void SetUp() override {
        ASSERT_EQ(CreateSymbolLibrary(0, 8, 1), 0);
        GRImage image;
        ASSERT_TRUE(GRImageMake(image, {3, 3}));
        for (int i = 0; i < 9; ++i) {
            image.pixels[i] = 9;
        }
        ASSERT_EQ(RegisterSymbol(0, static_cast<int32_t>(kSymbol), image, {1, 1}), 0);
        MakeJob(1100, 64, 48);
    }
    // TearDown runs before the fixture's members are destroyed, so the job with its graphics
    // handle and the canvases are let go here, ahead of the reset of the graphics manager.
    void TearDown() override {
        job = nullptr;
        canvas = nullptr;
        second = nullptr;
        qp::test::ResetGraphicsManager();
    }

    // Replaces both the canvas and the job, so Drawn counts what was drawn since this call, and a
    // map instance or cancel mark set on the earlier job is gone.
    void MakeJob(uint16_t code, int16_t w, int16_t h) {
        canvas = GRCanvas::Create({static_cast<uint16_t>(w), static_cast<uint16_t>(h)}, 1, 0);
        job = CountedNew<OverlayJob>();
        job->layer_code = code;
        // This makes 100 units to a pixel: for 64 x 48 the view reaches 4700 north and 6300 east,
        // and pixel (10, 10) lies near latitude 3700, longitude 1000.
        job->view = ViewOf({0, 0, (h - 1) * 100, (w - 1) * 100}, w, h);
        job->graphics = CountedNew<GraphicsHandle>(kThisHost);
        job->graphics->SetCanvas(canvas);
    }
    // Draws the job's layer with the settings read from the store.
    void Draw() {
        // The settings are read at the draw and not in MakeJob, so what a test stores after making
        // the job still counts.
        ReadOverlaySettings(*job);
        DrawOverlay(state, *job);
    }
    // Counts the marks in the text picture, where '.' is an empty pixel and the newlines part the
    // rows.
    [[nodiscard]] int Drawn() const {
        int n = 0;
        for (char c : qp::test::Picture(*canvas)) {
            n += c != '.' && c != '\n';
        }
        return n;
    }
    // A position of pixel (x, y) of the job's view.
    [[nodiscard]] MPosition At(int16_t x, int16_t y) const {
        // The pixel may lie outside the canvas; one test uses y = 1020 on a canvas 48 high to get
        // a position far from the view.
        MPosition p;
        MapViewPixelToPosition(job->view, {x, y}, p);
        return p;
    }
    // A failure is recorded with EXPECT because the fatal ASSERT forms need a function returning
    // void. The test then goes on with the number as it stands, 0 if nothing was written to it.
    uint16_t AddWaypoint(const char* name, MPosition at, int32_t type = 0) {
        DSWaypoint waypoint;
        waypoint.Position = at;
        waypoint.Name = CellStringFromText(name, -1);
        waypoint.SymbolID = kSymbol;
        waypoint.WaypointType = type;
        uint16_t number = 0;
        EXPECT_EQ(store.Database().CreateWaypoint(waypoint, number), DSDatabase::kOk);
        return number;
    }
    // Both vectors must have the same length. A nonzero continuous[i] joins point i to the one
    // before it, and 0 starts a new stretch.
    uint16_t AddTrail(const std::vector<MPosition>& points, const std::vector<uint8_t>& continuous) {
        uint16_t number = 0;
        EXPECT_EQ(store.Database().CreateTrail(number), DSDatabase::kOk);
        // The limit is set before the points go in and leaves room for the 2500 of the longest
        // trail in these tests.
        EXPECT_EQ(store.Database().SetMaxTrailSize(static_cast<int16_t>(number), 5000), DSDatabase::kOk);
        DSTrailSection section;
        section.SetPointCount(static_cast<int16_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            section.PositionAt(static_cast<int16_t>(i)) = points[i];
            section.SetContinuous(static_cast<int16_t>(i), continuous[i]);
        }
        EXPECT_EQ(store.Database().AddTrailSection(static_cast<int16_t>(number), section), DSDatabase::kOk);
        return number;
    }
    // The options are stored under the job's map instance, so a test that changes the instance
    // must do so before calling this.
    void SetOptions(const PlotOptions& options) { PlotOptionsSave(kThisHost, job->MapInstance, options); }

    // Declared first, so it is built before the other members and destroyed after them; the
    // drawing reads its settings and user data from here.
    LoadedDataStore store;
    PlotterState state;
    CountedPtr<GRCanvas> canvas;
    CountedPtr<GRCanvas> second;
    CountedPtr<OverlayJob> job;
};

TEST_F(OverlayTest, TheDefaultOptionsDrawIconsWaypointsAndTrailsButNoGrid) {
    DSIcon icon;
    // The position is taken from SetUp's view. The loop below makes its views in the same size, so
    // it falls on the same pixel there.
    icon.Position = At(10, 10);
    icon.SymbolID = kSymbol;
    uint16_t index = 0;
    ASSERT_EQ(store.Database().AddIcon(icon, index, 0), DSDatabase::kOk);
    AddWaypoint("W", At(30, 20));
    AddTrail({At(5, 40), At(50, 40)}, {0, 1});

    struct Case {
        uint16_t code;
        bool drawn;
    };
    // 1000 stays empty because the grid is off, 1300 is the overlay code with nothing to draw, and
    // 1500 has no marked waypoints. 1700 is no overlay code at all and must leave the canvas
    // untouched.
    for (const Case& c : {Case{1000, false}, Case{1100, true}, Case{1200, true}, Case{1300, false},
                          Case{1500, false}, Case{2100, true}, Case{1700, false}}) {
        MakeJob(c.code, 64, 48);
        Draw();
        EXPECT_EQ(Drawn() > 0, c.drawn) << c.code << "\n" << qp::test::Picture(*canvas);
    }
    // The job is now that of the last case, 1700, so these lines also show that the options are
    // read for a code that draws nothing.
    EXPECT_EQ(job->options.GridOn, 0);
    EXPECT_EQ(job->options.WaypointSymbolsOn, 1);
    EXPECT_EQ(job->options.WaypointNamesOn, 1);
}

// The overlays of a view one degree wide over one canvas, written as
// overlays.png to be looked at: grid in degrees and minutes half a degree
// apart, an icon, two
// waypoints and a trail broken once.
TEST_F(OverlayTest, APictureOfAllOverlays) {
    PlotOptions options;
    options.GridOn = 1;
    // Saved under the map instance of SetUp's job, which the jobs made below share because they
    // keep the default.
    SetOptions(options);
    const int16_t w = 640;
    const int16_t h = 480;
    // One degree of longitude wide and 0.75 of that high in units, the same 4 to 3 shape as the
    // 640 x 480 canvas.
    const MRect rect{LonUnits(50.0), LonUnits(-1.0), LonUnits(50.0) + LonUnits(0.75), LonUnits(0.0)};
    canvas = GRCanvas::Create({static_cast<uint16_t>(w), static_cast<uint16_t>(h)}, 1, 0);
    // Unlike MakeJob, this keeps the canvas, so the layers pile up in one picture.
    auto job_of = [&](uint16_t code) {
        job = CountedNew<OverlayJob>();
        job->layer_code = code;
        job->view = ViewOf(rect, w, h);
        job->graphics = CountedNew<GraphicsHandle>(kThisHost);
        job->graphics->SetCanvas(canvas);
    };
    // Needed before the calls of At: they would otherwise turn pixels into positions with the 64 x
    // 48 view from SetUp.
    job_of(1000);
    DSIcon icon;
    icon.Position = At(120, 120);
    icon.SymbolID = kSymbol;
    uint16_t index = 0;
    ASSERT_EQ(store.Database().AddIcon(icon, index, 0), DSDatabase::kOk);
    AddWaypoint("HARBOUR", At(400, 160));
    AddWaypoint("REEF", At(500, 340));
    // The fourth flag is 0, which leaves the gap between (280, 380) and (320, 240).
    AddTrail({At(40, 400), At(160, 360), At(280, 380), At(320, 240), At(440, 220), At(600, 80)}, {0, 1, 1, 0, 1, 1});
    // Ascending codes, the order in which the plotter has the layers of a frame drawn, so later
    // overlays lie over earlier ones.
    for (uint16_t code : {1000, 1100, 1200, 1300, 1500, 2100}) {
        job_of(code);
        Draw();
    }
    // Without the variable the picture goes into the current directory.
    const char* folder = std::getenv("QP_TEST_OUTPUT");
    const std::string path = (folder != nullptr ? std::string(folder) + "/" : std::string()) + "overlays.png";
    EXPECT_TRUE(qp::test::WriteCanvasPng(*canvas, path)) << path;
    // A low floor that catches an almost empty picture; whether the overlays look right is left to
    // the eye.
    EXPECT_GT(Drawn(), 1000);
}

// The job is the one from SetUp, for icon layer 1100. The same icon is drawn in the test of the
// default options, so the empty canvas here comes from the cancel mark.
TEST_F(OverlayTest, ACancelledJobDrawsNoIconOrWaypoint) {
    DSIcon icon;
    icon.Position = At(10, 10);
    icon.SymbolID = kSymbol;
    uint16_t index = 0;
    ASSERT_EQ(store.Database().AddIcon(icon, index, 0), DSDatabase::kOk);
    job->cancelled.store(1);
    Draw();
    EXPECT_EQ(Drawn(), 0);
}

TEST(GridOverlay, NoGridFromAnEighthOfTheWorldWide) {
    PlotOptions options;
    options.GridOn = 1;
    struct Case {
        int32_t width;
        bool wanted;
    };
    // The first two widths lie one unit apart on either side of the limit. Eight times them is
    // 39940656 and 39940648, so the width of the world falls between these.
    for (const Case& c : {Case{4992582, false}, Case{4992581, true}, Case{6000000, false}, Case{100000, true}}) {
        const MapView view = ViewOf({0, 0, 1000000, c.width}, 640, 480);
        // The view must keep the exact width asked for; if the setup changed it by one unit, the
        // cases at the limit would test something else.
        ASSERT_EQ(view.ExtentLon, c.width);
        EXPECT_EQ(GridWanted(options, view), c.wanted) << c.width;
    }
    // With the option off, even a view far below the limit gets no grid.
    options.GridOn = 0;
    EXPECT_FALSE(GridWanted(options, ViewOf({0, 0, 100000, 100000}, 640, 480)));
}

TEST(GridOverlay, OneDegreeOnSixHundredFortyPixelsGivesMeridiansHalfADegreeApart) {
    const MapView view = ViewOf({0, 0, LonUnits(0.75), LonUnits(1.0)}, 640, 480);
    // The step row comes from the degrees format, row 0, whose steps are parts or multiples of a
    // degree.
    const GridPlan plan = PlanGrid(view, GridFormatOf(kFormatDegrees).step_row, 0);
    // 0.6656 degrees is the width of 426 of the 640 pixels. The step chosen below, 0.5, is the one
    // in the row that fits under it.
    EXPECT_NEAR(plan.lon_target / kDegree, 0.6656, 0.001);
    EXPECT_DOUBLE_EQ(plan.lon_step, 0.5 * kDegree);
    // The extent is NearBounds: half the view again on both sides.
    EXPECT_NEAR(plan.start_lon / kDegree, -0.5, 1e-9);
    // The view runs from 0 to 1 degree; with half a degree more on either side the grid covers
    // -0.5 to 1.5, a span of 2.
    EXPECT_NEAR(plan.lon_span / kDegree, 2.0, 1e-9);
}

TEST(GridOverlay, StepsByRowAndTarget) {
    struct Case {
        int32_t row;
        double target;
        double step;
    };
    constexpr double kMinute = kDegree / 60;
    constexpr double kSecond = kMinute / 60;
    // The expected step is one at or below the target: 0.9 degrees is 54 minutes, and row 1
    // answers 30 minutes. A target below the row's smallest step gets that smallest step, as
    // 0.0001 gives 0.001 in row 0 and 0.0 gives 5 seconds in row 3.
    for (const Case& c : {Case{0, 100 * kDegree, 60 * kDegree}, Case{0, 0.6656 * kDegree, 0.5 * kDegree},
                          Case{0, 0.0001 * kDegree, 0.001 * kDegree}, Case{1, 0.9 * kDegree, 30 * kMinute},
                          Case{1, 0.01 * kMinute, 0.1 * kMinute}, Case{2, 1 * kSecond, 5 * kSecond},
                          Case{3, 13 * kDegree, 12 * kDegree}, Case{3, 7 * kDegree, 6 * kDegree},
                          Case{3, 4 * kDegree, 3 * kDegree}, Case{3, 0.0, 5 * kSecond}}) {
        EXPECT_DOUBLE_EQ(GridStep(c.row, c.target), c.step) << c.row << " " << c.target;
    }
}

TEST(GridOverlay, FormatsChooseRowAndLabels) {
    struct Case {
        int32_t format;
        int32_t row;
        int32_t label;
        int32_t trim;
    };
    // The formats that are not in degrees still get labels in degrees, minutes and seconds. UTM
    // has step row 3 to itself here, while the British grid and the unknown format 99 are treated
    // like kFormatDegMinSec.
    for (const Case& c : {Case{kFormatDegrees, 0, kFormatDegrees, 0},
                          Case{kFormatDegreesMinutes, 1, kFormatDegreesMinutes, 1},
                          Case{kFormatUTM, 3, kFormatDegMinSec, 2}, Case{kFormatDegMinSec, 2, kFormatDegMinSec, 2},
                          Case{kFormatBritishGrid, 2, kFormatDegMinSec, 2}, Case{99, 2, kFormatDegMinSec, 2}}) {
        const GridFormat f = GridFormatOf(c.format);
        EXPECT_EQ(f.step_row, c.row) << c.format;
        EXPECT_EQ(f.label_format, c.label) << c.format;
        EXPECT_EQ(f.trim_kind, c.trim) << c.format;
    }
}

TEST(GridOverlay, LabelAngles) {
    struct Case {
        int16_t rotate;
        int16_t lat;
        int16_t lon;
    };
    // Half turns are taken off until the angle lies above -90 and at most 90, which keeps labels
    // from standing upside down: 135 becomes -45, 270 becomes 90 and 359 becomes -1. The longitude
    // label is a quarter turn further, brought into the same range: -1 gives 89, and 90 gives 180,
    // hence 0.
    for (const Case& c : {Case{0, 0, 90}, Case{135, -45, 45}, Case{90, 90, 0}, Case{270, 90, 0}, Case{359, -1, 89}}) {
        const GridPlan plan = PlanGrid(ViewOf({0, 0, 100000, 100000}, 64, 48, c.rotate), 0, 0);
        EXPECT_EQ(plan.lat_label_angle, c.lat) << c.rotate;
        EXPECT_EQ(plan.lon_label_angle, c.lon) << c.rotate;
    }
}

// The label text as the formatter writes it, then trimmed.
std::string Trimmed(int32_t format, double lat_degrees, double lon_degrees, bool latitude) {
    // The degrees are turned into radians for FormatPosition, which writes the latitude to the
    // first line and the longitude to the second. The trim kind must come from the same format,
    // because it depends on how that text is laid out.
    PositionFormatState state;
    state.Format = format;
    CellString line1;
    CellString line2;
    CellString line3;
    uint8_t north = 0;
    EXPECT_EQ(FormatPosition(state, {lat_degrees * kDegree, lon_degrees * kDegree}, line1, line2, line3, north, ' '),
              0);
    const CellString out = TrimNumberLabel(latitude ? line1 : line2, GridFormatOf(format).trim_kind);
    std::string text;
    for (int32_t i = 0; i < CellStringLength(out); ++i) {
        const uint8_t code = CellStringCellAt(out, i)->code;
        // The degree sign, code 0xB0, is spelled out so that the expected texts can be plain
        // ASCII.
        text += code == 0xB0 ? std::string("deg") : std::string(1, static_cast<char>(code));
    }
    return text;
}

TEST(GridOverlay, TrimNumberLabel) {
    struct Case {
        int32_t format;
        double lat;
        double lon;
        bool latitude;
        const char* text;
    };
    constexpr double kMin = 1.0 / 60;
    constexpr double kSec = 1.0 / 3600;
    // Zeros at the end go, and so does a part that is zero, with its sign: 45.0 becomes 45deg in
    // the three formats. Zero minutes stay when seconds follow, as in 45deg00'15", since the
    // seconds could otherwise be read as belonging to nothing.
    for (const Case& c : {
             Case{kFormatDegrees, 45.5, 0, true, "45.5deg"},
             Case{kFormatDegrees, 45.0, 0, true, "45deg"},
             Case{kFormatDegrees, 45.25, 0, true, "45.25deg"},
             Case{kFormatDegrees, 45.125, 0, true, "45.125deg"},
             Case{kFormatDegrees, 45.0625, 0, true, "45.0625deg"},
             Case{kFormatDegrees, 45.03125, 0, true, "45.03125deg"},
             Case{kFormatDegrees, 5.5, 0, true, "5.5deg"},
             Case{kFormatDegrees, 0, 120.25, false, "120.25deg"},
             Case{kFormatDegrees, 0, 7.5, false, "7.5deg"},
             Case{kFormatDegreesMinutes, 45.5, 0, true, "45deg30'"},
             Case{kFormatDegreesMinutes, 45.0, 0, true, "45deg"},
             Case{kFormatDegreesMinutes, 45 + 30.5 * kMin, 0, true, "45deg30.5'"},
             Case{kFormatDegreesMinutes, 45 + 30.25 * kMin, 0, true, "45deg30.25'"},
             Case{kFormatDegreesMinutes, 45 + 30.125 * kMin, 0, true, "45deg30.125'"},
             Case{kFormatDegMinSec, 45.5, 0, true, "45deg30'"},
             Case{kFormatDegMinSec, 45.0, 0, true, "45deg"},
             Case{kFormatDegMinSec, 45 + 30 * kMin + 15 * kSec, 0, true, "45deg30'15\""},
             Case{kFormatDegMinSec, 45 + 15 * kSec, 0, true, "45deg00'15\""},
             Case{kFormatDegMinSec, 45 + 30 * kMin + 15.5 * kSec, 0, true, "45deg30'15.5\""},
         }) {
        EXPECT_EQ(Trimmed(c.format, c.lat, c.lon, c.latitude), c.text) << c.format << " " << c.lat << " " << c.lon;
    }
    // Texts shorter than the layout lose only what they have.
    EXPECT_EQ(CellStringLength(TrimNumberLabel(CellStringFromText("N", -1), 0)), 0);
}

// Records what a trail pen does, by pixel.
class RecordingPen final : public TrailPen {
public:
    // TrailPen turns positions into pixels and decides on the strokes; the overrides below write
    // them down instead of drawing, so a test can compare their kind, place and order.
    RecordingPen(const MapView& view, bool highlighted) : TrailPen(view, highlighted) {}
    std::vector<std::string> strokes;

private:
    static std::string At(GRPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    void Dot(GRPoint p) override { strokes.push_back("dot " + At(p)); }
    void Line(GRPoint a, GRPoint b) override { strokes.push_back("line " + At(a) + "-" + At(b)); }
};

// Fills a section as AddTrail does but without the store, for tests that hand it directly to a
// pen. The same rule holds: one flag for each point.
DSTrailSection SectionOf(const std::vector<MPosition>& points, const std::vector<uint8_t>& continuous) {
    DSTrailSection section;
    section.SetPointCount(static_cast<int16_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        section.PositionAt(static_cast<int16_t>(i)) = points[i];
        section.SetContinuous(static_cast<int16_t>(i), continuous[i]);
    }
    return section;
}

TEST_F(OverlayTest, TrailDotsAndLines) {
    const MPosition a = At(10, 10);
    const MPosition b = At(20, 10);
    const MPosition c = At(30, 20);
    const MPosition d = At(40, 20);
    // Two stretches, a to b and c to d. When c starts a new one, its own dot is drawn first and
    // the dot that closes the old stretch at b after it, hence "dot 30,20" ahead of "dot 20,10".
    const DSTrailSection section = SectionOf({a, b, c, d}, {0, 1, 0, 1});
    {
        RecordingPen pen(job->view, false);
        pen.AddSection(section);
        pen.Finish();
        EXPECT_EQ(pen.strokes, (std::vector<std::string>{"dot 10,10", "line 10,10-20,10", "dot 30,20", "dot 20,10",
                                                          "line 30,20-40,20", "dot 40,20"}));
    }
    {
        RecordingPen pen(job->view, true);
        pen.AddSection(section);
        pen.Finish();
        // The highlighted pen makes the same strokes except for the dot on the last point, 40,20.
        EXPECT_EQ(pen.strokes, (std::vector<std::string>{"dot 10,10", "line 10,10-20,10", "dot 30,20", "dot 20,10",
                                                          "line 30,20-40,20"}));
    }
}

TEST_F(OverlayTest, APairOnOnePixelIsJoinedWithinASectionButNotAcrossSections) {
    const MPosition a = At(10, 10);
    MPosition a2 = a;
    // One unit east, with 100 units to a pixel, so the position differs but the pixel does not.
    a2.MLon += 1;
    RecordingPen pen(job->view, true);
    pen.AddSection(SectionOf({a, a2}, {0, 1}));
    // The pen remembers its last point from one section to the next. This section's first point is
    // on the same pixel and adds no stroke, yet the line to 20,10 still starts from 10,10.
    pen.AddSection(SectionOf({a2, At(20, 10)}, {1, 1}));
    pen.AddSection(SectionOf({At(30, 10)}, {0}));
    // Finish is not called, so "dot 20,10" comes from the third section, whose unjoined point
    // closes the stretch before it.
    EXPECT_EQ(pen.strokes, (std::vector<std::string>{"dot 10,10", "line 10,10-10,10", "line 10,10-20,10",
                                                      "dot 30,10", "dot 20,10"}));
}

TEST_F(OverlayTest, TrailPointsAreReadInSectionsOfAThousand) {
    std::vector<MPosition> points(2500);
    std::vector<uint8_t> continuous(2500, 1);
    for (size_t i = 0; i < points.size(); ++i) {
        // Sixty points to a row: the last, 2499, falls on (39, 41), still inside the 64 x 48
        // canvas.
        points[i] = At(static_cast<int16_t>(i % 60), static_cast<int16_t>(i / 60));
    }
    const uint16_t trail = AddTrail(points, continuous);
    DSClient client(kThisHost);
    uint16_t count = 0;
    ASSERT_EQ(client.GetNumTrailPoints(static_cast<int16_t>(trail), count), 0);
    ASSERT_EQ(count, 2500);
    std::vector<int16_t> sizes;
    ReadTrailSections(
        client, trail, count,
        [](void* context, const DSTrailSection& s) {
            // The callback captures nothing, so it can be passed as a plain function pointer; the
            // vector reaches it through the context argument.
            static_cast<std::vector<int16_t>*>(context)->push_back(s.PointCount());
        },
        &sizes);
    // Two full sections and the remaining 500, with no empty section after them.
    EXPECT_EQ(sizes, (std::vector<int16_t>{1000, 1000, 500}));
}

TEST_F(OverlayTest, TheHighlightedTrailIsDrawnInItsOwnColour) {
    const uint16_t plain = AddTrail({At(5, 10), At(50, 10)}, {0, 1});
    const uint16_t highlighted = AddTrail({At(5, 30), At(50, 30)}, {0, 1});
    (void)plain;
    EGClient events(kThisHost);
    // Option 33 holds the number of the highlighted trail. It is set before Draw, which reads the
    // settings.
    events.SetOption33(highlighted);
    MakeJob(2100, 64, 48);
    Draw();
    const ColorScheme scheme = StartColorSchemes()[0];
    // Column 30 lies well inside both trails, which run from 5 to 50, so the pixel belongs to a
    // line and not to an end dot.
    EXPECT_EQ(canvas->bitmap.Row(10)[30], scheme[41]);
    EXPECT_EQ(canvas->bitmap.Row(30)[30], scheme[42]);
}

TEST_F(OverlayTest, WindowTwoDrawsOnlyTheHighlightedTrail) {
    AddTrail({At(5, 10), At(50, 10)}, {0, 1});
    const uint16_t second_trail = AddTrail({At(5, 30), At(50, 30)}, {0, 1});
    MakeJob(2100, 64, 48);
    // Set after MakeJob, because that makes a new job with the default instance; the second half
    // of the test has to repeat it for the same reason.
    job->MapInstance = 2;
    Draw();
    EXPECT_EQ(Drawn(), 0) << "no trail is highlighted";

    EGClient events(kThisHost);
    events.SetOption33(second_trail);
    MakeJob(2100, 64, 48);
    job->MapInstance = 2;
    Draw();
    // Row 10 holds the first trail, which stays out of window two although it is in the store and
    // in view.
    EXPECT_EQ(canvas->bitmap.Row(10)[30], 0);
    EXPECT_NE(canvas->bitmap.Row(30)[30], 0);
}

TEST_F(OverlayTest, AWaypointOfAnotherTypeIsDrawnOnlyWhenMarked) {
    const uint16_t number = AddWaypoint("T", At(30, 20), 1);
    // Of the ordinary type, but 1000 rows below the pixel of the other, far outside the view and
    // the half view around it. Layer 1200 therefore has nothing to draw: one waypoint has the
    // wrong type and the other the wrong place.
    AddWaypoint("Far", At(30, 20 + 1000), 0);
    MakeJob(1200, 64, 48);
    Draw();
    EXPECT_EQ(Drawn(), 0);

    MakeJob(1500, 64, 48);
    Draw();
    EXPECT_EQ(Drawn(), 0) << "not marked";

    // 999 is the number of no stored waypoint, so its record cannot be read and it must drop out
    // of the kept list.
    const uint16_t marked[] = {number, 999};
    // The marks live in the plotter's state and not in the data store, so they outlast the jobs
    // that MakeJob replaces.
    state.SetMarkedWaypoints(MarkedWaypointListOf(marked, 2));
    MakeJob(1500, 64, 48);
    Draw();
    EXPECT_EQ(job->kept.count, 1) << "the unreadable number is not kept";
    // Layer 1500 draws the waypoint in spite of its type 1, which kept it out of layer 1200.
    EXPECT_GT(Drawn(), 0);
}

TEST(OverlayJobs, QueuedCancelledAndTakenInOrder) {
    PlotterState state;
    // The second and third jobs share code 1100 and differ in the frame sequence, which shows that
    // a cancel must match both.
    state.QueueOverlayJob(1, 1000, {}, 0, {}, {}, {}, {});
    state.QueueOverlayJob(1, 1100, {}, 0, {}, {}, {}, {});
    state.QueueOverlayJob(2, 1100, {}, 0, {}, {}, {}, {});
    state.CancelOverlayJob(2, 1100);
    // No job has sequence 3, so this must change nothing.
    state.CancelOverlayJob(3, 1100);
    CountedPtr<OverlayJob> first = state.TakeOverlayJob();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->layer_code, 1000);
    // The job has left the list by now, so the cancel finds no match and the flag of the taken job
    // stays 0.
    state.CancelOverlayJob(1, 1000);
    EXPECT_EQ(first->cancelled.load(), 0) << "taken jobs are not marked";
    CountedPtr<OverlayJob> second = state.TakeOverlayJob();
    CountedPtr<OverlayJob> third = state.TakeOverlayJob();
    ASSERT_TRUE(second && third);
    // The cancel for sequence 2 passed over this job, which has the same code but sequence 1. A
    // cancelled job keeps its place and is still handed out, with its mark set.
    EXPECT_EQ(second->cancelled.load(), 0);
    EXPECT_EQ(third->cancelled.load(), 1);
    EXPECT_FALSE(state.TakeOverlayJob());
}

}  // namespace
}  // namespace qp::testing
