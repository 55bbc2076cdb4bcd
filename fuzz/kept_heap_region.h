// The counted heap gives its whole region back whenever its usage falls to 0,
// as it does after every input; one block kept for the whole run spares each
// input the mapping of a new region and its first touches.
#pragma once

#include "control/runtime/memory/counted_heap.h"

namespace qpfuzz {

inline void KeepHeapRegion() {
    static void* const kept = qp::HeapAllocCounted(8);
    (void)kept;
}

}  // namespace qpfuzz
