// What the devices over host files have in common: no block cache, no
// attributes or dates, a medium that is always present, and no formats, erases
// or renames. Unless a device says otherwise its files are read-only.
#pragma once

#include <cstdint>

#include "control/storage/storage_device.h"

namespace qp {

class HostFileDevice : public StorageDevice {
public:
    using StorageDevice::StorageDevice;

    [[nodiscard]] bool IsCached() override { return false; }
    [[nodiscard]] uint16_t GetFileAttributes(int16_t) override { return 0; }
    [[nodiscard]] uint32_t GetFileDate(int16_t) override { return 0; }
    [[nodiscard]] uint32_t FormatDevice(const CellString&) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t RenameDevice(const CellString&) override { return kDeviceStatusCannotRename; }
    [[nodiscard]] uint32_t EraseFile(int16_t) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t RenameFile(int16_t, const CellString&) override { return kDeviceStatusNotSupported; }
    [[nodiscard]] uint32_t CreateFile(uint32_t, const CellString&, uint32_t, uint16_t, uint16_t, uint32_t,
                                      uint16_t& index) override {
        index = kNoFileSlot;
        return kDeviceStatusCannotCreate;
    }
    [[nodiscard]] bool ExtendFile(int16_t) override { return false; }
    [[nodiscard]] uint32_t GetWriteUnit() override { return 0; }
    void WriteBlock(int16_t, uint32_t, const uint8_t*) override {}
    [[nodiscard]] bool PollPresent() override { return true; }
};

}  // namespace qp
