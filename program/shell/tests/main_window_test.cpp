#include "program/shell/main_window.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMimeData>
#include <QPushButton>
#include <QSizeGrip>
#include <QStyle>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/automation/automation_module.h"
#include "platform/automation/registration_store.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/twips.h"
#include "platform/window/process_info.h"
#include "platform/window/window.h"
#include "program/data/files_and_drives.h"
#include "program/data/tests/document_name_probe.h"
#include "program/link/connection.h"
#include "program/shell/general.h"
#include "program/shell/program_main.h"
#include "program/shell/single_instance.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/drop_files.h"
#include "program/shell/tests/file_bytes.h"
#include "program/shell/tests/memory_settings_host.h"
#include "program/shell/tests/pump_until.h"
#include "testsupport/child_process.h"
#include "testsupport/program_files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

void Touch(const std::string& path, const std::string& text = "x\n") {
    std::ofstream(path) << text;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A GPS data file of the older format that holds an empty document.
void WriteEmptyDataFile(const std::string& path) {
    GPSData empty;
    ASSERT_TRUE(empty.SaveFile(path));
}

using shell_tests::DropOn;

// The main window as the program has it: with the built control, whose files
// lie beside the program in the test's folder, and its events pumped.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Globals() = ProgramGlobals{};
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(user);
        services.program_folder = program;
        services.user_folder = user;
        control.Use(services);
        services.master_map = std::make_shared<CountingMasterMap>();
        services.End = [this] { ++ends; };
        services.borders = std::make_shared<MemoryBorders>();
    }
    void TearDown() override { Globals() = ProgramGlobals{}; }

    testsupport::TempDir dir;
    std::string program = dir.File("program");
    std::string user = dir.File("user");
    ShellServices services;
    BuiltControl control;
    int ends = 0;
    testsupport::ScriptedDialogs dialogs;
};

// The first run's own settings, then the defaults' (here a position format
// of their own) over them.
TEST_F(MainWindow, FirstRunWithOnlyTheDefaultSettings) {
    Touch(program + "/default.ini", "PositionFormat  2 \n");
    FrmMain main(services);
    main.MDIForm_Load();
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(main.Width(), 10275);
    EXPECT_EQ(main.Height(), 8160);
    EXPECT_EQ(main.PositionFormat(), 2);
    EXPECT_EQ(main.TheWindow().RouteColor, 13);
    EXPECT_EQ(main.TheWindow().TrailColor, 2);
    EXPECT_EQ(main.TheWindow().MidX, -5547312);
    EXPECT_EQ(main.TheWindow().MidY, 3491803);
    EXPECT_TRUE(main.AutoArrangeChecked());
    EXPECT_EQ(main.Link().ComPort, 1);
    EXPECT_TRUE(std::filesystem::is_directory(user + "/data"));
    EXPECT_EQ(main.TheGPSData()->Path(), user + "/data");
    EXPECT_EQ(main.TheMapData().MapPath(), user + "/data");
    EXPECT_FALSE(main.Values().InitializingPelorin);
    EXPECT_TRUE(main.windowTitle().startsWith("KTV 6"));  // the maximized child adds its own name
    EXPECT_EQ(main.objectName(), "frmMain");
    EXPECT_NE(main.findChild<QWidget*>("frmPelorin"), nullptr);
}

// The status bar's clock shows whole at the window's first size and at its
// least size: the panels before it give up room in proportion, side by side
// as before, and the always empty last panel takes what is left.
TEST_F(MainWindow, TheStatusBarClockShowsWholeAtTheFirstAndTheLeastSize) {
    Touch(program + "/default.ini");
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QStatusBar& bar = *main.statusBar();
    std::vector<QLabel*> panels;
    for (int n = 1; n <= 6; ++n) {
        panels.push_back(main.findChild<QLabel*>(QString("sbStatus:%1").arg(n)));
        ASSERT_NE(panels.back(), nullptr) << n;
    }
    const int first = main.width();
    for (const int width : {first, platform::TwipsToPixelsX(9495)}) {
        SCOPED_TRACE(width);
        main.resize(width, main.height());
        QApplication::processEvents();
        const auto in_bar = [&bar](const QWidget* w) { return QRect(w->mapTo(&bar, QPoint(0, 0)), w->size()); };
        const QRect clock = in_bar(panels[4]);
        EXPECT_TRUE(bar.rect().contains(clock)) << "clock at " << clock.x() << " +" << clock.width() << " in "
                                                << bar.width();
        EXPECT_GE(panels[4]->contentsRect().width(), panels[4]->fontMetrics().horizontalAdvance("88:88"));
        if (const QSizeGrip* grip = bar.findChild<QSizeGrip*>(); grip != nullptr && grip->isVisible()) {
            EXPECT_FALSE(QRect(grip->mapTo(&bar, QPoint(0, 0)), grip->size()).intersects(clock));
        }
        for (size_t i = 0; i + 1 < panels.size(); ++i) {
            EXPECT_LE(in_bar(panels[i]).right(), in_bar(panels[i + 1]).left()) << "panel " << i + 1;
        }
        if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
            EXPECT_TRUE(bar.grab().save(QString("%1/status_bar_%2.png").arg(folder).arg(width)));
        }
    }
}

