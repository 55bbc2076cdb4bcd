// The main of the test programs that need a real X11 display: an X server of
// the program's own (Xvfb), and, in the window-manager build of this main
// (QP_X_TEST_WINDOW_MANAGER), openbox on it, managing windows before the
// first test. Then one QApplication on that display, as the Qt main gives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <string>
#include <string_view>

#include "testsupport/child_process.h"
#include "testsupport/own_folders.h"
#include "testsupport/program_end.h"
#include "testsupport/x_display.h"

// The desktop bus library that the X11 platform loads keeps a buffer to the
// end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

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
    if (std::string error; !testsupport::StartWindowManager(manager, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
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
