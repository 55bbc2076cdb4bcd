// The program's start: one instance per user, the splash window, the main
// window, the wait for the first map frame, then the file the command line names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "program/shell/main_window.h"

namespace ktv {

// The command line as one text: the arguments joined by blanks.
[[nodiscard]] std::string JoinCommandLine(int argc, char** argv);

// The command line as a second start hands it to the running program, whose
// folder is not this start's: the file that the line names (its longest tail
// that names a file of a known kind, as ExecuteCommandLine finds it) and
// every other relative word made whole in this start's folder (`folder`, the
// working folder when none is given), so that the running program opens the
// file the user named and never a namesake in its own folder. Options, whole
// paths and drive paths stay as they are.
[[nodiscard]] std::string HandOverLine(std::string_view commandLine, const std::string& folder = {});

// The port of the environment's "KTV6_LINK_LISTEN" (1 to 65535, digits only);
// nothing for anything else.
[[nodiscard]] std::optional<uint16_t> ReadListenPort(const char* text);

// The longest the start waits for the master map's first frame.
inline constexpr int kFirstFrameWaitMs = 20000;

// Runs the start-up steps; no step waits without a deadline, and no message
// box opens inside one: what they have to tell shows once the program's own
// loop runs (FrmMain::StartFinished). 0 and `handed_over` true when a running instance
// took the command line. The main window is left in `main` for the loop.
int Main(const std::string& commandLine, ShellServices services, std::unique_ptr<FrmMain>& main,
         std::unique_ptr<SingleInstance>& instance, bool& handed_over);

}  // namespace ktv