// A status text longer than its panel's width widens the panel, into the
// always empty last one and into what the other panels leave beyond their
// texts, and shows whole at the window's first size; the clock keeps its
// place. Where the window leaves no such room, the whole text is the panel's
// tool tip.
TEST_F(MainWindow, ALongStatusTextShowsWhole) {
    Touch(program + "/default.ini");
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QApplication::processEvents();
    const std::string text = "No MMC card in the card reader";
    main.StatusText(text);
    QApplication::processEvents();
    QLabel* status = main.findChild<QLabel*>("sbStatus:4");
    QLabel* clock = main.findChild<QLabel*>("sbStatus:5");
    QLabel* last = main.findChild<QLabel*>("sbStatus:6");
    ASSERT_TRUE(status != nullptr && clock != nullptr && last != nullptr);
    EXPECT_GE(status->contentsRect().width() - 2 * status->margin(),
              status->fontMetrics().horizontalAdvance(QString::fromStdString(text)));
    EXPECT_LE(status->geometry().right(), clock->geometry().left());
    EXPECT_LE(clock->geometry().right(), last->geometry().left());
    EXPECT_GE(clock->contentsRect().width(), clock->fontMetrics().horizontalAdvance("88:88"));
    for (int n = 1; n <= 3; ++n) {
        const QLabel* panel = main.findChild<QLabel*>(QString("sbStatus:%1").arg(n));
        EXPECT_LE(panel->geometry().right(), status->geometry().left()) << n;
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text())) << n;
    }
    EXPECT_TRUE(status->toolTip().isEmpty());
    if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(main.statusBar()->grab().save(QString(folder) + "/status_text.png"));
    }
    // A short text gives the room back.
    const int widened = status->width();
    main.StatusText("Ready");
    QApplication::processEvents();
    EXPECT_LT(status->width(), widened);
    // With no room to take, the tool tip holds the whole text.
    main.StatusText(text + ", and more besides, that no status bar of this size can show");
    QApplication::processEvents();
    EXPECT_EQ(status->toolTip().toStdString(), text + ", and more besides, that no status bar of this size can show");
}

// Communications › Options opens a dialog wide enough for its whole title in
// a window frame: the caption in bold type beside the frame's icon and its
// three buttons.
TEST_F(MainWindow, TheCommunicationOptionsAreWideEnoughForTheirTitle) {
    Touch(program + "/default.ini");
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() != "frmOptions" || !window->isVisible()) {
                continue;
            }
            seen = true;
            EXPECT_EQ(window->windowTitle(), "Communication Options");
            QFont bold = window->font();
            bold.setBold(true);
            const int bar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
            EXPECT_GE(window->width(), QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + 4 * bar);
            if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
                EXPECT_TRUE(window->grab().save(QString(folder) + "/communication_options.png"));
            }
            window->close();
        }
    });
    main.RunCommand("mnuGPSOptions");
    EXPECT_TRUE(seen);
}

TEST_F(MainWindow, FirstRunWithNeitherFileSaysSo) {
    FrmMain main(services);
    main.MDIForm_Load();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "'Default.ini' file not found!");
    EXPECT_EQ(dialogs.asked[0].title, "Installation Error");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical | platform::vbOKOnly);
    EXPECT_EQ(main.TheWindow().ZoomRange, 10000);
    EXPECT_EQ(main.PositionFormat(), 4);
}

TEST_F(MainWindow, ALaterRunReadsTheUsersSettingsOverTheDefaults) {
    Touch(program + "/default.ini", "PositionFormat  2 \nComPort  3 \n");
    Touch(user + "/pelorin.ini", "PositionFormat  3 \n");
    FrmMain main(services);
    main.MDIForm_Load();
    EXPECT_FALSE(std::filesystem::exists(user + "/data"));
    EXPECT_EQ(main.PositionFormat(), 3);
    EXPECT_EQ(main.Link().ComPort, 3) << "what the user's file lacks is the defaults'";
}

// A settings file that is damaged, cut short or holds a value out of its
// range: what it lacks or cannot hold is the defaults' (the first run's, then
// "default.ini"'s), so the map comes up where a first run has it.
TEST_F(MainWindow, ADamagedSettingsFileFallsBackToTheDefaults) {
    Touch(program + "/default.ini", "ComPort  3 \n");
    {
        FrmMain first(services);
        first.MDIForm_Load();
        first.mnuFileExit_Click();
    }
    std::vector<std::string> lines;
    {
        std::ifstream whole(user + "/pelorin.ini");
        for (std::string line; std::getline(whole, line);) {
            lines.push_back(line);
        }
    }
    ASSERT_GT(lines.size(), 40u);
    std::string first_lines;
    for (size_t i = 0; i < 12; ++i) {
        first_lines += lines[i] + "\n";
    }
    std::string random_bytes;
    uint32_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        random_bytes += static_cast<char>(state >> 24);
    }
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"random bytes", random_bytes},
        {"its first 12 lines", first_lines},
        {"a zoom range of none", "ZoomRange 0\n"},
        {"a negative zoom range", "ZoomRange -5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(user + "/pelorin.ini", std::ios::binary | std::ios::trunc) << c.text;
        Globals() = ProgramGlobals{};
        FrmMain main(services);
        main.MDIForm_Load();
        EXPECT_EQ(main.TheWindow().ZoomRange, 10000);
        EXPECT_EQ(main.TheWindow().MidX, -5547312);
        EXPECT_EQ(main.TheWindow().MidY, 3491803);
        EXPECT_EQ(main.TheWindow().RouteColor, 13);
        EXPECT_EQ(main.Link().ComPort, 3);
        main.close();
    }
}

// What a save that did not finish leaves: the copy of the program's own
// settings goes at the next start; a copy beside a user's border file is
// named to the user when the file opens, and stays. A user's own file whose
// name is the file's and six letters or digits is the user's: it stays and
// is not named.
TEST_F(MainWindow, CopiesLeftByUnfinishedSavesGoOrAreNamed) {
    const auto left_by_a_save = [](const std::string& file, const std::string& six) {
        std::string name = TemporaryPatternBeside(file);
        return name.replace(name.size() - 6, 6, six);
    };
    Touch(program + "/default.ini");
    Touch(user + "/pelorin.ini");
    const std::string settings_left = left_by_a_save(user + "/pelorin.ini", "Ab12Cd");
    Touch(settings_left, "a settings file written whole\n");
    Touch(user + "/pelorin.ini.kept");
    Touch(user + "/pelorin.ini.backup", "the user's copy\n");
    Touch(user + "/.pelorin.ini.backup", "the user's hidden copy\n");
    const std::string borders = dir.File("coast.qmp");
    Touch(borders, "PositionFormat  3 \n");
    const std::string borders_left = left_by_a_save(borders, "x9Y8z7");
    Touch(borders_left, "PositionFormat  2 \n");
    Touch(borders + ".backup", "PositionFormat  1 \n");
    FrmMain main(services);
    main.MDIForm_Load();
    EXPECT_FALSE(std::filesystem::exists(settings_left));
    EXPECT_TRUE(std::filesystem::exists(user + "/pelorin.ini.kept")) << "not a name that a save makes";
    EXPECT_TRUE(std::filesystem::exists(user + "/pelorin.ini.backup")) << "the user's file";
    EXPECT_TRUE(std::filesystem::exists(user + "/.pelorin.ini.backup")) << "the user's file";
    dialogs.asked.clear();
    std::string command = borders;
    EXPECT_TRUE(main.ExecuteCommand(command));
    EXPECT_EQ(dialogs.AskedTexts(), "A save of " + borders + " did not finish and left this copy beside it:\r\n" +
                                        borders_left + "\r\nIt may hold newer data than the file. It was not "
                                                       "removed.\n");
    EXPECT_TRUE(std::filesystem::exists(borders_left));
    EXPECT_TRUE(std::filesystem::exists(borders + ".backup"));
    EXPECT_EQ(main.PositionFormat(), 3) << "the file itself is read";
}

