// The main window's menus, toolbar and status bar, its undo stack and recent
// files, and the map border file commands, offscreen with scripted dialogs.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "program/data/position_text.h"
#include "program/shell/general.h"
#include "program/shell/main_menus.h"
#include "program/shell/main_window.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/file_bytes.h"
#include "program/shell/tests/memory_settings_host.h"
#include "program/shell/tests/menu_state.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

using shell_tests::ReadFile;

// A small border file for the open, merge and recent-file tests. Its values differ from what the
// window holds before a load, so a value read back shows that the file was read. The 3 on the
// Polygon line is the number of Point lines that follow it; a test for bad input breaks that rule.
const char* const kBorderFile =
    "Version 6.0\r\n"
    "MidX  1000 \r\n"
    "ZoomRange  42.5 \r\n"
    "CorridorWidth  20000 \r\n"
    "PendrowsColor  7 \r\n"
    "LayerOff Lakes\r\n"
    "HeaderText From the file\r\n"
    "Polygon        0            True           3 \r\n"
    "Point          0             0             0 \r\n"
    "Point          1             500           0 \r\n"
    "Point          2             500           500 \r\n";

// Builds a whole main window over in-memory borders and a counting map, so a test can set state
// directly, run a command and read back the result. Services are filled in before the window is
// made, because the window takes them in its constructor.
class Shell : public ::testing::Test {
protected:
    Shell() {
        // The globals outlive a test, so what an earlier test in the same process left there must
        // go before the window is built.
        Globals() = ProgramGlobals{};
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(user);
        services.program_folder = program;
        services.user_folder = user;
        control.Use(services);
        // An empty End keeps a command that ends the program from doing anything to the test
        // process.
        services.End = [] {};
        services.borders = borders;
        services.master_map = map;
        main = std::make_unique<FrmMain>(services);
        // Arranging windows is replaced by a count, which lets a test tell how many times a
        // command asked for a new layout, including not at all.
        main->SetClickHandler("mnuWindowArrangeWindows", [this] { ++arrangements; });
    }
    ~Shell() override { Globals() = ProgramGlobals{}; }

    // EnabledWhenShown is used rather than the action's own isEnabled, because a hidden item must
    // be able to count as enabled: the first test expects mnuFileNew to be hidden and enabled.
    [[nodiscard]] bool Enabled(const std::string& item) const { return EnabledWhenShown(main->Item(item)); }
    [[nodiscard]] std::string Caption(const std::string& item) const {
        return main->Item(item)->text().toStdString();
    }
    // Binary mode keeps the \r\n line ends as written. The stream is a temporary, so the file is
    // flushed and closed when the statement ends and a command can read it at once.
    void WriteBorderFile(const std::string& path, const std::string& text = kBorderFile) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Must stay ahead of the two folder names, whose initializers call it: members are initialized
    // in the order they are declared.
    testsupport::TempDir dir;
    std::string program = dir.File("program");
    std::string user = dir.File("user");
    // Held by the fixture and by the window's services alike, so shapes a test adds here are the
    // ones the commands work on, and their results can be read here too.
    std::shared_ptr<MemoryBorders> borders = std::make_shared<MemoryBorders>();
    std::shared_ptr<CountingMasterMap> map = std::make_shared<CountingMasterMap>();
    ShellServices services;
    BuiltControl control;
    testsupport::ScriptedDialogs dialogs;
    // Declared after the services, the control and the scripted dialogs, so the window is
    // destroyed before them.
    std::unique_ptr<FrmMain> main;
    int arrangements = 0;
};

