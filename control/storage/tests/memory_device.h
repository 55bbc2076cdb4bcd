// A storage device over files in memory, for the tests: any block size and
// write unit, cached or not, a settable serial number, room for a number of
// write units, and reads that can be made to fail. It records every block
// read and written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/storage/storage_device.h"

namespace qp::testing {

struct MemoryFile {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t id = kNoFileId;
    uint16_t type = 0;
    bool exists = true;
};

struct BlockWrite {
    int16_t index;
    uint32_t offset;
};

class MemoryDevice final : public StorageDevice {
public:
    MemoryDevice(uint16_t slot, uint16_t block, bool cached);

    // The file that carries the file id; a test failure and an empty file when
    // none does.
    [[nodiscard]] const MemoryFile& FileWithId(uint32_t id) const;
    // Adds a file of `size` bytes whose byte i is PatternByte(i); answers its index.
    int16_t AddFile(const std::string& name, uint32_t size);
    [[nodiscard]] static uint8_t PatternByte(uint32_t i) { return static_cast<uint8_t>(i * 7 + (i >> 8)); }

    void Mount() override;
    [[nodiscard]] bool IsCached() override { return cached; }
    [[nodiscard]] bool FileExists(int16_t index) override;
    [[nodiscard]] uint32_t GetFileSize(int16_t index) override;
    [[nodiscard]] uint16_t GetFileAttributes(int16_t) override { return 0x20; }
    [[nodiscard]] uint16_t GetFileType(int16_t index) override;
    [[nodiscard]] CellString GetFileName(int16_t index) override;
    [[nodiscard]] uint32_t GetFileDate(int16_t) override { return 1234; }
    [[nodiscard]] CellString GetDeviceName() override;
    [[nodiscard]] uint32_t FormatDevice(const CellString&) override;
    [[nodiscard]] uint32_t RenameDevice(const CellString&) override { return 0; }
    [[nodiscard]] uint32_t EraseFile(int16_t index) override;
    [[nodiscard]] uint32_t RenameFile(int16_t index, const CellString& name) override;
    [[nodiscard]] uint32_t CreateFile(uint32_t file_id, const CellString& name, uint32_t date, uint16_t attributes,
                                      uint16_t type, uint32_t planned_size, uint16_t& index) override;
    [[nodiscard]] bool ExtendFile(int16_t index) override;
    [[nodiscard]] uint32_t GetWriteUnit() override { return write_unit; }
    void EndWrite(int16_t index, uint32_t length) override;
    [[nodiscard]] bool IsFileId(int16_t index, uint32_t file_id) override;
    void SetFileId(int16_t index, uint32_t file_id) override;
    [[nodiscard]] uint32_t GetFileId(int16_t index) override;
    [[nodiscard]] uint8_t* ReadBlock(int16_t index, uint32_t offset) override;
    void WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) override;
    [[nodiscard]] bool PollPresent() override { return present; }
    [[nodiscard]] uint32_t GetSerialNumber() override { return serial; }

    bool cached;
    bool present = true;
    uint32_t serial = 1;
    uint32_t write_unit;
    // Write units that files may still grow by.
    uint32_t room_units = 1000000;
    // Files beyond the stored ones that exist without content (for a full table).
    uint16_t phantom_files = 0;
    // CreateFile answers this when not 0.
    uint32_t create_status = 0;
    bool fail_reads = false;
    // Asked before a file is renamed (old name, new name); a status other than
    // 0 refuses the rename with it.
    std::function<uint32_t(const std::string&, const std::string&)> on_rename;
    // Called before every block is written, on the writer's thread.
    std::function<void()> on_write;
    int mounts = 0;
    std::vector<MemoryFile> files;
    std::vector<uint32_t> reads;
    std::vector<BlockWrite> writes;
    std::vector<std::pair<int16_t, uint32_t>> end_writes;

private:
    [[nodiscard]] MemoryFile* File(int16_t index);
};

}  // namespace qp::testing
