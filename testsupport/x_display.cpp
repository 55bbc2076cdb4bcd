#include "testsupport/x_display.h"

#include <cstdlib>
#include <optional>

#include "testsupport/process.h"

namespace testsupport {

bool XDisplay::Start(std::string& error, const std::string& screen) {
    if (!HaveProgram("Xvfb")) {
        error = "needs the program 'Xvfb' (./test installs it)";
        return false;
    }
    if (!server_.Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen})) {
        error = "Xvfb did not start";
        return false;
    }
    const std::optional<std::string> display = server_.ReadLine(kXStartLimitMs);
    if (!display || display->empty()) {
        error = "Xvfb gave no display";
        return false;
    }
    setenv("DISPLAY", (":" + *display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

}  // namespace testsupport
