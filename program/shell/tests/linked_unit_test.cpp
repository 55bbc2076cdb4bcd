// The main window with the real control, linked over loopback TCP to the test
// unit running as a process of its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "platform/forms/timer.h"
#include "program/data/gps_data.h"
#include "program/link/connection.h"
#include "program/link/transfer_engine.h"
#include "program/shell/general.h"
#include "program/shell/link_commands.h"
#include "program/shell/link_dialogs.h"
#include "program/shell/main_window.h"
#include "program/shell/program_main.h"
#include "program/shell/single_instance.h"
#include "program/shell/tests/built_control.h"
#include "program/shell/tests/counting_master_map.h"
#include "program/shell/tests/linked_program.h"
#include "program/shell/tests/pump_until.h"
#include "program/shell/tests/undo_stack_probe.h"
#include "program/shell/transfer_dialogs.h"
#include "program/shell/transfer_steps.h"
#include "testsupport/child_process.h"
#include "testsupport/loopback_port.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"
#include "testsupport/pty_pair.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/stepped_clock.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"
#include "testsupport/top_level_window.h"

namespace ktv {
namespace {

using shell_tests::PumpFor;
using shell_tests::PumpUntil;

// The program with the real control, its settings in a folder of the test's.
class LinkedUnit : public ::testing::Test {
protected:
    void SetUp() override {
        ShellServices services = shell_tests::LinkedProgramServices(dir, built_control);
        std::filesystem::create_directories(dir.File("unit"));
        services.master_map = master_map;
        services.link_listen_port = listen_port;
        services.End = [this] { ++ends; };
        bool handed_over = true;
        ASSERT_EQ(Main({}, services, main, instance, handed_over), 0);
        ASSERT_TRUE(main);
        control = main->Quillane().Control();
        ASSERT_NE(control, nullptr) << dialogs.AskedTexts();
        link = main->GPSConnection();
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->LocalHostHandle, control->GetCurrentHost());
        EXPECT_FALSE(link->Connected());
    }
    void TearDown() override {
        if (main) {
            main->close();
            EXPECT_EQ(ends, 1);
        }
        if (unit.Process().Running()) {
            EXPECT_EQ(unit.Quit(), 0);
        }
        Globals() = ProgramGlobals{};
    }

    // The unit's product in the document and its name in the status bar, its
    // empty card in the card list; the control's host is the program's own.
    void ExpectTheUnitRead(const std::string& link_name = "TCP/IP") {
        GPSData& document = *main->TheGPSData();
        ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Test Unit"; })) << main->PanelText(4);
        EXPECT_TRUE(link->Connected());
        EXPECT_NE(link->RemoteHostHandle, link->LocalHostHandle);
        EXPECT_EQ(document.ProductName, "Test Unit");
        EXPECT_EQ(document.MaxNumGPSIconSymbols(), 15);
        EXPECT_GT(document.MaxNumGPSWaypoints(), 0);
        EXPECT_EQ(main->PanelText(2), link_name);
        EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);
        CountingMasterMap& map = *master_map;
        ASSERT_TRUE(PumpUntil([&] { return map.DeviceCount() > 0; }));
        EXPECT_EQ(map.device_entries.front().first, "Unformatted");
        EXPECT_EQ(map.DeviceKey(0), link->RemoteHostHandle * 5);
        EXPECT_TRUE(dialogs.asked.empty());
    }
    // The test unit linked over loopback TCP and read.
    void ConnectTheUnit() {
        ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
        ASSERT_TRUE(
            unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
        ASSERT_NO_FATAL_FAILURE(ExpectTheUnitRead());
    }
    void ExpectTheUnitGone() {
        MasterMapWindow& map = main->frmPelorin();
        ASSERT_TRUE(
            PumpUntil([&] { return link->RemoteHostHandle == link->LocalHostHandle && map.DeviceCount() == 0; }))
            << "remote host " << link->RemoteHostHandle << ", local host " << link->LocalHostHandle << ", "
            << map.DeviceCount() << " devices listed";
        EXPECT_FALSE(link->Connected());
        EXPECT_EQ(main->PanelText(2), "Not connected");
        EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);
    }

