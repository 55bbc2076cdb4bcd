// The Map directory device: the files of a folder beside the program, shown as
// a device of map files. A failed read counts as a change of medium, so that
// the next poll scans the folder again.
#pragma once

#include <cstdint>
#include <string>

#include "control/storage/host_file.h"
#include "control/storage/host_file_device.h"

namespace qp {

inline constexpr uint16_t kMapDirectoryEntries = 64;

struct MapDirectoryEntry {
    CellString path;
    uint32_t file_id = kNoFileId;
    uint32_t file_size = 0;
    uint32_t file_type = 0;
};

class MapDirectoryDevice final : public HostFileDevice {
public:
    MapDirectoryDevice(uint16_t instance, uint16_t slot);

    // The folder of the instance: "Maps" and the instance digit, beside the
    // emulator image.
    [[nodiscard]] std::string Directory() const;

    // Scans the folder: its first 64 files in name order, subfolders skipped.
    void Mount() override;
    [[nodiscard]] bool FileExists(int16_t index) override { return Valid(index); }
    [[nodiscard]] uint32_t GetFileSize(int16_t index) override;
    [[nodiscard]] uint16_t GetFileType(int16_t index) override;
    [[nodiscard]] CellString GetFileName(int16_t index) override;
    [[nodiscard]] CellString GetDeviceName() override;
    [[nodiscard]] bool IsFileId(int16_t index, uint32_t id) override;
    void SetFileId(int16_t index, uint32_t id) override;
    [[nodiscard]] uint32_t GetFileId(int16_t index) override;
    [[nodiscard]] uint8_t* ReadBlock(int16_t index, uint32_t offset) override;
    [[nodiscard]] uint32_t GetSerialNumber() override { return read_failures; }

    MapDirectoryEntry entries[kMapDirectoryEntries];
    uint32_t read_failures = 0;

private:
    [[nodiscard]] bool Valid(int16_t index) const { return index >= 0 && index < file_slot_count; }
};

}  // namespace qp
