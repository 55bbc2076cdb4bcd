// The process's threads from /proc/self/task.
#include "platform/thread/process_threads.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sanitizers.h"
#include "platform/thread/thread.h"

namespace platform {

std::vector<std::string> OtherThreadNames() {
    const std::string own = std::to_string(CurrentThreadId());
    std::vector<std::string> names;
#ifdef QP_THREAD_SANITIZER
    // The thread sanitizer's runtime starts a thread of its own with the
    // program's first thread and keeps it to the process's end; it carries
    // the process's name. One thread of that name is the runtime's.
    std::string process;
    if (std::ifstream comm("/proc/self/comm"); !std::getline(comm, process)) {
        process.clear();
    }
    bool runtime_thread_left_out = false;
#endif
    std::error_code ec;
    for (std::filesystem::directory_iterator task("/proc/self/task", ec), end; !ec && task != end; task.increment(ec)) {
        if (task->path().filename() == own) {
            continue;
        }
        std::string name;
        // A thread that ended since the listing has no name left to read.
        if (std::ifstream comm(task->path() / "comm"); !std::getline(comm, name)) {
            name = "(ended)";
        }
#ifdef QP_THREAD_SANITIZER
        if (!runtime_thread_left_out && name == process) {
            runtime_thread_left_out = true;
            continue;
        }
#endif
        names.push_back(name);
    }
    return names;
}

bool WaitUntilOnlyThread(uint32_t timeout_ms, std::span<const std::string_view> kept) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto waited_for = [kept](const std::string& name) {
        return std::find(kept.begin(), kept.end(), name) == kept.end();
    };
    while (std::ranges::any_of(OtherThreadNames(), waited_for)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace platform
