// The counted heap: every firmware object lives in a block whose user area
// begins with a signed 32-bit count word, -1 while the block has no owner and
// -1 - k with k owners. Owners take and drop references with HeapAddRef and
// HeapRelease; the last release runs the block's deleter. Pointers outside the
// heap's region (null, statics, stack objects) are never counted.
#pragma once

#include <cstdint>

namespace qp {

using HeapDeleter = void (*)(void* object);

// A counted block of n bytes with no owner yet; the memory is not cleared. When
// the region is full it has the block cache give blocks back and tries again.
// Never null: when nothing more can be given back the process stops with a
// diagnostic. Requests whose size comes from outside (files, peers, callers)
// use HeapTryAllocCounted instead.
[[nodiscard]] void* HeapAllocCounted(uint32_t n);
// As HeapAllocCounted, but null when the heap cannot serve the request.
[[nodiscard]] void* HeapTryAllocCounted(uint32_t n);
// Frees a counted block; used by deleters only. When no counted block is left
// the whole region goes back to the system.
void HeapFreeCounted(void* object);
void HeapAddRef(const void* object);
// Removes one owner; when none is left, calls the deleter with the object.
void HeapRelease(const void* object, HeapDeleter deleter);

// Bytes of all counted blocks in use, allocator overhead included, and the
// highest value so far.
[[nodiscard]] int32_t HeapUsage();
[[nodiscard]] int32_t HeapPeakUsage();
// Usable bytes of a counted single object.
[[nodiscard]] uint32_t HeapBlockSize(const void* object);

// Gives one cached block back to the heap; true when it released one. The
// storage subsystem installs its block cache's eviction here; null removes it.
// Called under the kernel lock.
using HeapEvictHook = bool (*)();
void HeapSetEvictHook(HeapEvictHook hook);

}  // namespace qp
