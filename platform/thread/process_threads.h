// The threads of this process as the system lists them, whoever started them:
// for a program that must not end while another of its threads is still on
// its way out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The names of the process's threads other than the calling one.
[[nodiscard]] std::vector<std::string> OtherThreadNames();

// Waits until the calling thread is the process's only one, for at most
// `timeout_ms`; true when it is. A thread that its library let go unjoined
// (a pooled thread told to end, a detached thread) has left the list only
// once the system has ended it. Threads named in `kept` (those that a library
// ends only after main has returned) are not waited for.
[[nodiscard]] bool WaitUntilOnlyThread(uint32_t timeout_ms, std::span<const std::string_view> kept = {});

}  // namespace platform
