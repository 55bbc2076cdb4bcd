// What the tests of the counted heap and its users read of the block
// allocator's state: the region, the top, the last remainder and the bins.
#pragma once

#include <cstdint>
#include <cstring>

#include "control/runtime/memory/heap_allocator_state.h"

namespace qp {

struct HeapAllocatorInfo {
    const char* region_base;
    uint32_t committed;
    uint32_t highest_committed;
    const char* top;
    uint32_t top_size;
    const char* last_remainder;
    uint32_t last_remainder_size;
    uint32_t group_map;
};

inline uint32_t HeapWordAt(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline HeapAllocatorInfo HeapInspect() {
    const HeapAllocatorState& g = g_heap_allocator;
    return {g.base,
            g.committed,
            g.highest_committed,
            g.top,
            g.top_size,
            g.last_remainder,
            g.last_remainder != nullptr ? HeapWordAt(g.last_remainder + 4) & ~3u : 0,
            g.group_map};
}

// Free blocks in bin i, from its head.
inline int HeapBinBlockCount(int bin) {
    const HeapAllocatorState& g = g_heap_allocator;
    const uint32_t head = kHeapBinHeadTag | static_cast<uint32_t>(bin);
    int count = 0;
    for (uint32_t link = g.bin_fd[static_cast<size_t>(bin)]; link != head; link = HeapWordAt(g.base + link + 8)) {
        ++count;
    }
    return count;
}

}  // namespace qp