TEST_F(Shell, MenusStartAsDesigned) {
    std::vector<std::string> titles;
    for (QAction* menu : main->menuBar()->actions()) {
        // Some menus exist but stay hidden, such as mnuSerial checked at the end of this test, so
        // the visible ones alone are compared, in their order on the bar.
        if (menu->isVisible()) {
            titles.push_back(menu->text().toStdString());
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Insert", "&Tools", "&View", "&Window", "&Help"}));
    // A sample of items rather than the full menu, picked to cover hidden, disabled and ticked
    // starting states. An empty shortcut means that the item must have none.
    const struct {
        const char* item;
        const char* caption;
        const char* shortcut;
        bool visible;
        bool enabled;
        bool checked;
    } items[] = {
        {"mnuFileNew", "&New Map Border File", "", false, true, false},
        {"mnuFileSaveAll", "Save All", "Ctrl+S", true, true, false},
        {"mnuFileArray(0)", "-", "", false, true, false},
        {"mnuEditUndo", "Can't Undo", "Ctrl+Z", true, false, false},
        {"mnuEditRedo", "Can't Redo", "Ctrl+Y", true, false, false},
        {"mnuEditDelete", "&Delete", "Shift+Del", true, true, false},
        {"mnuEditFind", "&Find", "Ctrl+F", false, true, false},
        {"mnuEditInsertWaypoints", "&Route Waypoints", "", true, false, false},
        {"mnuMapModeCreateBorder", "Create Map &Borders", "", false, true, false},
        {"mnuViewToolbar", "&Toolbar", "", true, true, true},
        {"mnuViewFlashInformation", "&Flash Information", "", false, false, false},
        {"mnuEditTrails", "&Trail List", "F5", true, true, false},
        {"mnuGPSMMCDisconnect", "Close Port", "", true, false, false},
        {"mnuGPSFormatDevice", "&Format Card", "", false, true, false},
        {"mnuWindowAutoArrange", "Auto Arrange", "", true, true, true},
        {"mnuHelpItem(2)", "&About KTV 6", "", true, true, false},
        {"mnuPopupTrailDelete", "Delete  Trail", "", true, true, false},
    };
    for (const auto& c : items) {
        QAction* action = main->Item(c.item);
        ASSERT_NE(action, nullptr) << c.item;
        // A caption of "-" marks a separator entry. Its text is not compared, but its other
        // columns are.
        if (std::string(c.caption) != "-") {
            EXPECT_EQ(action->text().toStdString(), c.caption) << c.item;
        }
        // toString gives Qt's portable form by default, so names such as "Shift+Del" compare the
        // same on each platform and in each language.
        EXPECT_EQ(action->shortcut().toString().toStdString(), c.shortcut) << c.item;
        EXPECT_EQ(action->isVisible(), c.visible) << c.item;
        EXPECT_EQ(EnabledWhenShown(action), c.enabled) << c.item;
        EXPECT_EQ(action->isChecked(), c.checked) << c.item;
    }
    // Hidden with the services as the fixture leaves them; the next test sets all_menus and
    // expects the same menu to be visible.
    EXPECT_FALSE(main->findChild<QMenu*>("mnuSerial")->menuAction()->isVisible());
}

// A caption key that a hidden menu shares with a shown one opens the shown
// menu at every press: Alt+C with the hidden Color menu and Communications.
TEST(ShellKeys, AKeySharedWithAHiddenMenuOpensTheShownOneEveryTime) {
    Globals() = ProgramGlobals{};
    testsupport::TempDir dir;
    ShellServices services;
    services.program_folder = dir.File("program");
    services.user_folder = dir.File("user");
    BuiltControl control;
    control.Use(services);
    services.End = [] {};
    services.borders = std::make_shared<MemoryBorders>();
    services.master_map = std::make_shared<CountingMasterMap>();
    // Has to be set before the window is constructed, which is why this test builds its own window
    // instead of using the Shell fixture, where the window already exists when the test body
    // starts.
    services.all_menus = true;
    FrmMain main(services);
    main.show();
    main.activateWindow();
    // Menu keys are shortcuts of the active window, so a key sent before activation would open
    // nothing and the test would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QAction* communications = main.findChild<QMenu*>("mnuSerial")->menuAction();
    ASSERT_TRUE(communications->isVisible());
    ASSERT_FALSE(main.findChild<QMenu*>("mnuColor")->menuAction()->isVisible());
    // Qt takes turns among shortcuts that share a key, so a single press could reach the right
    // menu by luck. Three presses in a row show that the hidden menu takes no turn.
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(&main, Qt::Key_C, Qt::AltModifier);
        EXPECT_EQ(main.menuBar()->activeAction(), communications) << "press " << press;
        QMenu* open = main.findChild<QMenu*>("mnuSerial");
        EXPECT_TRUE(open->isVisible()) << "press " << press;
        // The open popup and the active title are both cleared, so the next press starts from a
        // closed menu bar and cannot pass on what the last press left behind.
        open->hide();
        main.menuBar()->setActiveAction(nullptr);
    }
    // A key of a shown menu alone still opens it.
    QTest::keyClick(&main, Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(main.menuBar()->activeAction(), main.findChild<QMenu*>("mnuWindow")->menuAction());
    Globals() = ProgramGlobals{};
}

TEST_F(Shell, ToolbarAndStatusBarStartAsDesigned) {
    const QList<QAction*> buttons = main->tlbTools()->actions();
    // The count takes in hidden actions and any without a key. The loop below keeps the visible
    // ones that carry a key in their data, which leaves eight.
    ASSERT_EQ(buttons.size(), 32);
    std::vector<std::string> shown;
    for (QAction* button : buttons) {
        if (button->isVisible() && !button->data().toString().isEmpty()) {
            shown.push_back(button->data().toString().toStdString());
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"center", "newgps", "opengps", "savegps", "dropwpt", "droprtewpt",
                                                "dropicn", "mapcategories"}));
    EXPECT_TRUE(main->Button("center")->isChecked());
    EXPECT_FALSE(main->Button("dropwpt")->isChecked());
    EXPECT_EQ(main->Button("cartridgeestimate")->toolTip().toStdString(), "Estimate custom map size");
    EXPECT_EQ(main->PanelText(1), "");
    EXPECT_FALSE(main->PanelText(5).empty());  // the clock
}

// Each row sets the state that EnableButtons reads, calls it once and compares the complete set of
// enabled items and buttons, the ticked mode, the pressed button and three panels. The rows share
// one window, so their order matters: the last row expects panel 1 to hold the text of the row
// before it.
TEST_F(Shell, EnableButtonsTable) {
    const std::string built_map = dir.File("built.qcm");
    // The size is chosen for its panel text: 1572864 bytes divided by 1048576 is 1.5, shown as
    // "Map size: 1.50 MB".
    std::ofstream(built_map, std::ios::binary) << std::string(1572864, 'x');
    struct Row {
        int32_t mode;
        bool border;
        bool connected;
        bool lpt;
        int32_t devices;
        // Copied to the map's flash_sections. The last row has 2 sections, no device and no
        // connection, and still expects mnuGPSEraseSection to be enabled.
        int32_t sections;
        bool built;
        int32_t estimate;
        // Empty when no mode item is to be ticked, as for mode 8.
        std::string checked_item;
        std::string pressed;
        std::vector<std::string> enabled;  // of the state-dependent items and buttons
        std::string panel1, panel2, panel4;
    };
    // Some rows settle which state wins. With both a built map and an estimate of 900, panel 1
    // shows the built size; with both a connection and an open parallel port, panel 2 shows COM2.
    // Modes 1 and 2 tick the same menu item, mnuMapModeCreateBorder, but press different buttons,
    // "create" and "polyline".
    const std::vector<Row> rows = {
        {0, false, false, false, 0, 0, false, 0, "mnuMapModeCenter", "center",
         {"mnuGPSConnect", "mnuGPSMMC", "connect", "mmcconnect"}, "", "Not connected", "Ready to connect"},
        {5, true, false, false, 0, 0, false, 0, "mnuMapModeDropIcns", "dropicn",
         {"mnuMapBuildMap", "mnuMapEstimate", "map", "cartridgeestimate", "mnuGPSConnect", "mnuGPSMMC", "connect",
          "mmcconnect"},
         "", "Not connected", "Ready to connect"},
        {2, false, false, true, 0, 0, false, 5000, "mnuMapModeCreateBorder", "polyline",
         {"mnuTransferData", "transferdata", "mnuGPSConnect", "mnuGPSMMCDisconnect", "connect", "mmcdisconnect",
          "mnuGPSFormatDevice"},
         "Map not built", "Parallel port open", ""},
        {1, false, true, false, 0, 0, true, 0, "mnuMapModeCreateBorder", "create",
         {"mnuTransferData", "transferdata", "mnuGPSDisconnect", "mnuGPSMMC", "disconnect", "mmcconnect",
          "mnuGPSFormatDevice", "savemap", "mnuFileSaveBuiltMap"},
         "Map size: 1.50 MB", "COM2", "Unit 300"},
        {8, false, true, true, 1, 0, true, 900, "", "",
         {"mnuTransferData", "transferdata", "mnuGPSDisconnect", "mnuGPSMMCDisconnect", "disconnect",
          "mmcdisconnect", "mnuGPSFormatDevice", "mnuGPSEraseSection", "mnuUploadMap", "download", "downloadalt",
          "savemap", "mnuFileSaveBuiltMap"},
         "Map size: 1.50 MB", "COM2", "Unit 300"},
        {3, false, false, false, 0, 2, false, 0, "mnuMapModeDropWpts", "dropwpt",
         {"mnuGPSConnect", "mnuGPSMMC", "connect", "mmcconnect", "mnuGPSEraseSection"},
         "Map size: 1.50 MB",  // kept from the row before: without a build or an estimate nothing writes it
         "Not connected", "Ready to connect"},
    };
    // A name in a row's enabled list can match only if it is also in this list or in keys below. A
    // new state-dependent item has to be added here and to each row in which it is enabled.
    const std::vector<std::string> items = {"mnuMapBuildMap", "mnuMapEstimate", "mnuTransferData", "mnuGPSConnect",
                                            "mnuGPSDisconnect", "mnuGPSMMC", "mnuGPSMMCDisconnect",
                                            "mnuGPSEraseSection", "mnuUploadMap", "mnuFileSaveBuiltMap",
                                            "mnuGPSFormatDevice"};
    const std::vector<std::string> keys = {"map", "cartridgeestimate", "transferdata", "connect", "disconnect",
                                           "mmcconnect", "mmcdisconnect", "download", "downloadalt", "savemap"};
    const std::vector<std::string> mode_items = {"mnuMapModeCenter", "mnuMapModeCreateBorder", "mnuMapModePolyLine",
                                                 "mnuMapModeDropWpts", "mnuMapModeDropRteWpts", "mnuMapModeDropIcns"};
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE("row " + std::to_string(r));
        auto& map_data = dynamic_cast<BorderDocument&>(main->TheMapData());
        // Shapes from the row before would otherwise still count as a border and leave the build
        // and estimate items enabled.
        borders->shapes.clear();
        if (row.border) {
            borders->TAddPolyline(1);
        }
        main->TheWindow().Mode = row.mode;
        main->Link().Connected = row.connected;
        main->Link().LPTPortOpen = row.lpt;
        // The port and the product name are the same in all rows, but the expected texts "COM2"
        // and "Unit 300" appear just in the connected ones. This shows that the panels follow the
        // connection and not merely the stored values.
        main->Link().ComPort = 2;
        main->TheGPSData()->ProductName = "Unit 300";
        map->devices = row.devices;
        map->flash_sections = row.sections;
        // An empty file name stands for no built map. The real file is needed in the other case,
        // because its size is shown in panel 1.
        map_data.SetCartridgeFileName(row.built ? built_map : "");
        main->EstimatedMapSize = row.estimate;
        main->EnableButtons();
        std::vector<std::string> enabled;
        for (const std::string& item : items) {
            if (Enabled(item)) {
                enabled.push_back(item);
            }
        }
        for (const std::string& key : keys) {
            if (EnabledWhenShown(main->Button(key))) {
                enabled.push_back(key);
            }
        }
        std::vector<std::string> expected = row.enabled;
        // The table lists names in reading order while the loops collect items first and buttons
        // after them, so both sides are sorted before they are compared.
        std::sort(expected.begin(), expected.end());
        std::sort(enabled.begin(), enabled.end());
        EXPECT_EQ(enabled, expected);
        for (const std::string& item : mode_items) {
            EXPECT_EQ(main->Item(item)->isChecked(), item == row.checked_item) << item;
        }
        for (QAction* button : main->tlbTools()->actions()) {
            const std::string key = button->data().toString().toStdString();
            // The check for an empty name matters in the mode 8 row: an action without a key also
            // has an empty key, and comparing the two alone would expect it to be pressed.
            EXPECT_EQ(button->isChecked(), !row.pressed.empty() && key == row.pressed) << key;
        }
        EXPECT_EQ(main->PanelText(1), row.panel1);
        EXPECT_EQ(main->PanelText(2), row.panel2);
        EXPECT_EQ(main->PanelText(4), row.panel4);
        EXPECT_TRUE(main->Item("mnuGPSFormatDevice")->isVisible());
        EXPECT_EQ(Caption("mnuGPSEraseSection"), "&Erase File");
        // The last row sets 2 before the call, so finding 0 here shows that the count is cleared
        // during EnableButtons. Each row therefore has to set it again.
        EXPECT_EQ(map->flash_sections, 0);
    }
}

