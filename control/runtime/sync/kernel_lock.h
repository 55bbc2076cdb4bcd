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

// Called by a thread that has just given the lock up and is about to take it
// again, as a link thread does frame after frame: when other threads wait for
// the lock, it lets one of them take it first (the system wakes a waiter, but
// the thread that gave the lock up would otherwise take it again before the
// waiter runs). When none waits it returns at once, and the caller keeps its
// processor: on a busy machine, giving it up between frames would leave the
// caller one frame for each round of every other program's turns.
void KernelLockLetWaitersIn();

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
