// Reference counting over the block allocator, under the kernel lock.
#include "control/runtime/memory/counted_heap.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/runtime/memory/count_word.h"
#include "control/runtime/memory/heap_allocator.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {
namespace {

// Each failed allocation asks the block cache for one block at a time; past
// this many gifts the request fails even if the cache still has blocks.
constexpr uint32_t kEvictionRetryLimit = 1u << 20;

// Written only under the kernel lock, so a separate load and store lose no update; being atomic
// lets HeapUsage read it without the lock.
constinit std::atomic<int32_t> g_usage{0};
constinit std::atomic<int32_t> g_peak_usage{0};
constinit std::atomic<HeapEvictHook> g_evict_hook{nullptr};

int32_t LoadWord(const char* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreWord(char* p, int32_t v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

void* HeapTryAllocCounted(uint32_t n) {
    // Tested before 4 is added for the count word, so that n + 4 cannot wrap around to a small
    // request.
    if (n > kHeapRegionSize) {
        return nullptr;
    }
    KernelLockGuard guard;
    char* user = static_cast<char*>(HeapMalloc(n + 4));
    for (uint32_t tries = 0; user == nullptr && tries < kEvictionRetryLimit; ++tries) {
        const HeapEvictHook evict = g_evict_hook.load(std::memory_order_acquire);
        if (evict == nullptr || !evict()) {
            break;
        }
        user = static_cast<char*>(HeapMalloc(n + 4));
    }
    if (user == nullptr) {
        return nullptr;
    }
    // Counts the allocator's whole block, not n: a 20-byte object asks for 24 bytes, gets a
    // 32-byte block and adds 32.
    const int32_t usage = g_usage.load(std::memory_order_relaxed) + static_cast<int32_t>(HeapUserBlockSize(user));
    g_usage.store(usage, std::memory_order_relaxed);
    if (usage > g_peak_usage.load(std::memory_order_relaxed)) {
        g_peak_usage.store(usage, std::memory_order_relaxed);
    }
    // The allocator's user area starts 4 bytes past an 8-byte boundary, so the object behind the
    // count word is 8-aligned.
    StoreWord(user, -1);
    return user + 4;
}

void* HeapAllocCounted(uint32_t n) {
    void* object = HeapTryAllocCounted(n);
    if (object == nullptr) {
        std::fprintf(stderr, "counted heap exhausted: %u bytes requested, %d bytes in use\n", n, HeapUsage());
        std::abort();
    }
    return object;
}

void HeapFreeCounted(void* object) {
    if (object == nullptr) {
        return;
    }
    KernelLockGuard guard;
    char* user = static_cast<char*>(object) - 4;
    // The size is read before HeapFree, which may merge the block with its neighbours and rewrite
    // the size words.
    const int32_t usage = g_usage.load(std::memory_order_relaxed) - static_cast<int32_t>(HeapUserBlockSize(user));
    g_usage.store(usage, std::memory_order_relaxed);
    HeapFree(user);
    if (usage == 0) {
        HeapReleaseRegion();
    }
}

void HeapAddRef(const void* object) {
    if (!HeapRegionContains(object)) {
        return;
    }
    KernelLockGuard guard;
    char* count = CountWordOf(object);
    const int32_t before = LoadWord(count);
    assert(before < 0 && "reference to a block that is not counted");
    // Counts run downwards: the first owner takes -1 to -2, the second to -3.
    StoreWord(count, before - 1);
}

void HeapRelease(const void* object, HeapDeleter deleter) {
    if (!HeapRegionContains(object)) {
        return;
    }
    bool last;
    {
        KernelLockGuard guard;
        char* count = CountWordOf(object);
        const int32_t before = LoadWord(count);
        assert(before < -1 && "release of a block that has no owner");
        StoreWord(count, before + 1);
        last = before + 1 == -1;
    }
    // With one owner the word goes from -2 to -1 and the deleter runs, after the guard's scope has
    // ended. In a single object the -1 stays in place, and its sign tells CountedArrayDelete that
    // no element count stands there.
    if (last) {
        deleter(const_cast<void*>(object));
    }
}

int32_t HeapUsage() {
    return g_usage.load(std::memory_order_relaxed);
}

int32_t HeapPeakUsage() {
    return g_peak_usage.load(std::memory_order_relaxed);
}

uint32_t HeapBlockSize(const void* object) {
    // Of a 32-byte block 24 bytes are usable: the user area is 4 bytes shorter than the block, and
    // the count word takes 4 more.
    return HeapUserBlockSize(static_cast<const char*>(object) - 4) - 8;
}

void HeapSetEvictHook(HeapEvictHook hook) {
    g_evict_hook.store(hook, std::memory_order_release);
}

}  // namespace qp
