// The master map among the list windows with "Auto Arrange" on, in the
// running program on a small map library of its own: the lists come back in
// sight at the next start, and a resize of the master map or its return from
// maximized moves what it should.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "control/mapdb/library/tests/map_fixtures.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/twips.h"
#include "program/custommap/map_commands.h"
#include "program/custommap/tests/sample_map_window.h"
#include "program/editors/shell_editors.h"
#include "program/link/connection.h"
#include "program/shell/settings_file.h"

namespace ktv {
namespace {

using master_map_tests::PicturePath;
using master_map_tests::PumpUntil;

class MasterMapArrangement : public master_map_tests::SampleMapWindow {
protected:
    void BeforeClose() override {
        if (main->GPSConnection() != nullptr && main->GPSConnection()->LPTPortOpen) {
            main->RunCommand("mnuGPSMMCDisconnect");
        }
    }
    // The program started again on the settings the last one kept.
    void StartAgain() {
        ASSERT_TRUE(SaveMapFile(*main, main->SettingsPath(), true));
        ASSERT_NO_FATAL_FAILURE(CloseAndStartAgain());
        ASSERT_TRUE(WaitIdle());
    }
    // A frame wholly inside the main window's client area, and tall enough
    // for its title and a few rows.
    void ExpectInSight(const char* form) const {
        SCOPED_TRACE(form);
        const QMdiSubWindow* frame = Frame(form);
        ASSERT_NE(frame, nullptr);
        const QRect client = main->MdiArea()->viewport()->rect();
        EXPECT_TRUE(client.contains(frame->geometry())) << "frame " << frame->geometry().x() << ","
                                                        << frame->geometry().y() << " " << frame->width() << "x"
                                                        << frame->height() << " in " << client.width() << "x"
                                                        << client.height();
        EXPECT_GE(frame->height(), 60);
    }
    // Every control of the master map in sight in its window, the column
    // clear of the map, and the scroll buttons, the zoom buttons and the zoom
    // box on the map, clear of each other.
    void ExpectTheMapsControlsInSightAndApart() const {
        const QWidget& form = *map->Form();
        const QRect all = form.rect();
        const QRect display = map->picDisplay()->geometry();
        std::vector<const QWidget*> on_the_map;
        for (const char* name : {"btnScroll(0)", "btnScroll(1)", "btnScroll(2)", "btnScroll(3)", "btnZoom(0)",
                                 "btnZoom(1)", "cboZoomRange"}) {
            on_the_map.push_back(form.findChild<QWidget*>(name));
        }
        std::vector<const QWidget*> column;
        for (const char* name : {"picSplit", "fraLayers", "fraDevices", "fraFlashSections", "fraFiles"}) {
            if (const auto* w = form.findChild<QWidget*>(name); w != nullptr && w->isVisibleTo(&form)) {
                column.push_back(w);
            }
        }
        const auto text = [](const QWidget* w) {
            const QRect r = w->geometry();
            return w->objectName().toStdString() + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                   std::to_string(r.width()) + "x" + std::to_string(r.height());
        };
        EXPECT_TRUE(all.contains(display)) << text(map->picDisplay());
        EXPECT_GE(display.width(), 1);
        for (size_t i = 0; i < on_the_map.size(); ++i) {
            ASSERT_NE(on_the_map[i], nullptr);
            EXPECT_TRUE(on_the_map[i]->isVisibleTo(&form)) << text(on_the_map[i]);
            EXPECT_TRUE(display.contains(on_the_map[i]->geometry()))
                << text(on_the_map[i]) << " on " << text(map->picDisplay());
            for (size_t j = i + 1; j < on_the_map.size(); ++j) {
                EXPECT_FALSE(on_the_map[i]->geometry().intersects(on_the_map[j]->geometry()))
                    << text(on_the_map[i]) << " covers " << text(on_the_map[j]);
            }
        }
        for (const QWidget* w : column) {
            EXPECT_TRUE(all.contains(w->geometry())) << text(w);
            EXPECT_FALSE(w->geometry().intersects(display)) << text(w) << " covers " << text(map->picDisplay());
        }
    }
    // The category tree and the card and file lists in sight, each inside its
    // frame, with room for a whole row and the start of a name; what is
    // wider or longer scrolls into sight.
    void ExpectTheColumnsListsUsable() const {
        const QWidget& form = *map->Form();
        for (const char* name : {"tvLayers", "lstDevices", "lstFiles"}) {
            SCOPED_TRACE(name);
            const auto* view = form.findChild<QAbstractItemView*>(name);
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(view->isVisibleTo(&form));
            const QRect r = view->geometry();
            const std::string where = std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                                      std::to_string(r.width()) + "x" + std::to_string(r.height());
            EXPECT_TRUE(view->parentWidget()->rect().contains(r)) << where;
            const int row = view->model()->rowCount() > 0 ? view->sizeHintForRow(0) : view->fontMetrics().height();
            EXPECT_GE(view->viewport()->height(), row) << where << ", rows of " << row;
            EXPECT_GE(view->viewport()->width(), 4 * view->fontMetrics().averageCharWidth()) << where;
        }
    }
};

TEST_F(MasterMapArrangement, TheListsComeBackInSightAtTheNextStart) {
    ASSERT_TRUE(main->AutoArrangeChecked());
    for (const char* item : {"mnuEditWaypoints", "mnuEditRoutes", "mnuEditIcons"}) {
        main->RunCommand(item);
    }
    ASSERT_TRUE(WaitIdle());
    for (const char* form : {"frmEditWaypoints", "frmEditRoutes", "frmEditIcons", "frmPelorin"}) {
        ExpectInSight(form);
    }
    ASSERT_NO_FATAL_FAILURE(StartAgain());
    ASSERT_TRUE(PumpUntil([this] { return Frame("frmEditIcons") != nullptr; }, 5000));
    // Whatever the arrangement timer still has to do is done.
    ASSERT_FALSE(PumpUntil([] { return false; }, 1500));
    (void)Screenshot("arranged_at_the_next_start");
    for (const char* form : {"frmEditWaypoints", "frmEditRoutes", "frmEditIcons", "frmPelorin"}) {
        ExpectInSight(form);
    }
}

// Resizing the master map with "Auto Arrange" on gives the bands the room it
// left: a second later the lists sit against its new edges.
TEST_F(MasterMapArrangement, ResizingTheMasterMapMovesTheListsToItsNewEdges) {
    ASSERT_TRUE(main->AutoArrangeChecked());
    main->resize(900, 700);
    main->RunCommand("mnuEditWaypoints");
    main->RunCommand("mnuEditRoutes");
    main->RunCommand("mnuWindowArrangeWindows");
    QMdiSubWindow* map_frame = Frame("frmPelorin");
    QMdiSubWindow* waypoints = Frame("frmEditWaypoints");
    QMdiSubWindow* routes = Frame("frmEditRoutes");
    ASSERT_TRUE(map_frame != nullptr && waypoints != nullptr && routes != nullptr);
    ASSERT_EQ(routes->x(), map_frame->width());
    ASSERT_EQ(waypoints->y(), map_frame->height());
    const int arranged_width = map_frame->width();
    const int arranged_height = map_frame->height();

    // The user makes the map 120 pixels narrower and 80 pixels lower.
    map_frame->resize(arranged_width - 120, arranged_height - 80);
    ASSERT_TRUE(PumpUntil([&] { return routes->x() == arranged_width - 120; }, 5000))
        << "the route band starts at " << routes->x();
    // The waypoint band is kept as a whole percentage of the client height.
    const QRect client = main->MdiArea()->viewport()->rect();
    const double percent = client.height() / 100.0;
    EXPECT_NEAR(waypoints->y(), arranged_height - 80, percent);
    EXPECT_EQ(map_frame->width(), arranged_width - 120);
    EXPECT_NEAR(map_frame->height(), arranged_height - 80, percent);
    EXPECT_EQ(routes->geometry().right(), client.right());
    EXPECT_EQ(waypoints->geometry().bottom(), client.bottom());
    EXPECT_TRUE(main->AutoArrangeChecked());
    (void)Screenshot("arranged_after_the_map_was_resized");
}

// Restored from maximized to a place partly above and left of the main
// window's client area, the master map comes back centred in it.
TEST_F(MasterMapArrangement, RestoredFromMaximizedOffTheClientAreaItIsCentred) {
    main->SetAutoArrangeChecked(false);
    main->resize(900, 700);
    QMdiSubWindow* frame = Frame("frmPelorin");
    ASSERT_NE(frame, nullptr);
    frame->showNormal();
    frame->setGeometry(-60, -40, 500, 400);
    frame->showMaximized();
    ASSERT_TRUE(PumpUntil([frame] { return frame->isMaximized(); }, 5000));
    frame->showNormal();
    const QRect client = main->MdiArea()->viewport()->rect();
    ASSERT_TRUE(PumpUntil([frame] { return !frame->isMaximized(); }, 5000));
    EXPECT_EQ(frame->size(), QSize(500, 400));
    EXPECT_EQ(frame->pos(), QPoint(client.width() / 2 - 250, client.height() / 2 - 200));
    (void)Screenshot("restored_and_centred");

    // A restore to a place inside the client area stays where it was.
    frame->setGeometry(30, 20, 500, 400);
    frame->showMaximized();
    frame->showNormal();
    EXPECT_EQ(frame->pos(), QPoint(30, 20));
}

// Window › Cascade and the two tilings with the four lists open and the card
// reader's port open, which shows the card and file frames beside the
// category tree: the master map keeps its least size, inside the main
// window's client area, and at the size it gets every control of it is in
// sight and none covers another; its zoom buttons still zoom. At its least
// size the tree and the lists still show rows.
TEST_F(MasterMapArrangement, CascadedOrTiledTheMapKeepsItsLeastSizeAndEveryControlInSight) {
    main->SetAutoArrangeChecked(false);
    main->resize(900, 640);
    main->RunCommand("mnuGPSMMC");
    ASSERT_TRUE(PumpUntil([this] { return map->CardFramesVisible(); }, 10000));
    ASSERT_TRUE(map->Form()->findChild<QWidget*>("fraFiles")->isVisibleTo(map->Form()));
    for (const char* item : {"mnuEditWaypoints", "mnuEditRoutes", "mnuEditIcons", "mnuEditTrails"}) {
        main->RunCommand(item);
    }
    ASSERT_TRUE(WaitIdle());
    const QSize least(platform::TwipsToPixelsX(4995), platform::TwipsToPixelsY(5190));
    QMdiSubWindow* frame = Frame("frmPelorin");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->minimumSize(), least);
    for (const char* item : {"mnuWindowCascade", "mnuWindowTileHorizontally", "mnuWindowTileVertically"}) {
        SCOPED_TRACE(item);
        main->RunCommand(item);
        ASSERT_TRUE(WaitIdle());
        EXPECT_GE(frame->width(), least.width());
        EXPECT_GE(frame->height(), least.height());
        ExpectInSight("frmPelorin");
        ExpectTheMapsControlsInSightAndApart();
        (void)Screenshot(std::string("map_after_") + item);
        const double range = map->TheWindow()->ZoomRange();
        QTest::mouseClick(map->Form()->findChild<QPushButton*>("btnZoom(1)"), Qt::LeftButton);
        EXPECT_LT(map->TheWindow()->ZoomRange(), range) << "Z-In zoomed in";
        ASSERT_TRUE(WaitIdle());
    }

