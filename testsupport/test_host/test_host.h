// A test host: a program that starts its own firmware with the link layer and
// serves a stand-in module (module 7) so that tests can make several hosts out
// of real processes. It is driven line by line over its standard input; each
// command prints one line that starts with "ok" or "fail". See test_host.cpp
// for the commands. Programs of other areas build their own test host on
// RunTestHost, with stand-ins of their own modules and commands of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/runtime/messaging/message_address.h"

namespace qp::testhost {

struct TestHostHooks {
    // Runs before the firmware starts: task entries, codec rows.
    std::function<void()> install;
    // A command the host does not know itself: true when the hook knew it, with
    // the line to print in `reply`.
    std::function<bool(const std::vector<std::string>& words, std::string& reply)> command;
    // The task row in which the stand-in module runs: by default the Plotter's
    // (7); a host that runs the real plotter names a row it leaves free.
    int32_t stand_in_row = 7;
    // The program whose files the firmware keeps, beside it and named after it
    // (control_files.h); empty: this host program.
    std::string program_path{};
};

// What a host program adds to the test host's life.
struct TestHostLife {
    // Commands run once the firmware and the links are up, before "ready";
    // their replies go to the error stream.
    std::vector<std::string> first_commands;
    // Runs after the links and the firmware have stopped, before the end.
    std::function<void()> stopped;
};

// Whether this host's component directory lists `module` as served on `host`.
[[nodiscard]] bool ServesModule(const HostAddress& host, uint32_t module);
// Polls `condition` every 20 ms until it holds (true) or `ms` have passed
// (false).
[[nodiscard]] bool WaitFor(int32_t ms, const std::function<bool()>& condition);
// The reply of a host's "wait-…" command: "ok" once `module` is served on
// `host`, "fail" when it is not within `ms`.
[[nodiscard]] std::string WaitUntilServed(const HostAddress& host, uint32_t module, int32_t ms);

// Starts the firmware and the links, prints "ready <host id> <host instance>",
// serves commands until "quit" or the end of its input, stops the links and the
// firmware. The process's exit code.
int RunTestHost(const TestHostHooks& hooks, const TestHostLife& life = {});

}  // namespace qp::testhost
