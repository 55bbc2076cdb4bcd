// Files: the handle table, open, read, write, seek, size changes and close.
#include <algorithm>
#include <cstring>

#include "control/storage/fat/fat_internal.h"

namespace qp::fat {

namespace {

constexpr uint32_t FileSizeMax = 0xFFFFFFFF;

bool IsWriting(uint16_t flags) {
    return (flags & (FatOpenWrite | FatOpenReadWrite)) != 0;
}

Handle* ValidHandle(int number) {
    EnsureInitialised();
    if (number < 0 || number >= MaxFiles || !engine.handles[number].used) {
        SetError(FatErrorBadHandle);
        return nullptr;
    }
    return &engine.handles[number];
}

uint32_t FileSize(const EntryRecord& entry) {
    return Get32(entry.image + 28);
}

uint32_t ClustersFor(const Drive& drive, uint64_t bytes) {
    return static_cast<uint32_t>((bytes + drive.bytes_per_cluster - 1) / drive.bytes_per_cluster);
}

// Clusters that the file's chain holds, as its size says.
uint32_t AllocatedClusters(const Drive& drive, const EntryRecord& entry) {
    if (EntryCluster(drive, entry.image) == 0) {
        return 0;
    }
    return std::max<uint32_t>(1, ClustersFor(drive, FileSize(entry)));
}

// The cluster that holds byte `position`, from the handle's last cluster when
// that lies on the way.
bool ClusterAt(Handle& handle, Drive& drive, uint32_t position, uint32_t& cluster) {
    const EntryRecord& entry = *handle.cursor->entry;
    const uint32_t index = position / drive.bytes_per_cluster;
    if (!handle.refind && handle.cluster_index <= index) {
        if (!StepChain(drive, handle.cluster, index - handle.cluster_index, cluster)) {
            return false;
        }
    } else if (!StepChain(drive, EntryCluster(drive, entry.image), index, cluster)) {
        return false;
    }
    handle.cluster = cluster;
    handle.cluster_index = index;
    handle.refind = false;
    return true;
}

// Moves bytes between the file at `position` and memory: into `in` when
// reading, from `out` when writing (null `out` writes zeros).
bool Transfer(Handle& handle, Drive& drive, uint32_t position, uint8_t* in, const uint8_t* out, uint32_t count) {
    static const uint8_t zeros[FatSectorSize] = {};
    const bool writing = in == nullptr;
    while (count > 0) {
        uint32_t cluster = 0;
        if (!ClusterAt(handle, drive, position, cluster)) {
            return false;
        }
        const uint32_t in_cluster = position % drive.bytes_per_cluster;
        const uint32_t sector = ClusterSector(drive, cluster) + in_cluster / FatSectorSize;
        const uint32_t offset = position % FatSectorSize;
        uint32_t done = 0;
        if (offset == 0 && count >= FatSectorSize) {
            // Whole sectors go straight between the card and the caller, over
            // as many consecutive clusters as the request covers.
            uint32_t run = 0, following = 0;
            if (!FollowRun(drive, cluster, ClustersFor(drive, uint64_t{in_cluster} + count), run, following)) {
                return false;
            }
            const uint64_t run_sectors =
                static_cast<uint64_t>(run) * drive.sectors_per_cluster - in_cluster / FatSectorSize;
            uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(count / FatSectorSize, run_sectors));
            if (writing && out == nullptr) {
                sectors = 1;
            }
            const bool moved = writing ? WriteVolume(drive, sector, out != nullptr ? out : zeros, sectors)
                                       : ReadVolume(drive, sector, in, sectors);
            if (!moved) {
                return false;
            }
            done = sectors * FatSectorSize;
            // Remember the cluster of the last byte moved.
            const uint32_t last_index = (position + done - 1) / drive.bytes_per_cluster;
            handle.cluster = cluster + (last_index - handle.cluster_index);
            handle.cluster_index = last_index;
        } else {
            done = std::min(FatSectorSize - offset, count);
            SectorBuffer* buffer = HoldSector(drive, sector);
            if (buffer == nullptr) {
                return false;
            }
            bool moved = true;
            if (writing) {
                if (out != nullptr) {
                    std::memcpy(buffer->data + offset, out, done);
                } else {
                    std::memset(buffer->data + offset, 0, done);
                }
                moved = WriteHeldSector(drive, buffer);
            } else {
                std::memcpy(in, buffer->data + offset, done);
            }
            ReleaseSector(buffer);
            if (!moved) {
                return false;
            }
        }
        position += done;
        count -= done;
        if (in != nullptr) {
            in += done;
        }
        if (out != nullptr) {
            out += done;
        }
    }
    return true;
}

// The entry's new chain is given back: an entry on the card that names it
// already is written without it before the FAT frees it, so that the card
// never lists the file over free clusters.
void ForgetChain(Drive& drive, EntryRecord& entry) {
    if (EntryCluster(drive, entry.image) == 0) {
        return;
    }
    const bool named = entry.pending_first == 0;
    SetEntryCluster(entry.image, 0);
    entry.pending_first = 0;
    // A failure to write it is answered already, by the write that gives the
    // chain back; the close tries again.
    if (named && !WriteEntry(entry)) {
        entry.dirty = true;
    }
}

// Links clusters to the file's chain until it holds `end` bytes. On failure
// the clusters taken are given back and the chain is as it was.
bool Extend(Handle& handle, Drive& drive, uint32_t end, uint32_t& added) {
    EntryRecord& entry = *handle.cursor->entry;
    added = 0;
    const uint32_t have = AllocatedClusters(drive, entry);
    const uint32_t need = ClustersFor(drive, end);
    if (need <= have) {
        return true;
    }
    uint32_t last = 0;
    if (have > 0 && !ClusterAt(handle, drive, (have - 1) * drive.bytes_per_cluster, last)) {
        return false;
    }
    uint32_t after = last, remaining = need - have;
    while (remaining > 0) {
        uint32_t first = 0, taken = 0;
        bool allocated = Allocate(drive, after, remaining, first, taken);
        if (allocated && added == 0) {
            added = first;
            if (last == 0) {
                SetEntryCluster(entry.image, first);
                allocated = NameNewChain(drive, entry, first);
            }
        }
        if (!allocated) {
            if (last == 0) {
                ForgetChain(drive, entry);
            }
            if (added != 0) {
                // The failure is answered already; giving the clusters back
                // is all that is left to try, and one that cannot be given
                // back stays taken: a lost cluster that a check of the card
                // reclaims, never a file's.
                if (last != 0) {
                    (void)WriteFat(drive, last, EndOfChain);
                }
                (void)FreeChain(drive, added);
            }
            added = 0;
            return SetError(FatErrorNoSpace);
        }
        after = first + taken - 1;
        remaining -= taken;
    }
    return true;
}

// Gives back the clusters, from `added` on, that a failed write linked to the
// file's chain.
void Shrink(Handle& handle, Drive& drive, uint32_t added) {
    EntryRecord& entry = *handle.cursor->entry;
    if (EntryCluster(drive, entry.image) == added) {
        ForgetChain(drive, entry);
    } else {
        uint32_t last = 0;
        if (!StepChain(drive, EntryCluster(drive, entry.image), AllocatedClusters(drive, entry) - 1, last) ||
            !WriteFat(drive, last, EndOfChain)) {
            return;
        }
    }
    // The write that failed is answered already; see Extend.
    (void)FreeChain(drive, added);
    handle.refind = true;
}

void RefindAll(const EntryRecord& entry) {
    for (Handle& handle : engine.handles) {
        if (handle.used && handle.cursor->entry == &entry) {
            handle.refind = true;
        }
    }
}

// Cuts the chain after the clusters that `size` bytes need.
bool CutChain(Drive& drive, EntryRecord& entry, uint32_t size) {
    const uint32_t first = EntryCluster(drive, entry.image);
    if (first == 0) {
        return true;
    }
    if (size == 0) {
        SetEntryCluster(entry.image, 0);
        return FreeChain(drive, first);
    }
    uint32_t last = 0, next = 0;
    if (!StepChain(drive, first, ClustersFor(drive, size) - 1, last) || !ReadFat(drive, last, next)) {
        return false;
    }
    if (!IsDataCluster(drive, next)) {
        return true;
    }
    return WriteFat(drive, last, EndOfChain) && FreeChain(drive, next);
}

}  // namespace

}  // namespace qp::fat

