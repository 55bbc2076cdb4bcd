#include "control/runtime/memory/heap_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/tests/heap_allocator_probe.h"
#include "platform/sanitizers.h"

#ifdef QP_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>

// The bytes the allocator marks unaddressable, counted by wrapping the
// sanitizer's call at link time (see CMakeLists.txt).
static uint64_t g_poisoned_bytes = 0;
extern "C" void __real___asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __wrap___asan_poison_memory_region(void const volatile* addr, size_t size) {
    g_poisoned_bytes += size;
    __real___asan_poison_memory_region(addr, size);
}
#endif

namespace qp {
namespace {

char* BlockOf(void* user) {
    return static_cast<char*>(user) - 8;
}

// A request of n bytes served by a block of exactly `size` bytes.
constexpr uint32_t RequestFor(uint32_t size) {
    return size - 11;
}

// Every test starts from an empty allocator and gives the region back at the end.
class HeapAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(HeapUsage(), 0) << "counted blocks left over by another test";
        HeapReleaseRegion();
    }
    void TearDown() override { HeapReleaseRegion(); }

    // A block of `size` bytes between two in-use guards, so that freeing it
    // merges with nothing.
    void* Isolated(uint32_t size) {
        guards_.push_back(HeapMalloc(64));
        void* p = HeapMalloc(RequestFor(size));
        guards_.push_back(HeapMalloc(64));
        return p;
    }

    // Makes a last remainder of about `size` bytes, between in-use guards.
    const char* MakeLastRemainder(uint32_t size) {
        void* big = Isolated(size + 112);
        HeapFree(big);
        guards_.push_back(HeapMalloc(100));  // splits the free block, the rest remains
        return HeapInspect().last_remainder;
    }

    std::vector<void*> guards_;
};

TEST_F(HeapAllocatorTest, RequestSizesAndBins) {
    const struct {
        uint32_t n, nb;
    } sizes[] = {{0, 16}, {4, 16}, {11, 16}, {12, 16}, {13, 24}, {492, 496}, {493, 504}, {500, 504}, {501, 512}};
    for (const auto& c : sizes) {
        EXPECT_EQ(HeapRequestSize(c.n), c.nb) << c.n;
    }
    const struct {
        uint32_t size;
        int bin;
    } bins[] = {{16, 2},      {504, 63},    {512, 64},     {2552, 95},    {2560, 96},    {10744, 111},
                {10752, 112}, {43008, 120}, {174080, 124}, {524287, 125}, {524288, 126}, {0x7FFFFF8, 126}};
    for (const auto& c : bins) {
        EXPECT_EQ(HeapBinIndex(c.size), c.bin) << c.size;
    }
}

TEST_F(HeapAllocatorTest, UserPointersLeaveObjectsEightAligned) {
    for (uint32_t n : {0u, 1u, 13u, 100u, 493u, 5000u}) {
        void* p = HeapMalloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 4u) << n;
        EXPECT_GE(HeapUserBlockSize(p), HeapRequestSize(n));
    }
}

// 492 bytes (block 496) take the small path, which takes a block of the next
// exact size whole before it looks at the last remainder.
TEST_F(HeapAllocatorTest, Request492TakesTheNextExactBinWhole) {
    void* b504 = Isolated(504);
    const char* remainder = MakeLastRemainder(2000);
    ASSERT_NE(remainder, nullptr);
    HeapFree(b504);
    EXPECT_EQ(HeapBinBlockCount(63), 1);

    void* p = HeapMalloc(492);
    EXPECT_EQ(p, b504);
    EXPECT_EQ(HeapUserBlockSize(p), 504u);
    EXPECT_EQ(HeapInspect().last_remainder, remainder);
}

// 493 bytes (block 504) take the large path: after their own bin comes the last
// remainder, before any larger bin.
TEST_F(HeapAllocatorTest, Request493SplitsTheLastRemainderBeforeLargerBins) {
    void* b512 = Isolated(512);
    const char* remainder = MakeLastRemainder(2000);
    const uint32_t remainder_size = HeapInspect().last_remainder_size;
    HeapFree(b512);
    EXPECT_EQ(HeapBinBlockCount(64), 1);

    void* p = HeapMalloc(493);
    EXPECT_EQ(BlockOf(p), remainder);
    EXPECT_EQ(HeapBinBlockCount(64), 1);
    EXPECT_EQ(HeapInspect().last_remainder, remainder + 504);
    EXPECT_EQ(HeapInspect().last_remainder_size, remainder_size - 504);
}

