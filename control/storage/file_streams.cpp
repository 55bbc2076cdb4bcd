// The input and output file streams.
#include "control/storage/file_streams.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "control/storage/file_manager.h"
#include "control/storage/fl_client.h"

namespace qp {
namespace {

// What a closed input stream reads: zeros, this many at a time.
constexpr int32_t kZeroBufferSize = 50;
// Room beyond the write unit for one value of up to 8 bytes.
constexpr uint32_t kWriteSlack = 8;

// The memory is cleared here because readers receive these bytes as if they were file data.
CountedPtr<uint8_t> ZeroBlock(int32_t n) {
    CountedPtr<uint8_t> block = CountedArrayNew<uint8_t>(static_cast<uint32_t>(n));
    std::memset(block.Get(), 0, static_cast<size_t>(n));
    return block;
}

}  // namespace

FLInputStream::~FLInputStream() {
    Close();
}

bool FLInputStream::FileStillThere() {
    // The slot index alone is not enough: once a file is erased, its slot may hold another.
    // Comparing the id as well keeps the stream from touching that other file.
    return device && device->IsFileIdLocked(static_cast<int16_t>(file_slot_index), file_id);
}

// The stream reads through a plain pointer, so buffer_ must own the same block for as long as it
// is attached. Attaching null with length 0 leaves nothing buffered, and the next read goes to
// Refill.
void FLInputStream::AttachBuffer(CountedPtr<uint8_t> block, uint32_t length) {
    buffer_ = std::move(block);
    StreamAttach(buffer_.Get(), static_cast<int32_t>(length));
}

bool FLInputStream::Open(uint32_t id, bool cache_flag) {
    // Ends any earlier file first. Close also resets file_id, so the new id has to be stored after
    // it.
    Close();
    file_id = id;
    FLManager* manager = TheFLManager();
    int16_t slot;
    int16_t index;
    if (manager == nullptr || !manager->IsFileIdKnown(id, slot, index)) {
        return false;
    }
    CountedPtr<StorageDevice> opened = manager->Device(slot);
    // The device is kept in the member only after this succeeds, so Close never closes a file that
    // was not opened.
    if (!opened || !opened->OpenFileLocked(index)) {
        return false;
    }
    device = std::move(opened);
    file_slot_index = static_cast<uint16_t>(index);
    file_size = device->GetFileSizeLocked(index);
    buffer_file_offset = 0;
    // Nothing is fetched yet. With offset and capacity both 0, the first Refill starts at byte 0,
    // while a Seek fetches its own block.
    AttachBuffer(nullptr, 0);
    through_cache = cache_flag && device->IsCached() ? 1 : 0;
    return true;
}

bool FLInputStream::OpenByName(uint16_t device_slot, const CellString& name, bool cache_flag) {
    FLManager* manager = TheFLManager();
    if (manager == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < kFLFileTableEntries; ++i) {
        FLFileTableEntry entry;
        {
            // Each entry is copied under a short hold of the manager lock, which is released
            // before the device lock is taken for the name.
            RecursiveLockGuard guard(manager->manager_lock);
            entry = manager->file_table[i];
        }
        if (!entry.IsLive() || entry.device_slot != static_cast<int16_t>(device_slot)) {
            continue;
        }
        CountedPtr<StorageDevice> candidate = manager->Device(entry.device_slot);
        if (!candidate) {
            continue;
        }
        CellString candidate_name;
        {
            RecursiveLockGuard guard(FLDeviceLock());
            candidate_name = candidate->GetFileName(entry.file_slot_index);
        }
        if (CellStringEqual(candidate_name, name)) {
            // The first match in table order wins. Open looks the id up again, so a file erased
            // since the copy fails to open.
            return Open(entry.file_id, cache_flag);
        }
    }
    return false;
}

bool FLInputStream::FindByName(int16_t device_slot, const CellString& name, uint32_t& id) {
    FLInputStream stream;
    if (!stream.OpenByName(static_cast<uint16_t>(device_slot), name, true)) {
        return false;
    }
    // Read before Close, which resets the stream's id. When nothing is found, id keeps the
    // caller's value.
    id = stream.file_id;
    stream.Close();
    return true;
}

bool FLInputStream::Refill() {
    // Where the next block starts, in 64 bits so that it cannot wrap near the top of the 32-bit
    // range.
    const uint64_t buffered_end = static_cast<uint64_t>(buffer_file_offset) + static_cast<uint64_t>(capacity_);
    if (FileStillThere() && buffered_end < file_size) {
        const int32_t unread = capacity_ - read_position_;
        CountedPtr<uint8_t> block;
        uint32_t length = 0;
        // The unread tail is passed along to lead the new block, so a value that spans two blocks
        // can be read whole. With offset 1000, capacity 512 and position 510, the fetch is at 1512
        // with 2 bytes unread, and the new block stands for the file from 1510.
        if (device->FetchBlock(static_cast<int16_t>(file_slot_index), static_cast<uint32_t>(buffered_end),
                               buffer_.Get() + read_position_, static_cast<uint16_t>(unread), block, length,
                               through_cache != 0)) {
            buffer_file_offset += static_cast<uint32_t>(read_position_);
            AttachBuffer(std::move(block), length);
            return true;
        }
    }
    // The end of the file, or the file is gone.
    buffer_file_offset += static_cast<uint32_t>(read_position_);
    // The file is let go and zeros take its place, so reads go on without an error of their own.
    // That is why ReadFile asks IsFailed after reading.
    Close();
    AttachBuffer(ZeroBlock(kZeroBufferSize), kZeroBufferSize);
    return true;
}

int64_t FLInputStream::ReadableBytes() const {
    const int64_t buffered = capacity_ - read_position_;
    // Without a file only the buffer counts, which may be the zeros attached by Refill. With one,
    // the count runs to the end of the file, past what is buffered.
    if (!device) {
        return buffered;
    }
    const int64_t rest = static_cast<int64_t>(file_size) - static_cast<int64_t>(FilePosition());
    return std::max<int64_t>(rest, 0);
}

void FLInputStream::Seek(uint32_t offset) {
    const int64_t inside = static_cast<int64_t>(offset) - static_cast<int64_t>(buffer_file_offset);
    // A target inside the buffer needs no device access: with a block of 512 bytes at 1000, offset
    // 1100 only sets the position to 100. Offset 1512 is just outside and is fetched.
    if (inside >= 0 && inside < capacity_) {
        read_position_ = static_cast<int32_t>(inside);
        return;
    }
    if (FileStillThere() && file_size > 0) {
        // A seek past the end lands on the last byte: in a file of 100 bytes, 250 becomes 99.
        const uint32_t clamped = std::min(offset, file_size - 1);
        CountedPtr<uint8_t> block;
        uint32_t length = 0;
        if (device->FetchBlock(static_cast<int16_t>(file_slot_index), clamped, nullptr, 0, block, length,
                               through_cache != 0)) {
            AttachBuffer(std::move(block), length);
            buffer_file_offset = clamped;
            return;
        }
    }
    // Reached for an empty file, a file that is gone or a failed fetch. The offset asked for is
    // kept as the position, and the next read gets zeros.
    Close();
    AttachBuffer(nullptr, 0);
    buffer_file_offset = offset;
}

void FLInputStream::Close() {
    // If the slot now holds another file, the device is not told to close it. A second call finds
    // no device and does no harm.
    if (FileStillThere()) {
        device->CloseFileLocked(static_cast<int16_t>(file_slot_index));
    }
    AttachBuffer(nullptr, 0);
    device = nullptr;
    file_id = kNoFileId;
}

int32_t FLInputStream::GetDeviceType() const {
    return device ? static_cast<int32_t>(device->device_type) : -1;
}

FLOutputStream::~FLOutputStream() {
    // Finishes a file that nobody closed, but a failure here reaches no one; only Close reports
    // it.
    EndFile();
}

bool FLOutputStream::FileStillThere() {
    return device && device->IsFileIdLocked(static_cast<int16_t>(file_slot_index), file_id);
}

// The buffer is longer than the write unit by kWriteSlack, so a value may run across the unit's
// end before Grow writes the unit out. The position is set after the attach so that Continue can
// start behind the bytes it read back.
void FLOutputStream::AttachWriteBuffer(int32_t position) {
    StreamAttach(write_buffer.Get(), static_cast<int32_t>(write_unit + kWriteSlack));
    write_position_ = position;
}

void FLOutputStream::Fail() {
    error = 1;
    lost_ = true;
    // A scratch buffer lets callers write on without checking each value. Its bytes go nowhere:
    // when it is full, Grow sees the error and comes back here.
    write_buffer = CountedArrayNew<uint8_t>(kZeroBufferSize);
    StreamAttach(write_buffer.Get(), kZeroBufferSize);
}

uint32_t FLOutputStream::Create(int16_t device_slot, const CellString& name, uint32_t date, uint16_t attributes,
                                uint16_t type, uint32_t planned_size, uint16_t& index) {
    EndFile();
    FLManager* manager = TheFLManager();
    if (manager == nullptr) {
        return kFLWriteBadSlot;
    }
    uint32_t id = kNoFileId;
    const uint32_t status =
        manager->OpenFileForWrite(device_slot, name, date, attributes, type, planned_size, id, index);
    if (status != 0) {
        return status;
    }
    device = manager->Device(device_slot);
    file_slot_index = index;
    write_unit = device->GetWriteUnitLocked();
    file_id = device->GetFileIdLocked(static_cast<int16_t>(index));
    write_buffer = CountedArrayNew<uint8_t>(write_unit + kWriteSlack);
    AttachWriteBuffer(0);
    // Cleared only once all is set up, because EndFile takes an error of 0 to mean a file to
    // finish. The returns above leave the 1 that EndFile set.
    error = 0;
    lost_ = false;
    buffer_file_offset = 0;
    return 0;
}

bool FLOutputStream::Open(int16_t device_slot, const CellString& name, uint32_t date, uint16_t attributes,
                          uint16_t type, bool append) {
    uint32_t existing = kNoFileId;
    if (FLInputStream::FindByName(device_slot, name, existing)) {
        // Appending keeps the existing file and its id. Otherwise the old file must be erased
        // before a new one is created under the name, and a refused erase stops the open.
        if (append) {
            return Continue(existing);
        }
        // The erase takes its turn among the programmer's device changes.
        FLProgrammerClient programmer;
        if (programmer.EraseFile(existing) != 0) {
            return false;
        }
    }
    uint16_t index = kNoFileSlot;
    return Create(device_slot, name, date, attributes, type, 0, index) == 0;
}

bool FLOutputStream::Continue(uint32_t id) {
    // Must come before file_id is replaced, since EndFile uses the old id to check the file and
    // clear its write mark.
    EndFile();
    file_id = id;
    FLManager* manager = TheFLManager();
    int16_t slot;
    int16_t index;
    if (manager == nullptr || !manager->IsFileIdKnown(id, slot, index)) {
        return false;
    }
    device = manager->Device(slot);
    file_slot_index = static_cast<uint16_t>(index);
    write_unit = device->GetWriteUnitLocked();
    // A device whose files cannot grow cannot be appended to.
    if (write_unit == 0 || manager->IsOpenForWrite(id) || !device->BeginWriteLocked(index)) {
        // The device is asked to begin last, so no write has been started here and letting go of
        // the device is enough.
        device = nullptr;
        error = 1;
        return false;
    }
    manager->SetOpenForWrite(id, 1);
    const uint32_t size = device->GetFileSizeLocked(index);
    write_buffer = CountedArrayNew<uint8_t>(write_unit + kWriteSlack);
    // With a size of 1000 and a unit of 256, r is 232: the bytes from 768 on are read back and
    // writing resumes at position 232. A size of 1024 gives 0 and nothing is read.
    const uint32_t r = size % write_unit;
    // The last partial unit is written again, so it is read back first.
    for (uint32_t got = 0; got < r;) {
        CountedPtr<uint8_t> block;
        uint32_t length = 0;
        if (!device->FetchBlock(index, size - r + got, nullptr, 0, block, length, true)) {
            // Writing on would lose the tail that could not be read; the
            // file keeps its length, whatever the device says of it.
            (void)device->EndWriteLocked(index, size);
            manager->SetOpenForWrite(id, 0);
            device = nullptr;
            write_buffer = nullptr;
            error = 1;
            return false;
        }
        // A block may hold less than the tail needs, so the loop goes on, or more, so the copy is
        // cut to what is missing.
        const uint32_t take = std::min(length, r - got);
        std::memcpy(write_buffer.Get() + got, block.Get(), take);
        got += take;
    }
    AttachWriteBuffer(static_cast<int32_t>(r));
    error = 0;
    lost_ = false;
    buffer_file_offset = size - r;
    return true;
}

// Ends the file completely, so that its length is recorded, and then reopens it for appending. The
// stream object stays the same, so a row in open_write remains valid.
bool FLOutputStream::Flush() {
    const uint32_t id = file_id;
    // What did not reach the device keeps the stream failed.
    return Close() && Continue(id);
}

void FLOutputStream::Grow() {
    if (error == 0 && FileStillThere()) {
        const auto index = static_cast<int16_t>(file_slot_index);
        device->WriteBlocks(index, buffer_file_offset, write_buffer.Get(), static_cast<int32_t>(write_unit));
        if (!device->WriteFailedLocked(index) && device->ExtendFileLocked(index)) {
            buffer_file_offset += write_unit;
            // Bytes beyond the unit move to the front of the buffer: with a unit of 256 and
            // position 259, three bytes move and the file offset rises by 256.
            const int32_t slack = std::max(write_position_ - static_cast<int32_t>(write_unit), 0);
            std::memmove(write_buffer.Get(), write_buffer.Get() + write_unit, static_cast<size_t>(slack));
            write_position_ = slack;
            return;
        }
        // The device is full or failed: the file keeps what was written whole.
        write_position_ = static_cast<int32_t>(write_unit);
        // With the position at exactly one unit, EndFile skips its padding loop, which would lead
        // back into Grow.
        EndFile();
    }
    Fail();
}

bool FLOutputStream::Close() {
    EndFile();
    // lost_ gives the answer because error is 1 after every EndFile, good or bad.
    return !lost_;
}

void FLOutputStream::EndFile() {
    // An error of 0 means there is a file to finish, so a repeated call only runs the clearing at
    // the end.
    if (error == 0 && !FileStillThere()) {
        // The file went while it was written: nothing more reaches it.
        lost_ = true;
    } else if (error == 0) {
        const auto index = static_cast<int16_t>(file_slot_index);
        const uint32_t length = buffer_file_offset + static_cast<uint32_t>(write_position_);
        // The length was taken before this padding, so the zeros do not count. With a unit of 256,
        // offset 512 and position 259, it is 771: the grow writes one unit and the last three
        // bytes go out in the next.
        if (write_position_ > static_cast<int32_t>(write_unit)) {
            // Eight bytes more push the full unit out through a grow.
            for (uint32_t i = 0; i < kWriteSlack; ++i) {
                StreamWriteU8(*this, 0);
            }
        }
        // Tested again because a grow in the loop may have failed and already ended the file.
        if (error == 0 && device) {
            if (write_position_ > 0) {
                const auto used = static_cast<uint32_t>(write_position_);
                if (used < write_unit) {
                    // Clears what earlier units left in the buffer, so old bytes do not reach the
                    // device behind the end of the file.
                    std::memset(write_buffer.Get() + used, 0, write_unit - used);
                }
                device->WriteBlocks(index, buffer_file_offset, write_buffer.Get(), static_cast<int32_t>(write_unit));
            }
            if (!device->EndWriteLocked(index, length)) {
                lost_ = true;
            }
            if (FLManager* manager = TheFLManager()) {
                // From here on EraseFile accepts the file again and Continue can reopen it.
                manager->SetOpenForWrite(file_id, 0);
            }
        }
    }
    write_buffer = nullptr;
    StreamAttach(nullptr, 0);
    device = nullptr;
    buffer_file_offset = 0;
    // Marks the stream as having no file. lost_ is left alone, since Close still has to report it.
    error = 1;
}

}  // namespace qp
