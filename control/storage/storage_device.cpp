// The device base: its defaults, the locked operations and the two block
// operations shared by every device.
#include "control/storage/storage_device.h"

#include <cstring>

#include "control/storage/block_cache.h"
#include "control/storage/fl_status.h"

namespace qp {

// Supplies the default behaviour of storage devices, runs their operations under one process-wide
// lock, and moves data in blocks. The methods ending in Locked take the lock and forward to the
// overridable method of the same name. WriteBlocks splits a run of bytes into WriteBlock calls
// after dropping cached copies; FetchBlock answers the rest of a block from a given offset,
// through the cache or straight from ReadBlock. The lock is recursive, so a device method called
// under it may take it again.
RecursiveLock& FLDeviceLock() {
    // Never destroyed: statics of the firmware may still take it while the
    // process unloads.
    static RecursiveLock* const lock = new RecursiveLock;
    return *lock;
}

StorageDevice::StorageDevice(uint16_t instance, uint16_t slot) : instance_number(instance), device_slot(slot) {}

StorageDevice::~StorageDevice() = default;

uint32_t StorageDevice::ValidateFileName(const CellString&) {
    return 0;
}

uint32_t StorageDevice::FormatDeviceTarvane(const CellString&) {
    return kDeviceStatusNoNativeFormat;
}

bool StorageDevice::OpenFile(int16_t) {
    return true;
}

void StorageDevice::CloseFile(int16_t) {}

bool StorageDevice::BeginWrite(int16_t) {
    return true;
}

void StorageDevice::EndWrite(int16_t, uint32_t) {}

// With this default, EndWriteLocked reports success for a device that does not override it.
bool StorageDevice::WriteFailed(int16_t) {
    return false;
}

void StorageDevice::Reserved(int16_t) {}

uint32_t StorageDevice::EnableWrite(uint32_t) {
    return 0;
}

void StorageDevice::StartDetect() {}

void StorageDevice::GetExtendedInfo(FLExtendedDeviceStatus& status) {
    status.Extended = 0;
}

bool StorageDevice::GetDeviceCode(ByteBlock&) {
    return false;
}

uint32_t StorageDevice::GetDeviceFormat() {
    return kDeviceFormatHostFiles;
}

uint16_t StorageDevice::GetBlockSize() {
    return block_size;
}

// Leaves block_size alone. A device that reads block_size bytes into this buffer must pass at
// least that many here.
void StorageDevice::AllocateBlockBuffer(uint16_t n) {
    block_buffer.data = CountedArrayNew<uint8_t>(n);
    block_buffer.size = n;
    std::memset(block_buffer.data.Get(), 0, n);
}

uint32_t StorageDevice::GetFileSizeLocked(int16_t index) {
    RecursiveLockGuard guard(FLDeviceLock());
    return GetFileSize(index);
}

bool StorageDevice::IsFileIdLocked(int16_t index, uint32_t file_id) {
    RecursiveLockGuard guard(FLDeviceLock());
    return IsFileId(index, file_id);
}

bool StorageDevice::OpenFileLocked(int16_t index) {
    RecursiveLockGuard guard(FLDeviceLock());
    return OpenFile(index);
}

void StorageDevice::CloseFileLocked(int16_t index) {
    RecursiveLockGuard guard(FLDeviceLock());
    CloseFile(index);
}

bool StorageDevice::BeginWriteLocked(int16_t index) {
    RecursiveLockGuard guard(FLDeviceLock());
    return BeginWrite(index);
}

bool StorageDevice::EndWriteLocked(int16_t index, uint32_t length) {
    RecursiveLockGuard guard(FLDeviceLock());
    EndWrite(index, length);
    // EndWrite returns nothing, so the result is asked for under the same hold of the lock, before
    // another locked call can begin a write and clear the failure.
    return !WriteFailed(index);
}

bool StorageDevice::WriteFailedLocked(int16_t index) {
    RecursiveLockGuard guard(FLDeviceLock());
    return WriteFailed(index);
}

uint32_t StorageDevice::GetWriteUnitLocked() {
    RecursiveLockGuard guard(FLDeviceLock());
    return GetWriteUnit();
}

uint32_t StorageDevice::GetFileIdLocked(int16_t index) {
    RecursiveLockGuard guard(FLDeviceLock());
    return GetFileId(index);
}

bool StorageDevice::ExtendFileLocked(int16_t index) {
    RecursiveLockGuard guard(FLDeviceLock());
    return ExtendFile(index);
}

void StorageDevice::ReservedLocked(int16_t index) {
    RecursiveLockGuard guard(FLDeviceLock());
    Reserved(index);
}

void StorageDevice::WriteBlocks(int16_t index, uint32_t offset, const uint8_t* data, int32_t length) {
    RecursiveLockGuard guard(FLDeviceLock());
    if (BlockCache* cache = FLBlockCache()) {
        // The end is kept in 64 bits: offset 0xFFFFFF00 plus length 0x200 would wrap to 0x100 in
        // 32 bits, and the loop would drop nothing.
        const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(length > 0 ? length : 0);
        for (uint64_t position = offset; position < end; position += cache->block_size) {
            // Without this, a later FetchBlock through the cache could answer the old bytes. The
            // lock is held until the write is done, so no other FetchBlock can load them again in
            // between.
            cache->Drop(device_slot, static_cast<uint32_t>(position), index);
        }
    }
    // With a block size of 0 the loop below would never shorten length and never end.
    if (block_size == 0) {
        return;
    }
    // Length is in effect rounded up to whole blocks: with blocks of 512, a length of 600 makes
    // two writes, so data must be readable for 1024 bytes.
    while (length > 0) {
        WriteBlock(index, offset, data);
        offset += block_size;
        data += block_size;
        length -= block_size;
    }
}

bool StorageDevice::FetchBlock(int16_t index, uint32_t offset, const uint8_t* prefix, uint16_t prefix_length,
                               CountedPtr<uint8_t>& buffer, uint32_t& length, bool through_cache) {
    RecursiveLockGuard guard(FLDeviceLock());
    BlockCache* cache = through_cache ? FLBlockCache() : nullptr;
    // A request through the cache fails when there is no cache; it does not fall back to a direct
    // read. On each failure, buffer and length keep their old values.
    if (through_cache && cache == nullptr) {
        return false;
    }
    const uint32_t b = through_cache ? cache->block_size : block_size;
    if (b == 0) {
        return false;
    }
    // For example, offset 1300 with blocks of 512 gives start 1024 and p 276. With a prefix of 4
    // bytes the answer is 512 - 276 + 4 = 240 bytes long.
    const uint32_t start = offset - offset % b;
    const uint32_t p = offset - start;

    CountedPtr<uint8_t> cached;
    const uint8_t* block;
    if (through_cache) {
        bool ok = false;
        cached = cache->Get(device_slot, start, block_size, &CacheReader, index, this, ok);
        if (!ok) {
            return false;
        }
        block = cached.Get();
    } else {
        block = ReadBlock(index, start);
        if (block == nullptr) {
            return false;
        }
    }

    // A whole cached block without a prefix is handed on as it is, without a copy. A directly read
    // block is a plain pointer that the device's next read may overwrite, so it is always copied.
    if (through_cache && prefix_length == 0 && p == 0) {
        buffer = std::move(cached);
        length = b;
        return true;
    }
    const uint32_t n = b - p + prefix_length;
    CountedPtr<uint8_t> answer = CountedArrayTryNew<uint8_t>(n);
    if (!answer) {
        return false;
    }
    if (prefix_length > 0) {
        std::memcpy(answer.Get(), prefix, prefix_length);
    }
    std::memcpy(answer.Get() + prefix_length, block + p, b - p);
    buffer = std::move(answer);
    length = n;
    return true;
}

// Static, so that the cache can call it through a plain function pointer; the device comes as an
// argument.
uint8_t* StorageDevice::CacheReader(int16_t index, uint32_t offset, StorageDevice* device) {
    return device->ReadBlock(index, offset);
}

}  // namespace qp