TEST_F(Shell, PanelOneKeepsItsTextWithoutABuildOrEstimate) {
    main->EnableButtons();
    EXPECT_EQ(main->PanelText(1), "");
    main->EstimatedMapSize = 10;
    main->EnableButtons();
    EXPECT_EQ(main->PanelText(1), "Map not built");
    // With no build and an estimate of 0 the panel is not written at all, so "Map not built" stays
    // from the call before instead of going back to empty.
    main->EstimatedMapSize = 0;
    main->EnableButtons();
    EXPECT_EQ(main->PanelText(1), "Map not built");
}

TEST_F(Shell, CursorPositionPanel) {
    const int32_t x = -5547312;
    const int32_t y = 3491803;
    main->SetPositionFormat(1);
    // Format 1 shows no position. Format 5 puts longitude before latitude, and formats 2 to 4 put
    // latitude first, which is why the expected strings below differ in order.
    EXPECT_EQ(main->SetCursorPosition(x, y), "");
    main->SetPositionFormat(5);
    EXPECT_EQ(main->SetCursorPosition(x, y), FormatLongitude(x, 5) + "  " + FormatLatitude(y, 5));
    for (const int32_t format : {2, 3, 4}) {
        main->SetPositionFormat(format);
        EXPECT_EQ(main->SetCursorPosition(x, y), FormatLatitude(y, format) + "  " + FormatLongitude(x, format));
    }
    // The window hands the format on to the GPS data, which holds 4, the last value set in the
    // loop.
    EXPECT_EQ(main->TheGPSData()->PositionFormat(), 4);
}