TEST_F(MainWindow, ExitAsksAboutTheBordersFirstAndCancelStopsThere) {
    FrmMain main(services);
    main.MDIForm_Load();
    main.TheMapData().SetDirty(true);
    main.TheMapData().SetFileName("/d/coast.qmp");
    main.TheGPSData()->SetDirty(true);
    dialogs.asked.clear();
    dialogs.Answer(platform::vbCancel);
    main.mnuFileExit_Click();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text,
              "The map in the /d/coast.qmp file has changed.\r\nDo you wish to save the changes?");
    EXPECT_EQ(dialogs.asked[0].title, "Save File");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbYesNoCancel);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(std::filesystem::exists(main.SettingsPath()));

    // No to both: both asked, borders first, then the program ends after
    // keeping the settings.
    dialogs.asked.clear();
    dialogs.Answer(platform::vbNo);
    dialogs.Answer(platform::vbNo);
    main.mnuFileExit_Click();
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[1].text, "Untitled data file has changed.\r\nDo you wish to save the changes?");
    EXPECT_TRUE(std::filesystem::exists(user + "/pelorin.ini"));
    EXPECT_EQ(ends, 1);
}

// Exit with changed user data, Yes: the program ends only once the file is
// written; a save that fails keeps it open with the failure shown, and the
// data still unsaved.
TEST_F(MainWindow, AYesWhoseSaveDoesNotHappenStopsTheClose) {
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    GPSData& data = *main.TheGPSData();
    ASSERT_NE(data.AddWaypoint(0, 1000, 2000, 0, "CAMP", 1, platform::Date{}, 0), nullptr);
    data.SetDirty(true);
    DocumentNameProbe::Name(data, dir.File("no such folder/trip.usr"));
    dialogs.asked.clear();
    dialogs.Answer(platform::vbYes);
    main.mnuFileExit_Click();
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0].text, data.FileName() + " has changed.\r\nDo you wish to save the changes?");
    EXPECT_EQ(dialogs.asked[1].title, "Error") << dialogs.asked[1].text;
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(data.Dirty());
    EXPECT_FALSE(std::filesystem::exists(data.FileName()));

    // Another question for the same data, answered No: nothing is saved.
    const std::string why = "Open another file?";
    dialogs.Answer(platform::vbNo);
    EXPECT_FALSE(main.Documents().AbortGPSDirty(&why));
    EXPECT_EQ(dialogs.asked.at(2).text, "Open another file?\r\nDo you wish to save the changes?");

    // Where the file can be written, Yes writes it before the program ends.
    DocumentNameProbe::Name(data, dir.File("trip.usr"));
    dialogs.Answer(platform::vbYes);
    main.mnuFileExit_Click();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(main.isVisible());
    EXPECT_GT(std::filesystem::file_size(dir.File("trip.usr")), 0u);
    EXPECT_FALSE(std::filesystem::exists(user + "/data/temp.usr"));
}

// A registration that another build or checkout left names its own control:
// the program registers the one beside it and loads that.
TEST_F(MainWindow, TheControlBesideTheProgramWinsOverAnotherBuildsRegistration) {
    const std::string other = dir.File("other checkout/libQuillanePlotter.so");
    std::filesystem::create_directories(dir.File("other checkout"));
    std::filesystem::copy_file(QUILLANE_LIBRARY, other);
    const std::string id(qp::CLSID_QuillaneCtrl);
    {
        platform::RegistrationStore store;
        ASSERT_TRUE(store.Set(platform::ProgIdKey(qp::kQuillaneProgId), id));
        ASSERT_TRUE(store.Set(platform::ClassServerKey(id), other));
        ASSERT_TRUE(store.Save());
    }
    FrmMain main(services);
    main.MDIForm_Load();
    ASSERT_NE(main.Quillane().Control(), nullptr) << dialogs.AskedTexts();
    platform::RegistrationStore store;
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.Get(platform::ClassServerKey(id)), QUILLANE_LIBRARY);
}

TEST_F(MainWindow, AnEndWaitingForMapWorkStillKeepsTheSettings) {
    FrmMain main(services);
    main.MDIForm_Load();
    Globals().MapPaintBusy = true;
    main.mnuFileExit_Click();
    EXPECT_TRUE(Globals().EndPending);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(std::filesystem::exists(user + "/pelorin.ini"));
    main.MapWorkFinished();
    EXPECT_TRUE(std::filesystem::exists(user + "/pelorin.ini"));
    EXPECT_EQ(ends, 1);
}

TEST_F(MainWindow, CannotBeMadeNarrowerThanItsLimits) {
    FrmMain main(services);
    main.MDIForm_Load();
    main.SetWidth(9000);
    EXPECT_EQ(main.Width(), 9495);
    main.SetHeight(3000);
    EXPECT_EQ(main.Height(), 6750);
    main.SetWidth(12000);
    EXPECT_EQ(main.Width(), 12000);
}

