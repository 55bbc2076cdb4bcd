// Editing on the master map with the real control and map-cutting library:
// a border dragged with the mouse lands in the library and on the screen, and
// waypoints are dropped, picked up, moved and put back through the undo stack.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <filesystem>

#include "program/custommap/map_editing.h"
#include "program/custommap/map_popups.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/data/gps_data.h"
#include "program/data/usr_files.h"
#include "program/shell/border_library.h"
#include "program/link/connection.h"
#include "program/shell/single_instance.h"
#include "program/shell/transfer_dialogs.h"
#include "program/shell/user_data_commands.h"
#include "testsupport/child_process.h"
#include "program/shell/tests/undo_stack_probe.h"
#include "testsupport/program_files.h"
#include "testsupport/test_host/test_host_process.h"

namespace ktv {
namespace {

using master_map_tests::MasterMapWindow;

class MapEditWindow : public MasterMapWindow {
protected:
    void ShowView() {
        ASSERT_TRUE(master_map_tests::PumpUntil([] { return Globals().FirstFrameReady; }));
        ASSERT_TRUE(WaitIdle());
    }
    // A point so many pixels from the view's centre, in map units.
    std::pair<float, float> At(double px, double py) const {
        const MapWindowObject& w = *map->TheWindow();
        return {static_cast<float>(w.values.MidX + px / w.pix_per_unit_x),
                static_cast<float>(w.values.MidY + py / w.pix_per_unit_y)};
    }
    void Press(int16_t button, std::pair<float, float> p) { map->picDisplay_MouseDown(button, 0, p.first, p.second); }
    void Move(std::pair<float, float> p) { map->picDisplay_MouseMove(0, 0, p.first, p.second); }
    void Release(int16_t button, std::pair<float, float> p) { map->picDisplay_MouseUp(button, 0, p.first, p.second); }
    void Click(std::pair<float, float> p) {
        Press(kLeftButton, p);
        Release(kLeftButton, p);
    }
    bool FileDone() {
        return master_map_tests::PumpUntil([this] { return !main->UserData()->UsrFiles()->Busy(); });
    }
    // A ".usr" file of one waypoint, "ONLY", at `p`, written through Save As.
    void WriteUsr(const std::string& path, std::pair<float, float> p) {
        main->RunCommand("mnuFileNewGPSData");
        ASSERT_NE(main->TheGPSData()->AddWaypoint(0, Nearest(p.first), Nearest(p.second), 0, "ONLY", 0,
                                                  platform::Date{}, 0),
                  nullptr);
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileSaveGPSDataAs");
        ASSERT_TRUE(FileDone());
    }
    // Where the file's waypoint lies, read back through File, Open.
    std::pair<int32_t, int32_t> WaypointOnDisk(const std::string& path) {
        main->RunCommand("mnuFileNewGPSData");
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileOpenGPSData");
        EXPECT_TRUE(FileDone());
        const WaypointObject* w = main->TheGPSData()->Waypoint(0);
        return w == nullptr ? std::pair<int32_t, int32_t>{-1, -1} : std::pair<int32_t, int32_t>{w->X(), w->Y()};
    }
    // A handed-over line runs within a few turns of the loop once the
    // program is at rest.
    bool HandedOverRuns(const std::function<bool()>& ran) { return master_map_tests::PumpUntil(ran, 3000); }
};

TEST_F(MapEditWindow, ADraggedSquareBorderReachesTheLibraryAndTheScreen) {
    ShowView();
    main->TheMapData().SetDirty(false);
    map->TheWindow()->SetMode(kModeCreateBorder);
    const auto a = At(-80, -60);
    const auto b = At(90, 70);
    Press(kLeftButton, a);
    Move(At(-60, -40));
    Move(b);
    Release(kLeftButton, b);
    EXPECT_TRUE(main->TheMapData().Dirty());
    EXPECT_FALSE(map->DrawingBorder);
    const std::vector<BorderShape> borders = ReadBorders(main->Borders());
    ASSERT_EQ(borders.size(), 1U);
    EXPECT_TRUE(borders[0].closed);
    int32_t min_x = INT32_MAX, max_x = INT32_MIN;
    for (const auto& [x, y] : borders[0].points) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
    }
    // The library snaps to its grid; the square spans about the drag.
    EXPECT_NEAR(max_x - min_x, b.first - a.first, std::fabs(b.first - a.first) * 0.5);
    map->picDisplay_Paint();
    (void)Screenshot("map_edit_square_border");