namespace qp {

using namespace fat;

namespace {

// Opens the file of a path; one that is not there is created (with the
// FatOpenCreate flag) with the attributes and reserved byte of `fields`.
int OpenPath(const char* path, uint16_t flags, const uint8_t* fields) {
    Drive* drive = nullptr;
    uint32_t directory = 0;
    std::string_view last;
    if (!ResolveParent(path, drive, directory, last)) {
        return -1;
    }
    Handle* handle =
        std::find_if(std::begin(engine.handles), std::end(engine.handles), [](const Handle& h) { return !h.used; });
    if (handle == std::end(engine.handles)) {
        SetError(FatErrorNoHandle);
        return -1;
    }
    const bool writing = IsWriting(flags);
    DirectoryItem item{};
    const Found found = Lookup(*drive, directory, last, item);
    if (found == Found::Failed) {
        return -1;
    }
    if (found == Found::Yes) {
        if ((flags & FatOpenCreate) && (flags & FatOpenExclusive)) {
            SetError(FatErrorExists);
            return -1;
        }
        if (writing && (item.image[11] & (FatAttrReadOnly | FatAttrDirectory | FatAttrLabel))) {
            SetError(FatErrorAccess);
            return -1;
        }
    } else {
        if (!(flags & FatOpenCreate)) {
            SetError(FatErrorNoEntry);
            return -1;
        }
        uint8_t made[EntrySize] = {};
        made[11] = fields[11];
        made[12] = fields[12];
        StampEntry(made, true);
        if (!CreateEntry(*drive, directory, last, made, item)) {
            return -1;
        }
        if (!FlushVolume(*drive)) {
            return -1;
        }
    }
    FatCursor* cursor = AcquireCursor(*drive, handle);
    EntryRecord* entry = cursor != nullptr ? AcquireEntry(*drive, item.sector, item.index, item.image) : nullptr;
    if (entry == nullptr) {
        ReleaseCursor(cursor);
        SetError(FatErrorNoHandle);
        return -1;
    }
    cursor->entry = entry;
    if (found == Found::Yes && writing && (flags & FatOpenTruncate) &&
        (EntryCluster(*drive, entry->image) != 0 || Get32(entry->image + 28) != 0)) {
        // The chain of a file that another handle reads cannot be released.
        if (entry->use_count > 1 || !CutChain(*drive, *entry, 0)) {
            ReleaseCursor(cursor);
            SetError(FatErrorAccess);
            return -1;
        }
        Put32(entry->image + 28, 0);
        StampEntry(entry->image, false);
        if (!WriteEntry(*entry) || !FlushVolume(*drive)) {
            ReleaseCursor(cursor);
            SetError(FatErrorNoSpace);
            return -1;
        }
        RefindAll(*entry);
    }
    *handle = Handle{true, cursor, 0, 0, 0, true, flags};
    engine.error = FatErrorNone;
    return static_cast<int>(handle - engine.handles);
}

}  // namespace

int FatOpen(const char* path, uint16_t flags, uint16_t mode) {
    uint8_t fields[EntrySize] = {};
    fields[11] = mode == FatModeReadOnly ? FatAttrReadOnly : 0;
    return OpenPath(path, flags, fields);
}

int FatCreateUnfinished(const char* path, uint8_t attributes) {
    EnsureInitialised();
    if ((attributes & (FatAttrDirectory | FatAttrLabel)) != 0) {
        SetError(FatErrorNoEntry);
        return -1;
    }
    uint8_t fields[EntrySize] = {};
    fields[11] = attributes;
    fields[12] = UnfinishedMark;
    return OpenPath(path, FatOpenCreate | FatOpenExclusive | FatOpenReadWrite, fields);
}

int FatRead(int number, void* buffer, uint16_t count) {
    Handle* handle = ValidHandle(number);
    if (handle == nullptr || (buffer == nullptr && count > 0)) {
        SetError(FatErrorBadHandle);
        return -1;
    }
    Drive& drive = *handle->cursor->drive;
    const uint32_t size = FileSize(*handle->cursor->entry);
    engine.error = FatErrorNone;
    if (handle->position >= size) {
        return 0;
    }
    const uint32_t wanted = std::min<uint32_t>(count, size - handle->position);
    const Handle before = *handle;
    if (!Transfer(*handle, drive, handle->position, static_cast<uint8_t*>(buffer), nullptr, wanted)) {
        *handle = before;
        SetError(FatErrorNoSpace);
        return -1;
    }
    handle->position += wanted;
    return static_cast<int>(wanted);
}

int FatWrite(int number, const void* data, uint16_t count) {
    Handle* handle = ValidHandle(number);
    if (handle == nullptr || !IsWriting(handle->flags) || (data == nullptr && count > 0)) {
        SetError(FatErrorBadHandle);
        return -1;
    }
    Drive& drive = *handle->cursor->drive;
    EntryRecord& entry = *handle->cursor->entry;
    const uint32_t size = FileSize(entry);
    uint32_t position = (handle->flags & FatOpenAppend) ? size : handle->position;
    engine.error = FatErrorNone;
    if (count == 0) {
        return 0;
    }
    if (position > FileSizeMax - count) {
        SetError(FatErrorNoSpace);
        return -1;
    }
    const Handle before = *handle;
    const uint32_t end = position + count;
    uint32_t added = 0;
    // A write past the end first fills the gap with zeros.
    const bool written = Extend(*handle, drive, end, added) &&
                         (position <= size || Transfer(*handle, drive, size, nullptr, nullptr, position - size)) &&
                         Transfer(*handle, drive, position, nullptr, static_cast<const uint8_t*>(data), count);
    if (!written) {
        if (added != 0) {
            Shrink(*handle, drive, added);
        }
        *handle = before;
        handle->refind = true;
        SetError(FatErrorNoSpace);
        return -1;
    }
    handle->position = end;
    if (end > size) {
        Put32(entry.image + 28, end);
    }
    entry.dirty = true;
    return count;
}

int FatSeek(int number, int32_t offset, int origin, uint32_t* position) {
    Handle* handle = ValidHandle(number);
    if (handle == nullptr) {
        return -1;
    }
    int64_t base = 0;
    switch (origin) {
        case FatSeekStart:
            break;
        case FatSeekCurrent:
            base = handle->position;
            break;
        case FatSeekEnd:
            base = FileSize(*handle->cursor->entry);
            break;
        default:
            SetError(FatErrorInvalid);
            return -1;
    }
    const int64_t target = base + offset;
    if (target < 0 || target > FileSizeMax) {
        SetError(FatErrorInvalid);
        return -1;
    }
    handle->position = static_cast<uint32_t>(target);
    if (position != nullptr) {
        *position = handle->position;
    }
    engine.error = FatErrorNone;
    return 0;
}

int FatSetSize(int number, uint32_t size) {
    Handle* handle = ValidHandle(number);
    if (handle == nullptr) {
        return -1;
    }
    if (!IsWriting(handle->flags)) {
        SetError(FatErrorBadHandle);
        return -1;
    }
    Drive& drive = *handle->cursor->drive;
    EntryRecord& entry = *handle->cursor->entry;
    if (size >= FileSize(entry)) {
        SetError(FatErrorInvalid);
        return -1;
    }
    if (entry.use_count > 1) {
        SetError(FatErrorSharedSize);
        return -1;
    }
    RefindAll(entry);
    Put32(entry.image + 28, size);
    // What the file grew by reaches the FAT before the entry that points at
    // it, and the shorter entry reaches the card before the clusters it no
    // longer needs are freed: a card that fails in between lists the file
    // with a chain at least as long as its size. The entry written here names
    // a new chain itself.
    entry.pending_first = 0;
    if (!FlushVolume(drive) || !CutChain(drive, entry, size) || !WriteEntry(entry) || !FlushVolume(drive)) {
        SetError(FatErrorNoSpace);
        return -1;
    }
    engine.error = FatErrorNone;
    return 0;
}

int FatClose(int number) {
    Handle* handle = ValidHandle(number);
    if (handle == nullptr) {
        return -1;
    }
    Drive& drive = *handle->cursor->drive;
    EntryRecord& entry = *handle->cursor->entry;
    // The chain reaches the card before the entry that points at it: a card
    // that fails between the two lists the file as it was, never with
    // clusters that the FAT calls free. The entry written here names a new
    // chain itself.
    entry.pending_first = 0;
    bool flushed = FlushVolume(drive);
    if (flushed && entry.dirty) {
        StampEntry(entry.image, false);
        flushed = WriteEntry(entry) && FlushVolume(drive);
    }
    ReleaseCursor(handle->cursor);
    *handle = Handle{};
    if (!flushed) {
        SetError(FatErrorNoSpace);
        return -1;
    }
    engine.error = FatErrorNone;
    return 0;
}

}  // namespace qp
