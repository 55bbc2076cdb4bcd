/*
 * Brings up a private X server and finds out whether a window manager on it frames windows. Start
 * must come first: it puts the server's display into DISPLAY, through which the bare window's own
 * connection and openbox reach it. WaitUntilManaging ties the parts together, mapping a bare
 * window and polling for WM_STATE until the manager has set it, has ended or has run out of time.
 */
#include "testsupport/x_display.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "testsupport/process.h"

namespace testsupport {

bool XDisplay::Start(std::string& error, const std::string& screen) {
    if (!HaveProgram("Xvfb")) {
        error = "needs the program 'Xvfb' (./test installs it)";
        return false;
    }
    // Xvfb picks a free display number itself and writes it to descriptor 1 once it accepts
    // connections, so the line read below also says that the server is ready.
    if (!server_.Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen})) {
        error = "Xvfb did not start";
        return false;
    }
    const std::optional<std::string> display = server_.ReadLine(kXStartLimitMs);
    if (!display || display->empty()) {
        error = "Xvfb gave no display";
        return false;
    }
    // Xvfb prints the bare number: "99" becomes ":99". An inherited DISPLAY is overwritten, for
    // this process and the programs it starts later.
    setenv("DISPLAY", (":" + *display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

BareWindow::BareWindow() {
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    // A failed xcb_connect still returns a connection object, never null. The destructor releases
    // it, and window_ stays 0, which Made reports as false.
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return;
    }
    const char kState[] = "WM_STATE";
    // The length leaves out the terminating zero. The 0 before it has the server create the atom
    // if no client has named it yet, as before a manager starts.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof kState - 1, kState), nullptr);
    if (atom == nullptr) {
        return;
    }
    wm_state_ = atom->atom;
    std::free(atom);
    const xcb_window_t window = xcb_generate_id(connection_);
    const xcb_screen_t* screen = screens.data;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 32, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_flush(connection_);
    window_ = window;
}

BareWindow::~BareWindow() {
    if (window_ != 0) {
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
    xcb_disconnect(connection_);
}

void BareWindow::Map() {
    if (window_ != 0) {
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
}

bool BareWindow::Managed() {
    if (window_ == 0) {
        return false;
    }
    // Waits for the server's answer. A window without the property gives type 0 and no value; a
    // failed request gives null, which free accepts.
    xcb_get_property_reply_t* state = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window_, wm_state_, wm_state_, 0, 2), nullptr);
    const bool set = state != nullptr && state->type == wm_state_ && xcb_get_property_value_length(state) > 0;
    std::free(state);
    return set;
}

bool StartWindowManager(ChildProcess& manager, std::string& error) {
    for (const char* tool : {"openbox", "xwininfo", "xprop"}) {
        if (!HaveProgram(tool)) {
            error = std::string("needs the program '") + tool + "' (./test installs it)";
            return false;
        }
    }
    if (!manager.Start({"openbox"})) {
        error = "openbox did not start";
        return false;
    }
    return WaitUntilManaging(manager, error);
}

bool WaitUntilManaging(ChildProcess& manager, std::string& error) {
    // Destroyed on every return, so the probe does not stay on the display beside the test's
    // windows.
    BareWindow probe;
    if (!probe.Made()) {
        error = "the display of DISPLAY could not be reached";
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed_ms = [&start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    // Mapped again after a while unframed, at longer and longer spaces: a
    // manager still starting lets the request go, a slow one gets there.
    int space_ms = 250;
    // Due at once. The spaces then double from 250 ms to at most 8000, so requests go out at about
    // 0, 250, 750, 1750 and 3750 ms.
    auto next_map = elapsed_ms();
    for (;;) {
        if (elapsed_ms() >= next_map) {
            probe.Map();
            next_map = elapsed_ms() + space_ms;
            space_ms = std::min(space_ms * 2, 8000);
        }
        usleep(20000);
        // Looked at before the manager's end and the time limit, so a frame that came during the
        // last sleep still counts.
        if (probe.Managed()) {
            return true;
        }
        if (int exit_code = 0; manager.Ended(exit_code)) {
            error = "openbox ended (exit code " + std::to_string(exit_code) + ") before it managed a window";
            return false;
        }
        if (elapsed_ms() > kXStartLimitMs) {
            error = "openbox managed no window within " + std::to_string(kXStartLimitMs / 1000) + " s";
            return false;
        }
    }
}

}  // namespace testsupport