    // Transfer Data's check-box dialog, once it shows: the kinds given are
    // cleared and Upload to Unit is pressed.
    void UploadOnceTheTransferDialogShows(const std::vector<QCheckBox* (FrmDravoTransfer::*)() const>& cleared) {
        QTimer::singleShot(0, [this, cleared] {
            auto* dialog = dynamic_cast<FrmDravoTransfer*>(main->findChild<QDialog*>("frmDravoTransfer"));
            ASSERT_NE(dialog, nullptr);
            for (const auto box : cleared) {
                (dialog->*box)()->setChecked(false);
            }
            dialog->btnUpload()->click();
        });
    }

    uint16_t listen_port = 0;  // set before SetUp: the program listens there from its start
    testsupport::TempDir dir;
    testsupport::ScriptedDialogs dialogs;
    BuiltControl built_control;
    int ends = 0;
    std::shared_ptr<CountingMasterMap> master_map = std::make_shared<CountingMasterMap>();
    std::unique_ptr<FrmMain> main;
    std::unique_ptr<SingleInstance> instance;
    qp::IQuillane* control = nullptr;
    Connection* link = nullptr;
    qp::testhost::TestHostProcess unit;
};

TEST_F(LinkedUnit, TheMainWindowsLinkReadsTheUnitOverTcpAndLetsItGo) {
    // The unit comes in; once its data store and test module are there the
    // link reads its product.
    ASSERT_NO_FATAL_FAILURE(ConnectTheUnit());
    if (const char* folder = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(main->grab().toImage().save(QString::fromStdString(std::string(folder) + "/frmMain-linked.png")));
    }
    main->RunCommand("mnuGPSDisconnect");
    EXPECT_FALSE(link->Connected());
    ExpectTheUnitGone();
}

// The program started with a listening port: a unit that links in on its own
// (test_unit --connect PORT) is read without any command.
class ListeningProgram : public LinkedUnit {
protected:
    void SetUp() override {
        listen_port = testsupport::FreeLoopbackPort();
        ASSERT_NE(listen_port, 0);
        LinkedUnit::SetUp();
    }
};

TEST_F(ListeningProgram, AUnitThatLinksInOverTcpIsRead) {
    ASSERT_TRUE(unit.Start(
        TEST_UNIT_PROGRAM, {},
        {"--folder", dir.File("unit"), "--card", dir.File("card.img"), "--connect", std::to_string(listen_port)}));
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitRead());
    ASSERT_EQ(unit.Quit(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitGone());
}

