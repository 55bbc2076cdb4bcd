// What the tests of counted objects read of the counted heap: a block's count
// word, -1 while it has no owner and -1 - k with k owners, which shows in
// nothing else until the last owner lets go.
#pragma once

#include <cstdint>
#include <cstring>

#include "control/runtime/memory/count_word.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {

struct CountedHeapProbe {
    // Of a counted object or array.
    [[nodiscard]] static int32_t CountWord(const void* object) {
        KernelLockGuard guard;
        int32_t word;
        std::memcpy(&word, CountWordOf(object), sizeof word);
        return word;
    }
};

}  // namespace qp