TEST_F(MainWindow, AHandedOverLineOpensItsFileAndRestoresTheWindow) {
    const std::string folder = dir.File("x.usr files");
    std::filesystem::create_directories(folder);
    Touch(folder + "/notes.txt");
    WriteEmptyDataFile(dir.File("trip.trv"));
    Touch(program + "/default.ini");
    FrmMain main(services);
    main.MDIForm_Load();
    main.showMinimized();
    main.HandOver({"/dE:", folder + "/notes.txt"});
    ASSERT_TRUE(shell_tests::PumpUntil([&] { return main.Documents().AtRest(); }));
    // Not a user-data file, whatever its folder is called: refused, and said.
    EXPECT_EQ(main.TheGPSData()->FileName(), "");
    EXPECT_EQ(dialogs.AskedTexts(), "The file " + folder +
                                        "/notes.txt could not be opened: the program opens map border files (.qmp) "
                                        "and GPS data files (.usr, .trv).\n");
    EXPECT_EQ(Globals().MapDataDrive, "E:");
    main.HandOver({"/dF:", dir.File("trip.trv")});
    ASSERT_TRUE(shell_tests::PumpUntil([&] { return main.Documents().AtRest(); }));
    EXPECT_EQ(main.TheGPSData()->FileName(), dir.File("trip.trv"));
    EXPECT_FALSE(main.TheGPSData()->Dirty());
    EXPECT_FALSE(main.isMinimized());
    EXPECT_EQ(Globals().MapDataDrive, "F:");
}

// The first start's own file waits for the program to be at rest when an end
// is asked for (the session's, or Exit): the program ends, and opens nothing.
TEST_F(MainWindow, AnEndAskedForBeforeTheFirstStartsFileOpensEndsTheProgram) {
    WriteEmptyDataFile(dir.File("trip.trv"));
    FrmMain main(services);
    main.MDIForm_Load();
    main.show();
    Globals().FirstFrameReady = false;
    main.OpenNamedFiles({dir.File("trip.trv")}, false);
    main.mnuFileExit_Click();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(main.TheGPSData()->FileName(), "");
}

// A second start hands its file over while the Exit questions are up: the
// start was told its file would open, so the program stays and opens it
// (after its own save question), whichever way the Exit question was answered.
TEST_F(MainWindow, AFileHandedOverDuringTheExitQuestionsStillOpens) {
    WriteEmptyDataFile(dir.File("trip.trv"));
    for (const int32_t answer : {platform::vbNo, platform::vbCancel}) {
        SCOPED_TRACE(answer);
        FrmMain main(services);
        main.MDIForm_Load();
        main.show();
        main.TheGPSData()->SetDirty(true);
        // Not yet at rest, as under the question: the line waits.
        Globals().FirstFrameReady = false;
        main.HandOver({dir.File("trip.trv")});
        dialogs.asked.clear();
        dialogs.Answer(answer);
        main.mnuFileExit_Click();
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_TRUE(main.isVisible());
        EXPECT_EQ(ends, 0);
        dialogs.Answer(platform::vbNo);  // the file's own question
        Globals().FirstFrameReady = true;
        ASSERT_TRUE(shell_tests::PumpUntil([&] { return main.TheGPSData()->FileName() == dir.File("trip.trv"); }));
        ASSERT_GE(dialogs.asked.size(), 2u);
        EXPECT_EQ(dialogs.asked[1].text, "Untitled data file has changed.\r\nDo you wish to save the changes?");
        main.TheGPSData()->SetDirty(false);
        main.mnuFileExit_Click();
        EXPECT_EQ(ends, 1);
        ends = 0;
    }
}

TEST_F(MainWindow, FilesDroppedOnItOpenOneByOne) {
    Touch(program + "/default.ini");
    const std::string borders = dir.File("coast line.qmp");
    const std::string data = dir.File("trip.trv");
    Touch(borders, "PositionFormat  3 \n");
    WriteEmptyDataFile(data);
    FrmMain main(services);
    main.MDIForm_Load();
    EXPECT_TRUE(main.acceptDrops());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(Q(borders)), QUrl::fromLocalFile(Q(dir.File("missing.qmp"))),
                   QUrl::fromLocalFile(Q(data))});
    EXPECT_TRUE(DropOn(main, files));
    EXPECT_EQ(main.PositionFormat(), 3) << "the border file was not read";
    EXPECT_EQ(main.TheMapData().FileName(), borders);
    EXPECT_EQ(main.TheGPSData()->FileName(), data);
    EXPECT_EQ(dialogs.AskedTexts(),
              "The file " + dir.File("missing.qmp") + " could not be opened: there is no such file.\n");
}

// A file named by a name relative to the program's folder, as the first
// start's command line names it, is the document by its whole name: the
// file it is stays the same whatever folder the program works in later.
TEST_F(MainWindow, AFileNamedRelativelyIsKeptByItsWholeName) {
    std::filesystem::create_directories(dir.File("trips"));
    WriteEmptyDataFile(dir.File("trips/trip.trv"));
    FrmMain main(services);
    main.MDIForm_Load();
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    std::string name = "./trips/trip.trv";
    const bool opened = main.ExecuteCommand(name);
    std::filesystem::current_path(before);
    EXPECT_TRUE(opened);
    EXPECT_EQ(name, dir.File("trips/trip.trv"));
    EXPECT_EQ(main.TheGPSData()->FileName(), dir.File("trips/trip.trv"));
}