// A link to the program's control made with plain sockets, by a peer that
// never announces anything: a connection whose hello names the peer's own
// listening port, and the control's connection back to it.
class PlainLink {
public:
    ~PlainLink() {
        for (const int fd : {listener_, out_, in_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    [[nodiscard]] bool Make(uint16_t port) {
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof own;
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
            return false;
        }
        const uint16_t own_port = ntohs(own.sin_port);
        sockaddr_in to = own;
        to.sin_port = htons(port);
        out_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const uint8_t hello[2] = {static_cast<uint8_t>(own_port), static_cast<uint8_t>(own_port >> 8)};
        if (out_ < 0 || connect(out_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 ||
            send(out_, hello, sizeof hello, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello)) {
            return false;
        }
        // The control connects back and sends its hello.
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, qp::testhost::kWaitMs) != 1) {
            return false;
        }
        in_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        uint8_t control_hello[2];
        ready = {in_, POLLIN, 0};
        return in_ >= 0 && poll(&ready, 1, qp::testhost::kWaitMs) == 1 &&
               recv(in_, control_hello, sizeof control_hello, MSG_WAITALL) == sizeof control_hello;
    }

private:
    int listener_ = -1;
    int out_ = -1;
    int in_ = -1;
};

// Twenty peers hold every link of the program's control: a unit that links
// in then is told that it was refused, and the program says so in one box
// that counts the refusals, not modal (it asks to be shown without taking
// the keyboard, which a window manager honours), and not
// raised again while it is up. Once a peer has left, the unit links when it
// tries again.
TEST_F(ListeningProgram, AUnitBeyondTheTwentyLinksIsToldItWasRefusedAndTheProgramSaysSo) {
    // The unit first: links that carry nobody give their slots to new ones
    // after a host's life (50 link ticks).
    ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
    ASSERT_NE(unit.Listen(), 0);
    std::vector<std::unique_ptr<PlainLink>> peers;
    for (int i = 0; i < 20; ++i) {
        peers.push_back(std::make_unique<PlainLink>());
        ASSERT_TRUE(peers.back()->Make(listen_port)) << i;
    }
    const std::string connect = "connect " + std::to_string(listen_port);
    EXPECT_EQ(unit.Ask(connect), "fail refused") << "the unit is told";
    ASSERT_TRUE(PumpUntil([&] { return main->RefusedLinksBox() != nullptr; })) << "the program says so";
    QWidget* box = main->RefusedLinksBox();
    ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
    const auto text = [&] { return qobject_cast<QMessageBox*>(box)->text().toStdString(); };
    EXPECT_EQ(box->windowTitle().toStdString(), "Communications Error");
    EXPECT_TRUE(text().starts_with("A unit asked to link and was refused: all 20 links are in use.")) << text();
    // Asked again and again, the same box counts; nothing takes the keyboard.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(unit.Ask(connect), "fail refused");
    }
    ASSERT_TRUE(PumpUntil([&] { return text().starts_with("3 times a unit asked to link and was refused: "); }))
        << text();
    EXPECT_EQ(main->RefusedLinksBox(), box);
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.AskedTexts();
    peers.pop_back();
    // Asked again at once, the unit can find the slot not given back yet on a
    // loaded machine: each such refusal is one more in the box.
    ASSERT_TRUE(PumpUntil([&] { return unit.Ask(connect) == "ok"; }));
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitRead());
    // Closed, the box comes again at the next refusal only.
    box->close();
    ASSERT_TRUE(PumpUntil([&] { return main->RefusedLinksBox() == nullptr; }));
    PumpFor(1500);  // the clock's next tick
    EXPECT_EQ(main->RefusedLinksBox(), nullptr) << "one refusal, said once";
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(ListeningProgram, DisconnectDropsATcpLinkAndTheUnitStaysGone) {
    ASSERT_TRUE(unit.Start(
        TEST_UNIT_PROGRAM, {},
        {"--folder", dir.File("unit"), "--card", dir.File("card.img"), "--connect", std::to_string(listen_port)}));
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitRead());
    EXPECT_EQ(main->PanelText(2), "TCP/IP");
    EXPECT_EQ(unit.Ask("routes").rfind("ok 1 ", 0), 0U);
    main->RunCommand("mnuGPSDisconnect");
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitGone());
    // The link itself went: the unit no longer reaches the program, and
    // nothing announces it to the program again.
    EXPECT_EQ(unit.AskUntil("routes", "ok 0", 10000), "ok 0");
    QCoreApplication::processEvents();
    EXPECT_FALSE(link->Connected());
    EXPECT_EQ(main->PanelText(2), "Not connected");
}

// The program's folder holds a units file: the shipped one, or one whose
// listed software is newer than the unit's.
class UnitsFileBesideTheProgram : public LinkedUnit {
protected:
    // The program starts once the test has written the file.
    void SetUp() override {}
    void WriteUnitsFile(const std::string& text) {
        std::filesystem::create_directories(dir.File("program"));
        std::ofstream(dir.File("program/GPS.INI")) << text;
    }
};

TEST_F(UnitsFileBesideTheProgram, TheShippedFileGivesTheLinkedUnitItsLimits) {
    std::ifstream shipped(std::string(KTV6_PROGRAM_FOLDER) + "/GPS.INI");
    ASSERT_TRUE(shipped.good()) << "no units file beside the program";
    WriteUnitsFile(std::string(std::istreambuf_iterator<char>(shipped), {}));
    ASSERT_NO_FATAL_FAILURE(LinkedUnit::SetUp());
    GPSData& document = *main->TheGPSData();
    EXPECT_EQ(document.MaxNumGPSRouteWaypoints(), 2000);
    EXPECT_EQ(document.MaxNumGPSTrailDeltas(), 3000);
    ASSERT_NO_FATAL_FAILURE(ConnectTheUnit());
    EXPECT_EQ(document.ProductID(), 100);
    EXPECT_EQ(document.MaxNumGPSRouteWaypoints(), 10000);
    EXPECT_EQ(document.MaxNumGPSTrailDeltas(), 10000);
    // The unit runs the software listed: nothing is offered.
    EXPECT_FLOAT_EQ(document.CurrentSoftwareVersion(), 3.1F);
    EXPECT_FALSE(document.UpdatePostfix().empty());
}

