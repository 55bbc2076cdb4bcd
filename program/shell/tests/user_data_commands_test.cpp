#include "program/shell/user_data_commands.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/memory_settings_host.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

TEST(RedrawDebounce, ABurstOfChangesRedrawsOnceAfterTheLast) {
    int redraws = 0;
    RedrawDebounce debounce([&] { ++redraws; });
    debounce.Tick(0);
    EXPECT_EQ(redraws, 0);
    debounce.Redraw(200, 1000);
    debounce.Tick(1100);
    debounce.Redraw(200, 1150);  // moves the redraw to 1350
    debounce.Tick(1200);
    debounce.Tick(1349);
    EXPECT_EQ(redraws, 0);
    debounce.Tick(1350);
    EXPECT_EQ(redraws, 1);
    debounce.Tick(5000);
    EXPECT_EQ(redraws, 1);
    EXPECT_FALSE(debounce.Due());
}

TEST(SymbolSets, TheSetWhoseGridHasTheCountElseTheThird) {
    const std::pair<int32_t, int32_t> cases[] = {{15, 0}, {28, 1}, {44, 2}, {42, 2}, {0, 2}, {-1, 2}};
    for (const auto& [symbols, set] : cases) {
        EXPECT_EQ(SymbolSetFor(symbols, kSymbolSetCells), set) << symbols;
    }
}

class Child : public QWidget, public EditableChild {
public:
    void Copy() override { calls.push_back("Copy"); }
    void Delete() override { calls.push_back("Delete"); }
    void Paste() override { calls.push_back("Paste"); }
    void SelectAll() override { calls.push_back("SelectAll"); }
    std::vector<std::string> calls;
};

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        Globals() = ProgramGlobals{};
        std::filesystem::create_directories(dir.File("program"));
        std::filesystem::create_directories(dir.File("user"));
        std::ofstream(dir.File("program/default.ini")) << "";
        services.program_folder = dir.File("program");
        services.user_folder = dir.File("user");
        services.LoadMapFile = [](const std::string&, bool) {};
        services.SaveSettingsFile = [](const std::string&) {};
        services.End = [] {};
        services.borders = std::make_shared<MemoryBorders>();
        services.master_map = master;
        main = std::make_unique<FrmMain>(services);
        main->MDIForm_Load();
        commands = main->UserData();
        ASSERT_NE(commands, nullptr);
        commands->ActiveChild = [this] { return active; };
    }
    void TearDown() override {
        main.reset();
        Globals() = ProgramGlobals{};
    }

    testsupport::TempDir dir;
    platform::ScriptedDialogs dialogs;
    ShellServices services;
    std::shared_ptr<MasterMapWindow> master = std::make_shared<MasterMapWindow>();
    std::unique_ptr<FrmMain> main;
    UserDataCommands* commands = nullptr;
    QWidget* active = nullptr;
};

TEST_F(Commands, TheDocumentsErrorsAndWarningsAreShown) {
    main->TheGPSData()->RaiseFileError("bad file");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "bad file");
    EXPECT_EQ(dialogs.asked[0].title, "Load Error");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbInformation);
    // Lowering a limit that cuts data warns.
    main->TheGPSData()->AddWaypoint(5, 0, 0, 0, "X", 0, platform::Date{}, 0);
    main->TheGPSData()->SetMaxNumGPSWaypoints(3);
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[1].title, "Warning");
    EXPECT_EQ(dialogs.asked[1].style, platform::vbCritical);
}

TEST_F(Commands, ChangesAskForOneRedrawAndRoutesPaintAtOnce) {
    GPSData& doc = *main->TheGPSData();
    EXPECT_FALSE(commands->Redraws().Due());
    doc.AddWaypoint(1, 0, 0, 0, "A", 0, platform::Date{}, 0);
    doc.AddWendleIcon(0, 1, 2, 3);
    EXPECT_TRUE(commands->Redraws().Due());
    const int paints = master->paints;
    doc.AddRouteWithCollection(0, "R", {1});
    const int route_paints = master->paints;
    EXPECT_GT(route_paints, paints);
    // The debounce's timer runs the one redraw.
    commands->Redraws().Tick(*commands->Redraws().Due());
    EXPECT_EQ(master->paints, route_paints + 1);
    EXPECT_FALSE(commands->Redraws().Due());
}