TEST_F(MainWindow, StartsWithTheRealControlAndItsFirstFrameEndsTheSplash) {
    Touch(program + "/default.ini");
    services.allowed_link_peers = "127.0.0.0/8, 192.0.2.7";
    std::unique_ptr<FrmMain> main;
    // Records of a past session, put into the local store before the load
    // empties it.
    int16_t made = -1;
    services.ReadLibraries = [&main, &made] {
        ASSERT_NE(main->Quillane().Control(), nullptr);
        EXPECT_EQ(main->Quillane().Control()->DSCreateRoute(&made), 0);
        EXPECT_EQ(main->Quillane().Control()->DSCreateTrail(&made), 0);
    };
    std::unique_ptr<SingleInstance> instance;
    bool handed_over = true;
    EXPECT_EQ(Main({}, services, main, instance, handed_over), 0);
    EXPECT_FALSE(handed_over);
    ASSERT_TRUE(main);
    qp::IQuillane* control = main->Quillane().Control();
    ASSERT_NE(control, nullptr);
    // Neither the control nor the link peers gave the user an error.
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
    EXPECT_TRUE(Globals().FirstFrameReady);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "frmSplash") {
            EXPECT_FALSE(w->isVisible());
        }
    }
    EXPECT_NE(made, -1);
    int16_t routes = -1;
    int16_t trails = -1;
    EXPECT_EQ(control->DSGetNumRoutes(&routes), 0);
    EXPECT_EQ(control->DSGetNumTrails(&trails), 0);
    EXPECT_EQ(routes, 0);
    EXPECT_EQ(trails, 0);
    ASSERT_NE(main->GPSConnection(), nullptr);
    EXPECT_EQ(main->GPSConnection()->LocalHostHandle, control->GetCurrentHost());
    std::string error;
    EXPECT_FALSE(main->Quillane().SetAllowedLinkPeers("192.0.2.300", error));
    EXPECT_NE(error, "");

    // What the user sees: the main window with its menus, toolbar, status bar
    // and the master map.
    EXPECT_TRUE(main->isVisible());
    const QImage picture = main->grab().toImage();
    EXPECT_GE(picture.width(), platform::TwipsToPixelsX(9495));
    if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(picture.save(QString::fromStdString(std::string(folder) + "/frmMain.png")));
    }

    {
        // Another start meanwhile is not a first one.
        SingleInstance another;
        EXPECT_FALSE(another.CreateAppMutex());
    }
    main->close();
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(std::filesystem::exists(user + "/pelorin.ini"));
    {
        // Closed, the program lets the next start be a first one.
        SingleInstance next;
        EXPECT_TRUE(next.CreateAppMutex());
    }
    EXPECT_EQ(main->Quillane().Control(), nullptr);
    platform::SetPostedMessageDispatcher({});
}

// A control that cannot be loaded, or link peers it cannot take, are named to
// the user with the reason, once, as the program starts; the program comes up
// all the same, without maps and links or with links from this machine only.
TEST_F(MainWindow, SaysWhyTheControlOrItsLinkPeersWereNotTaken) {
    Touch(program + "/default.ini");
    Touch(dir.File("broken.so"), "not a library\n");
    struct Case {
        std::string library;
        std::string peers;
        bool loaded;
        std::string title;
        std::string start;
        std::string reason;
    };
    const std::string unloaded = "The map and unit control could not be loaded: ";
    const std::string peers = "The addresses allowed to link (KTV6_LINK_PEERS) were not taken: ";
    for (const Case& c : {
             Case{dir.File("missing/libQuillanePlotter.so"), "", false, "Installation Error", unloaded,
                  "missing/libQuillanePlotter.so is missing"},
             Case{dir.File("broken.so"), "", false, "Installation Error", unloaded, "broken.so"},
             Case{QUILLANE_LIBRARY, "127.0.0.0/8, 192.0.2.300", true, "Communications Error", peers,
                  "192.0.2.300"},
         }) {
        SCOPED_TRACE(c.library);
        Globals() = ProgramGlobals{};
        // No control registered by an earlier start.
        testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.File("config of " + c.reason));
        services.control_library = c.library;
        services.allowed_link_peers = c.peers;
        dialogs.asked.clear();
        std::unique_ptr<FrmMain> main;
        std::unique_ptr<SingleInstance> instance;
        bool handed_over = true;
        EXPECT_EQ(Main({}, services, main, instance, handed_over), 0);
        ASSERT_TRUE(main);
        EXPECT_EQ(main->Quillane().Control() != nullptr, c.loaded);
        // Said once the program's loop runs, not inside the start.
        EXPECT_TRUE(dialogs.asked.empty());
        ASSERT_TRUE(shell_tests::PumpUntil([&] { return !dialogs.asked.empty(); }));
        shell_tests::PumpFor(300);
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].style, platform::vbCritical | platform::vbOKOnly);
        EXPECT_EQ(dialogs.asked[0].title, c.title);
        EXPECT_TRUE(dialogs.asked[0].text.starts_with(c.start)) << dialogs.asked[0].text;
        EXPECT_NE(dialogs.asked[0].text.find(c.reason), std::string::npos) << dialogs.asked[0].text;
        EXPECT_TRUE(main->isVisible());
        main->close();
    }
}

