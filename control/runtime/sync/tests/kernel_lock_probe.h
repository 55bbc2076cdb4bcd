// What the kernel lock's tests read of its bookkeeping: the outer owner and
// nesting, and the section's own owner and depth beneath them, which show in
// nothing else until a thread blocks for good.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/runtime/sync/kernel_lock_data.h"

namespace qp {

struct KernelLockProbe {
    struct State {
        uint32_t outer_owner;
        uint16_t outer_depth;
        uint32_t inner_owner;
        uint16_t inner_depth;
    };
    // As the calling thread sees it.
    [[nodiscard]] static State Inspect() {
        KernelLockData& k = TheKernelLockData();
        return {k.outer_owner.load(std::memory_order_relaxed), k.outer_depth,
                k.lock.owner.load(std::memory_order_relaxed), k.lock.depth};
    }
};

}  // namespace qp
