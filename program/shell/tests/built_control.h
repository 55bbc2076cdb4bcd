// The built control for a main window under test, loaded as the program loads
// it: the control's own files lie beside the program in the test's program
// folder, and its events reach the window through the posted-message pump.
// The test program defines QUILLANE_LIBRARY, the built control's path.
#pragma once

#include <string>

#include "platform/forms/event_loop.h"
#include "platform/window/window.h"
#include "program/shell/main_window.h"
#include "testsupport/program_files.h"

namespace ktv {

class BuiltControl {
public:
    BuiltControl() = default;
    ~BuiltControl() {
        if (used_) {
            platform::SetPostedMessageDispatcher({});
        }
    }
    BuiltControl(const BuiltControl&) = delete;
    BuiltControl& operator=(const BuiltControl&) = delete;

    // Gives the services the built control.
    void Use(ShellServices& services) {
        platform::InstallPostedMessagePump();
        services.control_library = QUILLANE_LIBRARY;
        used_ = true;
    }

private:
    bool used_ = false;
};

}  // namespace ktv
