// Re-entrant locks over the platform critical section.
#include "control/runtime/sync/recursive_lock.h"

#include <cassert>

#include "control/runtime/sync/current_thread.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {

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

// Once the shutdown flag is set only a thread that still holds the lock leaves
// it: a holder that the stop caught inside gives it back, so that no thread ends
// owning a lock and a later start finds every lock free.
void RecursiveLockLeave(RecursiveLock& lock) {
    if (ShutdownFlagIsSet() && lock.owner.load(std::memory_order_relaxed) != CurrentThreadIdCached()) {
        return;
    }
    assert(lock.depth > 0 && "leave of a lock that is not held");
    if (--lock.depth == 0) {
        lock.owner.store(0, std::memory_order_relaxed);
    }
    lock.section.Leave();
}

void RecursiveLockDestroy(RecursiveLock& lock) {
    lock.owner.store(kRecursiveLockDestroyed, std::memory_order_relaxed);
}

}  // namespace qp
