/*
 * Checks the counted heap through its public calls and, where those show too little, through
 * probes that read a block's count word and the allocator's state. Usage, the evict hook and the
 * deletion counter outlive a single test, so the fixture demands an empty heap before and after
 * the test body. A block that a test leaves behind fails that test in TearDown, and the next one
 * stops in SetUp.
 */
#include "control/runtime/memory/counted_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/memory/heap_allocator.h"
#include "control/runtime/memory/tests/counted_heap_probe.h"
#include "control/runtime/memory/tests/heap_allocator_probe.h"
#include "platform/sanitizers.h"

namespace qp {
namespace {

int g_deleted = 0;
// HeapRelease leaves freeing to the deleter, so this one must free the block itself or the usage
// check in TearDown fails.
void CountingDeleter(void* object) {
    ++g_deleted;
    HeapFreeCounted(object);
}

class CountedHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HeapUsage(), 0);
        g_deleted = 0;
    }
    void TearDown() override {
        // Runs after a failed assertion too, so no later test inherits the hook.
        HeapSetEvictHook(nullptr);
        EXPECT_EQ(HeapUsage(), 0) << "counted blocks leaked";
    }
};

// The 4-byte count word makes this a request of 4 bytes: 4 + 11 rounds down to 8, which the
// 16-byte minimum raises. The usable 8 bytes are those 16 less the size word and the count word.
TEST_F(CountedHeapTest, AZeroByteBlockIsSixteenBytesWithNoOwner) {
    void* p = HeapAllocCounted(0);
    EXPECT_EQ(HeapUsage(), 16);
    EXPECT_EQ(CountedHeapProbe::CountWord(p), -1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(HeapBlockSize(p), 8u);
    HeapFreeCounted(p);
}

TEST_F(CountedHeapTest, OwnersAreCountedAndTheLastReleaseDeletes) {
    void* p = HeapAllocCounted(40);
    HeapAddRef(p);
    EXPECT_EQ(CountedHeapProbe::CountWord(p), -2);
    HeapAddRef(p);
    EXPECT_EQ(CountedHeapProbe::CountWord(p), -3);
    HeapRelease(p, &CountingDeleter);
    EXPECT_EQ(CountedHeapProbe::CountWord(p), -2);
    EXPECT_EQ(g_deleted, 0);
    HeapRelease(p, &CountingDeleter);
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(CountedHeapTest, PointersOutsideTheRegionAreNeverCounted) {
    // Element 1 is passed in, so element 0 lies where a count word would be. With one add and two
    // releases, a wrongly counted pointer would end at -4 instead of -5.
    static int32_t statics[2] = {-5, -5};
    int32_t on_stack[2] = {-5, -5};
    void* keep = HeapAllocCounted(8);  // the region exists
    for (int32_t* p : {&statics[1], &on_stack[1], static_cast<int32_t*>(nullptr)}) {
        HeapAddRef(p);
        HeapRelease(p, &CountingDeleter);
        HeapRelease(p, &CountingDeleter);
    }
    EXPECT_EQ(statics[0], -5);
    EXPECT_EQ(on_stack[0], -5);
    EXPECT_EQ(g_deleted, 0);
    HeapFreeCounted(keep);
}

TEST_F(CountedHeapTest, UsageFollowsBlockSizesAndThePeakStays) {
    // Read first because the peak may stem from an earlier test and be higher than anything
    // reached here.
    const int32_t peak_before = HeapPeakUsage();
    void* a = HeapAllocCounted(100);  // 104 + 11 -> a 112-byte block
    void* b = HeapAllocCounted(1000);
    EXPECT_EQ(HeapUsage(), static_cast<int32_t>(HeapRequestSize(104) + HeapRequestSize(1004)));
    EXPECT_EQ(HeapBlockSize(a), HeapRequestSize(104) - 8);
    const int32_t high = HeapUsage();
    HeapFreeCounted(b);
    EXPECT_EQ(HeapUsage(), static_cast<int32_t>(HeapRequestSize(104)));
    EXPECT_GE(HeapPeakUsage(), std::max(high, peak_before));
    HeapFreeCounted(a);
}

TEST_F(CountedHeapTest, TheRegionGoesBackWhenTheLastBlockIsFreed) {
    void* a = HeapAllocCounted(100);
    void* b = HeapAllocCounted(100);
    ASSERT_NE(HeapInspect().region_base, nullptr);
    HeapFreeCounted(a);
    EXPECT_NE(HeapInspect().region_base, nullptr);
    HeapFreeCounted(b);
    EXPECT_EQ(HeapInspect().region_base, nullptr);
    EXPECT_EQ(HeapInspect().committed, 0u);
    EXPECT_EQ(HeapInspect().group_map, 0u);
    void* c = HeapAllocCounted(100);
    EXPECT_NE(HeapInspect().region_base, nullptr);
    HeapFreeCounted(c);
}

// The block cache stands in as a list of big blocks that it gives back one by one.
std::vector<void*> g_cache;
int g_evictions = 0;
// Counts the call even when it has nothing to give; false tells the heap that asking again is
// useless.
bool EvictFromTestCache() {
    ++g_evictions;
    if (g_cache.empty()) {
        return false;
    }
    HeapFreeCounted(g_cache.back());
    g_cache.pop_back();
    return true;
}

// Three 40 MB blocks leave less than 8 MB of the 128 MB region, so 30 MB cannot fit. One eviction
// frees 40 MB, which is enough, and two blocks stay cached.
TEST_F(CountedHeapTest, AFullHeapHasTheCacheGiveBlocksBackAndTriesAgain) {
    for (int i = 0; i < 3; ++i) {
        g_cache.push_back(HeapAllocCounted(40u << 20));
    }
    g_evictions = 0;
    HeapSetEvictHook(&EvictFromTestCache);
    void* p = HeapTryAllocCounted(30u << 20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_evictions, 1);
    EXPECT_EQ(g_cache.size(), 2u);
    HeapFreeCounted(p);
    while (!g_cache.empty()) {
        (void)EvictFromTestCache();
    }
}

TEST_F(CountedHeapTest, AnExhaustedHeapFailsInAnOrderlyWay) {
    // Leaves less than 28 MB, so the 50 MB requests below cannot be met while this block is held.
    void* held = HeapAllocCounted(100u << 20);
    g_evictions = 0;
    HeapSetEvictHook(&EvictFromTestCache);
    EXPECT_EQ(HeapTryAllocCounted(50u << 20), nullptr);
    EXPECT_EQ(g_evictions, 1) << "asked once, the empty cache gave nothing";
    EXPECT_EQ(HeapTryAllocCounted(0xFFFFFFF0u), nullptr);
    EXPECT_EQ(HeapTryAllocCounted(kHeapRegionSize + 1), nullptr);
    HeapSetEvictHook(nullptr);
    EXPECT_EQ(HeapTryAllocCounted(50u << 20), nullptr);
    // The death test runs in a child process, so `held` is still allocated here and must be freed.
    EXPECT_DEATH((void)HeapAllocCounted(50u << 20), "counted heap exhausted");
    HeapFreeCounted(held);
}

#ifdef QP_ADDRESS_SANITIZER
// The write goes to p[3], bytes 24 to 31 of the object, because the start of a freed block holds
// the allocator's links and stays addressable. Volatile keeps the compiler from dropping the
// stores.
TEST_F(CountedHeapTest, UsingAFreedObjectIsReported) {
    auto* p = static_cast<volatile uint64_t*>(HeapAllocCounted(64));
    void* keep = HeapAllocCounted(8);  // keeps the region when p goes
    p[3] = 1;
    HeapFreeCounted(const_cast<uint64_t*>(p));
    EXPECT_DEATH(p[3] = 2, "use-after-poison");
    HeapFreeCounted(keep);
}
#endif

}  // namespace
}  // namespace qp
