// A re-entrant lock that records its owner thread and depth. Once the shutdown
// flag is set every enter is skipped, and so is every leave of a thread that
// does not hold the lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync/critical_section.h"

namespace qp {

// The owner value of a lock after RecursiveLockDestroy.
inline constexpr uint32_t kRecursiveLockDestroyed = 0xFFFFFFFFu;

struct RecursiveLock {
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    platform::CriticalSection section;
    // Thread id of the holder; 0 when free. Read by other threads only as a hint.
    std::atomic<uint32_t> owner{0};
    // Enters not yet left; touched by the holder only.
    uint16_t depth = 0;
};

void RecursiveLockInit(RecursiveLock& lock);
void RecursiveLockEnter(RecursiveLock& lock);
void RecursiveLockLeave(RecursiveLock& lock);
void RecursiveLockDestroy(RecursiveLock& lock);

// Holds a RecursiveLock for one scope.
class RecursiveLockGuard {
public:
    explicit RecursiveLockGuard(RecursiveLock& lock) : lock_(lock) { RecursiveLockEnter(lock_); }
    ~RecursiveLockGuard() { RecursiveLockLeave(lock_); }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

private:
    RecursiveLock& lock_;
};

}  // namespace qp
