// The kernel lock: a RecursiveLock with an outer owner check and an enable flag.
#include "control/runtime/sync/kernel_lock.h"

#include <atomic>
#include <cassert>
#include <thread>

#include "control/runtime/sync/current_thread.h"
#include "control/runtime/sync/kernel_lock_data.h"
#include "control/runtime/sync/recursive_lock.h"

namespace qp {
namespace {

// Turns of the processor that a thread giving the lock up offers its waiters
// before it takes the lock again: a waiter that the system does not run by
// then waits for the next turn.
constexpr int kHandOverYields = 4;

constinit std::atomic<bool> g_enabled{false};

bool Skipped() {
    return !g_enabled.load(std::memory_order_acquire);
}

// The section is entered and left directly, not through RecursiveLockEnter and
// RecursiveLockLeave, which the shutdown flag turns off.
void EnterSection(RecursiveLock& lock) {
    lock.section.Enter();
    ++lock.depth;
    lock.owner.store(CurrentThreadIdCached(), std::memory_order_relaxed);
}

void LeaveSection(RecursiveLock& lock) {
    if (--lock.depth == 0) {
        lock.owner.store(0, std::memory_order_relaxed);
    }
    lock.section.Leave();
}

}  // namespace

KernelLockData& TheKernelLockData() {
    static KernelLockData* const data = new KernelLockData;
    return *data;
}

void KernelLock() {
    if (Skipped()) {
        return;
    }
    KernelLockData& k = TheKernelLockData();
    const uint32_t self = CurrentThreadIdCached();
    if (k.outer_owner.load(std::memory_order_relaxed) == self) {
        ++k.outer_depth;
        return;
    }
    k.waiting.fetch_add(1, std::memory_order_relaxed);
    EnterSection(k.lock);
    k.waiting.fetch_sub(1, std::memory_order_relaxed);
    k.entered.store(k.entered.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    k.outer_owner.store(self, std::memory_order_relaxed);
    ++k.outer_depth;
}

void KernelUnlock() {
    if (Skipped()) {
        return;
    }
    KernelLockData& k = TheKernelLockData();
    assert(k.outer_owner.load(std::memory_order_relaxed) == CurrentThreadIdCached() && k.outer_depth > 0 &&
           "kernel lock left by a thread that does not hold it");
    if (--k.outer_depth != 0) {
        return;
    }
    k.outer_owner.store(0, std::memory_order_relaxed);
    LeaveSection(k.lock);
}

void KernelLockLetWaitersIn() {
    if (Skipped()) {
        return;
    }
    KernelLockData& k = TheKernelLockData();
    const uint32_t entered = k.entered.load(std::memory_order_relaxed);
    for (int turn = 0; turn < kHandOverYields && k.waiting.load(std::memory_order_relaxed) != 0 &&
                       k.entered.load(std::memory_order_relaxed) == entered;
         ++turn) {
        std::this_thread::yield();
    }
}

void KernelLockEnable() {
    g_enabled.store(true, std::memory_order_release);
}

void KernelLockDisable() {
    KernelLockData& k = TheKernelLockData();
    if (k.outer_owner.load(std::memory_order_relaxed) == CurrentThreadIdCached()) {
        k.outer_depth = 0;
        k.outer_owner.store(0, std::memory_order_relaxed);
        k.lock.owner.store(0, std::memory_order_relaxed);
        for (; k.lock.depth > 0; --k.lock.depth) {
            k.lock.section.Leave();
        }
    }
    g_enabled.store(false, std::memory_order_release);
}

bool KernelLockIsEnabled() {
    return g_enabled.load(std::memory_order_acquire);
}

uint16_t KernelLockDepth() {
    return TheKernelLockData().outer_depth;
}

}  // namespace qp
