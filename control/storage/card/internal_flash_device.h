// InternalFlashDevice: a unit's internal flash, emulated by a 2 MiB host image:
// a fixed table of file slots, each a region of a fixed type, written whole
// from a memory buffer and only after the write guard is lifted.
#pragma once

#include <cstdint>
#include <cstdio>

#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/storage_device.h"

namespace qp {

inline constexpr uint32_t kInternalFlashSize = 0x200000;
inline constexpr uint16_t kInternalFlashSlots = 4;
inline constexpr uint16_t kInternalFlashBlockSize = 512;
inline constexpr uint32_t kInternalFlashWriteUnit = 4096;
// The value that lifts the write guard (FL request 10022 carries it).
inline constexpr uint32_t kInternalFlashWriteKey = 0x51F1A5E0;
// What the device answers to what it cannot do.
inline constexpr uint32_t kInternalFlashGuarded = 7;
inline constexpr uint32_t kInternalFlashWrongKey = 2;

struct InternalFlashSlot {
    const char* name;
    uint32_t reserved;
    uint32_t region_size;
    uint32_t file_type;
};
// Every row blank in this system.
inline constexpr InternalFlashSlot kInternalFlashTable[kInternalFlashSlots] = {
    {"", 0, 0, 0}, {"", 0, 0, 0}, {"", 0, 0, 0}, {"", 0, 0, 0}};

class InternalFlashDevice : public StorageDevice {
public:
    InternalFlashDevice(uint16_t instance, uint16_t slot);
    ~InternalFlashDevice() override;

    void Mount() override;
    [[nodiscard]] bool IsCached() override { return false; }
    [[nodiscard]] bool FileExists(int16_t index) override { return IsSlot(index); }
    [[nodiscard]] uint32_t GetFileSize(int16_t index) override;
    [[nodiscard]] uint16_t GetFileAttributes(int16_t) override { return 0; }
    [[nodiscard]] uint16_t GetFileType(int16_t index) override;
    [[nodiscard]] CellString GetFileName(int16_t index) override;
    [[nodiscard]] uint32_t GetFileDate(int16_t) override { return 0; }
    [[nodiscard]] CellString GetDeviceName() override;
    [[nodiscard]] uint32_t FormatDevice(const CellString&) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t RenameDevice(const CellString&) override { return kDeviceStatusCannotRename; }
    [[nodiscard]] uint32_t EraseFile(int16_t) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t RenameFile(int16_t, const CellString&) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t CreateFile(uint32_t file_id, const CellString& name, uint32_t date, uint16_t attributes,
                                      uint16_t type, uint32_t planned_size, uint16_t& index) override;
    [[nodiscard]] bool ExtendFile(int16_t index) override;
    [[nodiscard]] uint32_t GetWriteUnit() override { return kInternalFlashWriteUnit; }
    void EndWrite(int16_t index, uint32_t length) override;
    // True once the slot's bytes did not reach the image at the end of its
    // write, until the slot's file is created again.
    [[nodiscard]] bool WriteFailed(int16_t index) override { return IsSlot(index) && write_failed_[index]; }
    [[nodiscard]] bool IsFileId(int16_t index, uint32_t file_id) override;
    void SetFileId(int16_t index, uint32_t file_id) override;
    [[nodiscard]] uint32_t GetFileId(int16_t index) override;
    [[nodiscard]] uint32_t EnableWrite(uint32_t value) override;
    [[nodiscard]] uint8_t* ReadBlock(int16_t index, uint32_t offset) override;
    void WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) override;
    [[nodiscard]] bool PollPresent() override { return true; }
    [[nodiscard]] uint32_t GetSerialNumber() override { return 0; }

private:
    [[nodiscard]] static bool IsSlot(int16_t index) { return index >= 0 && index < kInternalFlashSlots; }

    uint32_t file_ids_[kInternalFlashSlots + 1];
    uint32_t announced_[kInternalFlashSlots + 1] = {};
    uint32_t write_positions_[kInternalFlashSlots + 1] = {};
    CountedPtr<uint8_t> buffers_[kInternalFlashSlots + 1];
    bool write_failed_[kInternalFlashSlots + 1] = {};
    uint8_t write_guard_ = 1;
    FILE* image_ = nullptr;
};

}  // namespace qp
