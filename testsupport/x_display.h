// An X server of the test program's own (Xvfb), for tests of what only a real
// X11 display does, such as the clipboard as other programs see it. Start()
// points DISPLAY at it and Qt at its X11 platform; the server goes with the
// object. A window manager (openbox) can be started on it, and a bare window
// of the test's own, outside Qt, shows whether the manager frames windows.
#pragma once

#include <cstdint>
#include <string>

#include "testsupport/child_process.h"

struct xcb_connection_t;

namespace testsupport {

// How long an X server, and a window manager on it, may take to come up: a
// second or two alone, several on a loaded machine of two cores; more only
// when it never will.
inline constexpr int kXStartLimitMs = 120000;

// The screen a test's X server has unless it asks for another: width, height
// and depth, as Xvfb takes them.
inline constexpr const char* kTestScreen = "640x480x24";

class XDisplay {
public:
    // False with `error` set when Xvfb is missing or does not start.
    // `screen`: width, height and depth, as Xvfb takes them.
    [[nodiscard]] bool Start(std::string& error, const std::string& screen = kTestScreen);

private:
    ChildProcess server_;
};

// A window of its own connection to the display of DISPLAY, made unmapped:
// what a program's main window is to a window manager, without Qt.
class BareWindow {
public:
    BareWindow();
    ~BareWindow();
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;

    // False when the display could not be reached.
    [[nodiscard]] bool Made() const { return window_ != 0; }
    // Asks for the window to be shown; under a window manager the request
    // goes to the manager, which maps it in a frame of its own.
    void Map();
    // Whether a window manager manages it: it has put the window's state
    // (WM_STATE) on it.
    [[nodiscard]] bool Managed();

private:
    ::xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t wm_state_ = 0;
};

// Starts openbox on the display of DISPLAY and returns once it manages
// windows (WaitUntilManaging). False, with `error` saying why, when a tool is
// missing, or openbox ended or did not manage windows within kXStartLimitMs.
[[nodiscard]] bool StartWindowManager(ChildProcess& manager, std::string& error);

// Waits until the window manager just started as `manager` frames a window
// mapped now. Its name on the root (_NET_SUPPORTING_WM_CHECK) is not enough:
// openbox puts it there before it has finished starting, and a window mapped
// in between is never framed, and never shown. So a bare window of our own is
// mapped, and mapped again for as long as the manager has not framed it: once
// it is framed, a window mapped after it will be.
[[nodiscard]] bool WaitUntilManaging(ChildProcess& manager, std::string& error);

}  // namespace testsupport