// A port of this machine that another program listens on, for as long as
// the object lives.
struct HeldPort {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    HeldPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        EXPECT_TRUE(fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    listen(fd, 1) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        port = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
};

// Whether a TCP connection to the port of this machine is taken.
bool Connects(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool taken = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return taken;
}

// The port given for unit links is held by another program: the user is
// told once the window is up, and the program listens there once the port
// is free.
TEST_F(MainWindow, ALinkPortHeldByAnotherProgramIsSaidAndListenedOnOnceFree) {
    Touch(program + "/default.ini");
    auto held = std::make_unique<HeldPort>();
    const uint16_t port = held->port;
    services.link_listen_port = port;
    std::unique_ptr<FrmMain> main;
    std::unique_ptr<SingleInstance> instance;
    bool handed_over = true;
    ASSERT_EQ(Main({}, services, main, instance, handed_over), 0);
    ASSERT_NE(main->Quillane().Control(), nullptr);
    ASSERT_TRUE(shell_tests::PumpUntil([&] { return !dialogs.asked.empty(); })) << "the user is told";
    EXPECT_EQ(dialogs.asked[0].title, "Communications Error");
    EXPECT_EQ(dialogs.asked[0].text, "Units cannot link in over TCP (KTV6_LINK_LISTEN): port " + std::to_string(port) +
                                         " cannot be listened on: Address already in use.\r\nThe program listens "
                                         "there as soon as the port is free.");
    held.reset();
    ASSERT_TRUE(shell_tests::PumpUntil([&] { return main->LinkListenError().empty(); }));
    EXPECT_TRUE(Connects(port));
    EXPECT_EQ(dialogs.asked.size(), 1u);
    main->close();
    EXPECT_EQ(ends, 1);
}

// A settings file with a bad value: the start goes on to its end and opens
// the file named on its command line; the layer tree is filled and the map
// asked for; the message comes from the program's loop, and Exit ends the
// program.
TEST_F(MainWindow, ABadSettingsValueIsToldOnceTheStartIsDone) {
    Touch(program + "/default.ini");
    Touch(user + "/pelorin.ini", "ComPort 3\r\nFormHeight abc\r\nBaudRate 4800\r\n");
    const std::string borders = dir.File("harbour.qmp");
    Touch(borders, "ZoomRange 33\r\n");
    auto& map = dynamic_cast<CountingMasterMap&>(*services.master_map);
    std::unique_ptr<FrmMain> main;
    std::unique_ptr<SingleInstance> instance;
    bool handed_over = true;
    ASSERT_EQ(Main({borders}, services, main, instance, handed_over), 0);
    EXPECT_TRUE(dialogs.asked.empty());
    // The file opens from the program's loop, before the message.
    ASSERT_TRUE(shell_tests::PumpUntil([&] { return main->TheMapData().FileName() == borders; }));
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_GE(map.tree_refills, 2);
    EXPECT_EQ(main->Link().ComPort, 3);
    EXPECT_EQ(main->Link().BaudRate, 4800);
    EXPECT_EQ(main->Height(), 8160);
    ASSERT_TRUE(shell_tests::PumpUntil([&] { return !dialogs.asked.empty(); }));
    EXPECT_EQ(dialogs.asked[0].title, "File Error");
    EXPECT_TRUE(dialogs.asked[0].text.starts_with("Error loading file.\r\nA line of pelorin.ini was not read"))
        << dialogs.asked[0].text;
    main->RunCommand("mnuFileExit");
    EXPECT_EQ(ends, 1);
}

// A first start is given its names one by one: each is one file, whole. A
// name that does not exist never opens the file its last words name, and Save
// then writes no such file; each name is opened or refused with a message
// naming it and the cause, in the order given, once the start is done;
// options are no names.
TEST_F(MainWindow, AFirstStartOpensEachNameWholeOrSaysWhyNot) {
    Touch(program + "/default.ini");
    const std::string folder = dir.File("trips");
    std::filesystem::create_directories(folder + "/dir.usr");
    WriteEmptyDataFile(folder + "/p5.trv");
    WriteEmptyDataFile(folder + "/c.trv");
    Touch(folder + "/notes.txt");
    const std::string p5 = shell_tests::ReadFile(folder + "/p5.trv");
    struct InFolder {
        explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~InFolder() { std::filesystem::current_path(before); }
        std::filesystem::path before = std::filesystem::current_path();
    } in_folder(folder);
    const auto start = [&](const std::function<int(std::unique_ptr<FrmMain>&, std::unique_ptr<SingleInstance>&,
                                                   bool&)>& main_of) {
        std::unique_ptr<FrmMain> main;
        std::unique_ptr<SingleInstance> instance;
        bool handed_over = true;
        EXPECT_EQ(main_of(main, instance, handed_over), 0);
        EXPECT_FALSE(handed_over);
        EXPECT_TRUE(shell_tests::PumpUntil([&] { return main->Documents().AtRest(); }));
        const std::string opened = main->TheGPSData()->FileName();
        main->TheGPSData()->SetDirty(true);
        main->RunCommand("mnuFileSaveGPSData");
        main->TheGPSData()->SetDirty(false);
        main->RunCommand("mnuFileExit");
        return opened;
    };
    EXPECT_EQ(start([&](auto& main, auto& instance, bool& handed_over) {
                  return Main({"my p5.trv"}, services, main, instance, handed_over);
              }),
              "");
    EXPECT_EQ(dialogs.AskedTexts(), "The file " + folder + "/my p5.trv could not be opened: there is no such file.\n");
    EXPECT_EQ(shell_tests::ReadFile(folder + "/p5.trv"), p5) << "the file of the name's last word was written";
    dialogs.asked.clear();
    EXPECT_EQ(start([&](auto& main, auto& instance, bool& handed_over) {
                  return Main({"/noslow", "dir.usr", "notes.txt", "c.trv"}, services, main, instance, handed_over);
              }),
              folder + "/c.trv");
    EXPECT_EQ(dialogs.AskedTexts(),
              "The file " + folder + "/dir.usr could not be opened: it is a folder, not a file of data.\n" +
                  "The file " + folder +
                  "/notes.txt could not be opened: the program opens map border files (.qmp) and GPS data files "
                  "(.usr, .trv).\n");
}

// The program installed in a folder of its own as ./run starts it, its user
// folders in `dir`, offscreen.
struct InstalledProgram {
    explicit InstalledProgram(const testsupport::TempDir& dir) {
        EXPECT_EQ(chmod(dir.Path().c_str(), 0700), 0);
        std::filesystem::create_directories(dir.File("disc"));
        installed = dir.File("installed");
        std::filesystem::create_directories(installed);
        for (const char* resource : {"default.ini", "GPS.INI", "Help", "res"}) {
            std::filesystem::copy(std::string(KTV6_PROGRAM_FOLDER) + "/" + resource, installed + "/" + resource,
                                  std::filesystem::copy_options::recursive);
        }
        std::error_code linked;
        std::filesystem::create_hard_link(KTV6_PROGRAM, installed + "/ktv6", linked);
        if (linked) {
            std::filesystem::copy_file(KTV6_PROGRAM, installed + "/ktv6");
        }
        environment = {"XDG_RUNTIME_DIR=" + dir.Path(), "XDG_CONFIG_HOME=" + dir.File("config"),
                       "XDG_DATA_HOME=" + dir.File("data"), "QT_QPA_PLATFORM=offscreen",
                       "QP_DEMO_MAPS=" + dir.File("disc")};
        settings = dir.File("data/ktv6/pelorin.ini");
        std::filesystem::create_directories(dir.File("data/ktv6"));
    }
    // Started with its standard error kept in `errors`.
    [[nodiscard]] bool Start(testsupport::ChildProcess& program, const std::string& errors,
                             const std::vector<std::string>& more_environment = {},
                             const std::vector<std::string>& arguments = {}) const {
        std::vector<std::string> all = environment;
        all.insert(all.end(), more_environment.begin(), more_environment.end());
        std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>\"$ERRORS\"", installed + "/ktv6"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        all.push_back("ERRORS=" + errors);
        return program.Start(argv, all);
    }
    std::string installed;
    std::string settings;
    std::vector<std::string> environment;
};

// The lines of a file that start with "ktv6: ".
std::vector<std::string> ProgramLines(const std::string& path) {
    std::ifstream errors(path);
    std::vector<std::string> said;
    for (std::string line; std::getline(errors, line);) {
        if (line.rfind("ktv6: ", 0) == 0) {
            said.push_back(line);
        }
    }
    return said;
}

// The program as ./run starts it, installed in a folder of its own: it comes
// up offscreen with the real control and, asked to end, closes its main
// window, which keeps the settings; the control's data store lies beside it.
// On its standard error it says nothing, unless the port it was given for
// unit links cannot be listened on: then it says so at its start.
TEST(Program, ComesUpOffscreenAndClosesWhenAskedToEnd) {
    const HeldPort held;
    const std::string held_port = std::to_string(held.port);
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"nothing to say", {}, {}},
        {"a link port that another program holds",
         {"KTV6_LINK_LISTEN=" + held_port},
         {"ktv6: KTV6_LINK_LISTEN: port " + held_port +
          " cannot be listened on: Address already in use; units cannot link in"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const InstalledProgram installed(dir);
        // Its standard error kept in a file: a start asks for no trace.
        testsupport::ChildProcess program;
        ASSERT_TRUE(installed.Start(program, dir.File("stderr.txt"), c.environment));
        // Its hand-over channel opens while the main window loads.
        const std::string channel = dir.File("ktv6/instance.socket");
        QElapsedTimer timer;
        timer.start();
        while (!std::filesystem::exists(channel) && timer.elapsed() < 60000 && program.Running()) {
            QThread::msleep(20);
        }
        ASSERT_TRUE(std::filesystem::exists(channel));
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60000), 0);
        EXPECT_TRUE(std::filesystem::exists(dir.File("data/ktv6/pelorin.ini")));
        EXPECT_TRUE(std::filesystem::is_directory(dir.File("data/ktv6/data")));
        EXPECT_TRUE(std::filesystem::exists(installed.installed + "/ktv6.dat"));
        EXPECT_EQ(ProgramLines(dir.File("stderr.txt")), c.said);
    }
}

