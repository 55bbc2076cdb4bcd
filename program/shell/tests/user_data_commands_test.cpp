#include "program/shell/user_data_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/window/window.h"
#include "program/shell/general.h"
#include "program/shell/main_window.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/drop_files.h"
#include "program/shell/tests/file_bytes.h"
#include "program/shell/tests/main_window_services.h"
#include "program/shell/tests/memory_settings_host.h"
#include "program/shell/tests/pump_until.h"
#include "program/shell/tests/undo_stack_probe.h"
#include "program/shell/transfer_steps.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/top_level_window.h"

namespace ktv {
namespace {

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

// The user-data commands of the main window with the built control, as the
// program has them.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        Globals() = ProgramGlobals{};
        services = MainWindowServices(dir, control);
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
    testsupport::ScriptedDialogs dialogs;
    ShellServices services;
    BuiltControl control;
    std::shared_ptr<CountingMasterMap> master = std::make_shared<CountingMasterMap>();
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

// Point changes ask the map for its delayed redraw, which makes one frame of
// a burst; route changes paint the map as soon as the loop turns, once for a
// burst of them (every route of a file as it loads).
TEST_F(Commands, ChangesAskTheMapForItsRedrawAndRoutesPaintOnceTheLoopTurns) {
    GPSData& doc = *main->TheGPSData();
    master->redraws.clear();
    doc.AddWaypoint(1, 0, 0, 0, "A", 0, platform::Date{}, 0);
    doc.AddWendleIcon(0, 1, 2, 3);
    ASSERT_FALSE(master->redraws.empty());
    EXPECT_TRUE(std::all_of(master->redraws.begin(), master->redraws.end(), [](int32_t ms) { return ms == 200; }));
    QCoreApplication::processEvents();
    int paints = master->paints;
    doc.AddRouteWithCollection(0, "R", {1});
    QCoreApplication::processEvents();
    EXPECT_EQ(master->paints, paints + 1);
    paints = master->paints;
    for (int16_t r = 1; r <= 50; ++r) {
        doc.AddRouteWithCollection(r, "R" + std::to_string(r), {1});
        doc.Route(r)->SetRteName("S" + std::to_string(r));
    }
    EXPECT_EQ(master->paints, paints) << "not while the routes come";
    QCoreApplication::processEvents();
    EXPECT_EQ(master->paints, paints + 1);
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
    EXPECT_EQ(UndoStackProbe::Count(UndoStackProbe::Of(*main)), 0);
    Child child;
    active = &child;
    main->RunCommand("mnuEditCut");
    main->RunCommand("mnuEditCopy");
    main->RunCommand("mnuEditPaste");
    main->RunCommand("mnuEditDelete");
    main->RunCommand("mnuEditSelectAll");
    EXPECT_EQ(child.calls, (std::vector<std::string>{"Copy", "Delete", "Copy", "Paste", "Delete", "SelectAll"}));
    EXPECT_EQ(UndoStackProbe::Count(UndoStackProbe::Of(*main)), 3);
    // Insert Route Waypoints asks the editors about the active child.
    std::vector<QWidget*> asked;
    commands->InsertRouteWaypoints = [&](QWidget& window) { asked.push_back(&window); };
    main->RunCommand("mnuEditInsertWaypoints");
    EXPECT_EQ(asked, (std::vector<QWidget*>{&child}));
}

TEST_F(Commands, OpenWithTheUsrFilterShowsProgressAndAnOlderFileClosesIt) {
    // An older-format file chosen under the ".usr" filter: the window shows
    // and is closed again once the file is read.
    const std::string path = dir.File("old.trv");
    ASSERT_TRUE(main->TheGPSData()->SaveFile(path));
    dialogs.ChooseFile(path, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.file_dialogs[0].filter,
              "GPS Data File (*.usr)|*.usr|KTV File (*.trv)|*.trv|All Files (*.*)|*.*");
    EXPECT_EQ(dialogs.file_dialogs[0].flags, 22);
    EXPECT_FALSE(testsupport::WindowShown("frmOpenGPSProgress"));
    EXPECT_EQ(main->TheGPSData()->FileName(), path);
    EXPECT_FALSE(main->TheGPSData()->Dirty());

    // Cancel leaves the document as it is.
    dialogs.CancelFile();
    main->RunCommand("mnuFileOpenGPSData");
    EXPECT_EQ(main->TheGPSData()->FileName(), path);
}

// The files that the File menu lists at its end, newest first.
std::vector<std::string> RecentFiles(FrmMain& main) {
    std::vector<std::string> files;
    for (QAction* action : main.findChild<QMenu*>("mnuFile")->actions()) {
        if (action->objectName().startsWith("mnuFileArray(") && action->isVisible() && !action->isSeparator()) {
            files.push_back(action->data().toString().toStdString());
        }
    }
    return files;
}

using shell_tests::PumpUntil;

// The recent files of the File menu take a GPS data file only once it was
// read or written: not a file that failed to open, nor the file that a Save
// As could not write (whose name the document does not take).
TEST_F(Commands, TheRecentFilesListOnlyFilesThatWereOpenedOrSaved) {
    const auto open = [&](const std::string& path) {
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileOpenGPSData");
        ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    };
    const auto save_as = [&](const std::string& path) {
        dialogs.ChooseFile(path, 1);
        main->RunCommand("mnuFileSaveGPSDataAs");
        ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    };
    main->TheGPSData()->AddWaypoint(0, 1000, 2000, 0, "HARBOUR", 0, platform::Date{}, 0);
    const std::string good = dir.File("good.usr");
    save_as(good);
    ASSERT_TRUE(std::filesystem::exists(good));
    EXPECT_EQ(RecentFiles(*main), std::vector<std::string>{good});

    // A file of no bytes fails to open.
    const std::string empty = dir.File("empty.usr");
    std::ofstream(empty) << "";
    dialogs.asked.clear();
    open(empty);
    EXPECT_FALSE(dialogs.asked.empty()) << "the failed load is reported";
    EXPECT_EQ(RecentFiles(*main), std::vector<std::string>{good});

    // A folder that is not there cannot hold the file.
    const std::string nowhere = dir.File("no folder/lost.usr");
    dialogs.asked.clear();
    save_as(nowhere);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_FALSE(dialogs.asked.empty()) << "the failed save is reported";
    EXPECT_EQ(main->TheGPSData()->FileName(), good);
    EXPECT_TRUE(main->TheGPSData()->Dirty());
    EXPECT_EQ(RecentFiles(*main), std::vector<std::string>{good});

    // Files of the older format alike: one that cannot be written, one that
    // is not of the format; then one written and read again.
    const std::string old_nowhere = dir.File("no folder/lost.trv");
    save_as(old_nowhere);
    EXPECT_TRUE(main->TheGPSData()->Dirty());
    const std::string not_old = dir.File("text.trv");
    std::ofstream(not_old) << "not a data file";
    dialogs.Answer(platform::vbNo);  // the unsaved data may go
    dialogs.ChooseFile(not_old, 2);
    main->RunCommand("mnuFileOpenGPSData");
    // Not read: the document stays as it was, under its own name.
    EXPECT_EQ(main->TheGPSData()->FileName(), good);
    EXPECT_TRUE(main->TheGPSData()->Dirty());
    EXPECT_EQ(main->TheGPSData()->CountWaypoints(), 1);
    EXPECT_EQ(RecentFiles(*main), std::vector<std::string>{good});
    main->TheGPSData()->AddWaypoint(0, 1000, 2000, 0, "HARBOUR", 0, platform::Date{}, 0);
    const std::string old = dir.File("old.trv");
    save_as(old);
    EXPECT_FALSE(main->TheGPSData()->Dirty());
    EXPECT_EQ(RecentFiles(*main), (std::vector<std::string>{old, good}));

    // The file that was written opens and comes to the top again.
    open(good);
    EXPECT_EQ(main->TheGPSData()->CountWaypoints(), 1);
    EXPECT_EQ(RecentFiles(*main), (std::vector<std::string>{good, old}));
}

// The bytes of a ".usr" file, written field by field: little-endian numbers,
// a text as its u32 length and its bytes.
struct UsrBytes {
    UsrBytes& U8(uint8_t v) {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    UsrBytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    UsrBytes& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    UsrBytes& Text(std::string_view text) {
        U32(static_cast<uint32_t>(text.size()));
        bytes += text;
        return *this;
    }
    std::string bytes;
};

struct UsrWaypoint {
    int32_t lat, lon, altitude;
    std::string_view name, comment;
    uint32_t time, symbol;
    uint16_t type;
    void WriteTo(UsrBytes& out) const {
        out.U32(static_cast<uint32_t>(lat)).U32(static_cast<uint32_t>(lon)).U32(static_cast<uint32_t>(altitude));
        out.Text(name).Text(comment).U32(time).U32(symbol).U16(type);
    }
};

// A GPS data file with every field of every record set (waypoint comments,
// altitudes, times, symbols and types; a route's direction; a trail's
// visibility, size limit and breaks) opens into the document and saves
// again byte for byte, through the File menu's commands.
TEST_F(Commands, AFileWithEveryFieldSetOpensAndSavesAgainByteForByte) {
    const UsrWaypoint waypoints[] = {
        {3491803, -5547312, 120, "Harbour", "Fuel dock, north side", 100000000, 10005, 0},
        {-2345678, 1234567, -40, "Buoy 12", "Red; flashing", 0, 10042, 0xFFFF},
        {10, 20, 0, "Camp", "", 400000000, 10000, 3},
    };
    UsrBytes file;
    file.U16(2).U16(0).U16(3);
    for (uint16_t n = 0; n < 3; ++n) {
        file.U16(n);
        waypoints[n].WriteTo(file);
    }
    file.U16(2);
    file.Text("Out").U16(2).U8(1);
    waypoints[0].WriteTo(file);
    waypoints[1].WriteTo(file);
    file.Text("Back").U16(3).U8(0);
    waypoints[1].WriteTo(file);
    waypoints[2].WriteTo(file);
    waypoints[0].WriteTo(file);
    file.U16(2);
    file.U32(100).U32(200).U32(10003);
    file.U32(static_cast<uint32_t>(-300)).U32(400).U32(10041);
    file.U16(2);
    file.Text("Track").U8(0).U16(450).U16(3000);
    for (const int section : {200, 200, 50}) {
        file.U16(static_cast<uint16_t>(section));
        for (int i = 0; i < section; ++i) {
            file.U32(static_cast<uint32_t>(i * 100)).U32(static_cast<uint32_t>(-i * 50)).U8(i % 50 == 0 ? 0 : 1);
        }
    }
    file.Text("Walk").U8(1).U16(10).U16(2000).U16(10);
    for (int i = 0; i < 10; ++i) {
        file.U32(static_cast<uint32_t>(7000 + i)).U32(static_cast<uint32_t>(9000 - i)).U8(i == 0 ? 0 : 1);
    }
    const std::string original = dir.File("every field.usr");
    std::ofstream(original, std::ios::binary) << file.bytes;

    dialogs.ChooseFile(original, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(shell_tests::PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    GPSData& doc = *main->TheGPSData();
    ASSERT_EQ(doc.CountWaypoints(), 3);
    EXPECT_EQ(doc.Waypoint(0)->Comment, "Fuel dock, north side");
    EXPECT_EQ(doc.Waypoint(1)->Comment, "Red; flashing");
    EXPECT_EQ(doc.Waypoint(2)->Comment, "");

    const std::string saved = dir.File("saved.usr");
    dialogs.ChooseFile(saved, 1);
    main->RunCommand("mnuFileSaveGPSDataAs");
    ASSERT_TRUE(shell_tests::PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    EXPECT_TRUE(dialogs.asked.empty());
    const std::string written = shell_tests::ReadFile(saved);
    EXPECT_EQ(written.size(), file.bytes.size());
    EXPECT_TRUE(written == file.bytes) << "the first difference at byte "
                                       << std::mismatch(written.begin(), written.end(), file.bytes.begin(),
                                                        file.bytes.end()).first - written.begin();
}

// Names and comments longer than a file's record holds are saved cut to the
// record's length, and the message names each one, its length and the length
// kept; the document keeps them whole and stays unsaved.
TEST_F(Commands, ASaveThatCutsNamesSaysWhichAndToHowMany) {
    GPSData& doc = *main->TheGPSData();
    // Digits, which the document's title case leaves as they are.
    const std::string long_name(5000, '7');
    WaypointObject* waypoint = doc.AddWaypoint(2, 1000, 2000, 0, long_name, 0, platform::Date{}, 0);
    ASSERT_NE(waypoint, nullptr);
    waypoint->Comment = std::string(100000, 'c');
    ASSERT_NE(doc.AddWaypoint(3, 3000, 4000, 0, "SHORT", 0, platform::Date{}, 0), nullptr);
    ASSERT_NE(doc.AddRouteWithCollection(0, std::string(1025, '5'), {2, 3}), nullptr);
    const std::string saved = dir.File("long names.usr");
    dialogs.ChooseFile(saved, 1);
    main->RunCommand("mnuFileSaveGPSDataAs");
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    ASSERT_EQ(dialogs.asked.size(), 1u) << dialogs.AskedTexts();
    EXPECT_EQ(dialogs.asked[0].text,
              "The file " + saved +
                  " holds at most 1024 bytes of a name or comment (a character takes one to four); these were saved "
                  "cut to fit:"
                  "\r\nthe name of waypoint 3 \"77777777777777777777...\" (5000 characters, 1024 kept)"
                  "\r\nthe comment of waypoint 3 \"77777777777777777777...\" (100000 characters, 1024 kept)"
                  "\r\nthe name of route 1 \"55555555555555555555...\" (1025 characters, 1024 kept)");
    EXPECT_EQ(dialogs.asked[0].title, "Warning");
    EXPECT_TRUE(doc.Dirty());
    EXPECT_EQ(doc.Waypoint(2)->WptName(), long_name);

    // What the file holds is what the message said.
    dialogs.asked.clear();
    dialogs.ChooseFile(saved, 1);
    doc.SetDirty(false);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    ASSERT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
    ASSERT_EQ(doc.CountWaypoints(), 2);
    const WaypointObject* read = nullptr;
    for (const auto& w : doc.Waypoints().Records()) {
        read = w->WptName()[0] == '7' ? w.get() : read;
    }
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->WptName(), long_name.substr(0, 1024));
    EXPECT_EQ(read->Comment, std::string(1024, 'c'));
    ASSERT_NE(doc.Route(0), nullptr);
    EXPECT_EQ(doc.Route(0)->RteName(), std::string(1024, '5'));
}

TEST_F(Commands, TheProgressWindowShowsItsValue) {
    auto* progress = dynamic_cast<FrmOpenGPSProgress*>(testsupport::TopLevelWindow("frmOpenGPSProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->windowTitle(), "File Information");
    progress->SetValue(38);
    const auto* bar = progress->findChild<QProgressBar*>("pgbProgress");
    const auto* status = progress->findChild<QLabel*>("lblStatus");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(bar->value(), 38);
    EXPECT_EQ(status->text(), "38%");
}


namespace undo_tests {

// A ".usr" file of `count` waypoints named after the file, written through
// Save As.
void WriteUsr(FrmMain& main, testsupport::ScriptedDialogs& dialogs, const std::string& path, const std::string& name,
              int count) {
    main.RunCommand("mnuFileNewGPSData");
    for (int i = 0; i < count; ++i) {
        ASSERT_NE(main.TheGPSData()->AddWaypoint(static_cast<int16_t>(i), 1000 * i, 2000, 0,
                                                 name + std::to_string(i), 0, platform::Date{}, 0),
                  nullptr);
    }
    dialogs.ChooseFile(path, 1);
    main.RunCommand("mnuFileSaveGPSDataAs");
    ASSERT_TRUE(PumpUntil([&] { return !main.UserData()->UsrFiles()->Busy(); }));
    ASSERT_FALSE(main.TheGPSData()->Dirty());
}

// The names of the document's waypoints.
std::vector<std::string> WaypointNames(GPSData& data) {
    std::vector<std::string> names;
    for (const auto& entry : data.Waypoints().Entries()) {
        names.push_back(entry.second->WptName());
    }
    return names;
}

}  // namespace undo_tests

// Two ".usr" files written by the program: "first" of four waypoints F0 to
// F3, "second" of one, S0.
class TwoFiles : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        undo_tests::WriteUsr(*main, dialogs, first, "F", 4);
        undo_tests::WriteUsr(*main, dialogs, second, "S", 1);
    }
    const std::string first = dir.File("first.usr");
    const std::string second = dir.File("second.usr");
};

// An undo step belongs to the document it was made in: whichever way another
// GPS data file replaces the document, Undo has nothing to put back, so that
// neither Undo nor a Save after it can bring the first file's data into the
// second.
TEST_F(TwoFiles, UndoNeverCarriesOneFilesDataIntoAnother) {
    using undo_tests::WaypointNames;
    const std::vector<std::string> seconds = {"S0"};
    const auto recent_index = [&](const std::string& path) {
        const std::vector<MenuArrayItem>& items = main->RecentFiles().Items();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].Tag == path) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"File, Open",
         [&] {
             dialogs.ChooseFile(second, 1);
             main->RunCommand("mnuFileOpenGPSData");
         }},
        {"a recent file", [&] { main->mnuFileArray_Click(recent_index(second)); }},
        {"a dropped file",
         [&] {
             std::string name = second;
             (void)main->ExecuteCommand(name);
         }},
        {"a second start", [&] { main->HandOver({second}); }},
        {"File, New", [&] { main->RunCommand("mnuFileNewGPSData"); }},
    };
    // The program has started: what a second start hands over runs at rest.
    Globals().FirstFrameReady = true;
    const auto settled = [&] { return main->Documents().AtRest() && !commands->UsrFiles()->Busy(); };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        dialogs.ChooseFile(first, 1);
        main->RunCommand("mnuFileOpenGPSData");
        ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
        ASSERT_EQ(main->TheGPSData()->CountWaypoints(), 4);
        main->PushUndoOperation(kDataOperation, "Edit Waypoint");
        ASSERT_NE(main->TheGPSData()->AddWaypoint(9, 0, 0, 0, "ADDED", 0, platform::Date{}, 0), nullptr);
        ASSERT_TRUE(main->Item("mnuEditUndo")->isEnabled());
        dialogs.Answer(platform::vbNo);  // the first file's change may go
        way.open();
        ASSERT_TRUE(PumpUntil(settled));
        const bool is_new = std::string(way.name) == "File, New";
        const std::vector<std::string> shown = is_new ? std::vector<std::string>{} : seconds;
        ASSERT_EQ(WaypointNames(*main->TheGPSData()), shown);
        EXPECT_FALSE(main->Item("mnuEditUndo")->isEnabled());
        EXPECT_EQ(main->Item("mnuEditUndo")->text().toStdString(), "Can't Undo");
        main->RunCommand("mnuEditUndo");
        EXPECT_EQ(WaypointNames(*main->TheGPSData()), shown);
        if (!is_new) {
            // What Save writes is the second file's own data.
            main->RunCommand("mnuFileSaveGPSData");
            ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
            main->RunCommand("mnuFileNewGPSData");
            main->HandOver({second});
            ASSERT_TRUE(PumpUntil(settled));
            EXPECT_EQ(WaypointNames(*main->TheGPSData()), seconds);
        }
    }
}

// The program's loop runs for a while: what waits for the documents looks at
// them again and again meanwhile.
void LookForHandedOverLines() {
    shell_tests::PumpFor(300);
}

// A file handed over while a GPS data file is read on the control's thread,
// or while a transfer with a unit runs, waits for that work to end: it neither
// opens between the steps of that work nor is refused.
TEST_F(TwoFiles, AHandedOverFileWaitsForALoadOrATransferUnderWay) {
    using undo_tests::WaypointNames;
    Globals().FirstFrameReady = true;
    dialogs.asked.clear();

    main->RunCommand("mnuFileNewGPSData");
    // The control's answers wait: the load is held open while the loop runs.
    shell_tests::PumpFor(200);
    platform::SetPostedMessageDispatcher({});
    dialogs.ChooseFile(first, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(commands->UsrFiles()->Busy());
    main->HandOver({second});
    LookForHandedOverLines();
    // The document is still the one before the load, whose file is read on.
    EXPECT_TRUE(commands->UsrFiles()->Busy()) << "the handed-over file came in the middle of the load";
    EXPECT_EQ(main->TheGPSData()->FileName(), "");
    platform::InstallPostedMessagePump();
    ASSERT_TRUE(PumpUntil([&] { return main->TheGPSData()->FileName() == second && !commands->UsrFiles()->Busy(); }));
    EXPECT_EQ(WaypointNames(*main->TheGPSData()), std::vector<std::string>{"S0"});
    EXPECT_EQ(dialogs.AskedTexts(), "");

    if (main->Transfers() == nullptr) {
        return;
    }
    // A card's map being written packet by packet.
    main->Transfers()->Engine().TransferState = kWritePackets;
    main->HandOver({first});
    LookForHandedOverLines();
    EXPECT_EQ(main->TheGPSData()->FileName(), second) << "the handed-over file came in the middle of the transfer";
    main->Transfers()->Engine().TransferState = kTransferCancelled;
    ASSERT_TRUE(PumpUntil([&] { return main->TheGPSData()->FileName() == first && !commands->UsrFiles()->Busy(); }));
    EXPECT_EQ(dialogs.AskedTexts(), "");
}

// A load is part of the door that replaces the document: from the click until
// the file is read the document is not there to edit. An edit asked for
// meanwhile is refused with a word, never made in the document that the load
// then replaces without a question.
TEST_F(TwoFiles, AnEditDuringALoadIsRefusedWithAWord) {
    using undo_tests::WaypointNames;
    dialogs.ChooseFile(first, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    dialogs.asked.clear();
    dialogs.ChooseFile(second, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(commands->UsrFiles()->Busy());
    main->Item("mnuEditCreateNewWaypoint")->trigger();
    EXPECT_NE(dialogs.AskedTexts().find(second + " is still being loaded"), std::string::npos)
        << "the edit was taken without a word: " << dialogs.AskedTexts();
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    EXPECT_EQ(main->TheGPSData()->FileName(), second);
    EXPECT_EQ(WaypointNames(*main->TheGPSData()), std::vector<std::string>{"S0"});
    EXPECT_FALSE(main->TheGPSData()->Dirty());
}

// What would replace the document while a file loads waits for the load to
// end, and then replaces the loaded document through the door as it would
// any other: New gives an empty untitled document, an Open, a recent file and
// a drop their own file. None of them is refused, and none of them lets the
// load's data into another document.
TEST_F(TwoFiles, WhatReplacesTheDocumentDuringALoadComesAfterIt) {
    using undo_tests::WaypointNames;
    const std::vector<std::string> firsts = {"F0", "F1", "F2", "F3"};
    struct Way {
        const char* name;
        std::function<void()> replace;
        std::string file;  // the file open at the end
    };
    const auto recent = [&](const std::string& path) {
        const std::vector<MenuArrayItem>& items = main->RecentFiles().Items();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].Tag == path) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const Way ways[] = {
        {"File, New", [&] { main->Item("mnuFileNewGPSData")->trigger(); }, ""},
        {"File, Open",
         [&] {
             dialogs.ChooseFile(first, 1);
             main->Item("mnuFileOpenGPSData")->trigger();
         },
         first},
        {"a recent file", [&] { main->mnuFileArray_Click(recent(first)); }, first},
        {"a drop", [&] { EXPECT_TRUE(shell_tests::DropFiles(*main, {first})); }, first},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        main->RunCommand("mnuFileNewGPSData");
        dialogs.asked.clear();
        dialogs.ChooseFile(second, 1);
        main->RunCommand("mnuFileOpenGPSData");
        ASSERT_TRUE(commands->UsrFiles()->Busy());
        way.replace();
        ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
        // What waited runs once the program is at rest again, and may load.
        shell_tests::PumpFor(400);
        ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
        EXPECT_EQ(main->TheGPSData()->FileName(), way.file);
        EXPECT_EQ(WaypointNames(*main->TheGPSData()), way.file.empty() ? std::vector<std::string>{} : firsts);
        EXPECT_FALSE(main->TheGPSData()->Dirty());
        EXPECT_FALSE(main->Item("mnuEditUndo")->isEnabled());
        EXPECT_EQ(dialogs.AskedTexts(), "");
    }
}

// Files dropped together open one after another, each once the one before
// has ended. The first is damaged: it is said so, and the document it would
// have replaced keeps its own name until the second replaces it, so that
// Save writes the second file and never the damaged one.
TEST_F(TwoFiles, TwoFilesDroppedTheFirstDamagedOpenTheSecondUnderItsOwnName) {
    using undo_tests::WaypointNames;
    const std::string bytes = shell_tests::ReadFile(first);
    const std::string damaged = dir.File("damaged.usr");
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    dialogs.ChooseFile(first, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    dialogs.asked.clear();
    ASSERT_TRUE(shell_tests::DropFiles(*main, {damaged, second}));
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    shell_tests::PumpFor(400);
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    EXPECT_NE(dialogs.AskedTexts().find("damaged.usr is damaged"), std::string::npos) << dialogs.AskedTexts();
    EXPECT_EQ(main->TheGPSData()->FileName(), second);
    EXPECT_EQ(WaypointNames(*main->TheGPSData()), std::vector<std::string>{"S0"});
    main->TheGPSData()->SetDirty(true);
    main->RunCommand("mnuFileSaveGPSData");
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    EXPECT_EQ(shell_tests::ReadFile(damaged), bytes.substr(0, bytes.size() / 2)) << "the damaged file was written";
}

// A file that is no readable GPS data file, opened over a file of four
// waypoints, is refused with its error by every way it can come (File ›
// Open under any filter, a drop, a second start): the document keeps its
// data, its name and its undo steps, and Insert › Waypoint and Save write the
// file open before; the file that could not be read stays byte for byte.
// The older format's files are read whole before they replace anything.
TEST_F(TwoFiles, AFileThatCannotBeReadLeavesTheDocumentItsDataAndItsName) {
    using undo_tests::WaypointNames;
    Globals().FirstFrameReady = true;
    // A good file of the older format, and its first half.
    undo_tests::WriteUsr(*main, dialogs, dir.File("scratch.usr"), "T", 3);
    const std::string good_trv = dir.File("good.trv");
    ASSERT_TRUE(main->TheGPSData()->SaveFile(good_trv));
    const std::string whole = shell_tests::ReadFile(good_trv);
    const std::string damaged = dir.File("damaged.trv");
    std::ofstream(damaged, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const std::string notes = dir.File("notes.txt");
    std::ofstream(notes) << "Things to take: a map, a compass.\n";
    const std::string pipe = dir.File("pipe.txt");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Way {
        const char* name;
        std::function<void(const std::string&)> open;
    };
    const Way ways[] = {
        {"File, Open, All Files",
         [&](const std::string& file) {
             dialogs.ChooseFile(file, 3);
             main->RunCommand("mnuFileOpenGPSData");
         }},
        {"File, Open, GPS Data Files",
         [&](const std::string& file) {
             dialogs.ChooseFile(file, 1);
             main->RunCommand("mnuFileOpenGPSData");
         }},
        {"a drop", [&](const std::string& file) { EXPECT_TRUE(shell_tests::DropFiles(*main, {file})); }},
        {"a second start", [&](const std::string& file) { main->HandOver({file}); }},
    };
    const std::pair<std::string, std::string> files[] = {
        {damaged, "Error opening " + damaged},
        {notes, "Error opening " + notes},
        {pipe, "it is a named pipe"},
    };
    for (const Way& way : ways) {
        for (const auto& [file, said] : files) {
            SCOPED_TRACE(std::string(way.name) + ": " + file);
            const bool drop_or_start = std::string(way.name) == "a drop" || std::string(way.name) == "a second start";
            if (drop_or_start && file == notes) {
                // By its name: not a file the program opens.
                continue;
            }
            dialogs.ChooseFile(first, 1);
            main->RunCommand("mnuFileOpenGPSData");
            ASSERT_TRUE(PumpUntil([&] { return main->Documents().AtRest() && !commands->UsrFiles()->Busy(); }));
            main->PushUndoOperation(kDataOperation, "Edit Waypoint");
            ASSERT_NE(main->TheGPSData()->AddWaypoint(9, 0, 0, 0, "ADDED", 0, platform::Date{}, 0), nullptr);
            const std::string bytes = shell_tests::ReadFile(file == pipe ? first : file);
            dialogs.asked.clear();
            dialogs.Answer(platform::vbNo);  // the change may go
            way.open(file);
            ASSERT_TRUE(PumpUntil([&] { return main->Documents().AtRest() && !commands->UsrFiles()->Busy(); }));
            // A file refused by its kind is refused before the question.
            dialogs.ForgetAnswers();
            EXPECT_NE(dialogs.AskedTexts().find(said), std::string::npos) << dialogs.AskedTexts();
            EXPECT_EQ(main->TheGPSData()->FileName(), first);
            EXPECT_EQ(WaypointNames(*main->TheGPSData()),
                      (std::vector<std::string>{"F0", "F1", "F2", "F3", "Added"}));
            EXPECT_TRUE(main->TheGPSData()->Dirty());
            EXPECT_TRUE(main->Item("mnuEditUndo")->isEnabled()) << "the undo steps went";
            // Insert, Waypoint and Save: the file open before is written.
            main->RunCommand("mnuEditCreateNewWaypoint");
            main->RunCommand("mnuFileSaveGPSData");
            ASSERT_TRUE(PumpUntil([&] { return main->Documents().AtRest() && !commands->UsrFiles()->Busy(); }));
            if (file != pipe) {
                EXPECT_EQ(shell_tests::ReadFile(file), bytes) << "the file that could not be read was written";
            }
            EXPECT_FALSE(main->TheGPSData()->Dirty());
            undo_tests::WriteUsr(*main, dialogs, first, "F", 4);
        }
    }
    EXPECT_EQ(shell_tests::ReadFile(good_trv), whole);
}

// An open that cannot run because a file is being loaded says so and answers
// that it did not open the file.
TEST_F(TwoFiles, AnOpenRefusedDuringALoadIsReportedAsRefused) {
    using undo_tests::WaypointNames;
    const std::string before = main->TheGPSData()->FileName();
    dialogs.asked.clear();
    dialogs.ChooseFile(first, 1);
    main->RunCommand("mnuFileOpenGPSData");
    ASSERT_TRUE(commands->UsrFiles()->Busy());
    // A file that the control loads, and one of the older format that the
    // program reads at once, would replace the document under the load.
    const std::string older = dir.File("older.trv");
    std::ofstream(older) << "";
    for (const std::string& file : {second, older}) {
        SCOPED_TRACE(file);
        dialogs.asked.clear();
        std::string name = file;
        EXPECT_FALSE(main->ExecuteCommand(name)) << "a refused open answered that it opened the file";
        EXPECT_NE(dialogs.AskedTexts().find("still being loaded"), std::string::npos) << dialogs.AskedTexts();
        EXPECT_EQ(main->TheGPSData()->FileName(), before);
    }
    ASSERT_TRUE(PumpUntil([&] { return !commands->UsrFiles()->Busy(); }));
    EXPECT_EQ(main->TheGPSData()->FileName(), first);
    EXPECT_EQ(WaypointNames(*main->TheGPSData()), (std::vector<std::string>{"F0", "F1", "F2", "F3"}));
}

}  // namespace
}  // namespace ktv
