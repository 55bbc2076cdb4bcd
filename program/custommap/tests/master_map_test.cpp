// The master-map window in the main window with the real control and the demo
// map libraries: the first frame that ends the start-up, the delayed redraw,
// frames that a resize, a view change or an abort overtakes, scrolling and
// zooming, and the window's layout.
#include "program/custommap/master_map.h"
#include "program/custommap/tests/master_map_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QAction>
#include <QFontInfo>
#include <QListWidget>
#include <QScrollBar>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>

#include "control/automation/quillane_interface.h"
#include "platform/forms/clipboard.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/timer.h"
#include "platform/forms/twips.h"
#include "platform/gdi/bitmap.h"
#include "program/custommap/map_data.h"
#include "program/custommap/map_editing.h"
#include "program/custommap/program_map_data.h"
#include "program/data/gps_data.h"
#include "program/data/mercator.h"
#include "program/shell/general.h"
#include "program/shell/main_menus.h"
#include "program/shell/tests/menu_state.h"
#include "testsupport/bitmap_png.h"
#include "testsupport/clipboard_picture.h"
#include "testsupport/program_files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/stepped_clock.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using master_map_tests::CommonestShare;
using master_map_tests::MasterMapWindow;
using master_map_tests::PicturePath;
using master_map_tests::PumpUntil;

// A control that cannot be loaded draws no frame: the start-up goes on all
// the same, and the map asks for none.
TEST(MasterMapWithoutControl, TheStartUpStillEnds) {
    Globals() = ProgramGlobals{};
    testsupport::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    std::filesystem::create_directories(dir.File("program"));
    std::filesystem::create_directories(dir.File("user"));
    std::filesystem::copy_file(SHIPPED_DEFAULT_INI, dir.File("program/default.ini"));
    testsupport::ScriptedDialogs dialogs;
    ShellServices services;
    services.program_folder = dir.File("program");
    services.user_folder = dir.File("user");
    auto map = std::make_shared<FrmPelorin>();
    services.master_map = map;
    {
        FrmMain main(services);
        main.MDIForm_Load();
        ASSERT_EQ(main.Quillane().Control(), nullptr);
        EXPECT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        map->btnScroll_Click(0);
        EXPECT_FALSE(map->FrameInProgress);
        EXPECT_FALSE(Globals().MapPaintBusy);
    }
    Globals() = ProgramGlobals{};
}

TEST_F(MasterMapWindow, TheFirstFrameEndsTheStartUpAndShowsTheWorld) {
    ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; })) << "the first frame";
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(map->Form()->objectName(), "frmPelorin");
    EXPECT_TRUE(map->Form()->isVisible());
    EXPECT_EQ(map->CanvasWidth, map->picDisplay()->width());
    EXPECT_EQ(map->CanvasHeight, map->picDisplay()->height());
    EXPECT_FALSE(Globals().MapPaintBusy);
    // The whole world, pinned at the widest range.
    EXPECT_TRUE(main->TheWindow().ZoomedOutCompletely);
    const platform::Bitmap& page = map->picMapView()->Image();
    EXPECT_TRUE(testsupport::WriteBitmapPng(page, PicturePath("master_map_page")));
    EXPECT_LT(CommonestShare(page), 0.85) << "land and water both";
    const QImage first = Screenshot("master_map_window");

    // One step east: a new frame of the new view.
    const int32_t west = map->TheWindow()->MinX;
    const int32_t id = map->FrameRequestID;
    map->btnScroll_Click(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_GT(map->TheWindow()->MinX, west);
    EXPECT_GE(map->FrameRequestID, id + 1);
    const QImage panned = Screenshot("master_map_panned");
    EXPECT_NE(first, panned);

    // Zoomed in twice: a smaller range shown in the zoom box.
    const double range = main->TheWindow().ZoomRange;
    map->btnZoom_Click(1);
    map->btnZoom_Click(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_LT(main->TheWindow().ZoomRange, range);
    EXPECT_EQ(map->cboZoomRange()->currentText().toStdString(),
              FormatZoom(map->TheWindow()->MilesToDistance(main->TheWindow().ZoomRange)));
    const QImage zoomed = Screenshot("master_map_zoomed");
    EXPECT_NE(panned, zoomed);
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95);
}

TEST_F(MasterMapWindow, ABurstOfRedrawsGivesOneFrameAfterTheLast) {
    ASSERT_TRUE(WaitIdle());
    testsupport::SteppedClock clock;
    const int32_t id = map->FrameRequestID;
    map->Redraw(200);
    clock.Advance(100);
    map->Redraw(200);
    clock.Advance(100);
    map->Redraw(200);
    clock.Advance(199);
    EXPECT_EQ(map->FrameRequestID, id) << "still waiting";
    clock.Advance(1);
    EXPECT_EQ(map->FrameRequestID, id + 1) << "one frame, 200 ms after the last call";
    EXPECT_TRUE(map->FrameInProgress);
    ASSERT_TRUE(PumpUntil([this] { return !map->FrameInProgress; }));
    clock.Advance(1000);
    EXPECT_EQ(map->FrameRequestID, id + 1) << "and no other";
}

