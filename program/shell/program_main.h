// The program's start: one instance per user, the splash window, the main
// window, the wait for the first map frame, then the files the command line
// names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/shell/main_window.h"

namespace ktv {

// The arguments as a second start hands them to the running program, whose
// folder is not this start's: each name that is relative made whole in this
// start's folder (`folder`, the working folder when none is given), so that
// the running program opens the file the user named and never a namesake in
// its own folder. Options, whole paths and drive paths stay as they are.
[[nodiscard]] std::vector<std::string> HandOverArguments(const std::vector<std::string>& arguments,
                                                         const std::string& folder = {});

// The port of the environment's "KTV6_LINK_LISTEN" (1 to 65535, digits only);
// nothing for anything else.
[[nodiscard]] std::optional<uint16_t> ReadListenPort(const char* text);

// The longest the start waits for the master map's first frame.
inline constexpr int kFirstFrameWaitMs = 20000;

// Runs the start-up steps; no step waits without a deadline, and no message
// box opens inside one: what they have to tell shows once the program's own
// loop runs (FrmMain::StartFinished), and the files the arguments name open
// from it, one after another. 0 and `handed_over` true when a running
// instance took the arguments; 1 when there was one but they were too long to
// hand over (the standard error says so). The main window is left in `main`
// for the loop.
int Main(const std::vector<std::string>& arguments, ShellServices services, std::unique_ptr<FrmMain>& main,
         std::unique_ptr<SingleInstance>& instance, bool& handed_over);

}  // namespace ktv