    // The window's edge stops at the least size; there too every control is
    // in sight and apart.
    frame->resize(50, 50);
    EXPECT_EQ(frame->size(), least);
    ASSERT_TRUE(WaitIdle());
    ExpectTheMapsControlsInSightAndApart();
    ExpectTheColumnsListsUsable();
    (void)Screenshot("map_at_its_least_size");
}

// The zoom range that the user typed stays the map's while the windows are
// arranged, cascaded and tiled around it, also while that leaves the map too
// narrow for the range; with the room back the map shows what it showed.
TEST_F(MasterMapArrangement, ArrangingTheWindowsKeepsTheMapsZoomRange) {
    ASSERT_TRUE(main->AutoArrangeChecked());
    main->resize(1000, 700);
    ASSERT_TRUE(WaitIdle());
    auto* box = map->Form()->findChild<QComboBox*>("cboZoomRange");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->lineEdit(), nullptr);
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), "5000");
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(map->TheWindow()->ZoomRange(), 5000);
    ASSERT_FALSE(map->TheWindow()->values.ZoomedOutCompletely);
    (void)Screenshot("zoom_chosen");
    const auto expect_kept = [&](const std::string& after) {
        SCOPED_TRACE(after);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(map->TheWindow()->ZoomRange(), 5000);
        EXPECT_FALSE(map->TheWindow()->values.ZoomedOutCompletely);
        EXPECT_EQ(box->currentText().toStdString(), "5000.0");
    };
    for (const char* item : {"mnuEditWaypoints", "mnuEditRoutes", "mnuEditIcons", "mnuEditTrails"}) {
        main->RunCommand(item);
    }
    expect_kept("the lists arranged beside the map");
    main->SetAutoArrangeChecked(false);
    for (const char* item : {"mnuWindowCascade", "mnuWindowTileHorizontally", "mnuWindowTileVertically"}) {
        main->RunCommand(item);
        expect_kept(item);
    }
    (void)Screenshot("zoom_kept_tiled");
    main->SetAutoArrangeChecked(true);
    main->RunCommand("mnuWindowCloseAll");
    expect_kept("the lists closed");
    EXPECT_EQ(Frame("frmPelorin")->size(), main->MdiArea()->viewport()->size());

    // Too narrow for the range, the map zooms out no further, and still
    // zooms in.
    main->RunCommand("mnuEditRoutes");
    main->RunCommand("mnuEditIcons");
    expect_kept("two lists beside the map");
    QTest::mouseClick(map->Form()->findChild<QPushButton*>("btnZoom(0)"), Qt::LeftButton);
    expect_kept("Z-Out");
    QTest::mouseClick(map->Form()->findChild<QPushButton*>("btnZoom(1)"), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_LT(map->TheWindow()->ZoomRange(), 5000);
}

}  // namespace
}  // namespace ktv
