#include "program/shell/program_main.h"

#include <QApplication>
#include <csignal>

#include "platform/forms/event_loop.h"
#include "program/shell/general.h"
#include "program/shell/single_instance.h"
#include "program/shell/small_windows.h"

namespace ktv {

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

std::optional<uint16_t> ReadListenPort(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    uint32_t port = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return std::nullopt;
        }
        port = port * 10 + static_cast<uint32_t>(*c - '0');
        if (port > 65535) {
            return std::nullopt;
        }
    }
    if (port == 0) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(port);
}

int Main(const std::string& commandLine, ShellServices services, std::unique_ptr<FrmMain>& main,
         std::unique_ptr<SingleInstance>& instance, bool& handed_over) {
    handed_over = false;
    // A write past a file-size limit fails with its error, which the program
    // tells the user, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    DebugTrace(std::string(70, '*'));
    DebugTrace("Main");
    instance = std::make_unique<SingleInstance>();
    if (!instance->CreateAppMutex()) {
        DebugTrace("We are not alone");
        if (instance->SendCommandLine(commandLine)) {
            DebugTrace("Found a buddy");
            handed_over = true;
            return 0;
        }
        // The lock is held but nobody listens: run as a full instance.
    }
    platform::InstallPostedMessagePump();
    auto* splash = new FrmSplash();
    splash->show();
    splash->repaint();
    DebugTrace("Splash shown");
    ReadCommandOptions(commandLine, platform::CurrentDrives(), Globals());
    DebugTrace("Got command options");
    main = std::make_unique<FrmMain>(std::move(services), instance.get());
    main->MDIForm_Load(splash);
    DebugTrace("frmMain loaded");
    while (!Globals().FirstFrameReady) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    splash->close();
    splash->deleteLater();
    DebugTrace("Executing commands");
    ExecuteCommandLine(commandLine, [&main](std::string& name) { return main->ExecuteCommand(name); });
    return 0;
}

}  // namespace ktv
