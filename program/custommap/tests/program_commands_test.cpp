// The main window's Edit and Insert commands and the document's events in the
// running program: the real list and editor windows, the master map and the
// control, driven through the menu items.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <fstream>
#include <string>

#include "platform/forms/clipboard.h"
#include "program/custommap/map_commands.h"
#include "program/custommap/tests/master_map_fixture.h"
#include "program/editors/route_editor.h"
#include "program/editors/shell_editors.h"
#include "testsupport/clipboard_picture.h"

namespace ktv {
namespace master_map_tests {
namespace {

class ProgramCommands : public MasterMapWindow {
protected:
    void AddServices() override {
        // As the program has them: the editors and the map commands.
        services.editors = [](FrmMain& main) {
            (void)InstallEditors(main);
            (void)InstallMapCommands(main);
        };
    }

    void Activate(QWidget& child) const {
        main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child.parentWidget()));
    }
    bool Checked(const char* button) const {
        QAction* action = main->Button(button);
        return action != nullptr && action->isChecked();
    }
    // A route of two new waypoints, in a route editor of its own.
    FrmEditRoute& EditedRoute() {
        GPSData& document = *main->TheGPSData();
        RouteObject* route = document.AddNewRoute(false);
        for (int i = 0; i < 2; ++i) {
            route->AddWaypoint(document.AddNewWaypoint(false)->WptIndex());
        }
        ChildPlacement placement;
        placement.Key = "EditRoute";
        placement.Number = route->RteIndex();
        main->OpenChildWindow(placement);
        auto* editor = dynamic_cast<FrmEditRoute*>(Child("frmEditRoute"));
        EXPECT_NE(editor, nullptr);
        return *editor;
    }
};

TEST_F(ProgramCommands, InsertMakesTheRecordAndOpensItsEditor) {
    ASSERT_TRUE(WaitIdle());
    struct Case {
        const char* item;
        const char* editor;
        const char* undo;
    };
    const Case cases[] = {{"mnuEditCreateNewWaypoint", "frmEditWaypoint", "Create New Waypoint"},
                          {"mnuEditCreateNewRoute", "frmEditRoute", "Create New Route"},
                          {"mnuEditCreateNewIcon", "frmEditIcon", "Create New Icon"}};
    for (const Case& c : cases) {
        main->RunCommand(c.item);
        QWidget* editor = Child(c.editor);
        ASSERT_NE(editor, nullptr) << c.item;
        EXPECT_TRUE(editor->isVisible()) << c.item;
        EXPECT_EQ(main->Item("mnuEditUndo")->text().toStdString(), std::string("&Undo ") + c.undo) << c.item;
    }
    EXPECT_EQ(main->TheGPSData()->CountWaypoints(), 1);
    EXPECT_EQ(main->TheGPSData()->CountRoutes(), 1);
    EXPECT_EQ(main->TheGPSData()->CountIcons(), 1);
}

// The Insert items' keys reach them with child windows open: the child
// windows' own menus take no keys of the main window's.
TEST_F(ProgramCommands, InsertKeysWorkWithChildWindowsOpen) {
    ASSERT_TRUE(WaitIdle());
    main->RunCommand("mnuEditWaypoints");
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    QTest::keyClick(main.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(main->TheGPSData()->CountWaypoints(), 1);
    EXPECT_NE(Child("frmEditWaypoint"), nullptr);
    EXPECT_NE(Child("frmEditWaypoints"), nullptr);
    EXPECT_TRUE(map->Form()->isVisible());
}

// Insert › Route Waypoints puts the map into route-waypoint mode for the route
// being edited; removing that route returns the map to centre mode with its
// toolbar and cursor.
TEST_F(ProgramCommands, RouteWaypointsFollowTheRouteEditorUntilItsRouteGoes) {
    ASSERT_TRUE(WaitIdle());
    FrmEditRoute& editor = EditedRoute();
    const int16_t number = editor.Route()->RteIndex();
    Activate(editor);
    // With a list window active the command does nothing.
    main->RunCommand("mnuEditRoutes");
    QWidget* list = Child("frmEditRoutes");
    ASSERT_NE(list, nullptr);
    Activate(*list);
    main->RunCommand("mnuEditInsertWaypoints");
    EXPECT_EQ(main->TheWindow().Mode, 0);

    Activate(editor);
    main->RunCommand("mnuEditInsertWaypoints");
    EXPECT_EQ(main->TheWindow().Mode, 4);
    ASSERT_NE(main->TheGPSData()->EditingRoute(), nullptr);
    EXPECT_EQ(main->TheGPSData()->EditingRoute()->RteIndex(), number);
    EXPECT_EQ(main->TheGPSData()->EditingRouteLeg, editor.SelectedRouteLeg());
    EXPECT_TRUE(Checked("droprtewpt"));

    main->TheGPSData()->DeleteRoute(number);
    EXPECT_EQ(main->TheWindow().Mode, 0);
    EXPECT_TRUE(Checked("center"));
    EXPECT_FALSE(Checked("droprtewpt"));
    EXPECT_EQ(map->TheWindow()->OldMode(), 0);
}

TEST_F(ProgramCommands, CopyWithTheMasterMapActiveTakesThePictureAndTheCaption) {
    ASSERT_TRUE(WaitIdle());
    main->RunCommand("mnuFileNew");
    Activate(*map->Form());
    platform::Clipboard::Clear();
    main->RunCommand("mnuEditCopy");
    EXPECT_EQ(platform::Clipboard::GetText(), "Master Map - Untitled");
    const platform::Bitmap copied = testsupport::ClipboardPicture();
    ASSERT_EQ(copied.Width(), map->picMapView()->Image().Width());
    EXPECT_EQ(copied.Pixel(10, 10), map->picMapView()->Image().Pixel(10, 10));
}

// Every change of the document reaches the map without the view moving: the
// waypoints of an imported list, a removal, and Insert, Undo and Redo, each
// on the map page once the map is idle again.
TEST_F(ProgramCommands, TheMapFollowsEveryChangeOfTheDocument) {
    ASSERT_TRUE(WaitIdle());
    map->TheWindow()->Center(0, 0);
    map->Redraw(1);
    ASSERT_TRUE(WaitIdle());
    // The map page around the position 0, 0.
    const auto spot = [this] {
        const platform::Bitmap& page = map->picMapView()->Image();
        std::vector<platform::COLORREF> pixels;
        for (int y = PageY(0) - 4; y <= PageY(0) + 4; ++y) {
            for (int x = PageX(0) - 4; x <= PageX(0) + 4; ++x) {
                pixels.push_back(page.Pixel(x, y));
            }
        }
        return pixels;
    };
    const std::vector<platform::COLORREF> bare = spot();
    const std::string file = dir.File("camp.txt");
    std::ofstream(file) << "0 0 CAMP\r\n";
    dialogs.ChooseFile(file);
    main->RunCommand("mnuFileImportWaypointList");
    ASSERT_EQ(main->TheGPSData()->CountWaypoints(), 1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_NE(spot(), bare) << "imported";
    main->TheGPSData()->DeleteWaypoint(main->TheGPSData()->Waypoints().At(1)->WptIndex());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(spot(), bare) << "removed";

    main->RunCommand("mnuEditCreateNewWaypoint");
    ASSERT_EQ(main->TheGPSData()->CountWaypoints(), 1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_NE(spot(), bare) << "inserted";
    Activate(*map->Form());
    for (int round = 0; round < 3; ++round) {
        main->RunCommand("mnuEditUndo");
        ASSERT_EQ(main->TheGPSData()->CountWaypoints(), 0);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(spot(), bare) << "undone, round " << round;
        main->RunCommand("mnuEditRedo");
        ASSERT_EQ(main->TheGPSData()->CountWaypoints(), 1);
        ASSERT_TRUE(WaitIdle());
        EXPECT_NE(spot(), bare) << "redone, round " << round;
    }
}

}  // namespace
}  // namespace master_map_tests
}  // namespace ktv