    // A right click on the border deletes it and the document is changed.
    main->TheMapData().SetDirty(false);
    const auto edge = std::pair<float, float>{static_cast<float>(min_x), (a.second + b.second) / 2};
    Press(kRightButton, edge);
    Release(kRightButton, edge);
    EXPECT_TRUE(main->TheMapData().Dirty());
}

TEST_F(MapEditWindow, EscapeDuringADragTakesTheBorderBackInTheLibrary) {
    ShowView();
    map->TheWindow()->SetMode(kModeCreateBorder);
    Press(kLeftButton, At(0, 0));
    Move(At(50, 50));
    Move(At(80, 80));
    ASSERT_TRUE(map->DrawingBorder);
    main->TheMapData().SetDirty(false);
    map->Form_KeyPress(kKeyEscape);
    EXPECT_TRUE(ReadBorders(main->Borders()).empty());
    EXPECT_TRUE(main->TheMapData().Dirty());
    EXPECT_EQ(map->TheWindow()->Mode(), kModeCreateBorder);
}

TEST_F(MapEditWindow, WaypointDroppedPickedUpMovedAndPutBack) {
    ShowView();
    GPSData& data = *main->TheGPSData();
    map->TheWindow()->SetMode(kModeDropWaypoints);
    const auto p = At(10, 10);
    Press(kLeftButton, p);
    Release(kLeftButton, p);
    ASSERT_EQ(data.CountWaypoints(), 1);
    const WaypointObject& w = *data.Waypoints().Entries().begin()->second;
    EXPECT_EQ(w.X(), Nearest(p.first));
    EXPECT_EQ(UndoStackProbe::Newest(UndoStackProbe::Of(*main)).description, "Drop Waypoint");
    // A drag drops nothing.
    Press(kLeftButton, At(100, 100));
    Move(At(130, 100));
    Release(kLeftButton, At(130, 100));
    EXPECT_EQ(data.CountWaypoints(), 1);
    EXPECT_EQ(map->TheWindow()->Mode(), kModeDropWaypoints);
    ASSERT_TRUE(WaitIdle());

    map->TheWindow()->SetMode(kModeCenter);
    Press(kLeftButton, p);
    Release(kLeftButton, p);
    ASSERT_EQ(map->TheWindow()->Mode(), kModeMoveWaypoint);
    EXPECT_EQ(UndoStackProbe::Newest(UndoStackProbe::Of(*main)).description, "Move Waypoint");
    const auto q = At(-40, 30);
    Move(q);
    EXPECT_EQ(data.Waypoints().Entries().begin()->second->X(), Nearest(q.first));
    // A right click puts it back.
    Press(kRightButton, q);
    Release(kRightButton, q);
    EXPECT_EQ(map->TheWindow()->Mode(), kModeCenter);
    EXPECT_EQ(data.Waypoints().Entries().begin()->second->X(), Nearest(p.first));
}

TEST_F(MapEditWindow, ToolsMenuModesAndTheRouteBeingBuilt) {
    ShowView();
    GPSData& data = *main->TheGPSData();
    struct Case {
        const char* item;
        int32_t mode;
        const char* button;
    };
    for (const Case& c : {Case{"mnuMapModeCreateBorder", kModeCreateBorder, "create"},
                          Case{"mnuMapModePolyLine", kModePolyline, "polyline"},
                          Case{"mnuMapModeDropWpts", kModeDropWaypoints, "dropwpt"},
                          Case{"mnuMapModeDropIcns", kModeDropIcons, "dropicn"},
                          Case{"mnuMapModeCenter", kModeCenter, "center"}}) {
        SCOPED_TRACE(c.item);
        main->RunCommand(c.item);
        EXPECT_EQ(map->TheWindow()->Mode(), c.mode);
        ASSERT_NE(main->Button(c.button), nullptr);
        EXPECT_TRUE(main->Button(c.button)->isChecked());
    }
    const size_t steps = UndoStackProbe::Count(UndoStackProbe::Of(*main));
    main->RunCommand("mnuMapModeDropRteWpts");
    ASSERT_EQ(data.CountRoutes(), 1);
    EXPECT_EQ(map->TheWindow()->Mode(), kModeDropRouteWaypoints);
    EXPECT_NE(data.EditingRoute(), nullptr);
    EXPECT_EQ(data.EditingRouteLeg, 1);
    EXPECT_EQ(UndoStackProbe::Count(UndoStackProbe::Of(*main)), steps + 1);
    EXPECT_EQ(UndoStackProbe::Newest(UndoStackProbe::Of(*main)).description, "Create Route");
    // Again in the same mode: no route, no undo step.
    main->RunCommand("mnuMapModeDropRteWpts");
    EXPECT_EQ(data.CountRoutes(), 1);
    EXPECT_EQ(UndoStackProbe::Count(UndoStackProbe::Of(*main)), steps + 1);
    // Two clicks add two waypoints in order.
    for (double px : {-50.0, 60.0}) {
        Press(kLeftButton, At(px, 0));
        Release(kLeftButton, At(px, 0));
    }
    EXPECT_EQ(data.EditingRoute()->NumWaypoints(), 2);
    EXPECT_EQ(data.EditingRouteLeg, 3);
    EXPECT_EQ(UndoStackProbe::Newest(UndoStackProbe::Of(*main)).description, "Add Waypoint To Route");
    // Escape leaves the mode and the route being built.
    map->Form_KeyPress(kKeyEscape);
    EXPECT_EQ(map->TheWindow()->Mode(), kModeCenter);
    EXPECT_EQ(data.EditingRoute(), nullptr);
    // A picked waypoint keeps the centre button.
    map->TheWindow()->SetMode(kModeMoveWaypoint);
    EXPECT_TRUE(main->Button("center")->isChecked());
    map->TheWindow()->SetMode(kModeCenter);
    ASSERT_TRUE(WaitIdle());
}

TEST_F(MapEditWindow, WaypointPopupListsEachRouteThatUsesItOnce) {
    ShowView();
    GPSData& data = *main->TheGPSData();
    WaypointObject* a = data.AddNewWaypoint();
    WaypointObject* b = data.AddNewWaypoint();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    const int16_t wa = a->WptIndex();
    const int16_t wb = b->WptIndex();
    (void)data.AddRoute(3, "THIRD", 2, {wa, wb});
    (void)data.AddRoute(1, "FIRST", 3, {wb, wa, wa});
    (void)data.AddRoute(2, "NONE", 1, {wb});
    (void)data.AddRoute(4, "FOURTH", 1, {wa});
    std::vector<RouteEntry> expected;
    for (const auto& entry : data.Routes().Entries()) {
        if (entry.first != 2) {
            expected.push_back({entry.first, "Insert Waypoints Into " + entry.second->RteName()});
        }
    }
    EXPECT_EQ(WaypointRouteEntries(data, wa), expected);
    EXPECT_EQ(expected.size(), 3U);
    const auto at = RouteInsertPoint(data, 1, wa);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->second, 2);
    EXPECT_FALSE(RouteInsertPoint(data, 2, wa).has_value());
    EXPECT_FALSE(RouteInsertPoint(data, 9, wa).has_value());
    // An unused waypoint: no entries; the separator stays hidden.
    WaypointObject* c = data.AddNewWaypoint();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(WaypointRouteEntries(data, c->WptIndex()).empty());
    FillWaypointPopup(*main, data, *c, [](int16_t) {});
    EXPECT_FALSE(main->Item("mnuPopupWaypointArray(0)")->isVisible());
    EXPECT_EQ(main->Item("mnuPopupWaypointEdit")->text().toStdString(), "Edit Waypoint " + c->WptName());
    // A waypoint not of the user's own: Edit and Delete shown disabled.
    a->SetWaypointType(1);
    FillWaypointPopup(*main, data, *a, [](int16_t) {});
    EXPECT_FALSE(main->Item("mnuPopupWaypointEdit")->isEnabled());
    EXPECT_FALSE(main->Item("mnuPopupWaypointDelete")->isEnabled());
    EXPECT_TRUE(main->Item("mnuPopupWaypointArray(0)")->isVisible());
    EXPECT_NE(main->Item("mnuPopupWaypointArray(3)"), nullptr);
    EXPECT_EQ(main->Item("mnuPopupWaypointArray(4)"), nullptr);
}

