// Storage devices: every medium that the file manager holds files on. A device
// shows numbered file slots, reads and writes them in blocks of its block size,
// and detects, mounts and identifies its medium. All use of a device goes
// through the device lock, one thread at a time.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/streams/byte_block.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

struct FLExtendedDeviceStatus;

// FlashDeviceType: the kind of a device, also the factory's kind number.
inline constexpr uint32_t kFlashDeviceBackgroundMap = 0;
inline constexpr uint32_t kFlashDeviceInternalFlash = 1;
inline constexpr uint32_t kFlashDeviceCardImageFile = 2;
inline constexpr uint32_t kFlashDeviceCardReader = 3;
inline constexpr uint32_t kFlashDeviceMapDirectory = 4;
inline constexpr uint32_t kFlashDeviceRegistry = 5;
inline constexpr uint32_t kFlashDeviceSingleFile = 6;
inline constexpr uint32_t kFlashDeviceKinds = 7;

// The file manager's device slots and the kind of device each holds.
inline constexpr int16_t kFLDeviceSlots = 3;
inline constexpr uint32_t FLSlotKinds[kFLDeviceSlots] = {kFlashDeviceCardReader, kFlashDeviceRegistry,
                                                         kFlashDeviceSingleFile};

// GetDeviceFormat codes.
inline constexpr uint32_t kDeviceFormatNone = 0;
inline constexpr uint32_t kDeviceFormatHostFiles = 1;
inline constexpr uint32_t kDeviceFormatNative = 2;
inline constexpr uint32_t kDeviceFormatFat = 3;

// Answers of the host-file devices to what they cannot do.
inline constexpr uint32_t kDeviceStatusNotSupported = 3;
inline constexpr uint32_t kDeviceStatusCannotRename = 2;
inline constexpr uint32_t kDeviceStatusNoNativeFormat = 4;
inline constexpr uint32_t kDeviceStatusCannotCreate = 7;

inline constexpr uint16_t kNoFileSlot = 0xFFFF;
inline constexpr uint32_t kNoFileId = 0xFFFFFFFF;
// GetSerialNumber of a device whose medium has no identity.
inline constexpr uint32_t kNoSerialNumber = 0xFFFFFFFF;

// FLDeviceLock: one process-wide recursive lock over every device.
[[nodiscard]] RecursiveLock& FLDeviceLock();

class StorageDevice {
public:
    StorageDevice(uint16_t instance, uint16_t slot);
    StorageDevice(const StorageDevice&) = delete;
    StorageDevice& operator=(const StorageDevice&) = delete;

