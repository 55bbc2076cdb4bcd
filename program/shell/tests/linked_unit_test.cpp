// The main window with the real control, linked over loopback TCP to the test
// unit running as a process of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "platform/forms/event_loop.h"
#include "program/data/gps_data.h"
#include "program/link/connection.h"
#include "program/shell/general.h"
#include "program/shell/link_commands.h"
#include "program/shell/main_window.h"
#include "program/shell/program_main.h"
#include "program/shell/single_instance.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace ktv {
namespace {

uint16_t FreeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Runs the loop (the control's events come as posted messages) until `done`
// or 30 seconds.
bool PumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

TEST(LinkedUnit, TheMainWindowsLinkReadsTheUnitOverTcpAndLetsItGo) {
    Globals() = ProgramGlobals{};
    testsupport::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path());
    std::filesystem::create_directories(dir.File("program"));
    std::filesystem::create_directories(dir.File("user"));
    std::filesystem::create_directories(dir.File("unit"));
    std::ofstream(dir.File("program/default.ini")) << "x\n";
    platform::ScriptedDialogs dialogs;
    ShellServices services;
    services.program_folder = dir.File("program");
    services.user_folder = dir.File("user");
    services.control_library = QUILLANE_LIBRARY;
    services.SaveSettingsFile = [](const std::string&) {};
    int ends = 0;
    services.End = [&ends] { ++ends; };
    std::unique_ptr<FrmMain> main;
    std::unique_ptr<SingleInstance> instance;
    bool handed_over = true;
    ASSERT_EQ(Main("", services, main, instance, handed_over), 0);
    ASSERT_TRUE(main);
    qp::IQuillane* control = main->Quillane().Control();
    ASSERT_NE(control, nullptr) << main->ControlError();
    Connection* link = main->GPSConnection();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->LocalHostHandle, control->GetCurrentHost());
    EXPECT_FALSE(link->Connected());

    qp::testhost::TestHostProcess unit;
    ASSERT_TRUE(unit.Start(TEST_UNIT_PROGRAM, {}, {"--folder", dir.File("unit"), "--card", dir.File("card.img")}));
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    control->NetworkStartListening(static_cast<int16_t>(port));
    ASSERT_NE(unit.Listen(), 0);
    ASSERT_EQ(unit.Ask("connect " + std::to_string(port)), "ok");

    // The unit comes in; once its data store and test module are there the
    // link reads its product, and the status bar shows its name.
    GPSData& document = *main->TheGPSData();
    ASSERT_TRUE(PumpUntil([&] { return main->PanelText(4) == "Test Unit"; })) << main->PanelText(4);
    EXPECT_TRUE(link->Connected());
    EXPECT_NE(link->RemoteHostHandle, link->LocalHostHandle);
    EXPECT_EQ(document.ProductName, "Test Unit");
    EXPECT_EQ(document.MaxNumGPSIconSymbols(), 15);
    EXPECT_GT(document.MaxNumGPSWaypoints(), 0);
    EXPECT_EQ(main->PanelText(2), "COM" + std::to_string(link->ComPort()));
    EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);
    // Its card, empty, in the card list under the unit's host.
    MasterMapWindow& map = main->frmPelorin();
    ASSERT_TRUE(PumpUntil([&] { return map.DeviceCount() > 0; }));
    EXPECT_EQ(map.device_entries.front().first, "Unformatted");
    EXPECT_EQ(map.DeviceKey(0), link->RemoteHostHandle * 5);
    EXPECT_TRUE(dialogs.asked.empty());

    main->RunCommand("mnuGPSDisconnect");
    EXPECT_FALSE(link->Connected());
    ASSERT_TRUE(PumpUntil([&] { return link->RemoteHostHandle == link->LocalHostHandle && map.DeviceCount() == 0; }));
    EXPECT_EQ(main->PanelText(2), "Not connected");
    EXPECT_EQ(control->GetCurrentHost(), link->LocalHostHandle);

    main->close();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(unit.Quit(), 0);
    platform::RemovePostedMessagePump();
    Globals() = ProgramGlobals{};
}

}  // namespace
}  // namespace ktv