// A file handed over, dropped or opened while a waypoint follows the mouse:
// the move belongs to the file it began in. A handed-over file waits for the
// move to end; a dropped one ends it first. Either way, the mouse never moves
// the new file's waypoint, no undo step of the old file remains, and both
// files on disk keep what was saved in them.
TEST_F(MapEditWindow, AFileOpenedDuringAWaypointMoveNeverTakesTheMove) {
    ShowView();
    const auto p = At(10, 10);
    const auto q = At(-40, 30);
    const std::string first = dir.File("first.usr");
    const std::string second = dir.File("second.usr");
    WriteUsr(first, p);
    WriteUsr(second, p);
    // Opened, the waypoint picked up and moved.
    const auto pick_up_in = [&](const std::string& path) {
        main->RunCommand("mnuFileNewGPSData");
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileOpenGPSData");
        ASSERT_TRUE(FileDone());
        map->TheWindow()->SetMode(kModeCenter);
        Click(p);
        ASSERT_EQ(map->TheWindow()->Mode(), kModeMoveWaypoint);
        Move(q);
        ASSERT_EQ(main->TheGPSData()->Waypoint(0)->X(), Nearest(q.first));
    };

    // Handed over: the file waits until the move is dropped.
    pick_up_in(first);
    dialogs.Answer(platform::vbNo);  // the moved waypoint may go
    main->HandOver({second});
    EXPECT_FALSE(HandedOverRuns([&] { return main->TheGPSData()->FileName() == second; }))
        << "opened in the middle of the move";
    EXPECT_EQ(map->TheWindow()->Mode(), kModeMoveWaypoint);
    Click(q);  // the move ends where the mouse is
    EXPECT_EQ(map->TheWindow()->Mode(), kModeCenter);
    ASSERT_TRUE(HandedOverRuns([&] { return main->TheGPSData()->FileName() == second; }));
    ASSERT_TRUE(FileDone());
    EXPECT_EQ(main->TheGPSData()->Waypoint(0)->X(), Nearest(p.first));
    Move(At(60, -60));
    EXPECT_EQ(main->TheGPSData()->Waypoint(0)->X(), Nearest(p.first));
    EXPECT_FALSE(main->Item("mnuEditUndo")->isEnabled());

    // Dropped on the window: the move ends before the file opens.
    pick_up_in(first);
    dialogs.Answer(platform::vbNo);
    std::string name = second;
    ASSERT_TRUE(main->ExecuteCommand(name));
    ASSERT_TRUE(FileDone());
    EXPECT_EQ(map->TheWindow()->Mode(), kModeCenter);
    EXPECT_EQ(main->TheGPSData()->FileName(), second);
    Move(At(60, -60));
    Click(At(60, -60));
    EXPECT_EQ(main->TheGPSData()->Waypoint(0)->X(), Nearest(p.first));
    EXPECT_FALSE(main->Item("mnuEditUndo")->isEnabled());
    main->RunCommand("mnuEditUndo");
    main->RunCommand("mnuFileSaveGPSData");
    ASSERT_TRUE(FileDone());

    const auto where = std::pair<int32_t, int32_t>{Nearest(p.first), Nearest(p.second)};
    EXPECT_EQ(WaypointOnDisk(first), where);
    EXPECT_EQ(WaypointOnDisk(second), where);
    ASSERT_TRUE(WaitIdle());
}