TEST_F(Shell, ToolbarButtonsRunTheirMenuCommands) {
    std::vector<std::string> ran;
    for (const char* item : {"mnuUploadMap", "mnuFileNewGPSData", "mnuMapModeCreateBorder", "mnuViewMapLayers"}) {
        main->SetClickHandler(item, [&ran, item] { ran.emplace_back(item); });
    }
    // Eight presses give five runs. Both download keys lead to mnuUploadMap, while "Download" with
    // a capital, an unknown key and an empty key run nothing, so keys are matched by exact case.
    for (const char* key : {"download", "downloadalt", "newgps", "create", "mapcategories", "Download", "nothing", ""}) {
        main->tlbTools_ButtonClick(key);
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"mnuUploadMap", "mnuUploadMap", "mnuFileNewGPSData",
                                             "mnuMapModeCreateBorder", "mnuViewMapLayers"}));
    // The undo button works while its menu item is disabled.
    borders->TAddPolyline(0);
    borders->TAddPolyPoint(1, 1);
    borders->TAddPolyPoint(2, 2);
    // The state is recorded while there is one shape. The second one is added afterwards, so a
    // working undo must bring the count back from 2 to 1.
    main->PushUndoOperation(kMapOperation, "Merge Map");
    borders->TAddPolyline(1);
    main->Item("mnuEditUndo")->setEnabled(false);
    main->tlbTools_ButtonClick("undo");
    EXPECT_EQ(borders->shapes.size(), 1U);
}

