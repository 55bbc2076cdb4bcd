// An X server of the test program's own (Xvfb), for tests of what only a real
// X11 display does, such as the clipboard as other programs see it. Start()
// points DISPLAY at it and Qt at its X11 platform; the server goes with the
// object.
#pragma once

#include <string>

#include "testsupport/child_process.h"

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

}  // namespace testsupport
