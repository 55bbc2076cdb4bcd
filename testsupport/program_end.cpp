#include "testsupport/program_end.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/sanitizers.h"
#include "platform/thread/process_threads.h"

namespace testsupport {
namespace {

// Long enough for threads that were told to end on a loaded machine; a thread
// that is still there then runs on of its own.
constexpr uint32_t kThreadEndWaitMs = 30000;

}  // namespace

int EndTestProgram(int result, std::span<const std::string_view> kept) {
    if (platform::WaitUntilOnlyThread(kThreadEndWaitMs, kept)) {
        platform::CheckLeaksNow();
        return result;
    }
    std::string names;
    for (const std::string& name : platform::OtherThreadNames()) {
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) {
            names += (names.empty() ? "" : ", ") + name;
        }
    }
    std::fprintf(stderr, "threads still running at the end of the tests: %s\n", names.c_str());
    return 1;
}

}  // namespace testsupport
