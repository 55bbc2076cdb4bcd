// The block cache: recently read 256-byte pieces of device files in the
// counted heap, in 1024 buckets of 8, keyed by device slot, file slot index and
// file offset. It has no lock of its own: lookups, fills and drops run under
// the device lock, and every change to a bucket also holds the kernel lock, so
// that the counted heap can take blocks back (EvictOne) from any thread.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"

namespace qp {

class StorageDevice;

inline constexpr uint32_t kBlockCacheBlockSize = 256;
inline constexpr int32_t kBlockCacheBuckets = 1024;
inline constexpr uint32_t kBlockCacheBucketEntries = 8;
// Above this heap use the cache recycles its own blocks before it allocates.
inline constexpr int32_t kBlockCacheHeapLimit = 0x6000000;

struct BlockCacheEntry {
    uint32_t key = 0;
    CountedPtr<uint8_t> block;
};

// Entries 0 to count - 1 are in use, most recently used first.
struct BlockCacheBucket {
    BlockCacheEntry entries[kBlockCacheBucketEntries];
    uint32_t count = 0;
};

// ((device slot x 128 + file slot index) << 23) + (offset >> 8); its low 10
// bits are its bucket.
[[nodiscard]] uint32_t BlockCacheKey(uint16_t device_slot, int16_t index, uint32_t offset);
[[nodiscard]] int32_t BlockCacheBucketOf(uint32_t key);

class BlockCache {
public:
    // The device read on a miss: the block at a device offset, null on failure.
    using Reader = uint8_t* (*)(int16_t index, uint32_t offset, StorageDevice* device);

    BlockCache();
    ~BlockCache() = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The cached piece at `offset` (a multiple of 256), read through the reader
    // on a miss. ok is false when the device read failed; the answer is then a
    // zeroed block that is not cached (null when even that cannot be had).
    [[nodiscard]] CountedPtr<uint8_t> Get(uint16_t device_slot, uint32_t offset, uint16_t device_block_size,
                                          Reader reader, int16_t index, StorageDevice* device, bool& ok);
    // Empties the whole bucket of the offset, whatever device and file.
    void Drop(uint16_t device_slot, uint32_t offset, int16_t index);
    // Empties every bucket.
    void Clear();
    // Frees the least recently used entry of the next non-empty bucket that no
    // lookup is working on; false when one full turn found none.
    bool EvictOne();
    // A 256-byte block for the cache; null when the heap cannot give one.
    [[nodiscard]] CountedPtr<uint8_t> AllocBlock();

    uint32_t block_size = kBlockCacheBlockSize;
    CountedPtr<BlockCacheBucket> buckets;
    uint32_t eviction_cursor = 0;
    int16_t bucket_in_lookup = -1;
    int16_t bucket_in_fill = -1;

private:
    // Puts the block at the front of its bucket (dropping the last entry of a
    // full one).
    void StoreFront(int32_t bucket, uint32_t key, const CountedPtr<uint8_t>& block);
    // Puts the block at the end of its bucket unless its key is there already.
    void StoreBack(int32_t bucket, uint32_t key, const CountedPtr<uint8_t>& block);
};

// The file manager's cache; null while no file manager is loaded.
[[nodiscard]] BlockCache* FLBlockCache();

}  // namespace qp