// The program started again from a shell with another file while a
// waypoint follows the mouse: the second start hands the file over the real
// local socket and ends; the move goes on in its own file until it is
// dropped; the file then opens after its save question; and both files on
// disk hold what was saved in them.
TEST_F(MapEditWindow, ASecondStartDuringAWaypointMoveLeavesBothFilesAsSaved) {
    ShowView();
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path()};
    SingleInstance instance(InstanceFolder());
    ASSERT_TRUE(instance.CreateAppMutex());
    ASSERT_TRUE(instance.Listen([this](const std::vector<std::string>& arguments) { main->HandOver(arguments); }));
    const auto p = At(10, 10);
    const auto q = At(-40, 30);
    const std::string first = dir.File("m40.usr");
    const std::string second = dir.File("p5.usr");
    WriteUsr(first, p);
    const auto kept = At(50, -20);
    WriteUsr(second, kept);
    main->RunCommand("mnuFileNewGPSData");
    dialogs.ChooseFile(first, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(FileDone());
    Click(p);
    ASSERT_EQ(map->TheWindow()->Mode(), kModeMoveWaypoint);
    Move(q);

    dialogs.Answer(platform::vbNo);  // the moved waypoint may go
    testsupport::ChildProcess start;
    ASSERT_TRUE(start.Start({KTV6_PROGRAM, second},
                            {"XDG_RUNTIME_DIR=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.File("second config"),
                             "XDG_DATA_HOME=" + dir.File("second data"), "QT_QPA_PLATFORM=offscreen"}));
    int code = -1;
    ASSERT_TRUE(master_map_tests::PumpUntil([&] { return start.Ended(code); }, 30000));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(HandedOverRuns([&] { return main->TheGPSData()->FileName() == second; }))
        << "opened in the middle of the move";
    Move(At(-60, 40));
    EXPECT_EQ(main->TheGPSData()->FileName(), first);
    Click(At(-60, 40));
    ASSERT_TRUE(HandedOverRuns([&] { return main->TheGPSData()->FileName() == second; }));
    ASSERT_TRUE(FileDone());
    // The mouse moves nothing of the new file, and a click where nothing
    // lies only centres the map.
    Move(At(70, 70));
    Click(At(70, 70));
    EXPECT_FALSE(main->Item("mnuEditUndo")->isEnabled());
    main->RunCommand("mnuFileSaveGPSData");
    ASSERT_TRUE(FileDone());

    EXPECT_EQ(WaypointOnDisk(first), (std::pair<int32_t, int32_t>{Nearest(p.first), Nearest(p.second)}));
    EXPECT_EQ(WaypointOnDisk(second), (std::pair<int32_t, int32_t>{Nearest(kept.first), Nearest(kept.second)}));
    instance.Close();
    ASSERT_TRUE(WaitIdle());
}

