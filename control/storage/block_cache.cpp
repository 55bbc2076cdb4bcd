// The block cache's lookups, fills, drops and evictions.
#include "control/storage/block_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/heap_allocator.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {
namespace {

// A cache block and its count word.
constexpr uint32_t kHeapBlockBytes = kBlockCacheBlockSize + 4;
// Above the heap limit a free block that fits with less slack than this is
// taken instead of recycling a cached one.
constexpr int32_t kTolerableSlack = 100;

bool BucketHolds(const BlockCacheBucket& bucket, uint32_t key) {
    for (uint32_t i = 0; i < bucket.count; ++i) {
        if (bucket.entries[i].key == key) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t BlockCacheKey(uint16_t device_slot, int16_t index, uint32_t offset) {
    // The file number sits from bit 23 up and the 256-byte piece number below it. Slot 1, index 2,
    // offset 0x300 gives file 130 and key 0x41000000 + 3 = 0x41000003, which falls in bucket 3.
    const uint32_t file = static_cast<uint32_t>(device_slot) * 128u + static_cast<uint32_t>(index);
    return (file << 23) + (offset >> 8);
}

int32_t BlockCacheBucketOf(uint32_t key) {
    return static_cast<int32_t>(key % kBlockCacheBuckets);
}

BlockCache::BlockCache() : buckets(CountedArrayNew<BlockCacheBucket>(kBlockCacheBuckets)) {}

CountedPtr<uint8_t> BlockCache::Get(uint16_t device_slot, uint32_t offset, uint16_t device_block_size, Reader reader,
                                    int16_t index, StorageDevice* device, bool& ok) {
    ok = true;
    const uint32_t key = BlockCacheKey(device_slot, index, offset);
    const int32_t b = BlockCacheBucketOf(key);
    {
        KernelLockGuard guard;
        BlockCacheBucket& bucket = buckets[b];
        for (uint32_t i = 0; i < bucket.count; ++i) {
            if (bucket.entries[i].key == key) {
                // Moves the hit to the front and keeps the order of the rest: A B C with a hit on
                // C becomes C A B. EvictOne and StoreFront rely on this order when they drop the
                // last entry.
                std::rotate(bucket.entries, bucket.entries + i, bucket.entries + i + 1);
                return bucket.entries[0].block;
            }
        }
        // From here the kernel lock is free for the device read and the allocation. The mark keeps
        // EvictOne, which AllocBlock may call, away from the bucket that is about to be filled.
        bucket_in_lookup = static_cast<int16_t>(b);
    }

    CountedPtr<uint8_t> block = AllocBlock();
    if (!block) {
        ok = false;
    } else if (device_block_size == 0 || (device_block_size > block_size && device_block_size % block_size != 0)) {
        // A block size that the pieces cannot be cut from reads nothing.
        ok = false;
        std::memset(block.Get(), 0, block_size);
    } else if (device_block_size <= block_size) {
        // Small device blocks are joined into one piece: a size of 128 takes two reads, a size of
        // 100 takes three and copies only 56 bytes of the last. Each answer is copied before the
        // next read.
        for (uint32_t got = 0; got < block_size; got += device_block_size) {
            const uint8_t* data = reader(index, offset + got, device);
            if (data == nullptr) {
                std::memset(block.Get() + got, 0, block_size - got);
                ok = false;
                break;
            }
            std::memcpy(block.Get() + got, data, std::min<uint32_t>(device_block_size, block_size - got));
        }
        // Only a piece that was read whole is cached, so after a failure the next Get asks the
        // device again.
        if (ok) {
            StoreFront(b, key, block);
        }
    } else {
        // One device read fills every piece of the device block.
        const uint32_t start = offset - offset % device_block_size;
        const uint8_t* data = reader(index, start, device);
        if (data == nullptr) {
            std::memset(block.Get(), 0, block_size);
            ok = false;
        } else {
            // With 1024-byte device blocks, offset 0x700 gives start 0x400 and pieces 0x400 to
            // 0x700. Only the last is the answer; the other three are cached as a read-ahead. An
            // offset that is no multiple of 256 would match no piece.
            for (uint32_t piece = 0; piece < device_block_size; piece += block_size) {
                const uint32_t piece_offset = start + piece;
                if (piece_offset == offset) {
                    std::memcpy(block.Get(), data + piece, block_size);
                    StoreFront(b, key, block);
                    continue;
                }
                const uint32_t piece_key = BlockCacheKey(device_slot, index, piece_offset);
                const int32_t piece_bucket = BlockCacheBucketOf(piece_key);
                {
                    KernelLockGuard guard;
                    if (BucketHolds(buckets[piece_bucket], piece_key)) {
                        continue;
                    }
                    bucket_in_fill = static_cast<int16_t>(piece_bucket);
                }
                CountedPtr<uint8_t> other = AllocBlock();
                // A neighbour that gets no memory is left out, and ok stays true because the
                // requested piece does not depend on it.
                if (other) {
                    std::memcpy(other.Get(), data + piece, block_size);
                    StoreBack(piece_bucket, piece_key, other);
                }
            }
        }
    }

    KernelLockGuard guard;
    bucket_in_lookup = -1;
    bucket_in_fill = -1;
    return block;
}

// Callers come here only after a miss, as the key is not looked up again. In a full bucket the
// shift overwrites entry 7, which gives up its block; with a count of 1 nothing is shifted.
void BlockCache::StoreFront(int32_t b, uint32_t key, const CountedPtr<uint8_t>& block) {
    KernelLockGuard guard;
    BlockCacheBucket& bucket = buckets[b];
    if (bucket.count < kBlockCacheBucketEntries) {
        ++bucket.count;
    }
    std::move_backward(bucket.entries, bucket.entries + bucket.count - 1, bucket.entries + bucket.count);
    bucket.entries[0] = BlockCacheEntry{key, block};
}

// A read-ahead piece goes where eviction looks first, so it displaces at most the least recently
// used entry. The key is checked again because Get let go of the kernel lock while it allocated.
void BlockCache::StoreBack(int32_t b, uint32_t key, const CountedPtr<uint8_t>& block) {
    KernelLockGuard guard;
    BlockCacheBucket& bucket = buckets[b];
    if (BucketHolds(bucket, key)) {
        return;
    }
    if (bucket.count < kBlockCacheBucketEntries) {
        ++bucket.count;
    }
    bucket.entries[bucket.count - 1] = BlockCacheEntry{key, block};
}

void BlockCache::Drop(uint16_t device_slot, uint32_t offset, int16_t index) {
    const int32_t b = BlockCacheBucketOf(BlockCacheKey(device_slot, index, offset));
    KernelLockGuard guard;
    BlockCacheBucket& bucket = buckets[b];
    for (uint32_t i = 0; i < bucket.count; ++i) {
        bucket.entries[i].block = nullptr;
    }
    bucket.count = 0;
}

void BlockCache::Clear() {
    KernelLockGuard guard;
    for (int32_t b = 0; b < kBlockCacheBuckets; ++b) {
        BlockCacheBucket& bucket = buckets[b];
        for (uint32_t i = 0; i < bucket.count; ++i) {
            bucket.entries[i].block = nullptr;
        }
        bucket.count = 0;
    }
}

// Goes round the buckets from the cursor, one entry per call, so that successive evictions are
// spread. After bucket 1023 the cursor returns to 0. A caller that still holds the freed entry's
// block keeps it through its own reference.
bool BlockCache::EvictOne() {
    KernelLockGuard guard;
    if (!buckets) {
        return false;
    }
    for (int32_t step = 0; step < kBlockCacheBuckets; ++step) {
        const int32_t b = static_cast<int32_t>((eviction_cursor + static_cast<uint32_t>(step)) % kBlockCacheBuckets);
        BlockCacheBucket& bucket = buckets[b];
        if (b == bucket_in_lookup || b == bucket_in_fill || bucket.count == 0) {
            continue;
        }
        --bucket.count;
        eviction_cursor = static_cast<uint32_t>((b + 1) % kBlockCacheBuckets);
        bucket.entries[bucket.count].block = nullptr;
        return true;
    }
    return false;
}

// Below the limit it allocates at once. Above it, each turn either takes a closely fitting free
// block or evicts one entry and tests again. The loop ends because the cache runs out of entries;
// then the heap is asked regardless, and null is passed on.
CountedPtr<uint8_t> BlockCache::AllocBlock() {
    for (;;) {
        if (HeapUsage() < kBlockCacheHeapLimit) {
            return CountedArrayTryNew<uint8_t>(block_size);
        }
        {
            KernelLockGuard guard;
            if (HeapFitSlack(kHeapBlockBytes) < kTolerableSlack) {
                return CountedArrayTryNew<uint8_t>(block_size);
            }
        }
        if (!EvictOne()) {
            return CountedArrayTryNew<uint8_t>(block_size);
        }
    }
}

}  // namespace qp
