// A mutex that several processes find by name: a lock file in the user's
// runtime folder. Every NamedMutex object holds the lock apart from every other,
// in this process or another; within one object the lock is re-entrant for the
// thread that took it, and other threads of this process wait for it. The
// object, not a thread, holds the lock: Unlock and Close work from any thread,
// so that whichever thread drops the last user of a port can give it back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/sync/event.h"

namespace platform {

// The folder that holds the lock files: $XDG_RUNTIME_DIR/ktv6, or
// /tmp/ktv6-<uid> when that is not set. Created (mode 0700) on first use.
[[nodiscard]] std::string RuntimeFolder();

// The lock file name for a mutex name: every byte outside [A-Za-z0-9_-] is
// written as %XX, so a name can never leave the folder and two names never share
// a file. Empty when the name is empty or its file name would be too long.
[[nodiscard]] std::string LockFileName(std::string_view name);

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens (creating when needed) the mutex of this name; false when the name
    // cannot be used or the lock file cannot be opened.
    [[nodiscard]] bool Open(std::string_view name);
    // Closes the file, which also gives back a lock still held, whoever took it.
    void Close();
    [[nodiscard]] bool IsOpen() const;

    // Waits up to `timeout_ms` (kWaitForever: no limit) for the lock.
    [[nodiscard]] WaitResult Lock(uint32_t timeout_ms = kWaitForever);
    [[nodiscard]] bool TryLock() { return Lock(0) == WaitResult::Signalled; }
    // Gives back one level of the lock; nothing when it is not held.
    void Unlock();

private:
    void CloseLocked();

    // Guards every member below; never held while waiting for the file lock.
    mutable std::mutex mutex_;
    // Signalled when the lock is given back or the file closed.
    std::condition_variable released_;
    int fd_ = -1;
    // Taken by a thread of this process, from the start of its wait for the
    // file lock until the last level is given back; the others wait meanwhile.
    bool claimed_ = false;
    // Levels held, once the file lock is ours.
    uint32_t depth_ = 0;
    std::thread::id owner_;
    // Counts the file's opens, so that a wait for the file lock notices that
    // the file was closed (and perhaps opened again) under it.
    uint64_t generation_ = 0;
};

}  // namespace platform