// A border file handed over or dropped while a polyline is being drawn: the
// polyline ends in the old borders, and the file's borders load whole and
// stay so under the next click.
TEST_F(MapEditWindow, ABorderFileOpenedDuringAPolylineLoadsWhole) {
    ShowView();
    map->TheWindow()->SetMode(kModeCreateBorder);
    Press(kLeftButton, At(-80, -60));
    Move(At(-60, -40));
    Move(At(90, 70));
    Release(kLeftButton, At(90, 70));
    const std::vector<BorderShape> square = ReadBorders(main->Borders());
    ASSERT_EQ(square.size(), 1U);
    const std::string file = dir.File("square.qmp");
    ASSERT_TRUE(main->SaveMapFile(file, false));
    const auto draw_polyline = [&] {
        main->TheMapData().SetDirty(false);
        main->RunCommand("mnuFileNew");
        ASSERT_TRUE(ReadBorders(main->Borders()).empty());
        main->RunCommand("mnuMapModePolyLine");
        Click(At(-100, 100));
        Click(At(-20, 110));
        ASSERT_TRUE(map->DrawingBorder);
    };
    const auto loaded_whole = [&] {
        EXPECT_FALSE(map->DrawingBorder);
        EXPECT_EQ(map->TheWindow()->Mode(), kModeCenter);
        EXPECT_EQ(ReadBorders(main->Borders()), square);
        Click(At(120, -110));
        EXPECT_EQ(ReadBorders(main->Borders()), square);
    };

    draw_polyline();
    dialogs.Answer(platform::vbNo);  // the polyline may go
    main->HandOver({file});
    EXPECT_FALSE(HandedOverRuns([&] { return main->TheMapData().FileName() == file; }))
        << "opened in the middle of the polyline";
    map->Form_KeyPress(kKeyEscape);
    ASSERT_TRUE(HandedOverRuns([&] { return main->TheMapData().FileName() == file; }));
    loaded_whole();

    draw_polyline();
    dialogs.Answer(platform::vbNo);
    std::string name = file;
    ASSERT_TRUE(main->ExecuteCommand(name));
    loaded_whole();
    ASSERT_TRUE(WaitIdle());
}

