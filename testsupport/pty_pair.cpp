#include "testsupport/pty_pair.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace testsupport {

bool PtyPair::Start(int timeout_ms) {
    if (!process.Start({"socat", "pty,rawer,echo=0,link=" + end_a, "pty,rawer,echo=0,link=" + end_b})) {
        return false;
    }
    // socat makes the links once it holds both terminals; nothing tells when.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto both = [&] { return std::filesystem::exists(end_a) && std::filesystem::exists(end_b); };
    while (!both() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return both();
}

}  // namespace testsupport
