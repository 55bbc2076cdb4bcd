// The file manager's operations: device and file queries, reading, creating,
// erasing, renaming and formatting.
#include <algorithm>

#include "control/storage/file_manager.h"
#include "control/storage/file_streams.h"
#include "control/storage/fl_catalogue.h"

namespace qp {
namespace {

// A copy reports its progress each time this many bytes more are copied.
constexpr uint32_t kCopyProgressStep = 32768;

// Runs a query on the device of a slot under the device lock; kFLBadSlot for a
// bad or empty slot.
template <typename Query>
uint32_t OnDevice(FLManager& manager, int16_t device_slot, Query query) {
    // This counted pointer holds the device for the whole call, so the object outlives a change of
    // the slot while the query runs on it.
    CountedPtr<StorageDevice> device = manager.Device(device_slot);
    if (!device) {
        return kFLBadSlot;
    }
    // The lock is taken before the query runs, so a query that needs the manager lock as well, as
    // in GetUnlistedFiles, gets the two in the order device, then manager. The query's own return
    // value becomes the status.
    RecursiveLockGuard guard(FLDeviceLock());
    return query(*device);
}

}  // namespace

// The answer is the number of slots, empty ones included. A caller walks them all and takes
// kFLBadSlot from the other queries as "nothing here".
uint32_t FLManager::GetNumDevices(uint16_t& count) {
    count = kFLDeviceSlots;
    return 0;
}

uint32_t FLManager::GetDeviceStatus(int16_t device_slot, FLDeviceStatus& status) {
    // All fields are copied under one hold of the device lock, so size and free space belong to
    // the same moment. BytesUsed is derived: a capacity of 1000 with 300 bytes free gives 700. A
    // bad slot leaves status as the caller had it.
    return OnDevice(*this, device_slot, [&](StorageDevice& device) {
        status.FlashDeviceType = device.device_type;
        status.Ready = device.ready;
        status.Formatted = device.formatted;
        status.DeviceSize = device.capacity;
        status.BytesUsed = device.capacity - device.free_bytes;
        status.BlockSize = device.GetBlockSize();
        status.MaxNumFiles = device.file_slot_count;
        return 0u;
    });
}

uint32_t FLManager::GetExtendedDeviceStatus(int16_t device_slot, FLExtendedDeviceStatus& status) {
    FLDeviceStatus basic;
    const uint32_t result = GetDeviceStatus(device_slot, basic);
    if (result != 0) {
        return result;
    }
    status.Type = basic.FlashDeviceType;
    status.Ready = basic.Ready;
    status.Formatted = basic.Formatted;
    status.TotalSize = basic.DeviceSize;
    status.BytesUsed = basic.BytesUsed;
    status.BlockSize = basic.BlockSize;
    status.MaxFiles = basic.MaxNumFiles;
    // Cleared before the device is asked, so a device that is not ready answers 0 here.
    // GetExtendedInfo runs after the common fields are filled, so whatever it sets stands.
    status.Extended = 0;
    if (basic.Ready) {
        RecursiveLockGuard guard(FLDeviceLock());
        devices[device_slot]->GetExtendedInfo(status);
    }
    return 0;
}

uint32_t FLManager::GetDeviceName(int16_t device_slot, CellString& name) {
    // Cleared first, so a bad slot leaves an empty name and not the caller's old one.
    name = CellString();
    return OnDevice(*this, device_slot, [&](StorageDevice& device) {
        name = device.GetDeviceName();
        return 0u;
    });
}

uint32_t FLManager::GetDeviceCode(int16_t device_slot, ByteBlock& code) {
    // Two failures stay apart: kFLBadSlot when there is no device, kFLNoDeviceCode when the device
    // is there but gives no code.
    return OnDevice(*this, device_slot,
                    [&](StorageDevice& device) { return device.GetDeviceCode(code) ? 0u : kFLNoDeviceCode; });
}

uint32_t FLManager::GetDeviceFormat(int16_t device_slot, uint32_t& format) {
    return OnDevice(*this, device_slot, [&](StorageDevice& device) {
        format = device.GetDeviceFormat();
        return 0u;
    });
}

uint32_t FLManager::ValidateFileName(int16_t device_slot, const CellString& name) {
    return OnDevice(*this, device_slot, [&](StorageDevice& device) { return device.ValidateFileName(name); });
}

uint32_t FLManager::EnableDeviceWrite(int16_t device_slot, uint32_t value) {
    return OnDevice(*this, device_slot, [&](StorageDevice& device) { return device.EnableWrite(value); });
}

uint32_t FLManager::GetUnlistedFiles(int16_t device_slot, uint32_t& count) {
    count = 0;
    return OnDevice(*this, device_slot, [&](StorageDevice& device) {
        // table_unlisted is read under the manager lock, which is taken inside the device lock
        // that OnDevice already holds. Taking them the other way round could deadlock with the
        // methods below.
        RecursiveLockGuard guard(manager_lock);
        // The sum is made in 64 bits and capped. With UINT32_MAX on the device and 1 in the table,
        // a 32-bit sum would wrap to 0; here it answers UINT32_MAX.
        const uint64_t total = uint64_t{device.unlisted_files} + table_unlisted[device_slot];
        count = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
        return 0u;
    });
}

uint32_t FLManager::GetNumFiles(uint16_t& count) {
    RecursiveLockGuard guard(manager_lock);
    // Counts the same entries that GetFileStatus numbers, so n runs from 0 to count - 1. The table
    // may change between the two calls, so a lister must still expect kFLNoSuchFile.
    count = static_cast<uint16_t>(std::count_if(std::begin(file_table), std::end(file_table),
                                                [](const FLFileTableEntry& e) { return e.IsLive(); }));
    return 0;
}

// Callers pass their own copy of the entry, since the row in the table may change once the manager
// lock is left. Id, slot and write mark come from that copy, the rest from the device.
void FLManager::FillFileStatus(const FLFileTableEntry& entry, FLFileStatus& status) {
    // Taken with the manager lock left: the device lock is never taken inside it.
    status.FileHandle = entry.file_id;
    status.DeviceID = static_cast<uint16_t>(entry.device_slot);
    status.OpenForWrite = entry.open_for_write;
    StorageDevice* device = devices[entry.device_slot].Get();
    RecursiveLockGuard guard(FLDeviceLock());
    status.FileSize = device->GetFileSizeLocked(entry.file_slot_index);
    status.Attributes = device->GetFileAttributes(entry.file_slot_index);
    status.Type = device->GetFileType(entry.file_slot_index);
    status.FileName = device->GetFileName(entry.file_slot_index);
    status.ModifiedDate = device->GetFileDate(entry.file_slot_index);
}

// n is a position among the live entries, not a table index or a file id. With live entries at 0,
// 2 and 5, n = 1 finds entry 2. Freeing an earlier entry shifts the positions after it, so a
// caller that must keep hold of one file uses its id.
uint32_t FLManager::GetFileStatus(int16_t n, FLFileStatus& status) {
    if (n < 0) {
        return kFLNoSuchFile;
    }
    FLFileTableEntry found;
    {
        RecursiveLockGuard guard(manager_lock);
        int32_t live = 0;
        const FLFileTableEntry* hit = nullptr;
        for (const FLFileTableEntry& entry : file_table) {
            // live is raised only for live entries, because the right side is not evaluated for
            // the others.
            if (entry.IsLive() && live++ == n) {
                hit = &entry;
                break;
            }
        }
        if (hit == nullptr) {
            return kFLNoSuchFile;
        }
        // Copied while the lock is held; the pointer into the table must not be used after this
        // block.
        found = *hit;
    }
    FillFileStatus(found, status);
    return 0;
}

uint32_t FLManager::GetFileStatusFromFileID(uint32_t file_id, FLFileStatus& status) {
    FLFileTableEntry found;
    {
        RecursiveLockGuard guard(manager_lock);
        int16_t slot;
        int16_t index;
        const int16_t entry = FindFileId(file_id, slot, index);
        if (entry < 0) {
            return kFLNoSuchFile;
        }
        found = file_table[entry];
    }
    FillFileStatus(found, status);
    return 0;
}

uint32_t FLManager::ReadFile(uint32_t file_id, uint32_t offset, int32_t length, ByteBlock& data) {
    // Emptied first, so that each failure below leaves the caller with no data. The local stream
    // closes the file in its destructor, whichever return is taken.
    ByteBlockClear(data);
    FLInputStream stream;
    if (!stream.Open(file_id, true)) {
        return kFLReadCannotOpen;
    }
    int64_t n = length;
    // The range is clipped to the file in 64 bits, so offset plus length cannot wrap. For a file
    // of 100 bytes, offset 90 and length 20 give n = 10. An offset of 100 gives 0 and a later one
    // a negative n; both answer kFLReadNothing, as does a length of zero or less.
    if (static_cast<int64_t>(offset) + n > stream.file_size) {
        n = static_cast<int64_t>(stream.file_size) - static_cast<int64_t>(offset);
    }
    if (n <= 0) {
        return kFLReadNothing;
    }
    CountedPtr<uint8_t> bytes = CountedArrayTryNew<uint8_t>(static_cast<uint32_t>(n));
    if (!bytes) {
        // More than the heap can hold: the file cannot be read in one piece.
        return kFLReadCannotOpen;
    }
    // The stream has no block yet after Open, so this fetches the one at offset directly and does
    // not read through the bytes before it.
    stream.Seek(offset);
    StreamReadBytes(stream, bytes.Get(), static_cast<int32_t>(n));
    // The bytes asked for lie inside the file, so a stream that let go of it
    // met a block that could not be read (or the file went): its zeros are
    // not the file's.
    if (stream.IsFailed()) {
        return kFLReadCannotOpen;
    }
    // Handed over only after the check above, so data never holds a partly read range.
    data.size = static_cast<uint32_t>(n);
    data.data = std::move(bytes);
    return 0;
}

uint32_t FLManager::OpenFileForWrite(int16_t device_slot, const CellString& name, uint32_t date, uint16_t attributes,
                                     uint16_t type, uint32_t planned_size, uint32_t& file_id, uint16_t& index) {
    // Both locks are held to the end, device first, so the entry chosen below is still free when
    // it is filled.
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    index = kNoFileSlot;
    StorageDevice* device = ReadyDevice(device_slot);
    if (device == nullptr) {
        return kFLWriteBadSlot;
    }
    int32_t chosen = -1;
    if (device->device_type == kFlashDeviceSingleFile) {
        // The one file of the device keeps its entry.
        for (int32_t i = 0; i < kFLFileTableEntries && chosen < 0; ++i) {
            if (file_table[i].device_slot == device_slot) {
                chosen = i;
            }
        }
    }
    // Reached by the other device types, and by a single-file device that has no entry yet.
    if (chosen < 0) {
        chosen = FindFreeEntry();
    }
    if (chosen < 0) {
        return kFLFileTableFull;
    }
    // The id is spent even when CreateFile fails, so ids may skip numbers. The caller must go by
    // the status, as file_id is already set by then.
    file_id = next_file_id++;
    const uint32_t status = device->CreateFile(file_id, name, date, attributes, type, planned_size, index);
    if (status != 0) {
        return status;
    }
    // Filled only once the device has made the file, so a failed create leaves the table as it
    // was. The last field marks the entry open for write, and EraseFile refuses it until the
    // stream has ended.
    file_table[chosen] = FLFileTableEntry{file_id, device_slot, static_cast<int16_t>(index), 1};
    return 0;
}

uint32_t FLManager::ReadWriteTest(int16_t) {
    return 0;
}

uint32_t FLManager::LoopbackTest(int16_t) {
    return 0;
}

// Both public formats come here and differ only in the device call. The device lock is held over
// the format and the freeing of the entries, so nobody holding it sees entries for files that the
// format removed.
uint32_t FLManager::FormatWith(int16_t device_slot, const CellString& volume_name, bool native) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    StorageDevice* device = ReadyDevice(device_slot);
    if (device == nullptr) {
        return kFLBadSlot;
    }
    const uint32_t status = native ? device->FormatDeviceTarvane(volume_name) : device->FormatDevice(volume_name);
    // A failed format keeps the entries. The notice below goes out in either case.
    if (status == 0) {
        (void)FreeDeviceEntries(device_slot);
    }
    NotifyFilesChanged();
    return status;
}

