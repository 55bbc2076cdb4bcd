// The kernel lock's own record: the re-entrant section and the outer nesting
// that keeps a thread's nested use from entering the section again.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/runtime/sync/recursive_lock.h"

namespace qp {

struct KernelLockData {
    RecursiveLock lock;
    // Nesting count of the current holder; touched by the holder only.
    uint16_t outer_depth = 0;
    // Compared without the lock by every thread that asks for it.
    std::atomic<uint32_t> outer_owner{0};
    // Threads blocked on the section, or about to be; and how many times it
    // has been entered, counted by each thread that enters it.
    std::atomic<uint32_t> waiting{0};
    std::atomic<uint32_t> entered{0};
};

// Never destroyed: static objects of the firmware may still take the lock while
// the process unloads.
[[nodiscard]] KernelLockData& TheKernelLockData();

}  // namespace qp