// The shortest delay, as the zoom buttons ask it, starts the frame on the
// loop's next turn, with the clock standing still; changes made in one turn
// still give one frame, and a longer delay asked after it in the same turn
// is the one kept.
TEST_F(MasterMapWindow, TheShortestRedrawDelayStartsTheFrameOnTheLoopsNextTurn) {
    ASSERT_TRUE(WaitIdle());
    testsupport::SteppedClock clock;
    const int32_t id = map->FrameRequestID;
    map->btnZoom_Click(1);
    map->btnZoom_Click(1);
    EXPECT_EQ(map->FrameRequestID, id) << "not inside the click";
    platform::DoEvents();
    EXPECT_EQ(map->FrameRequestID, id + 1) << "one frame for both clicks";
    EXPECT_TRUE(map->FrameInProgress);
    ASSERT_TRUE(PumpUntil([this] { return !map->FrameInProgress; }));
    EXPECT_EQ(map->FrameRequestID, id + 1);

    map->Redraw(1);
    map->Redraw(200);
    platform::DoEvents();
    clock.Advance(199);
    EXPECT_EQ(map->FrameRequestID, id + 1) << "the later, longer delay holds";
    clock.Advance(1);
    EXPECT_EQ(map->FrameRequestID, id + 2);
    ASSERT_TRUE(PumpUntil([this] { return !map->FrameInProgress; }));
}

// A partial picture reaches the map page a screen refresh after the plotter
// reports it, not on the loop's next turn: a frame that ends sooner shows its
// end alone. One that a newer frame has overtaken by then is left alone.
TEST_F(MasterMapWindow, APartialPictureIsShownAScreenRefreshOnUnlessTheFrameMovedOn) {
    ASSERT_TRUE(WaitIdle());
    testsupport::SteppedClock clock;
    // The held canvas has the last frame; the page is cleared as for a new one.
    map->FrameInProgress = true;
    map->picMapView()->Cls();
    const int16_t id = static_cast<int16_t>(map->FrameRequestID);
    QElapsedTimer since;
    since.start();
    map->QuillaneEvents_PLFrameUpdated(id, 0);
    map->QuillaneEvents_PLFrameUpdated(id, 0);
    platform::DoEvents();
    if (since.elapsed() < 12) {
        EXPECT_GT(CommonestShare(map->picMapView()->Image()), 0.99) << "not before a screen refresh";
    }
    ASSERT_TRUE(PumpUntil([this] { return CommonestShare(map->picMapView()->Image()) < 0.95; }))
        << "the canvas on the page";
    EXPECT_GE(since.elapsed(), 16);

    map->picMapView()->Cls();
    map->QuillaneEvents_PLFrameUpdated(id, 0);
    map->TheWindow()->Pan(0);
    map->Redraw(200);
    EXPECT_EQ(map->FrameRequestID, id + 1) << "the running frame is stale";
    ASSERT_FALSE(PumpUntil([] { return false; }, 100));
    EXPECT_GT(CommonestShare(map->picMapView()->Image()), 0.99) << "no stale picture";
    map->FrameInProgress = false;
    clock.Advance(200);
    ASSERT_TRUE(PumpUntil([this, &clock] {
        clock.Advance(10);
        return Idle();
    }));
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95);
}

// Notes whether a frame was still being drawn when a mouse button went down
// on the widget.
class PressWatch : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            ++presses;
            during_frame = Globals().MapPaintBusy;
        }
        return false;
    }
    int presses = 0;
    bool during_frame = false;
};

// A user's click as the window system queues it: pressed and released.
void QueueClick(QWidget& widget, QPoint at) {
    const QPointF local(at);
    const QPointF global = widget.mapToGlobal(local);
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                         Qt::NoButton, Qt::NoModifier));
}