TEST_F(UnitsFileBesideTheProgram, AUnitWithOlderSoftwareIsOfferedTheUpdate) {
    WriteUnitsFile("[Test Unit]\nid = 100\nroutewpts = 900\ndeltas = 700\nversion = 3.5\nupdate = _tu\n");
    ASSERT_NO_FATAL_FAILURE(LinkedUnit::SetUp());
    dialogs.Answer(platform::vbNo);
    ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
    ASSERT_TRUE(unit.LinkTo([&](uint16_t port) { control->NetworkStartListening(static_cast<int16_t>(port)); }));
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty(); }));
    EXPECT_EQ(dialogs.asked[0].title, "Unit Version Check");
    EXPECT_EQ(dialogs.asked[0].text,
              "GPS unit's software version is v3.1.\r\nThe software shipped on your Pelorin CD for this unit is "
              "version v3.5.\r\nIt is highly recommended that you update your software before continuing.\r\nWould "
              "you like to update the GPS unit's software?");
    GPSData& document = *main->TheGPSData();
    EXPECT_EQ(document.MaxNumGPSRouteWaypoints(), 900);
    EXPECT_EQ(document.MaxNumGPSTrailDeltas(), 700);
    EXPECT_TRUE(link->Connected());
}

TEST_F(LinkedUnit, TheSettingsGoToTheLinkAndTheLinksValuesAreKept) {
    main->Link().ComPort = 3;
    main->Link().AutoSelectComPort = true;
    main->Link().LPTPort = 2;
    main->Link().BaudRate = 19200;
    main->AfterLoad();
    EXPECT_EQ(link->ComPort(), 3);
    EXPECT_TRUE(link->AutoSelectComPort);
    EXPECT_EQ(link->LPTPort(), 2);
    EXPECT_EQ(link->BaudRate(), 19200);
    link->SetComPort(9);
    link->AutoSelectComPort = false;
    link->SetLPTPort(1);
    link->SetBaudRate(57600);
    EXPECT_TRUE(main->SaveMapFile(dir.File("user/pelorin.ini"), true));
    EXPECT_EQ(main->Link().ComPort, 1);
    EXPECT_FALSE(main->Link().AutoSelectComPort);
    EXPECT_EQ(main->Link().LPTPort, 1);
    EXPECT_EQ(main->Link().BaudRate, 57600);
}

TEST_F(LinkedUnit, ConnectOverASerialLineWaitsInTheStatusWindowUntilTheUnitIsThere) {
    QP_REQUIRE_PROGRAM("socat");
    testsupport::PtyPair cable;
    ASSERT_TRUE(cable.Start());
    const std::string& end_a = cable.end_a;
    const std::string& end_b = cable.end_b;
    ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img"),
                                                   "--serial", end_b}));
    testsupport::ScopedEnv com1("QP_COM1", end_a);
    // Should the unit never come, the window is closed for the test to end.
    bool waited = false;
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, shell_tests::CloseSerialConnectWindow);
    give_up.start(30000);
    link->SetComPort(1);
    link->AutoSelectComPort = false;
    main->RunCommand("mnuGPSConnect");
    waited = give_up.isActive();
    give_up.stop();
    EXPECT_TRUE(waited) << "the status window was still open after 30 s: " << main->PanelText(4);
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitRead("COM1"));
    // The updater lets the unit go before it starts (here it is not found).
    main->RunCommand("mnuSerialUpdateUnitSoftware");
    EXPECT_FALSE(link->Connected());
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text,
              "The unit software updater was not found.\r\nInsert the map data disc and try again.");
    ExpectTheUnitGone();
}

TEST_F(LinkedUnit, WithoutAUnitTheWatchdogGivesUpAndTheStatusWindowMayBeClosed) {
    QP_REQUIRE_PROGRAM("socat");
    // A cable with nothing at its other end.
    testsupport::PtyPair cable;
    ASSERT_TRUE(cable.Start());
    testsupport::ScopedEnv com2("QP_COM2", cable.end_a);
    testsupport::SteppedClock clock;
    link->SetComPort(2);
    link->AutoSelectComPort = false;
    std::string status;
    bool refused = false;
    QTimer::singleShot(0, [&] {
        FrmSerialConnect* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = dynamic_cast<FrmSerialConnect*>(w); found != nullptr && found->isVisible()) {
                window = found;
            }
        }
        ASSERT_NE(window, nullptr);
        window->close();
        refused = window->isVisible();
        clock.Advance(10000);
        status = window->Status();
        window->close();
    });
    main->RunCommand("mnuGPSConnect");
    EXPECT_TRUE(refused);
    EXPECT_EQ(status, "Com2 - Trying 9600 baud");
    EXPECT_FALSE(link->Connected());
}

