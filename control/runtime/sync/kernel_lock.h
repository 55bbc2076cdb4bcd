// The kernel lock: one process-wide re-entrant lock over the message router, the
// mailbox queues, the counted heap, the clock, the random generator and the link
// state. Nested use by one thread enters the underlying section only once. It
// locks nothing until the firmware start enables it and nothing after the stop
// disables it. The shutdown flag leaves it working: the stop joins every task
// thread before it disables the lock, so the threads that wind down at the stop
// still share the heap and the router safely, and none is left blocked on it.
#pragma once

#include <cstdint>

namespace qp {

void KernelLock();
void KernelUnlock();

// The enable switch, set first thing by the firmware start and cleared last
// thing by its stop. Disabling also gives back the section when the calling
// thread still holds it, so that a later start in the same process finds the
// lock free.
void KernelLockEnable();
void KernelLockDisable();
[[nodiscard]] bool KernelLockIsEnabled();

// How many times the holding thread has taken the lock and not yet left it (0
// while no thread holds it); read by the holder.
[[nodiscard]] uint16_t KernelLockDepth();

// Holds the kernel lock for one scope.
class KernelLockGuard {
public:
    KernelLockGuard() { KernelLock(); }
    ~KernelLockGuard() { KernelUnlock(); }
    KernelLockGuard(const KernelLockGuard&) = delete;
    KernelLockGuard& operator=(const KernelLockGuard&) = delete;
};

}  // namespace qp
