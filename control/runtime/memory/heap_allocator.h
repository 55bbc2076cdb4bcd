// The counted heap's block allocator: one 128 MB address range, reserved on
// first use and committed from its start as the allocator grows; boundary-tag
// blocks in 128 size bins grouped by four, a last remainder and a top block.
// It has no lock of its own: the counted heap calls it under the kernel lock.
#pragma once

#include <cstdint>

namespace qp {

inline constexpr uint32_t kHeapRegionSize = 0x8000000;
inline constexpr uint32_t kHeapMinBlock = 16;
// Requests below this block size are served whole from the exact-size bins.
inline constexpr uint32_t kHeapSmallRequestLimit = 504;
inline constexpr int kHeapBinCount = 128;

// The block size that serves a request of n bytes: n plus the size word,
// rounded to 8, at least 16.
[[nodiscard]] uint32_t HeapRequestSize(uint32_t n);
[[nodiscard]] int HeapBinIndex(uint32_t block_size);

// A block of at least n usable bytes, or null when the region cannot give one.
// The user pointer lies 4 bytes past an 8-byte boundary, so that an object
// behind a 4-byte count word is 8-byte aligned.
[[nodiscard]] void* HeapMalloc(uint32_t n);
// Null is ignored. Memory is never given back to the system here.
void HeapFree(void* user);
// Grows the top block to serve a block of nb bytes; leaves it as it was when
// the region cannot grow.
void HeapExtendTop(uint32_t nb);
// Commits s more bytes at the end of the committed area and returns where they
// start; null (nothing committed) when that would pass 128 MB or the system
// refuses.
[[nodiscard]] char* HeapGrowRegion(uint32_t s);
[[nodiscard]] uint32_t HeapPageSize();
// The bytes that an allocation of n bytes would leave over in the free block it
// would use; negative when only a larger top could serve it. Allocates nothing.
[[nodiscard]] int32_t HeapFitSlack(uint32_t n);

// The size of the block whose user pointer is given.
[[nodiscard]] uint32_t HeapUserBlockSize(const void* user);
// True for an address inside the reserved region.
[[nodiscard]] bool HeapRegionContains(const void* p);
// Gives the region back to the system and returns the allocator to its empty
// start state. Only when no block is in use.
void HeapReleaseRegion();

}  // namespace qp
