// The end of a test program: no thread but the main one may be left when
// main returns, because the leak checker stops every thread still there and
// reads its memory, and one still on its way out (a pooled thread of Qt that
// was told to end, a thread nobody joined) can make that check fail after
// every test passed.
#pragma once

#include <span>
#include <string_view>

namespace testsupport {

// Waits until the calling thread is the process's only one and answers
// `result`; when another thread is still there after a while (a test left a
// control, a link or a pool running), names it on the standard error and
// answers 1. Threads named in `kept` are those that a library ends only after
// main has returned.
[[nodiscard]] int EndTestProgram(int result, std::span<const std::string_view> kept = {});

}  // namespace testsupport
