// The process's threads from /proc/self/task.
#include "platform/thread/process_threads.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/thread/thread.h"

namespace platform {

std::vector<std::string> OtherThreadNames() {
    const std::string own = std::to_string(CurrentThreadId());
    std::vector<std::string> names;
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