// A message that the settings give at the start (a bad value, layers passed
// over) never stops the start: it comes up once the program's loop runs,
// after the file named on the command line was opened, and while it waits
// unanswered an end asked for ends the program (at once, or once the map it
// is drawing is done).
TEST(Program, AMessageAtTheStartWaitsForTheLoopAndTheProgramStillEnds) {
    std::string many_layers_off;
    for (int i = 0; i < 1100; ++i) {
        many_layers_off += "LayerOff (Layer " + std::to_string(i) + ")\r\n";
    }
    struct Case {
        const char* what;
        std::string settings;
    };
    const Case cases[] = {
        {"a bad value", "FormHeight abc\r\nComPort 2\r\n"},
        {"more switched-off layers than are kept", many_layers_off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const InstalledProgram installed(dir);
        Touch(installed.settings, c.settings);
        const std::string borders = dir.File("harbour.qmp");
        Touch(borders, "ZoomRange 33\r\n");
        testsupport::ChildProcess program;
        const std::string errors = dir.File("stderr.txt");
        ASSERT_TRUE(installed.Start(program, errors, {"KTV6_TRACE=1"}, {borders}));
        const std::vector<std::string> expected{"ktv6: Executing commands", "ktv6: LoadMapFile: " + borders,
                                                "ktv6: Message: File Error"};
        const auto seen = [&] {
            std::vector<std::string> steps;
            for (const std::string& line : ProgramLines(errors)) {
                if (std::find(expected.begin(), expected.end(), line) != expected.end()) {
                    steps.push_back(line);
                }
            }
            return steps;
        };
        QElapsedTimer timer;
        timer.start();
        while (seen().size() < expected.size() && timer.elapsed() < 60000 && program.Running()) {
            QThread::msleep(50);
        }
        EXPECT_EQ(seen(), expected);
        // The box is up, unanswered.
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60000), 0);
        const std::vector<std::string> said = ProgramLines(errors);
        std::string all;
        for (const std::string& line : said) {
            all += line + "\n";
        }
        EXPECT_NE(std::find(said.begin(), said.end(), "ktv6: Calling End"), said.end()) << all;
    }
}

}  // namespace
}  // namespace ktv

