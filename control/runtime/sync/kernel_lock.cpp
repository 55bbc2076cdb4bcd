// The kernel lock: a RecursiveLock with an outer owner check and an enable flag.
#include "control/runtime/sync/kernel_lock.h"

#include <atomic>
#include <cassert>

#include "control/runtime/sync/current_thread.h"
#include "control/runtime/sync/kernel_lock_data.h"
#include "control/runtime/sync/recursive_lock.h"

namespace qp {
namespace {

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
    EnterSection(k.lock);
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