// A click while the map is drawn is taken before the frame ends: while the
// control draws, or, at the latest, when the frame's end arrives with the
// click waiting behind it, since the end lets the waiting messages run once
// before it shows the picture.
TEST_F(MasterMapWindow, AClickDuringAFrameIsHandledBeforeTheFrameEnds) {
    ASSERT_TRUE(WaitIdle());
    PressWatch watch;
    map->picDisplay()->installEventFilter(&watch);
    map->picMapView_Paint();
    ASSERT_TRUE(map->FrameInProgress);
    QueueClick(*map->picDisplay(), {20, 20});
    ASSERT_TRUE(PumpUntil([this] { return !map->FrameInProgress && !Globals().MapPaintBusy; }));
    EXPECT_EQ(watch.presses, 1);
    EXPECT_TRUE(watch.during_frame) << "the click waited for the frame to end";
    ASSERT_TRUE(WaitIdle());

    // The frame's end arrives while a click waits.
    map->FrameInProgress = true;
    Globals().MapPaintBusy = true;
    QueueClick(*map->picDisplay(), {30, 30});
    map->QuillaneEvents_PLFrameDone(static_cast<int16_t>(map->FrameRequestID));
    EXPECT_EQ(watch.presses, 2) << "the click ran inside the frame's end";
    EXPECT_TRUE(watch.during_frame);
    EXPECT_FALSE(Globals().MapPaintBusy);
    map->picDisplay()->removeEventFilter(&watch);
    ASSERT_TRUE(WaitIdle());
}

TEST_F(MasterMapWindow, ARedrawDuringAFrameMakesItStaleAndAFreshFrameFollows) {
    ASSERT_TRUE(WaitIdle());
    testsupport::SteppedClock clock;
    map->picMapView_Paint();
    ASSERT_TRUE(map->FrameInProgress);
    const int32_t id = map->FrameRequestID;
    // Two view changes while it runs.
    map->TheWindow()->Pan(0);
    map->Redraw(200);
    EXPECT_EQ(map->FrameRequestID, id + 1) << "the abort takes the next id";
    map->TheWindow()->Pan(1);
    map->Redraw(200);
    EXPECT_EQ(map->FrameRequestID, id + 2);
    clock.Advance(200);
    // The stale frame's end asks for a fresh frame 10 ms later.
    ASSERT_TRUE(PumpUntil([this, &clock] {
        clock.Advance(10);
        return Idle();
    }));
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95);
}

TEST_F(MasterMapWindow, AResizeDuringAFrameDropsTheCanvasAndTheNextFrameHasTheNewSize) {
    ASSERT_TRUE(WaitIdle());
    map->picMapView_Paint();
    ASSERT_TRUE(map->FrameInProgress);
    auto* frame = qobject_cast<QMdiSubWindow*>(map->Form()->parentWidget());
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->resize(600, 420);
    EXPECT_EQ(map->CanvasHandle, -1) << "dropped at once";
    EXPECT_FALSE(map->ViewReady);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(map->CanvasWidth, map->picDisplay()->width());
    EXPECT_EQ(map->CanvasHeight, map->picDisplay()->height());
    EXPECT_EQ(map->picMapView()->width(), map->picDisplay()->width());
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95);
    Screenshot("master_map_small");
}

TEST_F(MasterMapWindow, AnAbortedFrameIsAskedForAgainAtTheRedrawTimersPace) {
    ASSERT_TRUE(WaitIdle());
    map->picMapView_Paint();
    ASSERT_TRUE(map->FrameInProgress);
    const int32_t id = map->FrameRequestID;
    // The control's abort event arrives for the running frame.
    map->QuillaneEvents_PLFrameAborted(static_cast<int16_t>(id), 0);
    EXPECT_FALSE(map->FrameInProgress);
    EXPECT_EQ(map->FrameRequestID, id) << "not at once";
    EXPECT_TRUE(map->tmrRedraw()->Enabled()) << "but when the redraw timer fires";
    // The first frame's own events are stale now and drop the canvas; the
    // frame asked for again is drawn on a new one.
    ASSERT_TRUE(WaitIdle());
    EXPECT_GT(map->FrameRequestID, id);
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95);
}