TEST_F(Shell, ToolbarButtonPressesOneButton) {
    main->ToolbarButton("dropwpt");
    for (QAction* button : main->tlbTools()->actions()) {
        EXPECT_EQ(button->isChecked(), button->data().toString() == "dropwpt");
    }
    // An unknown key is no error: it releases the button that was pressed and presses none.
    main->ToolbarButton("unknown");
    for (QAction* button : main->tlbTools()->actions()) {
        EXPECT_FALSE(button->isChecked());
    }
}

TEST_F(Shell, ViewTogglesAndTheirRelayout) {
    // With Auto Arrange off a toggle changes the bar but asks for no layout. Once it is on, each
    // toggle asks for exactly one, so the count goes 0, 1, 2.
    main->SetAutoArrangeChecked(false);
    main->mnuViewToolbar_Click();
    EXPECT_FALSE(main->ToolbarVisible());
    EXPECT_FALSE(main->Item("mnuViewToolbar")->isChecked());
    EXPECT_EQ(arrangements, 0);
    main->SetAutoArrangeChecked(true);
    main->mnuViewStatusbar_Click();
    EXPECT_FALSE(main->StatusbarVisible());
    EXPECT_FALSE(main->Item("mnuViewStatusbar")->isChecked());
    EXPECT_EQ(arrangements, 1);
    main->mnuViewToolbar_Click();
    EXPECT_TRUE(main->ToolbarVisible());
    EXPECT_EQ(arrangements, 2);
}

TEST_F(Shell, UndoMenusFollowTheStack) {
    main->PushUndoOperation(kDataOperation, "Delete Waypoint");
    EXPECT_EQ(Caption("mnuEditUndo"), "&Undo Delete Waypoint");
    EXPECT_TRUE(Enabled("mnuEditUndo"));
    // The single entry moves from the undo side to the redo side and keeps its name. Redo moves it
    // back, which is why the stack has something to clear at the end of the test.
    main->mnuEditUndo_Click();
    EXPECT_EQ(Caption("mnuEditUndo"), "Can't Undo");
    EXPECT_FALSE(Enabled("mnuEditUndo"));
    EXPECT_EQ(Caption("mnuEditRedo"), "&Redo Delete Waypoint");
    main->mnuEditRedo_Click();
    EXPECT_EQ(Caption("mnuEditRedo"), "Can't Redo");
    main->ClearUndoStack();
    EXPECT_EQ(Caption("mnuEditUndo"), "Can't Undo");
}