    // Reads the medium's layout: sets ready, formatted, file slot count,
    // capacity, free bytes and block size.
    virtual void Mount() = 0;
    virtual ~StorageDevice();
    // True when reads go through the block cache.
    [[nodiscard]] virtual bool IsCached() = 0;
    // Forgets per-file state; called when the medium is dropped.
    virtual void ResetFileBuffers() {}
    [[nodiscard]] virtual bool FileExists(int16_t index) = 0;
    // 0 when the name is acceptable on this device.
    [[nodiscard]] virtual uint32_t ValidateFileName(const CellString& name);
    [[nodiscard]] virtual uint32_t GetFileSize(int16_t index) = 0;
    [[nodiscard]] virtual uint16_t GetFileAttributes(int16_t index) = 0;
    [[nodiscard]] virtual uint16_t GetFileType(int16_t index) = 0;
    [[nodiscard]] virtual CellString GetFileName(int16_t index) = 0;
    // JulianTime.
    [[nodiscard]] virtual uint32_t GetFileDate(int16_t index) = 0;
    [[nodiscard]] virtual CellString GetDeviceName() = 0;
    [[nodiscard]] virtual uint32_t FormatDevice(const CellString& volume_name) = 0;
    [[nodiscard]] virtual uint32_t FormatDeviceTarvane(const CellString& volume_name);
    [[nodiscard]] virtual uint32_t RenameDevice(const CellString& volume_name) = 0;
    [[nodiscard]] virtual uint32_t EraseFile(int16_t index) = 0;
    [[nodiscard]] virtual uint32_t RenameFile(int16_t index, const CellString& name) = 0;
    // Creates a file and answers its slot in `index` (kNoFileSlot when none).
    [[nodiscard]] virtual uint32_t CreateFile(uint32_t file_id, const CellString& name, uint32_t date,
                                              uint16_t attributes, uint16_t type, uint32_t planned_size,
                                              uint16_t& index) = 0;
    // Grows a file being written by one write unit; false when there is no room.
    [[nodiscard]] virtual bool ExtendFile(int16_t index) = 0;
    // Bytes by which a file being written grows.
    [[nodiscard]] virtual uint32_t GetWriteUnit() = 0;
    [[nodiscard]] virtual bool OpenFile(int16_t index);
    virtual void CloseFile(int16_t index);
    [[nodiscard]] virtual bool BeginWrite(int16_t index);
    // Ends writing and sets the file's final length.
    virtual void EndWrite(int16_t index, uint32_t length);
    // The writer of the file went before its end: the close that follows
    // makes no whole file of it (the file is erased after it).
    virtual void AbandonWrite(int16_t /*index*/) {}
    virtual void Reserved(int16_t index);
    [[nodiscard]] virtual bool IsFileId(int16_t index, uint32_t file_id) = 0;
    virtual void SetFileId(int16_t index, uint32_t file_id) = 0;
    // kNoFileId when the slot carries none.
    [[nodiscard]] virtual uint32_t GetFileId(int16_t index) = 0;
    // The Internal Flash write guard's value.
    [[nodiscard]] virtual uint32_t EnableWrite(uint32_t value);
    // Reads the block at a byte offset (a multiple of the block size) into the
    // block buffer and answers it; null on failure.
    [[nodiscard]] virtual uint8_t* ReadBlock(int16_t index, uint32_t offset) = 0;
    // Writes one block of block size bytes at a byte offset.
    virtual void WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) = 0;
    // True once a block, the length or a flush of the file being written did
    // not reach the medium, until the file is created or begun again. The
    // default answers false: such a device tells of no room only through
    // ExtendFile.
    [[nodiscard]] virtual bool WriteFailed(int16_t index);
    virtual void StartDetect();
    // True when a medium is present and may be mounted.
    [[nodiscard]] virtual bool PollPresent() = 0;
    // The mounted medium's identity; another value means another medium;
    // kNoSerialNumber means none.
    [[nodiscard]] virtual uint32_t GetSerialNumber() = 0;
    // Fills the Extended flag and the card identification.
    virtual void GetExtendedInfo(FLExtendedDeviceStatus& status);
    // Copies the device's identification code into the block; false when none.
    [[nodiscard]] virtual bool GetDeviceCode(ByteBlock& code);
    [[nodiscard]] virtual uint32_t GetDeviceFormat();
    [[nodiscard]] virtual uint16_t GetBlockSize();

    // The virtual operations of the same names under the device lock.
    [[nodiscard]] uint32_t GetFileSizeLocked(int16_t index);
    [[nodiscard]] bool IsFileIdLocked(int16_t index, uint32_t file_id);
    [[nodiscard]] bool OpenFileLocked(int16_t index);
    void CloseFileLocked(int16_t index);
    [[nodiscard]] bool BeginWriteLocked(int16_t index);
    // False when the file's writing failed (WriteFailed).
    [[nodiscard]] bool EndWriteLocked(int16_t index, uint32_t length);
    [[nodiscard]] bool WriteFailedLocked(int16_t index);
    [[nodiscard]] uint32_t GetWriteUnitLocked();
    [[nodiscard]] uint32_t GetFileIdLocked(int16_t index);
    [[nodiscard]] bool ExtendFileLocked(int16_t index);
    void ReservedLocked(int16_t index);

    // Empties the block cache's buckets of the range, then writes it block by
    // block; callers pass whole blocks and ask WriteFailedLocked afterwards.
    void WriteBlocks(int16_t index, uint32_t offset, const uint8_t* data, int32_t length);
    // Reads the block that holds `offset` (of the block cache's block size when
    // `through_cache`, else of the device's) and answers the prefix followed by
    // the block's bytes from the offset to its end. False (buffer and length
    // untouched) when the block cannot be had.
    [[nodiscard]] bool FetchBlock(int16_t index, uint32_t offset, const uint8_t* prefix, uint16_t prefix_length,
                                  CountedPtr<uint8_t>& buffer, uint32_t& length, bool through_cache);
    // The block cache's reader on a miss.
    [[nodiscard]] static uint8_t* CacheReader(int16_t index, uint32_t offset, StorageDevice* device);

    // The factory: the device of the slot's kind with the next instance number
    // of that kind; null for a slot outside 0 to 2 or a kind that cannot be made.
    [[nodiscard]] static CountedPtr<StorageDevice> Create(int16_t device_slot, uint16_t slot_index);
    // The factory numbers every kind from 0 again: a file manager loaded anew
    // makes its devices as a fresh load of the library does (the card
    // reader's instance 0 selects the card in the reader's first position).
    static void RestartInstanceNumbers();

    uint16_t file_slot_count = 0;
    // Files the medium holds that the mount could not give a file slot (a
    // path too long to open, a full file table); set by each mount.
    uint32_t unlisted_files = 0;
    uint32_t free_bytes = 0;
    uint16_t instance_number;
    uint32_t capacity = 0;
    uint16_t block_size = 0;
    uint16_t device_slot;
    uint8_t ready = 0;
    uint8_t formatted = 0;
    ByteBlock block_buffer;
    uint32_t device_type = kFlashDeviceKinds;

protected:
    // A block buffer of n bytes.
    void AllocateBlockBuffer(uint16_t n);
};

}  // namespace qp
