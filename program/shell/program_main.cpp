#include "program/shell/program_main.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "platform/forms/event_loop.h"
#include "program/data/files_and_drives.h"
#include "program/shell/general.h"
#include "program/shell/single_instance.h"
#include "program/shell/small_windows.h"

namespace ktv {

std::vector<std::string> HandOverArguments(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> handed;
    for (const std::string& argument : arguments) {
        handed.push_back(IsCommandOption(argument) ? argument : AbsolutePath(argument, folder));
    }
    return handed;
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

int Main(const std::vector<std::string>& arguments, ShellServices services, std::unique_ptr<FrmMain>& main,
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
        const std::vector<std::string> handed = HandOverArguments(arguments);
        if (!FitsHandOver(handed)) {
            std::fprintf(stderr,
                         "ktv6: the command line is longer than the %u bytes a start hands to the running "
                         "program; nothing was handed over\n",
                         static_cast<unsigned>(kMaxHandOverBytes));
            return 1;
        }
        if (instance->SendCommandLine(handed)) {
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
    ReadCommandOptions(arguments, platform::CurrentDrives(), Globals());
    DebugTrace("Got command options");
    main = std::make_unique<FrmMain>(std::move(services), instance.get());
    // What the load has to tell the user waits until the start is done.
    main->HoldMessagesWhileStarting();
    main->MDIForm_Load(splash);
    DebugTrace("frmMain loaded");
    // The splash stays until the first map frame, but not for longer than
    // this: a map that takes longer is shown when it comes.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(kFirstFrameWaitMs);
    while (!Globals().FirstFrameReady && deadline.isActive() && !main->Unloaded()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!Globals().FirstFrameReady) {
        DebugTrace("No first frame yet");
    }
    splash->close();
    splash->deleteLater();
    if (!main->Unloaded()) {
        DebugTrace("Executing commands");
        main->OpenNamedFiles(arguments, false);
    }
    main->StartFinished();
    return 0;
}

}  // namespace ktv