TEST_F(HeapAllocatorTest, FreeingNextToTheTopMergesIntoIt) {
    void* a = HeapMalloc(100);
    void* b = HeapMalloc(200);
    const HeapAllocatorInfo before = HeapInspect();
    ASSERT_EQ(before.top, BlockOf(b) + HeapUserBlockSize(b));

    HeapFree(b);
    EXPECT_EQ(HeapInspect().top, BlockOf(b));
    EXPECT_EQ(HeapInspect().top_size, before.top_size + HeapRequestSize(200));
    HeapFree(a);
    EXPECT_EQ(HeapInspect().top, BlockOf(a));
    for (int bin = 2; bin < kHeapBinCount; ++bin) {
        EXPECT_EQ(HeapBinBlockCount(bin), 0) << bin;
    }
}

TEST_F(HeapAllocatorTest, FreeingNextToTheLastRemainderKeepsItTheLastRemainder) {
    const char* remainder = MakeLastRemainder(2000);
    const uint32_t remainder_size = HeapInspect().last_remainder_size;
    void* below = guards_.back();  // the block split off just below the remainder
    ASSERT_EQ(BlockOf(below) + HeapUserBlockSize(below), remainder);

    HeapFree(below);
    guards_.pop_back();
    EXPECT_EQ(HeapInspect().last_remainder, BlockOf(below));
    EXPECT_EQ(HeapInspect().last_remainder_size, remainder_size + HeapRequestSize(100));
    for (int bin = 2; bin < kHeapBinCount; ++bin) {
        EXPECT_EQ(HeapBinBlockCount(bin), 0) << bin;
    }
}

TEST_F(HeapAllocatorTest, FreedBlocksAreReusedAndMergedWithNeighbours) {
    guards_.push_back(HeapMalloc(64));
    void* a = HeapMalloc(RequestFor(64));
    void* b = HeapMalloc(RequestFor(64));
    void* c = HeapMalloc(RequestFor(64));
    guards_.push_back(HeapMalloc(64));

    HeapFree(a);
    EXPECT_EQ(HeapBinBlockCount(8), 1);
    EXPECT_EQ(HeapMalloc(RequestFor(64)), a) << "an exact-size block is reused";

    HeapFree(b);
    HeapFree(a);
    EXPECT_EQ(HeapBinBlockCount(8), 0);
    EXPECT_EQ(HeapBinBlockCount(16), 1) << "a and b merged into one 128-byte block";
    HeapFree(c);
    EXPECT_EQ(HeapBinBlockCount(16), 0);
    EXPECT_EQ(HeapBinBlockCount(24), 1) << "c joined them";
}

TEST_F(HeapAllocatorTest, LargeBinsAreSortedByDecreasingSize) {
    void* small = Isolated(2056);
    void* large = Isolated(2096);
    void* middle = Isolated(2072);
    HeapFree(small);
    HeapFree(large);
    HeapFree(middle);
    ASSERT_EQ(HeapBinIndex(2056), HeapBinIndex(2096));
    EXPECT_EQ(HeapBinBlockCount(HeapBinIndex(2056)), 3);
    // The smallest block that fits is taken, whole when less than 16 bytes are left.
    EXPECT_EQ(HeapMalloc(RequestFor(2064)), middle);
    EXPECT_EQ(HeapMalloc(RequestFor(2048)), small);
    EXPECT_EQ(HeapBinBlockCount(HeapBinIndex(2056)), 1);
}

TEST_F(HeapAllocatorTest, FitSlackReportsTheLeftoverWithoutAllocating) {
    void* b600 = Isolated(600);
    HeapFree(b600);
    const HeapAllocatorInfo before = HeapInspect();
    EXPECT_EQ(HeapFitSlack(RequestFor(592)), 8);
    EXPECT_EQ(HeapFitSlack(RequestFor(584)), 16);
    EXPECT_EQ(HeapFitSlack(RequestFor(600)), 0);
    EXPECT_EQ(HeapFitSlack(RequestFor(608)), static_cast<int32_t>(before.top_size) - 608);
    EXPECT_EQ(HeapBinBlockCount(HeapBinIndex(600)), 1);
    EXPECT_EQ(HeapInspect().top_size, before.top_size);
    EXPECT_LT(HeapFitSlack(kHeapRegionSize - 64), 0);
}

TEST_F(HeapAllocatorTest, GroupBitsClearOnlyWhenAScanFindsTheGroupEmpty) {
    void* b600 = Isolated(600);
    const uint32_t group = 1u << (HeapBinIndex(600) / 4);
    HeapFree(b600);
    EXPECT_NE(HeapInspect().group_map & group, 0u);
    EXPECT_EQ(HeapMalloc(RequestFor(600)), b600);
    EXPECT_NE(HeapInspect().group_map & group, 0u) << "taking the block leaves the bit";
    EXPECT_NE(HeapMalloc(RequestFor(584)), nullptr);  // scans the group from bin 65
    EXPECT_EQ(HeapInspect().group_map & group, 0u);
}