uint32_t FLManager::FormatDevice(int16_t device_slot, const CellString& volume_name) {
    return FormatWith(device_slot, volume_name, false);
}

uint32_t FLManager::FormatDeviceTarvane(int16_t device_slot, const CellString& volume_name) {
    return FormatWith(device_slot, volume_name, true);
}

uint32_t FLManager::RenameDevice(int16_t device_slot, const CellString& volume_name) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    StorageDevice* device = ReadyDevice(device_slot);
    if (device == nullptr) {
        return kFLBadSlot;
    }
    // Only the volume name changes, so no table entry is touched and the news goes out as a device
    // made ready, not as a change of files.
    const uint32_t status = device->RenameDevice(volume_name);
    if (status == 0) {
        NotifyNewDeviceReady(device_slot);
    }
    return status;
}

uint32_t FLManager::EraseFile(uint32_t file_id) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    RecursiveLockGuard manager_guard(manager_lock);
    int16_t slot;
    int16_t index;
    const int16_t entry = FindFileId(file_id, slot, index);
    if (entry < 0) {
        return kFLEraseUnknownFile;
    }
    // A file still being written keeps its slot and entry, since its stream goes on using them. It
    // has to be closed first.
    if (file_table[entry].open_for_write) {
        return kFLEraseOpenForWrite;
    }
    // The device erases first and the entry is freed only on success, so a file that could not be
    // erased stays listed.
    const uint32_t status = devices[slot]->EraseFile(index);
    if (status == 0) {
        FreeEntry(file_table[entry]);
        NotifyFilesChanged();
    }
    return status;
}

