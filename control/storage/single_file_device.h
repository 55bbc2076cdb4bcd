// The Single File Device (device slot 2): one host file that the program names,
// so that firmware code reads and writes it through the ordinary file streams.
#pragma once

#include <cstdint>
#include <cstdio>

#include "control/storage/host_file.h"
#include "control/storage/host_file_device.h"

namespace qp {

class SingleFileDevice final : public HostFileDevice {
public:
    SingleFileDevice(uint16_t instance, uint16_t slot);
    ~SingleFileDevice() override;

    // Points the device at another host file: opens it for reading and
    // writing, creating it when it does not exist. An equal path does nothing.
    void SetFileName(const CellString& path);

    void Mount() override;
    [[nodiscard]] bool FileExists(int16_t) override { return true; }
    [[nodiscard]] uint32_t GetFileSize(int16_t index) override;
    [[nodiscard]] uint16_t GetFileType(int16_t index) override;
    [[nodiscard]] CellString GetFileName(int16_t index) override;
    [[nodiscard]] CellString GetDeviceName() override;
    // Takes the file id and the type; the host file is neither reopened nor
    // truncated here.
    [[nodiscard]] uint32_t CreateFile(uint32_t file_id, const CellString& name, uint32_t date, uint16_t attributes,
                                      uint16_t type, uint32_t planned_size, uint16_t& index) override;
    // The host file grows as long as its writes reach it.
    [[nodiscard]] bool ExtendFile(int16_t index) override { return Valid(index) && !write_failed; }
    [[nodiscard]] uint32_t GetWriteUnit() override { return kHostFileBlockSize; }
    [[nodiscard]] bool OpenFile(int16_t index) override { return Valid(index); }
    void CloseFile(int16_t index) override;
    [[nodiscard]] bool BeginWrite(int16_t index) override;
    // Cuts the host file to the written length, so that a shorter save leaves
    // nothing of the longer one behind; never past what was written, which
    // would fill the file with a hole of zeros.
    void EndWrite(int16_t index, uint32_t length) override;
    [[nodiscard]] bool WriteFailed(int16_t) override { return write_failed; }
    [[nodiscard]] bool IsFileId(int16_t, uint32_t id) override { return id == file_id; }
    void SetFileId(int16_t, uint32_t id) override { file_id = id; }
    [[nodiscard]] uint32_t GetFileId(int16_t index) override { return Valid(index) ? file_id : kNoFileId; }
    [[nodiscard]] uint8_t* ReadBlock(int16_t index, uint32_t offset) override;
    void WriteBlock(int16_t index, uint32_t offset, const uint8_t* data) override;
    [[nodiscard]] uint32_t GetSerialNumber() override { return serial_number; }

    FILE* file = nullptr;
    CellString file_name;
    uint32_t file_type = 0;
    uint32_t file_id = kNoFileId;
    uint32_t serial_number = 1;
    // A write, flush or cut of the host file failed since the file was
    // created or begun (a full disk, a quota, a size limit, an I/O error).
    bool write_failed = false;

private:
    [[nodiscard]] bool Valid(int16_t index) const { return index == 0 && file != nullptr; }
};

}  // namespace qp
