// What the tests of the main window with the built control and a test unit
// share: the program's folders in the test's folder, and the serial connect
// status window closed for a test to go on.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "program/shell/general.h"
#include "program/shell/link_dialogs.h"
#include "program/shell/main_window.h"
#include "program/shell/tests/built_control.h"
#include "testsupport/temp_dir.h"

namespace ktv::shell_tests {

// The services of a program whose own folder and user folder lie in `dir`,
// with the built control; the program's globals as at its start.
inline ShellServices LinkedProgramServices(const testsupport::TempDir& dir, BuiltControl& control) {
    Globals() = ProgramGlobals{};
    EXPECT_EQ(chmod(dir.Path().c_str(), 0700), 0);
    std::filesystem::create_directories(dir.File("program"));
    std::filesystem::create_directories(dir.File("user"));
    std::ofstream(dir.File("program/default.ini")) << "x\n";
    ShellServices services;
    services.program_folder = dir.File("program");
    services.user_folder = dir.File("user");
    control.Use(services);
    return services;
}

// Closes the connect status window where it shows.
inline void CloseSerialConnectWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<FrmSerialConnect*>(w); window != nullptr && window->isVisible()) {
            window->Unload();
        }
    }
}

}  // namespace ktv::shell_tests