uint32_t FLManager::RenameFile(uint32_t file_id, const CellString& name) {
    RecursiveLockGuard device_guard(FLDeviceLock());
    int16_t slot;
    int16_t index;
    // An unknown id and a device that is not ready get the same answer. The table needs no change
    // afterwards: it holds no names, and FillFileStatus asks the device for them.
    if (!IsFileIdKnown(file_id, slot, index) || ReadyDevice(slot) == nullptr) {
        return kFLRenameUnknownFile;
    }
    const uint32_t status = devices[slot]->RenameFile(index, name);
    if (status == 0) {
        NotifyFilesChanged();
    }
    return status;
}

uint32_t FLManager::OpenFileForWriteStream(int16_t device_slot, const CellString& name, uint32_t date,
                                           uint16_t attributes, uint16_t type, uint32_t planned_size,
                                           const MessageAddress& writer, uint32_t& file_id) {
    // Held to the end, so that the free space and the row count checked here still hold when the
    // file is created.
    RecursiveLockGuard guard(FLDeviceLock());
    file_id = kNoFileId;
    const StorageDevice* device = ReadyDevice(device_slot);
    if (device == nullptr) {
        return kFLWriteBadSlot;
    }
    // An exact fit passes, and so does a planned size of 0, even on a full device.
    if (planned_size > device->free_bytes) {
        return kFLWriteNoRoom;
    }
    // Created with no row to hold its stream, the file could never be written.
    if (SubscriberTableCount(open_write) >= kFLSubscribers) {
        return kFLFileTableFull;
    }
    // Until the row is added below, this pointer is its owner: if Create fails, the row and its
    // stream go with it and open_write is unchanged.
    CountedPtr<FLOpenWrite> row = CountedNew<FLOpenWrite>();
    row->stream = CountedNew<FLOutputStream>();
    uint16_t index = kNoFileSlot;
    const uint32_t status = row->stream->Create(device_slot, name, date, attributes, type, planned_size, index);
    if (status != 0) {
        return status;
    }
    file_id = row->stream->file_id;
    SubscriberTableAdd(open_write, index, writer, row);
    return 0;
}