TEST_F(HeapAllocatorTest, TheRegionNeverPassesItsLimit) {
    ASSERT_NE(HeapMalloc(100), nullptr);
    const uint32_t committed = HeapInspect().committed;
    EXPECT_EQ(HeapMalloc(kHeapRegionSize - 1000), nullptr);
    EXPECT_EQ(HeapMalloc(kHeapRegionSize), nullptr);
    EXPECT_EQ(HeapMalloc(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(HeapInspect().committed, committed);
    EXPECT_EQ(HeapGrowRegion(kHeapRegionSize - committed + 1), nullptr);
    EXPECT_EQ(HeapInspect().committed, committed);

    void* big = HeapMalloc(100u << 20);
    ASSERT_NE(big, nullptr);
    EXPECT_LE(HeapInspect().committed, kHeapRegionSize);
    EXPECT_EQ(HeapMalloc(40u << 20), nullptr);
    HeapFree(big);
    EXPECT_NE(HeapMalloc(40u << 20), nullptr) << "the freed space is used again";
}

TEST_F(HeapAllocatorTest, AFirstRequestTooLargeForTheRegionCommitsNothing) {
    EXPECT_EQ(HeapMalloc(kHeapRegionSize - 16), nullptr);
    EXPECT_EQ(HeapInspect().committed, 0u);
    EXPECT_NE(HeapMalloc(100), nullptr);
}

TEST_F(HeapAllocatorTest, ManyMixedBlocksSurviveFreeingInAnyOrder) {
    std::vector<std::pair<uint8_t*, uint32_t>> blocks;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 4000; ++round) {
        if (blocks.empty() || next() % 3 != 0) {
            const uint32_t n = (next() >> 8) % 6000;
            auto* p = static_cast<uint8_t*>(HeapMalloc(n));
            ASSERT_NE(p, nullptr);
            for (uint32_t i = 0; i < n; ++i) {
                p[i] = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(p) + i);
            }
            blocks.emplace_back(p, n);
        } else {
            const size_t k = (next() >> 8) % blocks.size();
            auto [p, n] = blocks[k];
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(p[i], static_cast<uint8_t>(reinterpret_cast<uintptr_t>(p) + i)) << "block overwritten";
            }
            HeapFree(p);
            blocks[k] = blocks.back();
            blocks.pop_back();
        }
    }
    for (auto [p, n] : blocks) {
        HeapFree(p);
    }
    const HeapAllocatorInfo info = HeapInspect();
    EXPECT_EQ(info.last_remainder, nullptr);
    EXPECT_EQ(info.top, info.region_base + 4) << "everything merged back into the top";
}

#ifdef QP_ADDRESS_SANITIZER
// Freeing a block next to a free one marks only what the block and the
// neighbour's tags held as unaddressable, not the neighbour again: freeing a
// run of small blocks one after another, in either order, marks about as many
// bytes as they held (it marked the whole growing free block at each free,
// the square of their number). What lies inside the merged block is still
// reported when used.
TEST_F(HeapAllocatorTest, FreeingARunOfBlocksMarksEachByteUnaddressableAboutOnce) {
    constexpr int kBlocks = 2000;
    constexpr uint32_t kSize = 56;
    for (const bool upwards : {true, false}) {
        SCOPED_TRACE(upwards ? "freed upwards" : "freed downwards");
        std::vector<void*> run;
        void* below = HeapMalloc(64);
        for (int i = 0; i < kBlocks; ++i) {
            run.push_back(HeapMalloc(RequestFor(kSize)));
        }
        void* above = HeapMalloc(64);
        if (!upwards) {
            std::reverse(run.begin(), run.end());
        }
        g_poisoned_bytes = 0;
        for (void* p : run) {
            HeapFree(p);
        }
        EXPECT_LE(g_poisoned_bytes, uint64_t{2} * kBlocks * kSize);
        // Everything between the tags of the merged block is unaddressable.
        const char* first = BlockOf(upwards ? run.front() : run.back());
        for (const char* inside = first + 16; inside < first + kBlocks * kSize - 4; ++inside) {
            ASSERT_TRUE(__asan_address_is_poisoned(inside)) << inside - first;
        }
        HeapFree(below);
        HeapFree(above);
    }
}
#endif

}  // namespace
}  // namespace qp
