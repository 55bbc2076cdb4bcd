// The block allocator's state. Only the allocator changes it; it is declared
// here, apart from the allocator's interface, so that the allocator's tests can
// read the bins, the top and the last remainder whose handling they check.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/memory/heap_allocator.h"

namespace qp {

// A bin link with this bit set names the head of bin (link & ~tag); any other
// link is a free block's offset from the region base. A free block keeps its
// forward link 8 bytes in and its backward link 12 bytes in; its size word
// (bit 0: the block below is in use) 4 bytes in.
inline constexpr uint32_t kHeapBinHeadTag = 0x80000000u;

struct HeapAllocatorState {
    char* base = nullptr;
    uint32_t committed = 0;
    uint32_t highest_committed = 0;
    char* top = nullptr;
    uint32_t top_size = 0;
    char* last_remainder = nullptr;
    std::array<uint32_t, kHeapBinCount> bin_fd{};
    std::array<uint32_t, kHeapBinCount> bin_bk{};
    uint32_t group_map = 0;
};

// Changed under the kernel lock, as every allocator call.
extern HeapAllocatorState g_heap_allocator;

}  // namespace qp