namespace ktv {
namespace {

TEST_F(MainWindow, PrintSetupStartsFromLandscapeAndHelpOpensThePages) {
    FrmMain main(services);
    main.MDIForm_Load();
    dialogs.CancelPrinter();
    main.RunCommand("mnuPrintSetup");
    ASSERT_EQ(dialogs.printer_dialogs.size(), 1u);
    EXPECT_EQ(dialogs.printer_dialogs[0].title, "Print Setup");
    EXPECT_EQ(dialogs.printer_dialogs[0].flags, 0x100048);
    EXPECT_EQ(dialogs.printer_dialogs[0].orientation, platform::cdlLandscape);

    dialogs.asked.clear();
    main.RunCommand("mnuHelpItem(0)");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "Help file not found.\r\nYou need to reinstall the application.");
    std::filesystem::create_directories(program + "/Help");
    Touch(program + "/Help/Main Frame.htm");
    main.RunCommand("mnuHelpItem(0)");
    ASSERT_EQ(dialogs.documents.size(), 1u);
    EXPECT_EQ(dialogs.documents[0], std::filesystem::canonical(program + "/Help/Main Frame.htm").string());
}

// Help › About, then a click on its hidden label: the about box makes way for
// the credits, which stay; their OK brings the about box back, whose OK
// closes it.
TEST_F(MainWindow, AboutLeadsToCreditsThatStay) {
    FrmMain main(services);
    main.MDIForm_Load();
    const auto shown = [](const char* name) -> QWidget* {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == name && window->isVisible()) {
                return window;
            }
        }
        return nullptr;
    };
    // The click comes while the about box is up, as a user's would.
    bool clicked = false;
    QTimer::singleShot(0, &main, [&] {
        if (QWidget* about = shown("frmAbout")) {
            auto* label = about->findChild<QLabel*>("Label1");
            QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
            clicked = true;
        }
    });
    main.RunCommand("mnuHelpItem(2)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked; }, 5000));
    QTest::qWait(20);
    QWidget* credits = shown("frmCredits");
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(shown("frmAbout"), nullptr);
    QTest::mouseClick(credits->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    EXPECT_EQ(shown("frmCredits"), nullptr);
    QWidget* about = shown("frmAbout");
    ASSERT_NE(about, nullptr);
    QTest::mouseClick(about->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    EXPECT_EQ(shown("frmAbout"), nullptr);
}

// What a dialog of the control showed while it was up.
struct ShownDialog {
    QString title;
    QStringList texts;
    QStringList buttons;
    bool icon = false;
    QWidget* owner = nullptr;
    bool modal = false;
};

// Waits for the modal window named `name`, reads it and presses its button
// `press`, as a user would; false when no such window came.
bool AnswerModal(const char* name, const QString& press, ShownDialog& seen, const char* picture) {
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (answered || window == nullptr || window->objectName() != name || !window->isVisible()) {
            return;
        }
        answered = true;
        seen.title = window->windowTitle();
        for (int i = 0;; ++i) {
            auto* text = window->findChild<QLabel*>(QStringLiteral("lblText%1").arg(i));
            if (text == nullptr) {
                break;
            }
            seen.texts << text->text();
        }
        seen.icon = window->findChild<QLabel*>("imgIcon") != nullptr;
        seen.owner = window->parentWidget();
        seen.modal = window->isModal();
        QPushButton* pressed = nullptr;
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            seen.buttons << button->text();
            if (button->text() == press) {
                pressed = button;
            }
        }
        if (const char* folder = std::getenv("QP_PNG_DIR")) {
            (void)window->grab().save(QString(folder) + "/" + picture);
        }
        if (pressed != nullptr) {
            QTest::mouseClick(pressed, Qt::LeftButton);
        }
    });
    poll.start(10);
    return QTest::qWaitFor([&] { return answered; }, 5000);
}

// The control's own dialogs come up in the program, from their templates,
// modal over the main window: the About box through the dispatch interface,
// the property page by the Properties verb from the Help menu. Each closes
// with its button, and the program goes on.
TEST_F(MainWindow, ShowsTheControlsAboutBoxAndPropertyPage) {
    services.all_menus = true;
    FrmMain main(services);
    main.MDIForm_Load();
    qp::IQuillane* quillane = main.Quillane().Control();
    ASSERT_NE(quillane, nullptr) << dialogs.AskedTexts();

    ShownDialog about;
    bool returned = false;
    QTimer::singleShot(0, &main, [&] {
        platform::DispId id = 0;
        ASSERT_EQ(quillane->GetIDsOfNames("AboutBox", id), platform::S_OK);
        EXPECT_EQ(id, -552);
        platform::Variant result;
        EXPECT_EQ(quillane->Invoke(id, {}, &result), platform::S_OK);
        returned = true;
    });
    ASSERT_TRUE(AnswerModal("dlgControl1", "OK", about, "control_about_box.png")) << "no About box came up";
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned; }, 5000)) << "the About box did not close with OK";
    EXPECT_EQ(about.title, "About Quillane Control");
    EXPECT_EQ(about.texts, QStringList{"Quillane Control, Version 1.0"});
    EXPECT_TRUE(about.icon);
    EXPECT_EQ(about.buttons, QStringList{"OK"});
    EXPECT_EQ(about.owner, &main);
    EXPECT_TRUE(about.modal);

    for (const QString press : {"OK", "Cancel"}) {
        ShownDialog page;
        returned = false;
        QTimer::singleShot(0, &main, [&] {
            main.Item("mnuHelpControlProperties")->trigger();
            returned = true;
        });
        ASSERT_TRUE(AnswerModal("dlgControl200", press, page, "control_property_page.png")) << "no property page";
        ASSERT_TRUE(QTest::qWaitFor([&] { return returned; }, 5000)) << "the page did not close with " << press.toStdString();
        EXPECT_EQ(page.title, "General");
        ASSERT_EQ(page.texts.size(), 1);
        EXPECT_FALSE(page.texts[0].isEmpty());
        EXPECT_FALSE(page.icon);
        EXPECT_EQ(page.buttons, (QStringList{"OK", "Cancel"}));
        EXPECT_EQ(page.owner, &main);
        EXPECT_TRUE(page.modal);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ReadListenPort, TakesOnlyAPortNumber) {
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
    };
    const Case cases[] = {
        {"1", 1},
        {"40000", 40000},
        {"65535", 65535},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {" 80", std::nullopt},
        {"80x", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadListenPort(c.text), c.port) << (c.text != nullptr ? c.text : "(none)");
    }
}

// Asked for, the commands that the standard menus keep hidden are shown: the
// border file items, the border, estimate and build items and buttons and the
// Communications menu; without it they stay hidden.
TEST_F(MainWindow, AllMenusShowsTheHiddenBorderBuildAndLinkCommands) {
    const char* const items[] = {"mnuFileNew",         "mnuFileOpen",    "mnuFileSave",
                                 "mnuFileSaveAs",      "mnuFileMerge",   "mnuMapModeCreateBorder",
                                 "mnuMapModePolyLine", "mnuMapEstimate", "mnuMapBuildMap",
                                 "mnuSerial",          "mnuHelpControlAbout",
                                 "mnuHelpControlProperties"};
    const char* const buttons[] = {"newborder", "openborder", "saveborder", "create", "map", "cartridgeestimate"};
    for (const bool all : {false, true}) {
        services.all_menus = all;
        FrmMain main(services);
        for (const char* name : items) {
            ASSERT_NE(main.Item(name), nullptr) << name;
            EXPECT_EQ(main.Item(name)->isVisible(), all) << name;
        }
        for (const char* key : buttons) {
            EXPECT_EQ(main.Button(key)->isVisible(), all) << key;
        }
        // Still hidden: commands that nothing here carries out.
        EXPECT_FALSE(main.Item("mnuSerialUpdateUnitSoftware")->isVisible());
        EXPECT_FALSE(main.Item("mnuEditFind")->isVisible());
    }
}

}  // namespace
}  // namespace ktv
