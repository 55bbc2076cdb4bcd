// Re-entrant locks over the platform critical section.
#include "control/runtime/recursive_lock.h"

#include <cassert>

#include "control/runtime/current_thread.h"
#include "control/runtime/shutdown_flag.h"

namespace qp {

// Pairs a platform critical section with a depth count and an owner id: Enter raises depth and
// stores the owner after taking the section, so nested enters on one thread add up until the
// matching leaves return depth to 0.
RecursiveLock::RecursiveLock() {
    RecursiveLockInit(*this);
}

RecursiveLock::~RecursiveLock() {
    RecursiveLockDestroy(*this);
}

void RecursiveLockInit(RecursiveLock& lock) {
    lock.owner.store(0, std::memory_order_relaxed);
    lock.depth = 0;
}

void RecursiveLockEnter(RecursiveLock& lock) {
    if (ShutdownFlagIsSet()) {
        return;
    }
    lock.section.Enter();
    ++lock.depth;
    lock.owner.store(CurrentThreadIdCached(), std::memory_order_relaxed);
}

void RecursiveLockLeave(RecursiveLock& lock) {
    if (ShutdownFlagIsSet()) {
        return;
    }
    assert(lock.depth > 0 && "leave of a lock that is not held");
    if (--lock.depth == 0) {
        // Cleared while the section is still held, because after Leave another thread may have
        // stored its own id.
        lock.owner.store(0, std::memory_order_relaxed);
    }
    lock.section.Leave();
}

void RecursiveLockDestroy(RecursiveLock& lock) {
    lock.owner.store(kRecursiveLockDestroyed, std::memory_order_relaxed);
}

}  // namespace qp
