// The Background Map device: a unit's read-only memory with the background map,
// one 8 MiB file read from a host image beside the program.
#pragma once

#include <cstdint>
#include <cstdio>

#include "control/storage/host_file.h"
#include "control/storage/host_file_device.h"

namespace qp {

inline constexpr uint32_t kBackgroundMapSize = 0x800000;

class BackgroundMapDevice final : public HostFileDevice {
public:
    BackgroundMapDevice(uint16_t instance, uint16_t slot);
    ~BackgroundMapDevice() override;

    // Opens (or creates) the image: the emulator image name with its last
    // three characters replaced by "sp" and the instance digit.
    void Mount() override;
    [[nodiscard]] bool FileExists(int16_t index) override { return index == 0; }
    [[nodiscard]] uint32_t GetFileSize(int16_t) override { return file_size; }
    [[nodiscard]] uint16_t GetFileType(int16_t) override;
    [[nodiscard]] CellString GetFileName(int16_t) override;
    [[nodiscard]] CellString GetDeviceName() override;
    [[nodiscard]] bool IsFileId(int16_t index, uint32_t) override { return index == 0; }
    void SetFileId(int16_t index, uint32_t id) override;
    [[nodiscard]] uint32_t GetFileId(int16_t index) override { return index == 0 ? file_id : kNoFileId; }
    // What lies past the image's end reads as zeros.
    [[nodiscard]] uint8_t* ReadBlock(int16_t index, uint32_t offset) override;
    [[nodiscard]] uint32_t GetSerialNumber() override { return 0; }

    FILE* file = nullptr;
    uint32_t file_size = kBackgroundMapSize;
    uint32_t file_id = kNoFileId;
};

}  // namespace qp