// A control that ends every frame aborted, as the plotter does when it has no
// room for a frame's work canvas: here the map's window is so large that its
// own canvas fits in the control's room for canvases but a second one of its
// size does not. The map asks again at the redraw timer's pace, gives up after
// a few tries with a word on the status bar, and draws again once the user
// gives the window a size that the room holds.
TEST_F(MasterMapWindow, FramesAbortedOneAfterAnotherAreRetriedAtAPaceAndThenGivenUp) {
    ASSERT_TRUE(WaitIdle());
    // The status bar's texts as they come: the link's own may follow.
    std::vector<std::string> said;
    const auto passed_on = main->ConnectStatusText;
    main->ConnectStatusText = [&said, passed_on](const std::string& text) {
        said.push_back(text);
        if (passed_on) {
            passed_on(text);
        }
    };
    // Put back however the case ends: the window's close in the fixture's
    // tear-down writes on the status bar after `said` is gone.
    struct PutBack {
        FrmMain& main;
        std::function<void(const std::string&)> hook;
        ~PutBack() { main.ConnectStatusText = hook; }
    } put_back{*main, passed_on};
    auto* frame = qobject_cast<QMdiSubWindow*>(map->Form()->parentWidget());
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    ASSERT_TRUE(WaitIdle());
    const QSize normal = frame->size();

    // The control has 128 MiB for canvases, and a canvas that takes polygons
    // counts a byte and a bit for each of its pixels: a map of 8,200 by 8,100
    // pixels has room for its own canvas, not for the work canvas beside it.
    // The window is that much larger, less the column left of the map and
    // the bar below it.
    testsupport::SteppedClock clock;
    const QSize room(8200, 8100);
    frame->resize(room + QSize(400, 100));
    const QSize map_size = map->picDisplay()->size();
    ASSERT_EQ(map_size.boundedTo(room), room) << map_size.width() << " by " << map_size.height();
    const int32_t before = map->FrameRequestID;
    for (int32_t tries = 1; tries <= kMostFramesAborted + 1; ++tries) {
        // The redraw after the resize, then one try for each tick of the
        // redraw timer.
        clock.Advance(199);
        EXPECT_EQ(map->FrameRequestID - before, tries - 1) << "not before the tick";
        clock.Advance(1);
        ASSERT_EQ(map->FrameRequestID - before, tries);
        ASSERT_NE(map->CanvasHandle, -1) << "the map's own canvas fits";
        ASSERT_TRUE(PumpUntil([this] { return !map->FrameInProgress; })) << "frame " << tries << " not aborted";
        EXPECT_EQ(map->tmrRedraw()->Enabled(), tries <= kMostFramesAborted) << "asked again after try " << tries;
    }
    EXPECT_EQ(std::count(said.begin(), said.end(), kMapNotDrawnText), 1);
    clock.Advance(1000);
    EXPECT_EQ(map->FrameRequestID - before, kMostFramesAborted + 1) << "given up";

    frame->resize(normal);
    ASSERT_TRUE(PumpUntil([this, &clock] {
        clock.Advance(10);
        return Idle();
    }));
    EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.95) << "drawn again";
    EXPECT_EQ(std::count(said.begin(), said.end(), kMapNotDrawnText), 1);
}

TEST_F(MasterMapWindow, TheZoomBoxOffersTheRangesAndTakesTypedOnes) {
    ASSERT_TRUE(WaitIdle());
    MapWindowObject& view = *map->TheWindow();
    main->TheWindow().ZoomedOutCompletely = false;
    view.SetZoomRange(2.5);
    map->cboZoomRange_DropDown();
    QComboBox& box = *map->cboZoomRange();
    EXPECT_EQ(box.currentText(), "2.5");
    EXPECT_EQ(box.itemText(box.currentIndex() - 1), "3.0");
    // Keys: digits and the point go through, a letter is swallowed, Enter applies.
    const struct {
        int16_t key, after;
    } keys[] = {{'1', '1'}, {'2', '2'}, {'a', 0}, {'.', '.'}, {8, 8}, {'%', 0}};
    for (const auto& k : keys) {
        int16_t ascii = k.key;
        map->cboZoomRange_KeyPress(ascii);
        EXPECT_EQ(ascii, k.after) << k.key;
    }
    box.setEditText("12");
    int16_t enter = 13;
    map->cboZoomRange_KeyPress(enter);
    EXPECT_EQ(enter, 0);
    EXPECT_DOUBLE_EQ(view.ZoomRange(), 12);
    ASSERT_TRUE(WaitIdle());

    // Picked from the list in kilometres; text that is no number gives the
    // smallest range.
    view.DistanceUnits = kUnitKilometres;
    box.setEditText("20.0");
    map->cboZoomRange_Click();
    EXPECT_NEAR(view.ZoomRange(), 20 / 1.609344, 1e-9);
    EXPECT_EQ(box.currentText(), "20.0");
    ASSERT_TRUE(WaitIdle());
    box.setEditText("far");
    map->cboZoomRange_Click();
    EXPECT_DOUBLE_EQ(view.ZoomRange(), view.MinZoomRange());
    ASSERT_TRUE(WaitIdle());
    // At the smallest range "Z-In" beeps and asks for nothing.
    const int32_t id = map->FrameRequestID;
    map->btnZoom_Click(1);
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_FALSE(map->tmrRedraw()->Enabled());
    EXPECT_EQ(map->FrameRequestID, id);
}

// The zoom box's text field with the keyboard, as when the user clicked into
// it; null when it did not get the keyboard.
QLineEdit* ZoomBoxWithTheKeyboard(FrmMain& main, FrmPelorin& map) {
    QLineEdit& edit = *map.cboZoomRange()->lineEdit();
    main.activateWindow();
    edit.setFocus();
    return PumpUntil([&edit] { return edit.hasFocus(); }, 5000) ? &edit : nullptr;
}