TEST_F(LinkedUnit, AComPortThatDoesNotExistIsReportedAndNoStatusWindowOpens) {
    testsupport::ScopedEnv com2("QP_COM2", dir.File("no-such-line"));
    link->SetComPort(2);
    link->AutoSelectComPort = false;
    bool status_window = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<FrmSerialConnect*>(w); window != nullptr && window->isVisible()) {
                status_window = true;
                window->Unload();
            }
        }
    });
    main->RunCommand("mnuGPSConnect");
    QCoreApplication::processEvents();
    EXPECT_FALSE(status_window);
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text,
              "Unable to open the selected COM port. Check the COM port number and make sure no other program is "
              "using that COM port.");
    EXPECT_EQ(dialogs.asked[0].title, "Communications Error");
    EXPECT_FALSE(link->Connected());
}

// Transfer Data with the real control and the test unit: the check-box
// dialog's command starts the chain, the transfer timer steps it one item per
// tick inside the progress dialog's modal wait, and the options chosen are in
// the settings file.
TEST_F(LinkedUnit, TransferDataSendsTheChosenKindsStepByStepAndReadsThemBack) {
    ASSERT_NO_FATAL_FAILURE(ConnectTheUnit());
    TransferSteps* transfers = main->Transfers();
    ASSERT_NE(transfers, nullptr);

    GPSData& document = *main->TheGPSData();
    const platform::Date when = platform::DateFromParts({2006, 5, 4, 3, 2, 1});
    ASSERT_NE(document.AddWaypoint(0, 1000, 2000, 0, "First", 0, when, 0), nullptr);
    ASSERT_NE(document.AddWaypoint(1, 3000, 4000, 0, "Second", 0, when, 0), nullptr);
    ASSERT_NE(document.AddWaypoint(2, 5000, 6000, 0, "Third", 0, when, 0), nullptr);
    document.SetDirty(false);
    std::vector<std::string> captions;
    int dialog_seen = 0;
    // The user, once the check-box dialog is up: routes and trails cleared.
    const auto choose = [&](bool upload) {
        QTimer::singleShot(0, [&, upload] {
            auto* dialog = dynamic_cast<FrmDravoTransfer*>(main->findChild<QDialog*>("frmDravoTransfer"));
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isVisible());
            ++dialog_seen;
            dialog->chkRoutes()->setChecked(false);
            dialog->chkTrails()->setChecked(false);
            (upload ? dialog->btnUpload() : dialog->btnDownload())->click();
        });
    };
    // The windows shown modally, by caption.
    const std::function<void(QWidget&)> modal = transfers->ShowModal;
    transfers->ShowModal = [&captions, modal](QWidget& window) {
        captions.push_back(window.windowTitle().toStdString());
        modal(window);
    };
    choose(true);
    main->RunCommand("mnuTransferData");
    EXPECT_EQ(dialog_seen, 1);
    ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Upload complete"; })) << main->PanelText(4);
    EXPECT_FALSE(testsupport::WindowShown("frmProgress"));
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Uploading Waypoints"), captions.end());
    int16_t on_unit = 0;
    (void)control->SelectHost(link->RemoteHostHandle);
    EXPECT_EQ(control->DSGetNumWaypoints(&on_unit), 0);
    (void)control->SelectHost(link->LocalHostHandle);
    EXPECT_EQ(on_unit, 3);

    // The choice is what the settings file keeps.
    bool routes_none = false;
    bool waypoints_all = false;
    for (const TransferControl& c : main->TransferControls()) {
        routes_none = routes_none || (c.Name == "optRteNone" && c.Value);
        waypoints_all = waypoints_all || (c.Name == "optWptAll" && c.Value);
    }
    EXPECT_TRUE(routes_none);
    EXPECT_TRUE(waypoints_all);

    // Read back into an empty document; the download is undone in one step.
    document.NewGPSDataFile();
    document.SetDirty(false);
    captions.clear();
    choose(false);
    main->RunCommand("mnuTransferData");
    EXPECT_EQ(dialog_seen, 2);
    ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Download complete"; })) << main->PanelText(4);
    ASSERT_EQ(document.Waypoints().Count(), 3);
    EXPECT_EQ(document.Waypoints().At(1)->WptName(), "First");
    EXPECT_EQ(document.Waypoints().At(3)->WptName(), "Third");
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Downloading Waypoints"), captions.end());
    EXPECT_NE(UndoStackProbe::Of(*main).Menus().UndoCaption.find("Download Icons"), std::string::npos)
        << UndoStackProbe::Of(*main).Menus().UndoCaption;
    EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text;
    document.SetDirty(false);
}