// A download from the unit replaces the document's records through the
// documents' door: a waypoint that follows the mouse is put down before it,
// and the mouse moves nothing of the downloaded data.
TEST_F(MapEditWindow, ADownloadDuringAWaypointMoveEndsTheMoveFirst) {
    ShowView();
    std::filesystem::create_directories(dir.File("unit"));
    qp::testhost::TestHostProcess unit;
    ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
    qp::IQuillane* control = main->Quillane().Control();
    ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
    ASSERT_TRUE(master_map_tests::PumpUntil([&] { return main->GPSConnection()->Connected(); }));
    // Transfer Data with the waypoints alone, up or down.
    const auto transfer = [&](bool upload) {
        master_map_tests::WhenShown<FrmDravoTransfer>([upload](FrmDravoTransfer& dialog) {
            dialog.chkWaypoints()->setChecked(true);
            dialog.chkRoutes()->setChecked(false);
            dialog.chkIcons()->setChecked(false);
            dialog.chkTrails()->setChecked(false);
            (upload ? dialog.btnUpload() : dialog.btnDownload())->click();
        });
        main->RunCommand("mnuTransferData");
        const std::string done = upload ? "Upload complete" : "Download complete";
        ASSERT_TRUE(master_map_tests::PumpUntil([&] { return main->PanelText(4) == done; })) << main->PanelText(4);
    };
    const auto p = At(10, 10);
    const auto q = At(-40, 30);
    main->RunCommand("mnuFileNewGPSData");
    ASSERT_NE(main->TheGPSData()->AddWaypoint(0, Nearest(p.first), Nearest(p.second), 0, "ONLY", 0,
                                              platform::Date{}, 0),
              nullptr);
    ASSERT_NO_FATAL_FAILURE(transfer(true));
    Click(p);
    ASSERT_EQ(map->TheWindow()->Mode(), kModeMoveWaypoint);
    Move(q);
    dialogs.Answer(platform::vbNo);  // the moved waypoint may be overwritten
    ASSERT_NO_FATAL_FAILURE(transfer(false));
    EXPECT_EQ(map->TheWindow()->Mode(), kModeCenter) << "the move went on into the downloaded data";
    ASSERT_NE(main->TheGPSData()->Waypoint(0), nullptr);
    EXPECT_EQ(main->TheGPSData()->Waypoint(0)->X(), Nearest(p.first));
    Move(At(60, -60));
    EXPECT_EQ(main->TheGPSData()->Waypoint(0)->X(), Nearest(p.first)) << "the mouse moved a downloaded waypoint";
    main->TheGPSData()->SetDirty(false);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(unit.Quit(), 0);
}

}  // namespace
}  // namespace ktv