// A key pressed and released in the box, as the keyboard sends it.
void SendKey(QLineEdit& edit, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(&edit, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(&edit, &release);
}

// Keys typed into the zoom box as the keyboard sends them: a range typed and
// Enter is the range the view takes and the box shows, whatever the list
// holds that starts the same way.
TEST_F(MasterMapWindow, ARangeTypedIntoTheZoomBoxIsTheRangeTheViewTakes) {
    ASSERT_TRUE(WaitIdle());
    MapWindowObject& view = *map->TheWindow();
    main->TheWindow().ZoomedOutCompletely = false;
    view.SetZoomRange(400);
    QComboBox& box = *map->cboZoomRange();
    ASSERT_NE(ZoomBoxWithTheKeyboard(*main, *map), nullptr);
    QLineEdit& edit = *box.lineEdit();
    const auto key = [&edit](int code, const QString& text) { SendKey(edit, code, text); };
    const struct {
        const char* typed;
        double miles;
        const char* shown;
    } cases[] = {{"100", 100, "100.0"}, {"15", 15, "15.0"}, {"2.5", 2.5, "2.5"}, {"8", 8, "8.0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        edit.clear();
        for (const char* k = c.typed; *k != '\0'; ++k) {
            key(*k == '.' ? Qt::Key_Period : Qt::Key_0 + (*k - '0'), QString(QChar(*k)));
        }
        EXPECT_EQ(edit.text().toStdString(), c.typed) << "nothing added to what was typed";
        const int32_t frames = map->FrameRequestID;
        key(Qt::Key_Return, "\r");
        EXPECT_DOUBLE_EQ(view.ZoomRange(), c.miles);
        EXPECT_EQ(box.currentText().toStdString(), c.shown);
        ASSERT_TRUE(WaitIdle());
        EXPECT_NE(map->FrameRequestID, frames) << "a new frame at the typed range";
    }
}

// A range typed into the zoom box that is wider than any view, by however
// much, is held to the widest the map is drawn at; so is one kept by a
// settings file, at the next start.
TEST_F(MasterMapWindow, RangesOfAnyWidthTypedOrKeptAreHeldToTheWidest) {
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(ZoomBoxWithTheKeyboard(*main, *map), nullptr);
    QLineEdit& edit = *map->cboZoomRange()->lineEdit();
    const auto key = [&edit](int code, const QString& text) { SendKey(edit, code, text); };
    const auto expect_widest_and_drawn = [this](const std::string& what) {
        ASSERT_TRUE(WaitIdle());
        const MapWindowObject& window = *map->TheWindow();
        EXPECT_NEAR(window.values.ZoomRange, window.MaxZoomRange(), window.MaxZoomRange() * 1e-9) << what;
        EXPECT_LE(window.MaxX - window.MinX, kMaxViewWidth) << what;
        EXPECT_LT(CommonestShare(map->picMapView()->Image()), 0.97) << what << ": a blank page";
    };
    for (const char* typed : {"1000000", "9999999", "10000000", "99999999999", "10000000000000000000000000000000000000000"}) {
        SCOPED_TRACE(typed);
        main->TheWindow().ZoomedOutCompletely = false;
        map->TheWindow()->SetZoomRange(400);
        ASSERT_TRUE(WaitIdle());
        edit.clear();
        for (const char* k = typed; *k != '\0'; ++k) {
            key(Qt::Key_0 + (*k - '0'), QString(QChar(*k)));
        }
        key(Qt::Key_Return, "\r");
        expect_widest_and_drawn(typed);
    }
    const int32_t height = main->Height();
    const int32_t width = main->Width();
    for (const char* kept : {"9090909.09", "1E+300"}) {
        SCOPED_TRACE(kept);
        ASSERT_TRUE(WaitIdle());
        main->close();
        main.reset();
        {
            std::ofstream ini(user + "/pelorin.ini");
            ini << "FormState 0\r\nFormHeight " << height << "\r\nFormWidth " << width
                << "\r\nMidX 0\r\nMidY 0\r\nZoomRange " << kept << "\r\n";
        }
        StartAgain();
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        expect_widest_and_drawn(kept);
    }
}

// Keys typed into the zoom box as the keyboard delivers them, to the widget
// that has the keyboard: a range ended with Return or the keypad's Enter is
// the range the view takes, a letter is swallowed; and the keys of the Edit
// menu still reach the menu from there: Ctrl+Z takes back the waypoint just
// dropped on the map, Ctrl+Y drops it again.
TEST_F(MasterMapWindow, TheZoomBoxTakesTypedRangesAndLeavesTheEditKeysToTheMenu) {
    ASSERT_TRUE(WaitIdle());
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    MapWindowObject& view = *map->TheWindow();
    main->TheWindow().ZoomedOutCompletely = false;
    view.SetZoomRange(400);
    view.SetMode(kModeDropWaypoints);
    QTest::mouseClick(map->picDisplay(), Qt::LeftButton, {}, map->picDisplay()->rect().center());
    const GPSData& data = *main->TheGPSData();
    ASSERT_EQ(data.CountWaypoints(), 1);
    view.SetMode(kModeCenter);
    ASSERT_TRUE(WaitIdle());

    // A click into the box gives it the keyboard; keys go to the window that
    // has the keyboard, as the window system delivers them.
    QComboBox& box = *map->cboZoomRange();
    QTest::mouseClick(box.lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&box] { return box.lineEdit()->hasFocus(); }, 5000));
    QWindow* keyboard = main->windowHandle();
    const struct {
        const char* typed;
        Qt::Key end;
        Qt::KeyboardModifiers modifiers;
        double miles;
        const char* shown;
    } cases[] = {
        {"25", Qt::Key_Return, Qt::NoModifier, 25, "25.0"},
        {"1a2.5", Qt::Key_Enter, Qt::KeypadModifier, 12.5, "12.5"},
        {"150", Qt::Key_Enter, Qt::KeypadModifier, 150, "150.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::keyClick(keyboard, Qt::Key_End);
        for (int i = box.currentText().size(); i > 0; --i) {
            QTest::keyClick(keyboard, Qt::Key_Backspace);
        }
        ASSERT_EQ(box.currentText(), "");
        for (const char* k = c.typed; *k != '\0'; ++k) {
            QTest::keyClick(keyboard, *k);
        }
        const int32_t frames = map->FrameRequestID;
        QTest::keyClick(keyboard, c.end, c.modifiers);
        EXPECT_DOUBLE_EQ(view.ZoomRange(), c.miles);
        EXPECT_EQ(box.currentText().toStdString(), c.shown);
        ASSERT_TRUE(WaitIdle());
        EXPECT_NE(map->FrameRequestID, frames) << "a new frame at the typed range";
    }
    (void)Screenshot("zoom_box_typed");

    ASSERT_TRUE(box.lineEdit()->hasFocus());
    QTest::keyClick(keyboard, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(data.CountWaypoints(), 0) << "Ctrl+Z undid the drop";
    QTest::keyClick(keyboard, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(data.CountWaypoints(), 1) << "Ctrl+Y redid it";
    ASSERT_TRUE(WaitIdle());
}

// The range kept by the last session comes back at the next start, even one
// wider than the map's first, small size can show: it is applied to the map
// at its real size, not pinned at the widest range of the small one.
TEST_F(MasterMapWindow, TheNextStartBringsBackTheKeptZoomRange) {
    ASSERT_TRUE(WaitIdle());
    const double kept = map->TheWindow()->MaxZoomRange() * 0.75;
    ASSERT_GT(kept, map->TheWindow()->MinZoomRange());
    const int32_t height = main->Height();
    const int32_t width = main->Width();
    const int32_t mid_x = main->TheWindow().MidX;
    const int32_t mid_y = main->TheWindow().MidY;
    ASSERT_TRUE(WaitIdle());
    main->close();
    main.reset();
    // The settings as the last session kept them, with its range.
    {
        std::ofstream ini(user + "/pelorin.ini");
        ini << "FormState 0\r\nFormHeight " << height << "\r\nFormWidth " << width << "\r\nMidX " << mid_x
            << "\r\nMidY " << mid_y << "\r\nZoomRange " << std::setprecision(17) << kept << "\r\n";
    }
    StartAgain();
    // On the way to its real size the map passes through a narrow one (on
    // an X server the layout takes its sizes from the server's answers).
    ASSERT_FALSE(Globals().FirstFrameReady);
    auto* frame = qobject_cast<QMdiSubWindow*>(map->Form()->parentWidget());
    ASSERT_NE(frame, nullptr);
    const QSize real = frame->size();
    frame->resize(real.width() / 5, real.height());
    frame->resize(real);
    ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(frame->size(), real);
    EXPECT_FALSE(main->TheWindow().ZoomedOutCompletely);
    EXPECT_NEAR(main->TheWindow().ZoomRange, kept, kept * 1e-9);
}

// Started from saved settings at the widest range the zoom box offers, on a
// wide screen, at latitudes where that range is wider than the widest view
// or becomes so as "v" moves the centre south: every view, and the view
// zoomed out from it, keeps the bound that zooming keeps and draws the map.
// The views go to QP_TEST_OUTPUT as pictures.
TEST_F(MasterMapWindow, NoPanOrSavedViewGetsPastTheWidestRange) {
    ASSERT_TRUE(WaitIdle());
    const struct {
        const char* name;
        double latitude;
        int south;  // clicks of "v"
    } cases[] = {{"far_south", -40.0, 0}, {"from_equator", 0.0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->close();
        main.reset();
        {
            // A wide screen's window (in twips) with the map filling it.
            std::ofstream ini(user + "/pelorin.ini");
            ini << "FormState 0\r\nFormHeight 15000\r\nFormWidth 28500\r\nMidX 0\r\nMidY "
                << LatitudeToMercatorY(c.latitude) << "\r\nZoomRange 10400.5\r\n";
        }
        StartAgain();
        ASSERT_TRUE(PumpUntil([] { return Globals().FirstFrameReady; }));
        auto* button = map->Form()->findChild<QWidget*>("btnScroll(2)");
        auto* zoom_out = map->Form()->findChild<QWidget*>("btnZoom(0)");
        ASSERT_NE(button, nullptr);
        ASSERT_NE(zoom_out, nullptr);
        const auto expect_bounded_and_drawn = [&](const std::string& picture) {
            ASSERT_TRUE(WaitIdle());
            const MapWindowObject& window = *map->TheWindow();
            ASSERT_GT(map->picMapView()->width(), 1100) << "a map too narrow to show the fault";
            EXPECT_LE(window.MaxX - window.MinX, kMaxViewWidth);
            EXPECT_LE(window.values.ZoomRange, window.MaxZoomRange() * (1 + 1e-9));
            const platform::Bitmap& page = map->picMapView()->Image();
            EXPECT_TRUE(testsupport::WriteBitmapPng(page, PicturePath("master_map_widest_" + picture)));
            EXPECT_LT(CommonestShare(page), 0.97) << "a blank page";
        };
        for (int click = 0; click <= c.south; ++click) {
            SCOPED_TRACE(click);
            if (click > 0) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
            expect_bounded_and_drawn(std::string(c.name) + std::to_string(click));
            QTest::mouseClick(zoom_out, Qt::LeftButton);
            expect_bounded_and_drawn(std::string(c.name) + std::to_string(click) + "_zoomed_out");
        }
    }
}

TEST_F(MasterMapWindow, TheLayoutKeepsTheMapRightOfTheColumnAndTheListsNeverNegative) {
    ASSERT_TRUE(WaitIdle());
    auto* frame = qobject_cast<QMdiSubWindow*>(map->Form()->parentWidget());
    frame->showNormal();
    frame->resize(900, 640);
    QWidget& form = *map->Form();
    auto* layers = form.findChild<QGroupBox*>("fraLayers");
    ASSERT_NE(layers, nullptr);
    const platform::PictureBox& display = *map->picDisplay();
    EXPECT_GT(display.x(), layers->geometry().right());
    EXPECT_EQ(display.geometry().right(), form.width() - 1) << "the map reaches the right edge";
    EXPECT_EQ(layers->height(), platform::TwipsToPixelsY(platform::PixelsToTwipsY(form.height()) - 30)) << "all the height";
    for (int i = 0; i < 4; ++i) {
        auto* button = form.findChild<QWidget*>(QString("btnScroll(%1)").arg(i));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(display.geometry().contains(button->geometry())) << i;
    }
    // A splitter drag 60 pixels to the right: the column follows the bar and
    // its tree keeps its margins.
    QWidget* split = form.findChild<QWidget*>("picSplit");
    ASSERT_NE(split, nullptr);
    const int bar = split->x();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 10), QPointF(2, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(split, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(62, 10), QPointF(62, 10), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(split, &release);
    EXPECT_EQ(split->x(), bar + 60);
    EXPECT_NEAR(layers->width(), split->x() - layers->x(), 1);
    QWidget* tree = form.findChild<QWidget*>("tvLayers");
    EXPECT_NEAR(tree->width(), layers->width() - 2 * tree->x(), 1);
    EXPECT_GT(display.x(), split->x());
    // With the layer frame hidden the map starts at the left edge.
    map->SetLayersVisible(false);
    map->Form_Resize();
    EXPECT_EQ(display.x(), 0);
    map->SetLayersVisible(true);
    // Cards and files shown in a short window: lists never get a negative height.
    for (const char* name : {"fraFlashSections", "fraFiles"}) {
        form.findChild<QGroupBox*>(name)->show();
    }
    frame->resize(frame->minimumSize());
    map->Form_Resize();
    for (const char* name : {"tvLayers", "lstFlashSections", "lstFiles"}) {
        auto* list = form.findChild<QWidget*>(name);
        ASSERT_NE(list, nullptr) << name;
        EXPECT_GE(list->height(), 0) << name;
    }
    EXPECT_EQ(form.findChild<QGroupBox*>("fraFlashSections")->height(), platform::TwipsToPixelsY(2545));
    EXPECT_EQ(form.findChild<QGroupBox*>("fraFiles")->height(), platform::TwipsToPixelsY(1565));
    ASSERT_TRUE(WaitIdle());
}

TEST_F(MasterMapWindow, ActiveItGreysTheEditItemsThatItHasNoUseFor) {
    ASSERT_TRUE(WaitIdle());
    auto* frame = qobject_cast<QMdiSubWindow*>(map->Form()->parentWidget());
    main->MdiArea()->setActiveSubWindow(frame);
    const char* const items[] = {"mnuEditCut", "mnuEditDelete", "mnuEditPaste", "mnuEditSelectAll"};
    for (const char* item : items) {
        EXPECT_FALSE(EnabledWhenShown(main->Item(item))) << item;
    }
    // Its close box is refused with a beep: it closes with the program.
    frame->close();
    EXPECT_TRUE(map->Form()->isVisible());
    EXPECT_EQ(dialogs.beeps, 1);
    // Edit › Copy puts the map page and the window's caption on the clipboard.
    main->RunCommand("mnuEditCopy");
    EXPECT_EQ(platform::Clipboard::GetText(), frame->windowTitle().toStdString());
    const platform::Bitmap copied = testsupport::ClipboardPicture();
    EXPECT_EQ(copied.Width(), map->picMapView()->Image().Width());
    EXPECT_EQ(copied.Pixel(10, 10), map->picMapView()->Image().Pixel(10, 10));

    // Any other child window gives the items back.
    QMdiSubWindow* other = main->MdiArea()->addSubWindow(new QWidget);
    other->show();
    main->MdiArea()->setActiveSubWindow(other);
    for (const char* item : items) {
        EXPECT_TRUE(EnabledWhenShown(main->Item(item))) << item;
    }
}

// The unit link fills the card list and shows the card frames.
// Two cards in the card list at the column's first width: each line shows
// whole, nothing cut short, and the list needs no scroll bar; the card, file
// and partition lists read in type as large as the window's other texts.
TEST_F(MasterMapWindow, TwoCardsShowTheirLinesWholeInTheCardList) {
    ASSERT_TRUE(WaitIdle());
    map->AddDevice("CARD       15.14 MB free", 2 * 5 + 1);
    map->AddDevice("CARD2      123.45 MB free", 3 * 5 + 1);
    map->ShowCardFrames();
    map->Form_Resize();
    ASSERT_TRUE(WaitIdle());
    auto* list = map->Form()->findChild<QListWidget*>("lstDevices");
    ASSERT_NE(list, nullptr);
    for (const char* name : {"lstDevices", "lstFiles", "lstFlashSections"}) {
        const auto* shown = map->Form()->findChild<QListWidget*>(name);
        ASSERT_NE(shown, nullptr);
        EXPECT_GE(QFontInfo(shown->font()).pixelSize(), QFontInfo(map->Form()->font()).pixelSize()) << name;
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    for (int i = 0; i < list->count(); ++i) {
        const QRect row = list->visualItemRect(list->item(i));
        EXPECT_TRUE(list->viewport()->rect().contains(row)) << i;
        EXPECT_GE(row.width(), list->fontMetrics().horizontalAdvance(list->item(i)->text())) << i;
    }
    if (const char* folder = std::getenv("QP_TEST_OUTPUT")) {
        EXPECT_TRUE(map->Form()->findChild<QWidget*>("fraDevices")->grab().save(QString(folder) + "/card_list.png"));
    }
}

TEST_F(MasterMapWindow, TheLinksCardsShowInTheirFrameWithTheirKeys) {
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(map->CardFramesVisible());
    map->AddDevice("OLD        1.00 MB free", 3 * 5);
    map->AddDevice("CARD       15.00 MB free", 2 * 5 + 1);
    map->AddDevice("Unformatted", 2 * 5 + 3);
    map->ShowCardFrames();
    map->Form_Resize();
    EXPECT_TRUE(map->CardFramesVisible());
    EXPECT_EQ(map->SelectedDevice(), -1);
    map->SelectDevice(1);
    map->RemoveDevice(0);
    ASSERT_EQ(map->DeviceCount(), 2);
    EXPECT_EQ(map->DeviceKey(0), 11);
    EXPECT_EQ(map->DeviceKey(1), 13);
    EXPECT_EQ(map->DeviceKey(2), -1);
    EXPECT_EQ(map->SelectedDevice(), 0);
    map->AddFlashSection("1  3.50 MB  Unused");
    EXPECT_EQ(map->FlashSectionCount(), 1);
    map->ClearFlashSections();
    ASSERT_TRUE(WaitIdle());
    map->SelectDevice(0);
    (void)Screenshot("master_map_cards");
}

}  // namespace
}  // namespace ktv
