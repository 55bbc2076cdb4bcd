// A mutex that several processes find by name: a lock file in the user's
// runtime folder. Every NamedMutex object holds the lock apart from every other,
// in this process or another; within one object the lock is re-entrant for the
// thread that holds it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sync/event.h"

namespace platform {

// The folder that holds the lock files: $XDG_RUNTIME_DIR/ktv6, or
// /tmp/ktv6-<uid> when that is not set. Created (mode 0700) on first use.
[[nodiscard]] std::string RuntimeFolder();

// The lock file name for a mutex name: every byte outside [A-Za-z0-9_-] is
// written as %XX, so a name can never leave the folder and two names never share
// a file. Empty when the name is empty or its file name would be too long.
[[nodiscard]] std::string LockFileName(std::string_view name);
// The name back from a lock file name; nullopt when it is not one.
[[nodiscard]] std::optional<std::string> MutexNameFromLockFile(std::string_view file_name);

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens (creating when needed) the mutex of this name; false when the name
    // cannot be used or the lock file cannot be opened.
    [[nodiscard]] bool Open(std::string_view name);
    void Close();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

    // Waits up to `timeout_ms` (kWaitForever: no limit) for the lock.
    [[nodiscard]] WaitResult Lock(uint32_t timeout_ms = kWaitForever);
    [[nodiscard]] bool TryLock() { return Lock(0) == WaitResult::Signalled; }
    void Unlock();

private:
    int fd_ = -1;
    std::recursive_timed_mutex local_;
    uint32_t depth_ = 0;
};

}  // namespace platform