bool FLManager::HasOpenOutputStream(uint32_t file_id) {
    return WriteStreamOf(file_id, false) != nullptr;
}

// With take set, the row leaves open_write and the caller's pointer carries the stream on. Without
// it the row stays and later calls find the same stream.
CountedPtr<FLOutputStream> FLManager::WriteStreamOf(uint32_t file_id, bool take) {
    int16_t slot;
    int16_t index;
    if (!IsFileIdKnown(file_id, slot, index)) {
        return nullptr;
    }
    RecursiveLockGuard guard(FLDeviceLock());
    int32_t row = FindOpenWrite(index, file_id);
    if (row < 0) {
        return nullptr;
    }
    // Copied before the row is removed, which would otherwise drop the table's hold on the stream.
    CountedPtr<FLOutputStream> stream = OpenWriteStream(row);
    if (take) {
        SubscriberTableRemoveAt(open_write, row);
    }
    return stream;
}

uint32_t FLManager::WriteFileData(uint32_t file_id, const ByteBlock& data) {
    CountedPtr<FLOutputStream> stream = WriteStreamOf(file_id, false);
    if (!stream) {
        return kFLNoOpenOutput;
    }
    // No check is needed in the loop: a stream that fails goes on taking bytes into a scratch
    // buffer, and its error is read once at the end.
    for (uint32_t i = 0; i < data.size; ++i) {
        StreamWriteU8(*stream, data[i]);
    }
    // A failed stream loses its row, so the next write answers kFLNoOpenOutput. The local pointer
    // keeps it alive for the return below.
    if (stream->error != 0) {
        (void)WriteStreamOf(file_id, true);
    }
    return stream->error;
}