TEST_F(Commands, RemovedRoutesEndTheRouteDropOnlyWhenNoRouteIsEdited) {
    GPSData& doc = *main->TheGPSData();
    doc.AddRouteWithCollection(0, "R", {});
    doc.AddRouteWithCollection(1, "S", {});
    main->TheWindow().Mode = 3;
    doc.DeleteRoute(1);
    EXPECT_EQ(main->TheWindow().Mode, 3);
    main->TheWindow().Mode = 4;
    doc.SetEditingRoute(doc.Routes().Shared(0));
    doc.RaiseRouteListModified();
    EXPECT_EQ(main->TheWindow().Mode, 4);
    ASSERT_NE(doc.EditingRoute(), nullptr);
    doc.DeleteRoutes();
    EXPECT_EQ(doc.EditingRoute(), nullptr);
    EXPECT_EQ(main->TheWindow().Mode, 0);
}

TEST_F(Commands, TheEditMenuActsOnTheActiveChild) {
    // No child: nothing, not even an undo step.
    main->RunCommand("mnuEditCut");
    EXPECT_EQ(main->Undo().Count(), 0);
    Child child;
    active = &child;
    main->RunCommand("mnuEditCut");
    main->RunCommand("mnuEditCopy");
    main->RunCommand("mnuEditPaste");
    main->RunCommand("mnuEditDelete");
    main->RunCommand("mnuEditSelectAll");
    EXPECT_EQ(child.calls, (std::vector<std::string>{"Copy", "Delete", "Copy", "Paste", "Delete", "SelectAll"}));
    EXPECT_EQ(main->Undo().Count(), 3);
    // Insert Route Waypoints with another child than a route editor: nothing.
    int drops = 0;
    commands->SetupDropRouteWaypoints = [&](int16_t, int16_t) { ++drops; };
    main->RunCommand("mnuEditInsertWaypoints");
    EXPECT_EQ(drops, 0);
    child.setObjectName("frmEditRoute");
    child.setProperty("RteIndex", 4);
    child.setProperty("SelectedRouteLeg", 2);
    commands->SetupDropRouteWaypoints = [&](int16_t route, int16_t leg) {
        EXPECT_EQ(route, 4);
        EXPECT_EQ(leg, 2);
        ++drops;
    };
    main->RunCommand("mnuEditInsertWaypoints");
    EXPECT_EQ(drops, 1);
}

TEST_F(Commands, InsertMakesARecordAndOpensItsEditor) {
    std::vector<int16_t> edited;
    commands->EditWaypoint = [&](int16_t n) { edited.push_back(n); };
    commands->EditIcon = [&](int16_t n) { edited.push_back(static_cast<int16_t>(100 + n)); };
    main->RunCommand("mnuEditCreateNewWaypoint");
    main->RunCommand("mnuEditCreateNewWaypoint");
    main->RunCommand("mnuEditCreateNewIcon");
    EXPECT_EQ(edited, (std::vector<int16_t>{0, 1, 100}));
    EXPECT_EQ(main->Undo().Count(), 3);
}

TEST_F(Commands, OpenWithTheUsrFilterShowsProgressAndAnOlderFileClosesIt) {
    // An older-format file chosen under the ".usr" filter: the window shows
    // and is closed again once the file is read.
    const std::string path = dir.File("old.trv");
    std::ofstream(path) << "";
    dialogs.ChooseFile(path, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.file_dialogs[0].filter,
              "GPS Data File (*.usr)|*.usr|KTV File (*.trv)|*.trv|All Files (*.*)|*.*");
    EXPECT_EQ(dialogs.file_dialogs[0].flags, 22);
    EXPECT_FALSE(commands->Progress().isVisible());
    EXPECT_EQ(main->TheGPSData()->FileName, path);
    EXPECT_FALSE(main->TheGPSData()->Dirty());

    // Cancel leaves the document as it is.
    main->TheGPSData()->FileName = "kept.trv";
    dialogs.CancelFile();
    main->RunCommand("mnuFileOpenGPSData");
    EXPECT_EQ(main->TheGPSData()->FileName, "kept.trv");
}

TEST_F(Commands, TheProgressWindowShowsItsValue) {
    FrmOpenGPSProgress& progress = commands->Progress();
    EXPECT_EQ(progress.windowTitle(), "File Information");
    progress.SetValue(38);
    EXPECT_EQ(progress.Value(), 38);
    EXPECT_EQ(progress.Status(), "38%");
}

}  // namespace
}  // namespace ktv