TEST_F(Shell, SaveOfAnUntitledDocumentAsksForAName) {
    // Dialog answers are queued before the command runs, since the command opens the dialog and
    // uses its answer before it returns.
    dialogs.CancelFile();
    main->TheMapData().SetDirty(true);
    main->TheMapData().SetMapPath(dir.Path());
    main->mnuFileSave_Click();
    ASSERT_EQ(dialogs.file_dialogs.size(), 1U);
    const platform::FileDialogRequest& asked = dialogs.file_dialogs[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.flags, 22);
    EXPECT_EQ(asked.init_dir, dir.Path());
    EXPECT_EQ(asked.default_ext, "qmp");
    EXPECT_EQ(asked.file_name, "Untitled");
    EXPECT_EQ(asked.filter, "All Files (*.*)|*.*|Map Border Files (*.qmp)|*.qmp");
    // File dialog filters are counted from 1 in pairs of text and pattern, so 2 preselects the
    // *.qmp pair.
    EXPECT_EQ(asked.filter_index, 2);
    EXPECT_TRUE(main->TheMapData().Dirty());
    EXPECT_EQ(main->TheMapData().FileName(), "Untitled");

    const std::string path = dir.File("coast.qmp");
    dialogs.ChooseFile(path);
    // The header and the undo entry are set just before the save so the checks below can show
    // their fate: the written file does not contain the header text, and the undo stack is empty.
    main->TheMapData().SetHeaderText("old header");
    main->PushUndoOperation(kDataOperation, "something");
    main->mnuFileSave_Click();
    EXPECT_FALSE(main->TheMapData().Dirty());
    EXPECT_EQ(main->TheMapData().FileName(), path);
    // Searching backwards from position 0 can match only at the start, so this checks the first
    // two lines of the file.
    EXPECT_EQ(ReadFile(path).rfind("Version 6.0\r\nUseHighDetailMaps False\r\n", 0), 0U);
    EXPECT_EQ(ReadFile(path).find("old header"), std::string::npos);
    EXPECT_EQ(main->RecentFiles().Files(), std::vector<std::string>{path});
    EXPECT_EQ(Caption("mnuFileArray(0)"), "&1 " + path);
    EXPECT_EQ(Caption("mnuEditUndo"), "Can't Undo");
    EXPECT_EQ(main->TheWindow().Mode, 0);
}

TEST_F(Shell, SaveOfANamedDocumentWritesWithoutADialog) {
    const std::string path = dir.File("named.qmp");
    main->TheMapData().SetFileName(path);
    main->TheMapData().SetDirty(true);
    borders->TAddPolyline(1);
    borders->TAddPolyPoint(1, 2);
    borders->TAddPolyPoint(3, 4);
    main->mnuFileSave_Click();
    EXPECT_TRUE(dialogs.file_dialogs.empty());
    EXPECT_FALSE(main->TheMapData().Dirty());
    EXPECT_NE(ReadFile(path).find("Polygon "), std::string::npos);
    EXPECT_TRUE(main->Button("center")->isChecked());
}

TEST_F(Shell, AFailedSaveKeepsTheDocumentChanged) {
    // The folder "missing" is not created, so the file cannot be opened for writing. The message
    // joins a fixed line, the path and the system's reason.
    main->TheMapData().SetFileName(dir.File("missing/folder.qmp"));
    main->TheMapData().SetDirty(true);
    main->mnuFileSave_Click();
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text,
              "Error saving file.\r\n" + dir.File("missing/folder.qmp") + ": No such file or directory");
    EXPECT_EQ(dialogs.asked[0].title, "File Error");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical);
    EXPECT_TRUE(main->TheMapData().Dirty());
    // So a question that saves answers "stop".
    dialogs.Answer(platform::vbYes);
    // The document is still changed, so the question comes up. Yes tries the same impossible save
    // again, and true tells the caller to give up what it was about to do.
    EXPECT_TRUE(main->Documents().AbortMapDirty());
}

TEST_F(Shell, OpenReadsTheChosenFileAndCancelKeepsTheDocument) {
    const std::string path = dir.File("lakes.qmp");
    WriteBorderFile(path);
    borders->TAddPolyline(0);
    main->TheMapData().SetFileName(dir.File("kept.qmp"));
    dialogs.CancelFile();
    main->mnuFileOpen_Click();
    ASSERT_EQ(dialogs.file_dialogs.size(), 1U);
    EXPECT_FALSE(dialogs.file_dialogs[0].save);
    EXPECT_EQ(dialogs.file_dialogs[0].filter, "All Files (*.*)|*.*|Map Border File (*.qmp)|*.qmp");
    // The dialog proposes the current name without its folder and extension: kept.qmp becomes
    // "kept".
    EXPECT_EQ(dialogs.file_dialogs[0].file_name, "kept");
    EXPECT_EQ(main->TheMapData().FileName(), dir.File("kept.qmp"));
    EXPECT_EQ(borders->shapes.size(), 1U);

    dialogs.ChooseFile(path);
    // Both values are moved away from what an open leaves behind, so the checks for false and for
    // mode 0 below prove a reset.
    main->TheWindow().ZoomedOutCompletely = true;
    main->TheWindow().Mode = 3;
    main->mnuFileOpen_Click();
    EXPECT_EQ(main->TheMapData().FileName(), path);
    EXPECT_FALSE(main->TheMapData().Dirty());
    EXPECT_FALSE(main->TheWindow().ZoomedOutCompletely);
    // One shape, not two: opening replaces the earlier polyline, and the three points show that
    // the remaining shape is the one from the file.
    ASSERT_EQ(borders->shapes.size(), 1U);
    EXPECT_EQ(borders->shapes[0].points.size(), 3U);
    EXPECT_EQ(main->TheWindow().CorridorWidth, 20000);
    EXPECT_EQ(main->TheWindow().ZoomRange, 42.5);
    EXPECT_EQ(main->TheMapData().HeaderText(), "From the file");
    EXPECT_EQ(main->TheMapData().GetLayerOff(0), "Lakes");
    EXPECT_EQ(main->RecentFiles().Files(), std::vector<std::string>{path});
    EXPECT_EQ(main->TheWindow().Mode, 0);
    EXPECT_GE(map->paints, 1);
}