// The unit refuses the waypoints that its store has no slot for (a file made
// for a larger unit): the transfer stops at the first one refused, with one
// message and no progress window left behind it, instead of one message box
// per waypoint over the progress window's Cancel.
TEST_F(LinkedUnit, AnUploadThatTheUnitRefusesStopsWithOneMessage) {
    ASSERT_NO_FATAL_FAILURE(ConnectTheUnit());
    TransferSteps* transfers = main->Transfers();
    ASSERT_NE(transfers, nullptr);
    GPSData& document = *main->TheGPSData();
    const platform::Date when = platform::DateFromParts({2006, 5, 4, 3, 2, 1});
    for (int16_t n = 995; n < 1007; ++n) {
        ASSERT_NE(document.AddWaypoint(n, 1000 * n, 2000 * n, 0, "Wpt" + std::to_string(n), 0, when, 0), nullptr);
    }
    document.SetDirty(false);
    std::vector<std::string> captions;
    const std::function<void(QWidget&)> modal = transfers->ShowModal;
    transfers->ShowModal = [&captions, modal](QWidget& window) {
        captions.push_back(window.windowTitle().toStdString());
        modal(window);
    };
    UploadOnceTheTransferDialogShows({&FrmDravoTransfer::chkRoutes, &FrmDravoTransfer::chkIcons,
                                      &FrmDravoTransfer::chkTrails});
    main->RunCommand("mnuTransferData");
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.asked.empty() && !testsupport::WindowShown("frmProgress"); }))
        << dialogs.asked.size() << " messages, " << main->PanelText(4) << ", progress "
        << testsupport::WindowShown("frmProgress") << ", state " << transfers->Engine().TransferState;
    // The rest of the waypoints would have come a tick apart.
    QElapsedTimer later;
    later.start();
    while (later.elapsed() < 1000 && dialogs.asked.size() == 1) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(dialogs.asked.size(), 1U);
    EXPECT_EQ(dialogs.asked[0].text, "The unit did not accept waypoint 1001.\r\nThe transfer has been stopped.");
    EXPECT_EQ(dialogs.asked[0].title, "Communications Error");
    EXPECT_EQ(transfers->Engine().TransferState, kTransferCancelled);
    EXPECT_FALSE(testsupport::WindowShown("frmProgress"));
    EXPECT_EQ(std::count(captions.begin(), captions.end(), "Uploading Waypoints"), 1);
    EXPECT_EQ(std::find(captions.begin(), captions.end(), "Uploading Routes"), captions.end());
    EXPECT_NE(main->PanelText(4), "Upload complete");
    EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);
}

// A name longer than the unit's records hold goes to the unit cut, and once
// the upload is complete one message names each such record, its length and
// the length the unit kept.
TEST_F(LinkedUnit, AnUploadThatCutsNamesSaysWhichAndToHowMany) {
    ASSERT_NO_FATAL_FAILURE(ConnectTheUnit());
    GPSData& document = *main->TheGPSData();
    const platform::Date when = platform::DateFromParts({2006, 5, 4, 3, 2, 1});
    // Digits, which the document's title case leaves as they are.
    ASSERT_NE(document.AddWaypoint(0, 1000, 2000, 0, std::string(5000, '7'), 0, when, 0), nullptr);
    ASSERT_NE(document.AddWaypoint(1, 3000, 4000, 0, "SHORT", 0, when, 0), nullptr);
    ASSERT_NE(document.AddRouteWithCollection(0, std::string(100000, '5'), {0, 1}), nullptr);
    document.SetDirty(false);
    UploadOnceTheTransferDialogShows({&FrmDravoTransfer::chkIcons, &FrmDravoTransfer::chkTrails});
    main->RunCommand("mnuTransferData");
    ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Upload complete" && !dialogs.asked.empty(); }))
        << main->PanelText(4) << "; " << dialogs.AskedTexts();
    ASSERT_EQ(dialogs.asked.size(), 1u) << dialogs.AskedTexts();
    EXPECT_EQ(dialogs.asked[0].text,
              "The unit holds at most 1024 bytes of a name or comment (a character takes one to four); these were "
              "sent cut to fit:"
              "\r\nthe name of waypoint 1 \"77777777777777777777...\" (5000 characters, 1024 kept)"
              "\r\nthe name of route 1 \"55555555555555555555...\" (100000 characters, 1024 kept)");
    EXPECT_EQ(dialogs.asked[0].title, "Warning");
    // What the unit holds is what the message said.
    LinkControl& unit_store = main->Communications()->Control();
    (void)unit_store.SelectHost(link->RemoteHostHandle);
    LinkControl::WaypointRecord got;
    EXPECT_EQ(unit_store.DSGetWaypoint(0, &got), 0);
    std::string route_name;
    EXPECT_EQ(unit_store.DSGetRouteName(0, &route_name), 0);
    (void)unit_store.SelectHost(link->LocalHostHandle);
    EXPECT_EQ(got.Name, std::string(1024, '7'));
    EXPECT_EQ(route_name, std::string(1024, '5'));
}

