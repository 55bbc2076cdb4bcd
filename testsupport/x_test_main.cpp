// The main of the test programs that need a real X11 display: an X server of
// the program's own (Xvfb), and, in the window-manager build of this main
// (QP_X_TEST_WINDOW_MANAGER), openbox on it, up before the first test. Then
// one QApplication on that display, as the Qt main gives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <string>
#include <string_view>

#include "testsupport/child_process.h"
#include "testsupport/own_folders.h"
#include "testsupport/process.h"
#include "testsupport/program_end.h"
#include "testsupport/x_display.h"

// The desktop bus library that the X11 platform loads keeps a buffer to the
// end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

#ifdef QP_X_TEST_WINDOW_MANAGER
// Starts openbox on the display; true once it names its check window on the
// root, which it does when it has taken the screen. False, saying why, when
// it ended before that or did not take it within the limit.
bool StartWindowManager(testsupport::ChildProcess& manager) {
    for (const char* tool : {"openbox", "xwininfo", "xprop"}) {
        if (!testsupport::HaveProgram(tool)) {
            std::fprintf(stderr, "needs the program '%s' (./test installs it)\n", tool);
            return false;
        }
    }
    if (!manager.Start({"openbox"})) {
        std::fprintf(stderr, "openbox did not start\n");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const testsupport::CommandResult check = testsupport::RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        if (check.out.find("window id") != std::string::npos) {
            return true;
        }
        if (int exit_code = 0; manager.Ended(exit_code)) {
            std::fprintf(stderr, "openbox ended (exit code %d) before it took the screen\n", exit_code);
            return false;
        }
        if (timer.elapsed() > testsupport::kXStartLimitMs) {
            std::fprintf(stderr, "openbox did not take the screen within %d s; xprop said: %s%s\n",
                         testsupport::kXStartLimitMs / 1000, check.out.c_str(), check.err.c_str());
            return false;
        }
        QThread::msleep(50);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    testsupport::TestProgramFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    testsupport::XDisplay display;
#ifdef QP_X_TEST_WINDOW_MANAGER
    // A desktop's screen, on which a maximized main window is much larger
    // than a normal one.
    const std::string screen = "1280x1024x24";
#else
    const std::string screen = testsupport::kTestScreen;
#endif
    if (std::string error; !display.Start(error, screen)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    testsupport::ChildProcess manager;
#ifdef QP_X_TEST_WINDOW_MANAGER
    if (!StartWindowManager(manager)) {
        return 1;
    }
#endif
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    manager.Kill();
    // The accessibility bridge of the X11 platform starts Qt's desktop bus
    // thread, which Qt ends only with its own static objects, after main.
    constexpr std::string_view kQtBusThread[] = {"QDBusConnection"};
    return testsupport::EndTestProgram(result, kQtBusThread);
}
