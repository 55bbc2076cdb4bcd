// A mutex that several processes find by name: a lock file in the user's
// runtime folder. Whoever takes it holds it apart from every other NamedMutex
// object of the name, in this process or another, until the holder closes it
// or its process ends, however it ends. One object is used by one thread at a
// time, but any thread may close it: whichever thread drops the last user of a
// port gives the lock back.
#pragma once

#include <string>
#include <string_view>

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

    // Opens (creating when needed) the mutex of this name, closing the one open
    // before; false when the name cannot be used or the lock file cannot be
    // opened.
    [[nodiscard]] bool Open(std::string_view name);
    // Takes the mutex without waiting; false when another holds it or none is
    // open.
    [[nodiscard]] bool TryLock();
    // Closes the file, which also gives back the lock when it is held.
    void Close();

private:
    int fd_ = -1;
};

}  // namespace platform
