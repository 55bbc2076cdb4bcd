/*
 * Exercises the file manager's block cache by fetching 256-byte pieces from a memory device and
 * then looking straight into the buckets. Most lookups go through the fixture's Get, which hands
 * the cache StorageDevice::CacheReader for misses, and the device's list of reads tells a miss
 * from a hit. The cases move from key layout and order within a bucket to device blocks larger
 * than a piece, failed reads and writes that empty buckets. The last ones cover eviction: called
 * directly, forced by a full heap, and run from a second thread during lookups.
 */
#include "control/storage/block_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/heap_allocator.h"
#include "control/runtime/memory/tests/heap_allocator_probe.h"
#include "control/storage/tests/storage_fixture.h"
#include "testsupport/runtime_state_scope.h"

namespace qp::testing {
namespace {

class BlockCacheTest : public StorageTest {
protected:
    // Passes the device's own block size, so one miss on a device with 512-byte blocks brings in
    // two pieces. The cache's success flag is dropped unless the caller asks for it; a test
    // without ok_out has to judge by the bytes or the buckets.
    CountedPtr<uint8_t> Get(MemoryDevice& device, int16_t index, uint32_t offset, bool* ok_out = nullptr) {
        bool ok = false;
        CountedPtr<uint8_t> block = manager->cache.Get(device.device_slot, offset, device.block_size,
                                                       &StorageDevice::CacheReader, index, &device, ok);
        if (ok_out != nullptr) {
            *ok_out = ok;
        }
        return block;
    }
    const BlockCacheBucket& Bucket(int32_t b) { return manager->cache.buckets[b]; }
    // Adds up the buckets' own counts, so the result is in pieces of 256 bytes, not in device
    // blocks or reads.
    uint32_t CachedBlocks() {
        uint32_t n = 0;
        for (int32_t b = 0; b < kBlockCacheBuckets; ++b) {
            n += Bucket(b).count;
        }
        return n;
    }
};

TEST_F(BlockCacheTest, KeysPutSlotAndFileAboveTheOffsetInBlocks) {
    // Slot 2 and file 5 give 2 * 128 + 5 = 261 above the low 23 bits, and offset 0x300 is 768
    // bytes, which is block 3.
    EXPECT_EQ(BlockCacheKey(2, 5, 0x300), ((2u * 128 + 5) << 23) + 3);
    // The highest block offset, 0x7FFFFF00 / 256 = 0x7FFFFF, fills the 23 bits exactly and does
    // not carry into the file number.
    EXPECT_EQ(BlockCacheKey(0, 0, 0x7FFFFF00), 0x7FFFFFu);
    // The offset is block 1024 + 2, yet it lands in bucket 2: offsets 256 KiB apart collide
    // whatever their slot and file. The tests below use this distance to crowd one bucket.
    EXPECT_EQ(BlockCacheBucketOf(BlockCacheKey(1, 3, 256 * 1024 + 512)), 2);
}

TEST_F(BlockCacheTest, PiecesOfTwoFilesShareTheirOffsetsBucketMostRecentFirst) {
    MemoryDevice& device = UseMemoryDevice(256, true);
    const int16_t a = device.AddFile("a", 4096);
    const int16_t b = device.AddFile("b", 256 * 1024 + 1024);
    Get(device, a, 512);
    CountedPtr<uint8_t> second = Get(device, b, 256 * 1024 + 512);
    ASSERT_EQ(Bucket(2).count, 2u);
    EXPECT_EQ(Bucket(2).entries[0].key, BlockCacheKey(0, b, 256 * 1024 + 512));
    EXPECT_EQ(Bucket(2).entries[1].key, BlockCacheKey(0, a, 512));
    EXPECT_EQ(second[0], MemoryDevice::PatternByte(256 * 1024 + 512));

    // A hit hands out the cached block itself and brings it to the front.
    const size_t reads = device.reads.size();
    CountedPtr<uint8_t> again = Get(device, a, 512);
    // Comparing pointers shows that the caller shares the cached memory and gets no copy.
    EXPECT_EQ(again.Get(), Bucket(2).entries[0].block.Get());
    EXPECT_EQ(Bucket(2).entries[0].key, BlockCacheKey(0, a, 512));
    EXPECT_EQ(device.reads.size(), reads);
}

TEST_F(BlockCacheTest, ANinthPieceInABucketDropsTheLeastRecentlyUsed) {
    MemoryDevice& device = UseMemoryDevice(256, true);
    const int16_t f = device.AddFile("f", 9 * 256 * 1024);
    for (uint32_t k = 0; k < 9; ++k) {
        Get(device, f, k * 256 * 1024);
    }
    // All nine offsets are multiples of 256 KiB and meet in bucket 0, which holds eight. The ninth
    // pushes out k = 0, so the last entry is now k = 1.
    ASSERT_EQ(Bucket(0).count, 8u);
    EXPECT_EQ(Bucket(0).entries[0].key, BlockCacheKey(0, f, 8 * 256 * 1024));
    EXPECT_EQ(Bucket(0).entries[7].key, BlockCacheKey(0, f, 256 * 1024));
    device.reads.clear();
    Get(device, f, 0);
    EXPECT_EQ(device.reads, std::vector<uint32_t>{0}) << "the dropped piece is read again";
}

TEST_F(BlockCacheTest, OneReadOfALargerDeviceBlockFillsEveryPiece) {
    MemoryDevice& device = UseMemoryDevice(512, true);
    const int16_t other = device.AddFile("other", 256 * 1024 * 2);
    const int16_t f = device.AddFile("f", 4096);
    // These two reads leave two pieces of the other file in bucket 0, so that the front and the
    // end of the bucket can be told apart when the neighbour arrives.
    Get(device, other, 256 * 1024);
    Get(device, other, 0);
    device.reads.clear();

    // Offset 256 lies in the device block from 0 to 511, so the device is read at 0 and the wanted
    // piece is the second half of what it returns.
    CountedPtr<uint8_t> piece = Get(device, f, 256);
    EXPECT_EQ(device.reads, std::vector<uint32_t>{0});
    EXPECT_EQ(piece[0], MemoryDevice::PatternByte(256));
    EXPECT_EQ(Bucket(1).entries[0].key, BlockCacheKey(0, f, 256));
    ASSERT_EQ(Bucket(0).count, 3u);
    EXPECT_EQ(Bucket(0).entries[2].key, BlockCacheKey(0, f, 0)) << "the neighbour goes to the end of its bucket";
    EXPECT_EQ(Bucket(0).entries[2].block[5], MemoryDevice::PatternByte(5));

    // Read again through its neighbour, a piece already cached is not added twice.
    manager->cache.Drop(0, 256, f);
    // Piece 256 is gone but piece 0 is still cached, so this miss reads both halves again and has
    // to recognise the first one.
    Get(device, f, 256);
    EXPECT_EQ(Bucket(0).count, 3u);
}

TEST_F(BlockCacheTest, AFailedReadAnswersZerosAndCachesNothing) {
    MemoryDevice& device = UseMemoryDevice(256, true);
    const int16_t f = device.AddFile("f", 4096);
    device.fail_reads = true;
    // Starts as true so that the false below must come from the cache.
    bool ok = true;
    CountedPtr<uint8_t> block = Get(device, f, 768, &ok);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(block);
    const std::vector<uint8_t> zeros(256, 0);
    EXPECT_EQ(std::memcmp(block.Get(), zeros.data(), 256), 0);
    EXPECT_EQ(CachedBlocks(), 0u);
    // The mark has to be cleared on the failing path too, because eviction passes over the bucket
    // it names.
    EXPECT_EQ(manager->cache.bucket_in_lookup, -1);
}

TEST_F(BlockCacheTest, WritingAnyFileEmptiesTheBucketsOfTheWrittenRange) {
    MemoryDevice& device = UseMemoryDevice(512, true);
    const int16_t a = device.AddFile("a", 4096);
    const int16_t b = device.AddFile("b", 4096);
    for (const int16_t f : {a, b}) {
        Get(device, f, 0);
        Get(device, f, 512);
    }
    // Two files, two device blocks each, two pieces per block: 2 * 2 * 2 = 8.
    ASSERT_EQ(CachedBlocks(), 8u);
    const std::vector<uint8_t> data(512, 0x5A);
    // The 512 bytes cover pieces 0 and 1, so buckets 0 and 1 are emptied whole, including the
    // pieces of file b that was not written. Buckets 2 and 3 lie outside the range and keep one
    // piece of each file.
    device.WriteBlocks(a, 0, data.data(), 512);
    EXPECT_EQ(Bucket(0).count, 0u);
    EXPECT_EQ(Bucket(1).count, 0u);
    EXPECT_EQ(Bucket(2).count, 2u);
    EXPECT_EQ(Bucket(3).count, 2u);
}

TEST_F(BlockCacheTest, EvictionWalksTheBucketsRoundRobinFromItsCursor) {
    MemoryDevice& device = UseMemoryDevice(256, true);
    const int16_t f = device.AddFile("f", 256 * 1024 * 2);
    EXPECT_FALSE(manager->cache.EvictOne()) << "an empty cache gives nothing after one turn";
    EXPECT_EQ(manager->cache.eviction_cursor, 0u);

    Get(device, f, 3 * 256);
    Get(device, f, 256 * 1024 + 3 * 256);
    Get(device, f, 7 * 256);
    // The cursor walks from 0 to bucket 3, the first with content, takes the entry at its end and
    // stops one bucket further on.
    ASSERT_TRUE(manager->cache.EvictOne());
    EXPECT_EQ(Bucket(3).count, 1u);
    EXPECT_EQ(Bucket(3).entries[0].key, BlockCacheKey(0, f, 256 * 1024 + 3 * 256)) << "the older piece goes";
    EXPECT_EQ(manager->cache.eviction_cursor, 4u);

    // Poses as a lookup in progress in bucket 7. The walk starts at 4, passes over 7, wraps round
    // and takes the last piece of bucket 3.
    manager->cache.bucket_in_lookup = 7;
    ASSERT_TRUE(manager->cache.EvictOne());
    EXPECT_EQ(Bucket(7).count, 1u) << "the bucket of a lookup is skipped";
    EXPECT_EQ(Bucket(3).count, 0u);
    manager->cache.bucket_in_lookup = -1;
    ASSERT_TRUE(manager->cache.EvictOne());
    EXPECT_EQ(CachedBlocks(), 0u);
}

TEST_F(BlockCacheTest, AFullHeapTakesCachedBlocksBackInsteadOfFailing) {
    MemoryDevice& device = UseMemoryDevice(256, true);
    constexpr uint32_t kPieces = 3000;
    const int16_t f = device.AddFile("f", kPieces * 256);
    for (uint32_t k = 0; k < kPieces; ++k) {
        Get(device, f, k * 256);
    }
    ASSERT_EQ(CachedBlocks(), kPieces);

    // Fill the rest of the region but a little room at its top.
    const HeapAllocatorInfo info = HeapInspect();
    const auto used = static_cast<uint32_t>(info.top - info.region_base);
    // Leaves about 64 KiB free, so the allocations that follow first use up that room and then
    // depend on the cache giving blocks back.
    void* hold = HeapTryAllocCounted(kHeapRegionSize - used - (64u << 10));
    ASSERT_NE(hold, nullptr);
    ASSERT_EQ(CachedBlocks(), kPieces) << "that still fitted";

    std::vector<void*> taken;
    for (;;) {
        void* block = HeapTryAllocCounted(256);
        if (block == nullptr) {
            break;
        }
        taken.push_back(block);
    }
    EXPECT_EQ(CachedBlocks(), 0u) << "every cached block was given back before an allocation failed";
    // More blocks than the cache held must fit: the space of its 3000 pieces and part of the free
    // room.
    EXPECT_GT(taken.size(), kPieces);
    for (void* block : taken) {
        HeapFreeCounted(block);
    }
    HeapFreeCounted(hold);
}

TEST_F(BlockCacheTest, AboveTheHeapLimitTheCacheRecyclesItsOwnBlocks) {
    MemoryDevice& device = UseMemoryDevice(256, true);
    const int16_t f = device.AddFile("f", 64 * 256);
    // Brings heap use up to the cache's limit before the first lookup, so each new piece meets a
    // heap that is already too full for growth.
    void* hold = HeapTryAllocCounted(static_cast<uint32_t>(kBlockCacheHeapLimit));
    ASSERT_NE(hold, nullptr);
    for (uint32_t k = 0; k < 64; ++k) {
        bool ok = false;
        CountedPtr<uint8_t> block = Get(device, f, k * 256, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(block[1], MemoryDevice::PatternByte(k * 256 + 1));
    }
    EXPECT_LE(CachedBlocks(), 2u) << "the cache did not grow past the limit";
    HeapFreeCounted(hold);
}

// The heap evicts on whichever thread allocates; a race with a lookup shows
// under ThreadSanitizer (-DQP_SANITIZE=thread).
TEST_F(BlockCacheTest, EvictionsFromAnotherThreadNeverTakeABlockFromUnderALookup) {
    testsupport::RuntimeStateScope runtime;
    MemoryDevice& device = UseMemoryDevice(512, true);
    const int16_t f = device.AddFile("f", 64 * 1024);
    std::atomic<bool> done{false};
    std::thread evicter([&] {
        while (!done.load()) {
            (void)manager->cache.EvictOne();
        }
    });
    for (uint32_t round = 0; round < 20; ++round) {
        // A step of 768 is one and a half device blocks, so lookups alternate between the first
        // and the second half of a block: 0, 768, 1536 and so on. Each offset starts a piece, so
        // byte 0 of the buffer is the byte at that offset.
        for (uint32_t offset = 0; offset < 64 * 1024; offset += 768) {
            CountedPtr<uint8_t> buffer;
            uint32_t length = 0;
            ASSERT_TRUE(device.FetchBlock(f, offset, nullptr, 0, buffer, length, true));
            ASSERT_EQ(buffer[0], MemoryDevice::PatternByte(offset)) << "at " << offset;
        }
    }
    // The flag must be set before the join, since the evicting loop ends on nothing else.
    done.store(true);
    evicter.join();
}

}  // namespace
}  // namespace qp::testing