TEST_F(Shell, OpeningABadFileSaysSoAndLeavesAnEmptyDocument) {
    const std::string path = dir.File("bad.qmp");
    // The Polygon line announces four points but one follows. The message quotes the Polygon line
    // and counts lines from 1.
    WriteBorderFile(path, "Polygon  0  True  4\r\nPoint 0 1 1\r\n");
    dialogs.ChooseFile(path);
    main->mnuFileOpen_Click();
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_TRUE(dialogs.asked[0].text.starts_with("Error loading file.\r\n")) << dialogs.asked[0].text;
    EXPECT_TRUE(dialogs.asked[0].text.ends_with("\r\nline 1: Polygon  0  True  4")) << dialogs.asked[0].text;
    EXPECT_EQ(dialogs.asked[0].title, "File Error");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical);
    // A failed load does not bring the earlier document back: no shapes, an empty name and no
    // unsaved changes are what remain.
    EXPECT_TRUE(borders->shapes.empty());
    EXPECT_EQ(main->TheMapData().FileName(), "");
    EXPECT_FALSE(main->TheMapData().Dirty());
}

TEST_F(Shell, MergeAddsBordersKeepsTheNameAndIsUndone) {
    const std::string path = dir.File("more.qmp");
    WriteBorderFile(path);
    borders->TAddPolyline(0);
    borders->TAddPolyPoint(9, 9);
    borders->TAddPolyPoint(10, 10);
    main->TheMapData().SetFileName(dir.File("mine.qmp"));
    main->TheMapData().SetHeaderText("mine");
    main->TheMapData().SetDirty(true);

    dialogs.CancelFile();
    main->mnuFileMerge_Click();
    // The undo entry is already there after a cancelled dialog, so it does not depend on a file
    // being chosen. The shapes are unchanged.
    EXPECT_EQ(Caption("mnuEditUndo"), "&Undo Merge Map");
    EXPECT_EQ(borders->shapes.size(), 1U);

    dialogs.ChooseFile(path);
    main->mnuFileMerge_Click();
    EXPECT_EQ(borders->shapes.size(), 2U);
    EXPECT_EQ(main->TheMapData().FileName(), dir.File("mine.qmp"));
    EXPECT_EQ(main->TheMapData().HeaderText(), "mine");
    EXPECT_TRUE(main->TheMapData().Dirty());
    // The view does move to the merged file's MidX, although the document keeps its own name and
    // header.
    EXPECT_EQ(main->TheWindow().MidX, 1000);
    EXPECT_EQ(main->RecentFiles().Files(), std::vector<std::string>{path});
    EXPECT_TRUE(dialogs.asked.empty());  // no question about unsaved changes

    main->mnuEditUndo_Click();
    ASSERT_EQ(borders->shapes.size(), 1U);
    // Compares the points and not just the count, since one remaining shape could also be the
    // merged one.
    EXPECT_EQ(borders->shapes[0].points, (std::vector<std::pair<int32_t, int32_t>>{{9, 9}, {10, 10}}));
    main->mnuEditRedo_Click();
    EXPECT_EQ(borders->shapes.size(), 2U);
}

TEST_F(Shell, NewAsksFirstThenEmptiesTheDocument) {
    borders->TAddPolyline(0);
    main->TheMapData().SetDirty(true);
    main->TheMapData().SetFileName(dir.File("x.qmp"));
    dialogs.Answer(platform::vbCancel);
    main->mnuFileNew_Click();
    EXPECT_EQ(borders->shapes.size(), 1U);
    // Cancel has to stop the command before it touches anything; the key that New sends to the
    // map, seen further down, has not been sent yet.
    EXPECT_TRUE(map->keys.empty());

    dialogs.Answer(platform::vbNo);
    main->TheWindow().SetCorridorWidth(5000);
    main->TheWindow().Mode = 5;
    main->mnuFileNew_Click();
    EXPECT_TRUE(borders->shapes.empty());
    EXPECT_EQ(map->keys, std::vector<int>{27});
    EXPECT_EQ(main->TheMapData().FileName(), "");
    // Back to 12000 from the 5000 set above, so New resets the corridor width as well as the
    // shapes and the mode.
    EXPECT_EQ(main->TheWindow().CorridorWidth, 12000);
    EXPECT_EQ(main->TheWindow().Mode, 0);
    EXPECT_TRUE(main->Item("mnuMapModeCenter")->isChecked());
}

