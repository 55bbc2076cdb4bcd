// File streams: the binary streams through which firmware code reads and writes
// the files of the file manager's devices, block by block through the devices'
// locked operations. A stream works on one file id; when the file goes away
// under it, reads give zeros and writes are discarded.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/text/cell_string.h"
#include "control/storage/storage_device.h"

namespace qp {

class FLInputStream : public BinaryStream {
public:
    // A closed stream.
    FLInputStream() = default;
    ~FLInputStream() override;

    // Opens a file of the file manager; reads go through the block cache when
    // `through_cache` and the device is cached. No data is read yet.
    [[nodiscard]] bool Open(uint32_t file_id, bool through_cache);
    // Opens the first live file of the slot whose name equals `name`.
    [[nodiscard]] bool OpenByName(uint16_t device_slot, const CellString& name, bool through_cache);
    // The file id of the first live file of the slot with that name.
    [[nodiscard]] static bool FindByName(int16_t device_slot, const CellString& name, uint32_t& file_id);
    // Positions the next read at a file offset; an offset at or past the end
    // is taken as the last byte.
    void Seek(uint32_t offset);
    void Close();
    // True while no file is attached.
    [[nodiscard]] bool IsFailed() const { return !device; }
    // The FlashDeviceType of the file's device, -1 when none.
    [[nodiscard]] int32_t GetDeviceType() const;
    // The file offset of the next byte to read.
    [[nodiscard]] uint32_t FilePosition() const { return buffer_file_offset + static_cast<uint32_t>(read_position_); }

    // The next block, with the unread bytes carried in front of it; past the
    // end of the file (or once the file is gone) the stream closes and reads
    // give zeros.
    [[nodiscard]] bool Refill() override;
    // Input streams take no writes.
    void Grow() override {}
    [[nodiscard]] int64_t ReadableBytes() const override;

    uint32_t buffer_file_offset = 0;
    uint32_t file_size = 0;
    uint32_t file_id = kNoFileId;
    uint16_t file_slot_index = 0;
    uint8_t through_cache = 0;
    CountedPtr<StorageDevice> device;

private:
    // Attaches a counted buffer of `length` bytes for reading from its start.
    void AttachBuffer(CountedPtr<uint8_t> block, uint32_t length);
    [[nodiscard]] bool FileStillThere();

    CountedPtr<uint8_t> buffer_;
};

class FLOutputStream : public BinaryStream {
public:
    // A closed stream (error 1).
    FLOutputStream() = default;
    ~FLOutputStream() override;

    // Creates a new file through the file manager and opens it for writing.
    [[nodiscard]] uint32_t Create(int16_t device_slot, const CellString& name, uint32_t date, uint16_t attributes,
                                  uint16_t type, uint32_t planned_size, uint16_t& index);
    // By name: continues an existing file (append) or replaces it with a new
    // one.
    [[nodiscard]] bool Open(int16_t device_slot, const CellString& name, uint32_t date, uint16_t attributes,
                            uint16_t type, bool append);
    // Reopens an existing file for appending at its end; false for a file that
    // is open for writing already.
    [[nodiscard]] bool Continue(uint32_t id);
    // Writes the partial last unit and the length, then goes on appending;
    // false when something written did not reach the device or the file
    // cannot be continued.
    [[nodiscard]] bool Flush();
    // Writes the last partial unit padded with zeros and the file's length;
    // false when any of what was written since the file was opened did not
    // reach the device (the stream failed, or the close could not write).
    [[nodiscard]] bool Close();

    // Writes one full write unit and makes room for the next.
    void Grow() override;
    // Output streams give nothing to read.
    [[nodiscard]] bool Refill() override { return false; }
    [[nodiscard]] int64_t ReadableBytes() const override { return 0; }

    // 0 while writing normally; 1 when closed or failed.
    uint32_t error = 1;
    CountedPtr<uint8_t> write_buffer;
    // Where the buffer's first byte goes; a multiple of the write unit.
    uint32_t buffer_file_offset = 0;
    uint32_t file_id = kNoFileId;
    uint16_t file_slot_index = 0;
    CountedPtr<StorageDevice> device;
    uint32_t write_unit = 0;

private:
    // Attaches a write buffer of write unit + 8 bytes, the slack that keeps a
    // value of up to 8 bytes from straddling a grow.
    void AttachWriteBuffer(int32_t position);
    // Discards every later write.
    void Fail();
    [[nodiscard]] bool FileStillThere();
    // Close without its answer: the file being replaced by another, or the
    // stream going, leaves no one to take it.
    void EndFile();

    // Something written since the file was opened did not reach the device.
    bool lost_ = false;
};

}  // namespace qp