// A unit with fewer symbols than the open document uses links in: the
// document and the file keep each record's own symbol, also after the unit
// has gone; what is sent to the unit carries the symbol the unit shows in its
// place (its first, for a symbol it does not have).
TEST_F(LinkedUnit, LinkingKeepsTheDocumentsSymbolsAndSendsTheUnitsOwn) {
    GPSData& document = *main->TheGPSData();
    const platform::Date when = platform::DateFromParts({2006, 5, 4, 3, 2, 1});
    struct Record {
        int16_t number;
        int32_t symbol;  // the document's
        int32_t sent;    // the unit's
    };
    // Beyond the unit's 15 symbols, and within them.
    constexpr Record kWaypoints[] = {{0, 20, 0}, {1, 3, 3}};
    constexpr Record kIcon = {0, 30, 0};
    for (const Record& r : kWaypoints) {
        ASSERT_NE(document.AddWaypoint(r.number, 1000 * r.number, 2000, 0, "Flag" + std::to_string(r.number), r.symbol,
                                       when, 0),
                  nullptr);
    }
    ASSERT_NE(document.AddWendleIcon(kIcon.number, static_cast<int16_t>(kIcon.symbol), 500, 600), nullptr);
    document.SetDirty(false);
    const auto expect_own_symbols = [&](const char* when_seen) {
        for (const Record& r : kWaypoints) {
            ASSERT_NE(document.Waypoint(r.number), nullptr);
            EXPECT_EQ(document.Waypoint(r.number)->WptSymbol(), r.symbol) << "waypoint " << r.number << when_seen;
        }
        ASSERT_NE(document.Icon(kIcon.number), nullptr);
        EXPECT_EQ(document.Icon(kIcon.number)->IcnSymbol(), kIcon.symbol) << when_seen;
        EXPECT_FALSE(document.Dirty()) << when_seen;
    };

    ASSERT_NO_FATAL_FAILURE(ConnectTheUnit());
    expect_own_symbols(" once linked");

    TransferSteps* transfers = main->Transfers();
    ASSERT_NE(transfers, nullptr);
    UploadOnceTheTransferDialogShows({&FrmDravoTransfer::chkRoutes, &FrmDravoTransfer::chkTrails});
    main->RunCommand("mnuTransferData");
    ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Upload complete"; })) << main->PanelText(4);
    expect_own_symbols(" once uploaded");
    LinkControl& unit_store = main->Communications()->Control();
    (void)unit_store.SelectHost(link->RemoteHostHandle);
    for (const Record& r : kWaypoints) {
        LinkControl::WaypointRecord got;
        EXPECT_EQ(unit_store.DSGetWaypoint(r.number, &got), 0);
        EXPECT_EQ(got.SymbolID, kUnitSymbolBase + r.sent) << "waypoint " << r.number;
    }
    int32_t mlat = 0;
    int32_t mlon = 0;
    int32_t icon_symbol = -1;
    EXPECT_EQ(unit_store.DSGetIcon(kIcon.number, &mlat, &mlon, &icon_symbol), 0);
    (void)unit_store.SelectHost(link->LocalHostHandle);
    EXPECT_EQ(icon_symbol, kUnitSymbolBase + kIcon.sent);
    EXPECT_TRUE(dialogs.asked.empty()) << dialogs.asked.front().text;

    main->RunCommand("mnuGPSDisconnect");
    ASSERT_NO_FATAL_FAILURE(ExpectTheUnitGone());
    expect_own_symbols(" after the unit went");
}

}  // namespace
}  // namespace ktv