uint32_t FLManager::CloseFile(uint32_t file_id) {
    int16_t slot;
    int16_t index;
    if (!IsFileIdKnown(file_id, slot, index)) {
        return kFLNoOpenOutput;
    }
    uint32_t status = kFLNoOpenOutput;
    // Taken out of the table before it is closed, so no later write can find a stream that is
    // ending.
    if (CountedPtr<FLOutputStream> stream = WriteStreamOf(file_id, true)) {
        // Read before Close, because ending a stream sets error to 1 even when all went well.
        status = stream->error;
        // The last block or the length that the close writes may fail too.
        if (!stream->Close()) {
            status = 1;
        }
    }
    NotifyFilesChanged();
    return status;
}

void FLManager::FlushFile(uint32_t file_id) {
    if (CountedPtr<FLOutputStream> stream = WriteStreamOf(file_id, false)) {
        // A flush has no reply: one that fails leaves the stream failed, and
        // the next write or the close answers it.
        (void)stream->Flush();
    }
}

// Checks the source and target and creates the new file at once, then leaves the bytes to
// CopyFileStage. A return of 0 means queued, not copied, though file_id is already valid.
uint32_t FLManager::CopyFile(uint32_t source_file_id, int16_t device_slot, const MessageAddress& progress,
                             uint32_t& file_id) {
    file_id = kNoFileId;
    FLFileStatus source;
    CountedPtr<FLInputStream> in = CountedNew<FLInputStream>();
    if (GetFileStatusFromFileID(source_file_id, source) != 0 || !in->Open(source_file_id, true)) {
        return kFLCopyNoSource;
    }
    FLDeviceStatus target;
    if (GetDeviceStatus(device_slot, target) != 0 || !target.Ready) {
        return kFLCopyNoTarget;
    }
    if (!target.Formatted) {
        return kFLCopyNotFormatted;
    }
    // Free space is size less used: 1000 - 700 leaves 300, so a source of 300 bytes passes and one
    // of 301 is refused.
    if (target.DeviceSize - target.BytesUsed < source.FileSize) {
        return kFLCopyNoRoom;
    }
    CountedPtr<FLOutputStream> out = CountedNew<FLOutputStream>();
    uint16_t index = kNoFileSlot;
    if (out->Create(device_slot, source.FileName, source.ModifiedDate, source.Attributes,
                    static_cast<uint16_t>(source.Type), source.FileSize, index) != 0) {
        return kFLCopyCannotCreate;
    }
    // The job holds both streams, so the source stays open and the target stays marked for write
    // until the stage has run.
    CountedPtr<FLCopyFileJob> job = CountedNew<FLCopyFileJob>();
    job->source = in;
    job->destination = out;
    job->ProgressAddress = progress;
    job->FileHandle = out->file_id;
    file_id = out->file_id;
    QueueForProgrammer(job);
    return 0;
}

void FLManager::CopyFileStage(FLCopyFileJob& job) {
    FLInputStream& in = *job.source;
    FLOutputStream& out = *job.destination;
    const uint32_t total = in.file_size;
    uint32_t copied = 0;
    const auto report = [&] { PostNew<FLCopyFileProgressMessage>(job.ProgressAddress, job.FileHandle, copied, total); };
    // Copies words while more than 4 bytes remain, then single bytes. A total of 10 takes two
    // words and two bytes; a total of 8 takes one word and four bytes. The signed 64-bit
    // difference matters for short files: for a total of 3 it is -1 and the loop is skipped, where
    // an unsigned one would wrap.
    while (static_cast<int64_t>(copied) < static_cast<int64_t>(total) - 4) {
        uint32_t word = 0;
        StreamReadU32(in, word);
        StreamWriteU32(out, word);
        copied += 4;
        // The step is a multiple of 4, so counting by words lands on it exactly.
        if (copied % kCopyProgressStep == 0) {
            report();
        }
    }
    while (copied < total) {
        uint8_t byte = 0;
        StreamReadU8(in, byte);
        StreamWriteU8(out, byte);
        ++copied;
        if (copied % kCopyProgressStep == 0) {
            report();
        }
    }
    // The closing report has copied equal to total, and is sent for an empty file too. When total
    // is a multiple of the step, the same figures go out twice.
    report();
    in.Close();
    // Closing comes before the erase because ending the stream clears the write mark, and
    // EraseFile refuses an entry that still has it.
    if (!out.Close()) {
        // A copy that did not reach the device whole would pass for the file;
        // one that cannot be erased is left as the device holds it.
        (void)EraseFile(job.FileHandle);
    }
    NotifyFilesChanged();
}

}  // namespace qp
