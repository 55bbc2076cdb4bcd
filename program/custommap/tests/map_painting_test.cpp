// The master map's painting with the real control, the map-cutting library
// and the demo map libraries: the composition of map, borders and user data,
// the hourglass while a frame runs, the user data drawn again and on a clean
// map, the feature tool tip, the splitter and the zoom box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <cmath>

#include "platform/forms/tests/timer_probe.h"
#include "platform/forms/twips.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/data/mercator.h"
#include "program/data/window_view.h"
#include "program/editors/symbol_sets.h"
#include "testsupport/bitmap_png.h"

namespace ktv {
namespace {

using master_map_tests::MasterMapWindow;
using master_map_tests::PicturePath;
using master_map_tests::PumpUntil;

// Pixels that differ between two pictures inside a rectangle.
int Differences(const platform::Bitmap& a, const platform::Bitmap& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min({y1, a.Height(), b.Height()}); ++y) {
        for (int x = std::max(x0, 0); x < std::min({x1, a.Width(), b.Width()}); ++x) {
            n += a.Pixel(x, y) != b.Pixel(x, y) ? 1 : 0;
        }
    }
    return n;
}

int CountColour(const platform::Bitmap& picture, platform::COLORREF colour) {
    int n = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            n += picture.Pixel(x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

// Map units of a place in degrees.
int32_t MapX(double lon) {
    return static_cast<int32_t>(std::lround(lon * 6356752.3142 * M_PI / 180));
}
int32_t MapY(double lat) {
    return LatitudeToMercatorY(lat);
}

class MapPainting : public MasterMapWindow {
protected:
    // The view over the middle of the United States, drawn and at rest.
    void ShowUnitedStates() {
        ASSERT_TRUE(master_map_tests::PumpUntil([] { return Globals().FirstFrameReady; }));
        ASSERT_TRUE(WaitIdle());
        ShowView(-98, 39, 1600);
    }
    // The view centred on a place, so many miles wide, drawn and at rest.
    void ShowView(double lon, double lat, double miles) {
        // A centre moved at the widest range pins the view there again.
        map->TheWindow()->Center(MapX(lon), MapY(lat));
        main->TheWindow().ZoomedOutCompletely = false;
        map->TheWindow()->SetZoomRange(miles);
        map->picMapView_Paint();
        ASSERT_TRUE(WaitIdle());
    }
    // Runs the loop until the tool tip's answer came.
    bool AskToolTip(float x, float y) {
        map->CursorX = x;
        map->CursorY = y;
        map->MouseOverMap = true;
        map->tmrTooltip_Timer();
        if (!map->ToolTipPending) {
            return false;
        }
        return PumpUntil([this] { return !map->ToolTipPending; });
    }
};

TEST_F(MapPainting, TheHourglassShowsOnlyWhileAFrameIsDrawn) {
    ASSERT_TRUE(WaitIdle());
    const PictureClip& glass = FrmIcons::Instance().pccHourGlass;
    const auto corner = [&](const platform::Bitmap& shown) {
        const platform::Bitmap& page = map->picHiddenPage()->Image();
        return Differences(shown, page, 0, shown.Height() - glass.CellHeight, glass.CellWidth, shown.Height());
    };
    map->picDisplay_Paint();
    EXPECT_EQ(corner(map->picDisplay()->Image()), 0) << "at rest: the composition alone";
    map->picMapView_Paint();
    ASSERT_TRUE(map->FrameInProgress);
    EXPECT_TRUE(Globals().MapPaintBusy);
    EXPECT_GT(corner(map->picDisplay()->Image()), 20) << "shown as the frame is asked for";
    // On screen as the display holds it, the map and the hourglass over it.
    const QImage seen = map->picDisplay()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const platform::Bitmap& held = map->picDisplay()->Image();
    ASSERT_EQ(seen.size(), QSize(held.Width(), held.Height()));
    int unlike = 0;
    for (int y = 0; y < held.Height(); ++y) {
        for (int x = 0; x < held.Width(); ++x) {
            const platform::COLORREF c = held.Pixel(x, y);
            unlike += seen.pixel(x, y) != qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                                               static_cast<int>((c >> 16) & 0xFF));
        }
    }
    EXPECT_EQ(unlike, 0);
    EXPECT_TRUE(seen.save(QString::fromStdString(PicturePath("map_painting_hourglass_seen"))));
    map->picDisplay_Paint();
    EXPECT_GT(corner(map->picDisplay()->Image()), 20) << "and by every composition while it runs";
    EXPECT_TRUE(testsupport::WriteBitmapPng(map->picDisplay()->Image(), PicturePath("map_painting_hourglass")));
    ASSERT_TRUE(WaitIdle());
    map->picDisplay_Paint();
    EXPECT_EQ(corner(map->picDisplay()->Image()), 0) << "gone after the frame's end";
    EXPECT_FALSE(Globals().MapPaintBusy);
}

TEST_F(MapPainting, AMapRedrawWhileTheViewIsNotReadyStartsNoFrame) {
    ASSERT_TRUE(WaitIdle());
    const int32_t id = map->FrameRequestID;
    map->ViewReady = false;
    map->picMapView_Paint();
    EXPECT_EQ(map->FrameRequestID, id);
    EXPECT_FALSE(map->FrameInProgress);
    EXPECT_FALSE(Globals().MapPaintBusy);
    EXPECT_EQ(ends, 0);
    // A close that waited for the map work ends the program now.
    Globals().EndPending = true;
    map->picMapView_Paint();
    EXPECT_EQ(ends, 1);
    Globals().EndPending = false;
    map->ViewReady = true;
}

TEST_F(MapPainting, UserDataIsDrawnAgainOverThePageAndOnACleanMap) {
    ShowUnitedStates();
    GPSData& data = *main->TheGPSData();
    const int32_t x = MapX(-98);
    const int32_t y = MapY(39);
    const platform::Bitmap clean = map->picMapView()->Image();
    ASSERT_NE(data.AddNewFileWaypoint(0, x, y, "HERE", 0, 0, "", 0), nullptr);
    map->RedrawGPSData();
    const int px = map->picMapView()->PixelX(x);
    const int py = map->picMapView()->PixelY(y);
    const auto near = [&](const platform::Bitmap& picture) {
        return Differences(picture, clean, px - 20, py - 20, px + 60, py + 20);
    };
    EXPECT_GT(near(map->picMapView()->Image()), 10) << "the waypoint on the page";
    EXPECT_GT(near(map->picDisplay()->Image()), 10) << "and on show";
    EXPECT_FALSE(Globals().MapPaintBusy);
    // Deleted: drawing again leaves it; a clean map takes it away.
    data.DeleteWaypoint(0);
    map->RedrawGPSData();
    EXPECT_GT(near(map->picMapView()->Image()), 10);
    map->Redraw(200);
    ASSERT_TRUE(map->tmrRedraw()->Enabled());
    map->PaintGPSData();
    EXPECT_FALSE(map->tmrRedraw()->Enabled()) << "the timed redraw is dropped";
    EXPECT_EQ(near(map->picMapView()->Image()), 0);
    // While the view is not ready nothing changes and a timed redraw stays.
    ASSERT_NE(data.AddNewFileWaypoint(0, x, y, "HERE", 0, 0, "", 0), nullptr);
    map->RedrawGPSData();
    const platform::Bitmap drawn = map->picMapView()->Image();
    data.DeleteWaypoint(0);
    map->Redraw(200);
    map->ViewReady = false;
    map->PaintGPSData();
    EXPECT_TRUE(map->tmrRedraw()->Enabled());
    EXPECT_EQ(Differences(map->picMapView()->Image(), drawn, 0, 0, drawn.Width(), drawn.Height()), 0);
    map->ViewReady = true;
    ASSERT_TRUE(WaitIdle());
}

TEST_F(MapPainting, TheViewComposesMapBordersUserDataAndTheToolTip) {
    ShowUnitedStates();
    // A closed border that is no rectangle and an open one with its corridor.
    BorderLibrary& borders = main->Borders();
    (void)borders.TClearAll();
    (void)borders.TAddPolyline(1);
    for (const auto& [lon, lat] : {std::pair{-112.0, 35.0}, {-104.0, 33.0}, {-100.0, 40.0}, {-108.0, 44.0},
                                   {-112.0, 35.0}}) {
        (void)borders.TAddPolyPoint(MapX(lon), MapY(lat));
    }
    (void)borders.TAddPolyline(0);
    for (const auto& [lon, lat] : {std::pair{-95.0, 36.0}, {-90.0, 38.0}, {-86.0, 41.5}}) {
        (void)borders.TAddPolyPoint(MapX(lon), MapY(lat));
    }
    SettleBorders(borders);
    const platform::Bitmap clean = map->picMapView()->Image();
    // Waypoints, a route through them, an icon and a trail.
    GPSData& data = *main->TheGPSData();
    const struct {
        double lon, lat;
        const char* name;
    } places[] = {{-97.3, 37.7, "WICHITA"}, {-94.6, 39.1, "KC"}, {-90.2, 38.6, "STL"}, {-87.6, 41.9, "CHICAGO"}};
    for (int16_t i = 0; i < 4; ++i) {
        ASSERT_NE(data.AddNewFileWaypoint(i, MapX(places[i].lon), MapY(places[i].lat), places[i].name, i + 1, 0, "",
                                          0),
                  nullptr);
    }
    ASSERT_NE(data.AddRoute(0, "TRIP", 4, {0, 1, 2, 3}), nullptr);
    ASSERT_NE(data.AddWendleIcon(0, 3, MapX(-100), MapY(42)), nullptr);
    ASSERT_NE(data.AddTrail(0, "WALK", MapX(-104.9), MapY(39.7), {20000, 20000, 30000, 10000},
                            {10000, -15000, 5000, 20000}, nullptr),
              nullptr);
    map->picMapView_Paint();
    ASSERT_TRUE(WaitIdle());
    const platform::Bitmap page = map->picMapView()->Image();
    const platform::Bitmap shown = map->picDisplay()->Image();
    // The borders reach the view only: the corridor's magenta is not on the page.
    const platform::COLORREF magenta = platform::RGB(255, 0, 255);
    EXPECT_GT(Differences(shown, page, 0, 0, page.Width(), page.Height()), 100);
    EXPECT_GT(CountColour(shown, magenta), CountColour(page, magenta) + 100);
    EXPECT_TRUE(testsupport::WriteBitmapPng(shown, PicturePath("map_painting_view")));

    // Routes and trails are drawn with the line-drawing library: the route's
    // colour lies on the page between its waypoints.
    const platform::COLORREF route = PaletteColour(main->TheWindow().RouteColor);
    EXPECT_GT(CountColour(page, route), CountColour(clean, route) + 20);

    // Near Cheyenne, with the borders and a waypoint there: the tool tip over
    // the town names it, 240 twips below the cursor and right of it in the
    // view's left half.
    const float town_x = static_cast<float>(MapX(-104.82025));
    const float town_y = static_cast<float>(MapY(41.13998));
    ShowView(-104.2, 41.0, 90);
    ASSERT_NE(data.AddNewFileWaypoint(4, MapX(-104.5), MapY(41.3), "CAMP", 5, 0, "", 0), nullptr);
    (void)borders.TAddPolyline(1);
    for (const auto& [lon, lat] : {std::pair{-105.3, 40.6}, {-104.0, 40.7}, {-103.7, 41.5}, {-105.0, 41.6},
                                   {-105.3, 40.6}}) {
        (void)borders.TAddPolyPoint(MapX(lon), MapY(lat));
    }
    SettleBorders(borders);
    map->RedrawGPSData();
    const platform::Bitmap before_tip = map->picMapView()->Image();
    ASSERT_TRUE(AskToolTip(town_x, town_y));
    QLabel& tip = *map->txtToolTip();
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.text().toStdString(), "Cheyenne, WY") << "a city is named with its state";
    const int cursor_y = map->picDisplay()->PixelY(map->CursorY);
    EXPECT_NEAR(tip.y(), map->picDisplay()->y() + cursor_y + platform::TwipsToPixelsY(240), 1);
    const int cursor_x = map->picDisplay()->PixelX(map->CursorX);
    EXPECT_NEAR(tip.x(), map->picDisplay()->x() + cursor_x, 1) << "left half: right of the cursor";
    EXPECT_NE(map->CursorSnap().MapFeatureHandle(), -1);
    EXPECT_EQ(map->CursorSnap().MapFeatureType(), kFeaturePoint);
    EXPECT_EQ(map->CursorSnap().Text(), "Cheyenne");
    EXPECT_FALSE(map->tmrTooltip()->Enabled()) << "shown: the timer waits for the mouse";
    // The feature is highlighted on the page.
    EXPECT_GT(Differences(map->picMapView()->Image(), before_tip, 0, 0, before_tip.Width(), before_tip.Height()), 0);
    EXPECT_TRUE(testsupport::WriteBitmapPng(map->picDisplay()->Image(), PicturePath("map_painting_tool_tip_view")));
    const QImage window = main->grab().toImage();
    EXPECT_TRUE(window.save(QString::fromStdString(PicturePath("map_painting_window"))));
    (void)borders.TClearAll();
    data.NewGPSDataFile();
}

// The user closes the program while the pointer rests on a town: the map
// window gives the town's handle back to the control before the control goes.
TEST_F(MapPainting, ClosingWithThePointerOnAFeatureGivesItsHandleBackFirst) {
    ShowUnitedStates();
    ShowView(-104.2, 41.0, 90);
    const QPoint town(map->picDisplay()->PixelX(static_cast<float>(MapX(-104.82025))),
                      map->picDisplay()->PixelY(static_cast<float>(MapY(41.13998))));
    QMouseEvent move(QEvent::MouseMove, QPointF(town), map->picDisplay()->mapToGlobal(QPointF(town)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(map->picDisplay(), &move);
    ASSERT_TRUE(PumpUntil([this] { return map->txtToolTip()->isVisible(); }));
    ASSERT_NE(map->CursorSnap().MapFeatureHandle(), -1);
    main->close();
    EXPECT_EQ(main->Quillane().Control(), nullptr);
    main.reset();
}

// The user closes the program just as a frame ends. A composition while the
// frame ran (a partial picture, or the window shown again) left the map no
// longer busy, so the close is carried out at once, by the window messages
// that the frame's end lets run: inside the control's own event, from which
// the control has to come back to a pump and a library still there.
TEST_F(MapPainting, ClosingAsAFrameEndsReleasesTheControlOnlyAfterItsEvent) {
    ASSERT_TRUE(WaitIdle());
    int frames_done = 0;
    main->Quillane().Events().On<qp::QuillaneEvent::PLFrameDone>([this, &frames_done](int16_t RequestID) {
        ++frames_done;
        map->picDisplay_Paint();
        ASSERT_FALSE(Globals().MapPaintBusy);
        QMetaObject::invokeMethod(main.get(), [this] { main->close(); }, Qt::QueuedConnection);
        map->QuillaneEvents_PLFrameDone(RequestID);
    });
    map->picMapView_Paint();
    ASSERT_TRUE(map->FrameInProgress);
    ASSERT_TRUE(PumpUntil([this] { return main->Quillane().Control() == nullptr; }));
    EXPECT_EQ(frames_done, 1);
    EXPECT_EQ(ends, 1);
    // Whatever the control still had to send goes nowhere.
    EXPECT_FALSE(PumpUntil([] { return false; }, 300));
    main.reset();
}

TEST_F(MapPainting, ToolTipAnswersThatCameTooLateOrOffTheMapShowNothing) {
    ShowUnitedStates();
    map->MouseOverMap = true;
    map->CursorX = 100;
    map->CursorY = 200;
    map->ToolTipX = 100;
    map->ToolTipY = 200;
    map->ToolTipPending = true;
    // Found, with text, the cursor still there: shown right of it in the left half.
    map->QuillaneEvents_DRMapFeatureSelected(0, 1, -1, "A\rtown\nwith two lines");
    EXPECT_FALSE(map->ToolTipPending);
    ASSERT_TRUE(map->txtToolTip()->isVisible());
    EXPECT_EQ(map->txtToolTip()->text().toStdString(), "A town\r\nwith two lines");
    // The cursor moved meanwhile: hidden, and asked again 250 ms later.
    map->CursorX = 101;
    map->QuillaneEvents_DRMapFeatureSelected(0, 1, -1, "Town");
    EXPECT_FALSE(map->txtToolTip()->isVisible());
    EXPECT_TRUE(map->txtToolTip()->text().isEmpty());
    EXPECT_TRUE(map->tmrTooltip()->Enabled());
    EXPECT_EQ(platform::TimerProbe::Interval(*map->tmrTooltip()), 250);
    // Nothing found.
    map->tmrTooltip()->SetEnabled(false);
    map->CursorX = 100;
    map->QuillaneEvents_DRMapFeatureSelected(0, 0, -1, "");
    EXPECT_FALSE(map->txtToolTip()->isVisible());
    EXPECT_TRUE(map->tmrTooltip()->Enabled());
    // Found without text: no box.
    map->tmrTooltip()->SetEnabled(false);
    map->QuillaneEvents_DRMapFeatureSelected(0, 1, -1, "");
    EXPECT_FALSE(map->txtToolTip()->isVisible());
    EXPECT_FALSE(map->tmrTooltip()->Enabled());
    // Off the map: only the handle is taken.
    map->MouseOverMap = false;
    map->ToolTipPending = true;
    map->QuillaneEvents_DRMapFeatureSelected(0, 1, -1, "Town");
    EXPECT_FALSE(map->ToolTipPending);
    EXPECT_FALSE(map->txtToolTip()->isVisible());
    // No question while a button is held or in the moving modes.
    map->CursorX = 300;
    map->ButtonsDown = 1;
    map->tmrTooltip_Timer();
    EXPECT_FALSE(map->ToolTipPending);
    map->ButtonsDown = 0;
    map->TheWindow()->SetMode(kModeMoveWaypoint);
    map->tmrTooltip_Timer();
    EXPECT_FALSE(map->ToolTipPending);
    map->TheWindow()->SetMode(kModeCenter);
    // A mouse move over the map hides the tip and starts the wait afresh.
    map->tmrTooltip()->SetEnabled(false);
    map->picDisplay_MouseMove(0, 0, 5000, 6000);
    EXPECT_TRUE(map->CursorKnown);
    EXPECT_FLOAT_EQ(map->CursorX, 5000);
    EXPECT_TRUE(map->tmrTooltip()->Enabled());
    ASSERT_TRUE(WaitIdle());
}

TEST_F(MapPainting, TheStretchRectangleAndTheRouteBeingEditedReachTheViewOnly) {
    ShowUnitedStates();
    MapWindowObject& view = *map->TheWindow();
    const platform::Bitmap page = map->picMapView()->Image();
    const auto shown_changes = [&] {
        const platform::Bitmap& shown = map->picDisplay()->Image();
        return Differences(shown, map->picHiddenPage()->Image(), 0, 0, shown.Width(), shown.Height());
    };
    // Equal corners: a rectangle of no size, a zoom range of 0.0.
    view.StretchZoomX1 = view.StretchZoomX2 = static_cast<float>(MapX(-98));
    view.StretchZoomY1 = view.StretchZoomY2 = static_cast<float>(MapY(39));
    view.SetMode(kModeStretchZoom);
    EXPECT_EQ(main->PanelText(4), "Zoom range - 0.0");
    EXPECT_EQ(shown_changes(), 0);
    // A drag: the dotted rectangle on the view, never on the pages; its width
    // in miles on the status bar.
    view.StretchZoomX2 = static_cast<float>(MapX(-90));
    view.StretchZoomY2 = static_cast<float>(MapY(35));
    map->picDisplay_Paint();
    const StretchRectangle r = StretchZoomRectangle(view.StretchZoomX1, view.StretchZoomY1, view.StretchZoomX2,
                                                    view.StretchZoomY2, map->picMapView()->Width(),
                                                    map->picMapView()->Height());
    EXPECT_EQ(main->PanelText(4), "Zoom range - " + FormatZoom(StretchZoomMiles(r)));
    EXPECT_GT(shown_changes(), 100);
    EXPECT_EQ(Differences(map->picMapView()->Image(), page, 0, 0, page.Width(), page.Height()), 0);
    EXPECT_TRUE(testsupport::WriteBitmapPng(map->picDisplay()->Image(), PicturePath("map_painting_stretch")));
    view.SetMode(kModeCenter);
    EXPECT_EQ(shown_changes(), 0) << "gone at the next composition";

    // Dropping route waypoints before the mouse moved over the map: the rubber
    // band ends at the route's waypoint at the editing leg.
    GPSData& data = *main->TheGPSData();
    ASSERT_NE(data.AddNewFileWaypoint(0, MapX(-100), MapY(38), "A", 1, 0, "", 0), nullptr);
    ASSERT_NE(data.AddNewFileWaypoint(1, MapX(-92), MapY(42), "B", 1, 0, "", 0), nullptr);
    RouteObject* route = data.AddRoute(0, "EDIT", 2, {0, 1});
    ASSERT_NE(route, nullptr);
    // Routes are not drawn on the page: what the view shows beyond it is the
    // route being edited.
    main->TheWindow().DrawRoutes = false;
    map->PaintGPSData();
    data.SetEditingRoute(data.Routes().Shared(0));
    data.EditingRouteLeg = 1;
    map->CursorKnown = false;
    view.SetMode(kModeDropRouteWaypoints);
    // The mode's toolbar command may ask for a frame: the view at rest again.
    ASSERT_TRUE(WaitIdle());
    map->picDisplay_Paint();
    EXPECT_GT(shown_changes(), 0) << "the route drawn on the view";
    EXPECT_TRUE(testsupport::WriteBitmapPng(map->picDisplay()->Image(), PicturePath("map_painting_editing_route")));
    // No waypoint at the leg: nothing drawn.
    data.EditingRouteLeg = 7;
    map->picDisplay_Paint();
    EXPECT_EQ(shown_changes(), 0);
    view.SetMode(kModeCenter);
    main->TheWindow().DrawRoutes = true;
    data.SetEditingRoute(nullptr);
    data.NewGPSDataFile();
    ASSERT_TRUE(WaitIdle());
}

TEST_F(MapPainting, TheSplitterStopsAtItsLeftLimit) {
    ASSERT_TRUE(WaitIdle());
    auto* frame = qobject_cast<QMdiSubWindow*>(map->Form()->parentWidget());
    frame->showNormal();
    frame->resize(900, 640);
    QWidget& form = *map->Form();
    QWidget* split = form.findChild<QWidget*>("picSplit");
    ASSERT_NE(split, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 10), QPointF(2, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(split, &press);
    // The bar drawn while the splitter is dragged, if it is on show.
    const auto bar = [&form]() -> QWidget* {
        QWidget* shown = form.findChild<QWidget*>("splitBar");
        return shown != nullptr && shown->isVisible() ? shown : nullptr;
    };
    ASSERT_NE(bar(), nullptr) << "the bar on show";
    // Let go 20 pixels from the window's left edge.
    const QPointF at(20 - split->x(), 10);
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(split, &move);
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->x(), 128) << "2 pixels left of the limit";
    EXPECT_EQ(bar()->width(), 5);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(split, &release);
    EXPECT_EQ(split->x(), 128);
    EXPECT_EQ(bar(), nullptr) << "the bar is gone";
    EXPECT_GT(map->picDisplay()->x(), split->x());
    ASSERT_TRUE(WaitIdle());
}

TEST_F(MapPainting, TheZoomBoxShowsLongRangesWhole) {
    ASSERT_TRUE(WaitIdle());
    QComboBox& box = *map->cboZoomRange();
    box.setEditText("3747.29");
    const int needed = box.fontMetrics().horizontalAdvance("3747.29");
    EXPECT_GE(box.lineEdit()->width(), needed + 2);
    EXPECT_LE(box.geometry().right(), map->Form()->width());
    for (const char* name : {"btnZoom(0)", "btnZoom(1)"}) {
        QWidget* button = map->Form()->findChild<QWidget*>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_LE(button->geometry().right(), box.x()) << name << " clear of the box";
    }
    const QImage picture = box.grab().toImage();
    EXPECT_TRUE(picture.save(QString::fromStdString(PicturePath("map_painting_zoom_box"))));
}

}  // namespace
}  // namespace ktv
