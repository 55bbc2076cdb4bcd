// FLManager: the one file manager of the firmware. It holds the devices of its
// three slots, gives every file on them a file id from a counter that only
// grows, polls for media that come and go, and serves the file operations.
// Lock order: the device lock first, then the manager lock.
#pragma once

#include <cstdint>

#include "control/runtime/byte_block.h"
#include "control/runtime/cell_string.h"
#include "control/runtime/counted_ptr.h"
#include "control/runtime/recursive_lock.h"
#include "control/storage/block_cache.h"
#include "control/storage/fl_status.h"
#include "control/storage/storage_device.h"

namespace qp {

inline constexpr int32_t kFLFileTableEntries = 30000;

// An entry is live while device slot and file slot index are both 0 or more;
// a free entry keeps a fresh file id, so that a stale file id never finds it.
struct FLFileTableEntry {
    uint32_t file_id = kNoFileId;
    int16_t device_slot = -1;
    int16_t file_slot_index = -1;
    // 1 from OpenFileForWrite until the file is closed.
    uint8_t open_for_write = 0;
};

// Statuses of the file manager's own; device statuses pass through unchanged.
inline constexpr uint32_t kFLBadSlot = 1;            // device queries, format, rename device
inline constexpr uint32_t kFLNoDeviceCode = 2;       // GetDeviceCode
inline constexpr uint32_t kFLNoSuchFile = 1;         // GetFileStatus, GetFileStatusFromFileID
inline constexpr uint32_t kFLReadCannotOpen = 1;     // ReadFile
inline constexpr uint32_t kFLReadNothing = 4;        // ReadFile
inline constexpr uint32_t kFLWriteBadSlot = 4;       // OpenFileForWrite
inline constexpr uint32_t kFLFileTableFull = 6;      // OpenFileForWrite
inline constexpr uint32_t kFLEraseUnknownFile = 2;   // EraseFile
inline constexpr uint32_t kFLEraseOpenForWrite = 1;  // EraseFile
inline constexpr uint32_t kFLRenameUnknownFile = 2;  // RenameFile

class FLManager {
public:
    // Builds the cache and the devices of the three slots.
    FLManager();
    ~FLManager();
    FLManager(const FLManager&) = delete;
    FLManager& operator=(const FLManager&) = delete;

    // Drops devices whose medium changed, then detects and mounts.
    void Poll();
    void PollDevices();
    // Frees every entry of the slot (with fresh ids).
    void RemoveDeviceFiles(int16_t device_slot);
    // Gives every file of the slot an entry and a new file id.
    void AssignFileIds(int16_t device_slot);
    // The entry of a live file id, -1 when none.
    [[nodiscard]] int16_t FindFileId(uint32_t file_id, int16_t& device_slot, int16_t& index);
    [[nodiscard]] bool IsFileIdKnown(uint32_t file_id, int16_t& device_slot, int16_t& index);
    // The first free entry, -1 when the table is full.
    [[nodiscard]] int16_t FindFreeEntry();
    // A device's notice that one of its files is gone.
    void DropFile(uint32_t file_id);
    [[nodiscard]] bool IsOpenForWrite(uint32_t file_id);
    void SetOpenForWrite(uint32_t file_id, uint8_t mark);
    void SetPollingSuspended(uint8_t value);
    // The device of a slot; null for a bad or empty slot.
    [[nodiscard]] CountedPtr<StorageDevice> Device(int16_t device_slot);

    // Queries.
    [[nodiscard]] uint32_t GetNumDevices(uint16_t& count);
    [[nodiscard]] uint32_t GetDeviceStatus(int16_t device_slot, FLDeviceStatus& status);
    [[nodiscard]] uint32_t GetExtendedDeviceStatus(int16_t device_slot, FLExtendedDeviceStatus& status);
    [[nodiscard]] uint32_t GetDeviceName(int16_t device_slot, CellString& name);
    [[nodiscard]] uint32_t GetDeviceCode(int16_t device_slot, ByteBlock& code);
    [[nodiscard]] uint32_t GetDeviceFormat(int16_t device_slot, uint32_t& format);
    [[nodiscard]] uint32_t ValidateFileName(int16_t device_slot, const CellString& name);
    [[nodiscard]] uint32_t EnableDeviceWrite(int16_t device_slot, uint32_t value);
    [[nodiscard]] uint32_t GetNumFiles(uint16_t& count);
    // The n-th live entry in table order.
    [[nodiscard]] uint32_t GetFileStatus(int16_t n, FLFileStatus& status);
    [[nodiscard]] uint32_t GetFileStatusFromFileID(uint32_t file_id, FLFileStatus& status);
    [[nodiscard]] uint32_t ReadFile(uint32_t file_id, uint32_t offset, int32_t length, ByteBlock& data);
    // Creates a file on the slot's device; the new file id is used up even
    // when the creation fails.
    [[nodiscard]] uint32_t OpenFileForWrite(int16_t device_slot, const CellString& name, uint32_t date,
                                            uint16_t attributes, uint16_t type, uint32_t planned_size,
                                            uint32_t& file_id, uint16_t& index);
    [[nodiscard]] uint32_t ReadWriteTest(int16_t device_slot);
    [[nodiscard]] uint32_t LoopbackTest(int16_t device_slot);

    // Writing operations.
    [[nodiscard]] uint32_t FormatDevice(int16_t device_slot, const CellString& volume_name);
    [[nodiscard]] uint32_t FormatDeviceTarvane(int16_t device_slot, const CellString& volume_name);
    [[nodiscard]] uint32_t RenameDevice(int16_t device_slot, const CellString& volume_name);
    [[nodiscard]] uint32_t EraseFile(uint32_t file_id);
    [[nodiscard]] uint32_t RenameFile(uint32_t file_id, const CellString& name);

    BlockCache cache;
    CountedPtr<StorageDevice> devices[kFLDeviceSlots];
    // GetSerialNumber at the last mount (0 for a device without identity).
    uint32_t serial_numbers[kFLDeviceSlots] = {};
    FLFileTableEntry file_table[kFLFileTableEntries];
    uint32_t next_file_id = 0;
    RecursiveLock manager_lock;
    uint8_t polling_suspended = 0;
    uint8_t files_announced = 0;

private:
    // The slot's device when the slot is good and its device ready.
    [[nodiscard]] StorageDevice* ReadyDevice(int16_t device_slot);
    [[nodiscard]] int16_t FindFreeEntryFrom(int32_t start);
    // Frees an entry, leaving a fresh file id in it.
    void FreeEntry(FLFileTableEntry& entry);
    // Fills the file status of a live entry.
    void FillFileStatus(const FLFileTableEntry& entry, FLFileStatus& status);
    [[nodiscard]] uint32_t FormatWith(int16_t device_slot, const CellString& volume_name, bool native);
};

// The loaded file manager; null before FLManagerLoad and after FLManagerUnload.
[[nodiscard]] FLManager* TheFLManager();
// Builds the file manager as the control's load does, and installs its block
// cache as the counted heap's eviction.
void FLManagerLoad();
// Tears it down as the control's unload does.
void FLManagerUnload();

}  // namespace qp