TEST_F(Shell, RestoreOriginalSettingsKeepsWhatTheDefaultsDoNotName) {
    // Names ComPort but not BaudRate. The reset therefore takes the port from 4 to 1 and leaves
    // the rate at 4800, because settings missing from the file keep their present values.
    std::ofstream(program + "/default.ini", std::ios::binary) << "Version 6.0\r\nFormState  0 \r\nComPort  1 \r\n";
    main->Link().ComPort = 4;
    main->Link().BaudRate = 4800;
    main->TheMapData().SetDirty(true);
    borders->TAddPolyline(0);
    // The changed border document is asked about before the reset. No drops the changes, and the
    // borders go with them.
    dialogs.Answer(platform::vbNo);
    main->mnuFileResetConfig_Click();
    EXPECT_EQ(main->Link().ComPort, 1);
    EXPECT_EQ(main->Link().BaudRate, 4800);
    EXPECT_TRUE(borders->shapes.empty());
    EXPECT_FALSE(main->TheMapData().Dirty());
    EXPECT_EQ(main->WindowState(), 0);
    // A centred window starts at half the screen width less half its own width. The margin of 15
    // allows for a small difference.
    EXPECT_NEAR(main->FormLeft(), main->ScreenWidth() / 2 - main->FormWidth() / 2, 15);
    EXPECT_NEAR(main->FormTop(), main->ScreenHeight() / 2 - main->FormHeight() / 2, 15);
    EXPECT_EQ(arrangements, 1);
}

TEST_F(Shell, RecentFileEntriesOpenTheirFiles) {
    const std::string a = dir.File("a.qmp");
    const std::string b = dir.File("b.qmp");
    WriteBorderFile(a);
    WriteBorderFile(b);
    // The newest name goes to the front. After a, trip.usr and b the list reads b, trip.usr, a, so
    // a has index 2 and, with captions counted from 1, the label "&3".
    main->UpdateMenu(a);
    main->UpdateMenu(dir.File("trip.usr"));
    main->UpdateMenu(b);
    EXPECT_EQ(Caption("mnuFileArray(2)"), "&3 " + a);
    EXPECT_TRUE(main->Item("mnuFileArray(3)")->isSeparator());
    main->mnuFileArray_Click(2);
    EXPECT_EQ(main->TheMapData().FileName(), a);
    // Opening a moves it to the front and pushes the others down, so index 2 now means trip.usr.
    // The next click on the same index therefore takes the user-data path.
    EXPECT_EQ(main->RecentFiles().Files(), (std::vector<std::string>{a, b, dir.File("trip.usr")}));

    // A user-data entry with unsaved data: Cancel leaves all as it was.
    main->TheGPSData()->SetDirty(true);
    dialogs.Answer(platform::vbCancel);
    main->mnuFileArray_Click(2);
    EXPECT_TRUE(main->TheGPSData()->Dirty());
    EXPECT_EQ(main->TheGPSData()->FileName(), "");
    EXPECT_EQ(main->RecentFiles().Files(), (std::vector<std::string>{a, b, dir.File("trip.usr")}));
    main->mnuFileArray_Click(3);  // the separator
    // Still the one question from the trip.usr entry: a click on the separator asks nothing and
    // opens nothing.
    EXPECT_EQ(dialogs.asked.size(), 1U);
}

TEST_F(Shell, SettingsFileRoundTripThroughTheWindow) {
    main->UpdateMenu(dir.File("a.qmp"));
    main->SetToolbarVisible(false);
    main->SetMapLayersChecked(false);
    main->Values().FindText = "find me";
    ASSERT_TRUE(main->SaveMapFile(main->SettingsPath(), true));
    // The copy keeps the same folders but gets its own map, so the refill count and the layer
    // state checked below come from the second window alone.
    ShellServices again = services;
    const auto second_map = std::make_shared<CountingMasterMap>();
    again.master_map = second_map;
    FrmMain second(again);
    ASSERT_TRUE(second.LoadMapFile(main->SettingsPath(), false));
    EXPECT_FALSE(second.ToolbarVisible());
    EXPECT_FALSE(second.Item("mnuViewToolbar")->isChecked());
    EXPECT_FALSE(second.MapLayersChecked());
    EXPECT_FALSE(again.master_map->layers_visible);
    EXPECT_EQ(second.Values().FindText, "find me");
    EXPECT_EQ(second.RecentFiles().Files(), std::vector<std::string>{dir.File("a.qmp")});
    EXPECT_EQ(second.Item("mnuFileArray(0)")->text().toStdString(), "&1 " + dir.File("a.qmp"));
    // Building the window and loading the settings refill the tree once between them, however many
    // settings the file changes.
    EXPECT_EQ(second_map->tree_refills, 1);
}

}  // namespace
}  // namespace ktv
