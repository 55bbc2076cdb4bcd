// Volumes: the engine's static state, mounting, the sector buffer pool, the FAT
// window and extent cache, and cluster chains.
#include <algorithm>
#include <cstring>

#include "control/storage/fat/fat_internal.h"

namespace qp::fat {

// Mounts a volume and gives the rest of the engine its sectors, its FAT and its cluster chains,
// all out of this one static state. Sector transfers pass through ReadVolume and WriteVolume,
// which add the volume's start and keep within its end. FAT entries are read and changed in a
// one-sector window that goes back to the card when another sector is needed or a flush asks for
// it, and runs found there are remembered until the FAT changes. A drive must be mounted before
// its chains are used, and FlushVolume or a release must follow changes for the card to have them.
// Repair builds on the same steps to free clusters that no entry owns.
EngineState engine;

namespace {

constexpr uint32_t FsInfoLeadSignature = 0x41615252;
constexpr uint32_t FsInfoSignature = 0x61417272;
constexpr uint32_t FsInfoTrailSignature = 0xAA550000;
// Stands on the card for a free count that is not known. In the fsinfo_written fields it means
// that nothing has been read or written yet.
constexpr uint32_t FsInfoUnknown = 0xFFFFFFFF;
constexpr uint16_t BootSignature = 0xAA55;
constexpr uint32_t Fat12ClusterLimit = 4085;
constexpr uint32_t Fat16ClusterLimit = 65525;

bool HasBootSignature(const uint8_t* sector) {
    return Get16(sector + 510) == BootSignature;
}

// MountVolume takes the first partition table entry whose type passes here; when none does, it
// reads sector 0 as the volume's own boot sector.
bool IsFatPartitionType(uint8_t type) {
    switch (type) {
        case 1:
        case 4:
        case 6:
        case 11:
        case 12:
        case 13:
        case 14:
            return true;
        default:
            return false;
    }
}

// Subtracting one flips the lowest set bit and those below it, so the AND is zero for a single
// bit: 8 & 7 is 0, while 12 & 11 is 8. Zero would pass that test and is excluded.
bool IsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Where entry `cluster` of the FAT starts: byte offset from the FAT's start.
uint32_t FatByteOffset(const Drive& drive, uint32_t cluster) {
    switch (drive.type) {
        case FatTypeFat12:
            // An entry takes one and a half bytes: cluster 4 starts at byte 6, and cluster 5 in
            // the upper half of byte 7.
            return cluster + cluster / 2;
        case FatTypeFat16:
            return cluster * 2;
        default:
            return cluster * 4;
    }
}

bool WriteWindowBack(Drive& drive) {
    if (!drive.window_dirty) {
        return true;
    }
    // The first copy is written first, an order MakeFatCopiesAgree relies on when it takes that
    // copy as the newest. A failure returns with the window still dirty, so the next call writes
    // all copies again.
    for (uint32_t copy = 0; copy < drive.fat_count; ++copy) {
        if (!WriteVolume(drive, drive.window_sector + copy * drive.sectors_per_fat, drive.window, 1)) {
            return false;
        }
    }
    drive.window_dirty = false;
    // Every sector of the FAT that took a new chain's first cluster is on the
    // card now: the window held the last that waited.
    for (EntryRecord& entry : engine.entries) {
        if (entry.use_count > 0 && entry.drive == &drive && entry.pending_first != 0 && !WriteEntryStart(entry)) {
            return false;
        }
    }
    return true;
}

// Brings the FAT sector `index` (from the FAT's start) into the window.
bool LoadWindow(Drive& drive, uint32_t index) {
    // The window keeps the sector's number within the volume, always that of the first FAT copy;
    // WriteWindowBack adds the distance to the others.
    const uint32_t sector = drive.reserved_sectors + index;
    if (drive.window_valid && drive.window_sector == sector) {
        return true;
    }
    // The old sector must be on the card before its bytes are overwritten. The limit keeps the
    // window from running into the next FAT copy.
    if (index >= drive.sectors_per_fat || !WriteWindowBack(drive)) {
        return false;
    }
    // A failed read may leave the buffer partly filled, so the window stays invalid until the new
    // sector is complete.
    drive.window_valid = false;
    if (!ReadVolume(drive, sector, drive.window, 1)) {
        return false;
    }
    drive.window_sector = sector;
    drive.window_valid = true;
    return true;
}

// Works byte by byte because a FAT12 entry can cross a sector border: cluster 341 starts at byte
// 511 and ends at byte 512, and the second call moves the window.
bool ReadFatByte(Drive& drive, uint32_t offset, uint8_t& value) {
    if (!LoadWindow(drive, offset / FatSectorSize)) {
        return false;
    }
    value = drive.window[offset % FatSectorSize];
    return true;
}

bool WriteFatByte(Drive& drive, uint32_t offset, uint8_t value) {
    if (!LoadWindow(drive, offset / FatSectorSize)) {
        return false;
    }
    drive.window[offset % FatSectorSize] = value;
    // The change is only in memory now; it reaches the card when the window moves or is written
    // back.
    drive.window_dirty = true;
    return true;
}

bool WriteFsInfo(Drive& drive) {
    if (drive.type != FatTypeFat32 || drive.fsinfo_sector == 0) {
        return true;
    }
    // In memory 0 means not known, so a volume counted as full is also stored as unknown.
    const uint32_t free_count = drive.free_count == 0 ? FsInfoUnknown : drive.free_count;
    if (drive.fsinfo_written_free == free_count && drive.fsinfo_written_hint == drive.hint) {
        return true;
    }
    // Goes through the pool so that the bytes of the sector outside these five fields are written
    // back as they were.
    SectorBuffer* buffer = HoldSector(drive, drive.fsinfo_sector);
    if (buffer == nullptr) {
        return false;
    }
    Put32(buffer->data, FsInfoLeadSignature);
    Put32(buffer->data + 484, FsInfoSignature);
    Put32(buffer->data + 488, free_count);
    Put32(buffer->data + 492, drive.hint);
    Put32(buffer->data + 508, FsInfoTrailSignature);
    const bool written = WriteHeldSector(drive, buffer);
    ReleaseSector(buffer);
    // Remembered only after a successful write; otherwise the comparison above would skip the next
    // attempt.
    if (written) {
        drive.fsinfo_written_free = free_count;
        drive.fsinfo_written_hint = drive.hint;
    }
    return written;
}

void ForgetExtents(Drive& drive) {
    drive.extent_count = 0;
}

const Extent* FindExtent(const Drive& drive, uint32_t cluster) {
    // The last run that starts at or before the cluster.
    const Extent* begin = drive.extents;
    const Extent* end = drive.extents + drive.extent_count;
    // The search needs the runs sorted by first cluster, as RememberExtent inserts them. With runs
    // 10-14 and 40-42, cluster 12 lands on the first run and is inside it; cluster 20 lands there
    // too, but 20 - 10 is not below 5, so the answer is null.
    const Extent* after =
        std::upper_bound(begin, end, cluster, [](uint32_t c, const Extent& e) { return c < e.first; });
    if (after == begin) {
        return nullptr;
    }
    const Extent* run = after - 1;
    return cluster - run->first < run->length ? run : nullptr;
}

void RememberExtent(Drive& drive, uint32_t first, uint32_t length, uint32_t following) {
    // A full table takes no more runs until ForgetExtents empties it. Further runs are then read
    // from the FAT each time, which is slower but gives the same answer.
    if (drive.extent_count >= ExtentRunsMax) {
        return;
    }
    Extent* end = drive.extents + drive.extent_count;
    Extent* at = std::upper_bound(drive.extents, end, first, [](uint32_t c, const Extent& e) { return c < e.first; });
    // Opens a gap for the new run by shifting the later ones up one place, from the back because
    // source and target overlap.
    std::move_backward(at, end, end + 1);
    *at = Extent{first, length, following};
    ++drive.extent_count;
}

// Reads the BIOS parameter block of the volume's sector 0 into the drive.
bool ReadBootSector(Drive& drive, const uint8_t* boot) {
    drive.bytes_per_sector = Get16(boot + 11);
    drive.sectors_per_cluster = boot[13];
    drive.reserved_sectors = Get16(boot + 14);
    drive.fat_count = boot[16];
    drive.root_entries = Get16(boot + 17);
    // A zero in the 16-bit field means that the count stands in the 32-bit one; the FAT size below
    // is read the same way.
    drive.total_sectors = Get16(boot + 19) != 0 ? Get16(boot + 19) : Get32(boot + 32);
    drive.media = boot[21];
    drive.sectors_per_fat = Get16(boot + 22) != 0 ? Get16(boot + 22) : Get32(boot + 36);
    drive.sectors_per_track = Get16(boot + 24);
    drive.heads = Get16(boot + 26);
    // Every size below is in 512-byte sectors; a zero count would divide by zero.
    if (drive.bytes_per_sector != FatSectorSize || !IsPowerOfTwo(drive.sectors_per_cluster) ||
        drive.reserved_sectors == 0 || drive.fat_count == 0 || drive.sectors_per_fat == 0) {
        return false;
    }
    // Rounded up to whole sectors: 512 entries of 32 bytes take 32 sectors, and a single entry
    // still takes one.
    drive.root_sectors = (drive.root_entries * EntrySize + FatSectorSize - 1) / FatSectorSize;
    // Added up in 64 bits, because the FAT count times a damaged FAT size could wrap in 32 bits
    // and pass the test below.
    const uint64_t overhead = static_cast<uint64_t>(drive.reserved_sectors) +
                              static_cast<uint64_t>(drive.fat_count) * drive.sectors_per_fat + drive.root_sectors;
    if (overhead >= drive.total_sectors) {
        return false;
    }
    const uint32_t clusters = static_cast<uint32_t>((drive.total_sectors - overhead) / drive.sectors_per_cluster);
    // Only the number of clusters decides the type: 4084 is FAT12, 4085 is FAT16 and 65525 is
    // FAT32. The serial, the root and the entry width below all follow from it.
    drive.type = clusters < Fat12ClusterLimit   ? FatTypeFat12
                 : clusters < Fat16ClusterLimit ? FatTypeFat16
                                                : FatTypeFat32;
    drive.bytes_per_cluster = drive.sectors_per_cluster * FatSectorSize;
    drive.cluster_shift = 0;
    // The shift stands in for a multiplication by the cluster size: 8 sectors give 3. It is exact
    // because the size was checked to be a power of two.
    while ((1u << drive.cluster_shift) < drive.sectors_per_cluster) {
        ++drive.cluster_shift;
    }
    const uint32_t fats_end = drive.reserved_sectors + drive.fat_count * drive.sectors_per_fat;
    drive.serial = Get32(boot + (drive.type == FatTypeFat32 ? 67 : 39));
    if (drive.type == FatTypeFat32) {
        // A FAT32 root is an ordinary cluster chain, so no fixed root area lies between the FATs
        // and the data.
        drive.root_sectors = 0;
        drive.first_data_sector = fats_end;
        drive.root_cluster = Get32(boot + 44);
        const uint16_t fsinfo = Get16(boot + 48);
        // The summary sector must lie in the reserved area behind the boot sector; anything else
        // is treated as a volume without one.
        drive.fsinfo_sector = fsinfo >= 1 && fsinfo < drive.reserved_sectors ? fsinfo : 0;
    } else {
        drive.root_first_sector = fats_end;
        drive.first_data_sector = fats_end + drive.root_sectors;
    }
    // Clusters are numbered from 2, so the highest is the count plus one: 1000 data sectors at 4
    // per cluster are 250 clusters, 2 to 251. The caps below keep the numbers under the values
    // used for bad clusters and chain ends.
    uint32_t highest = (drive.total_sectors - drive.first_data_sector) / drive.sectors_per_cluster + 1;
    highest = std::min(highest, drive.type == FatTypeFat32 ? 0x0FFFFFEFu : 65519u);
    // The FAT must have an entry for every cluster.
    const uint64_t fat_entries = static_cast<uint64_t>(drive.sectors_per_fat) * FatSectorSize * 8 /
                                 (drive.type == FatTypeFat12   ? 12
                                  : drive.type == FatTypeFat16 ? 16
                                                               : 32);
    // Entry numbers start at 0, hence the minus one: a FAT16 table of one sector has 256 entries
    // and reaches cluster 255.
    highest = static_cast<uint32_t>(std::min<uint64_t>(highest, fat_entries - 1));
    drive.highest_cluster = highest;
    // IsDataCluster compares with highest_cluster, so the root can be tested only after that has
    // been stored.
    if (highest < 2 || (drive.type == FatTypeFat32 && !IsDataCluster(drive, drive.root_cluster))) {
        return false;
    }
    drive.hint = 2;
    drive.previous_hint = 2;
    return true;
}

void ReadFsInfo(Drive& drive) {
    // Set before any early return, so that the first WriteFsInfo finds a difference and writes.
    drive.fsinfo_written_free = FsInfoUnknown;
    drive.fsinfo_written_hint = FsInfoUnknown;
    if (drive.fsinfo_sector == 0) {
        return;
    }
    uint8_t info[FatSectorSize];
    if (!ReadVolume(drive, drive.fsinfo_sector, info, 1) || Get32(info + 484) != FsInfoSignature) {
        return;
    }
    const uint32_t free_count = Get32(info + 488);
    const uint32_t hint = Get32(info + 492);
    // highest_cluster - 1 is the number of data clusters; a larger count cannot be true and leaves
    // free_count unknown.
    if (free_count <= drive.highest_cluster - 1) {
        drive.free_count = free_count;
    }
    if (IsDataCluster(drive, hint)) {
        drive.hint = hint;
        drive.previous_hint = hint;
    }
    // The values are kept as read, even when they were refused above, so that the next WriteFsInfo
    // replaces a bad one.
    drive.fsinfo_written_free = free_count;
    drive.fsinfo_written_hint = hint;
}

// Expects a drive that Unmount has just emptied: `partitioned` is only ever set here, and
// free_count must start at 0 for not known.
bool MountVolume(Drive& drive, uint16_t number) {
    uint8_t sector[FatSectorSize];
    FatGeometry geometry{};
    if (!FatDeviceGeometry(number, geometry) || geometry.sectors == 0 || !FatReadSectors(number, 0, sector, 1)) {
        return false;
    }
    if (!HasBootSignature(sector)) {
        return SetError(FatErrorNoSignature);
    }
    // No transfer reaches past the card, whatever the volume claims.
    drive.first_sector = 0;
    drive.last_sector = geometry.sectors - 1;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = sector + 446 + 16 * i;
        if (IsFatPartitionType(entry[4])) {
            const uint32_t start = Get32(entry + 8);
            const uint32_t count = Get32(entry + 12);
            if (count == 0 || start > drive.last_sector) {
                return false;
            }
            drive.first_sector = start;
            // The partition's end is cut to the card: with last sector 999, start 100 and count
            // 2000, the minimum of 1999 and 899 gives 999.
            drive.last_sector = start + std::min(count - 1, drive.last_sector - start);
            drive.partitioned = true;
            drive.fat32_kind = entry[4] == 11 ? 2 : entry[4] == 12 ? 1 : 0;
            break;
        }
    }
    // Sector 0 now means the partition's first sector, since first_sector has moved; the partition
    // table in the buffer is replaced by the boot sector.
    if (drive.partitioned && !ReadVolume(drive, 0, sector, 1)) {
        return false;
    }
    if (!ReadBootSector(drive, sector)) {
        return false;
    }
    if (drive.type == FatTypeFat32) {
        ReadFsInfo(drive);
    }
    if (!HasBootSignature(sector)) {
        return SetError(FatErrorNoSignature);
    }
    if (!LoadWindow(drive, 0)) {
        return false;
    }
    // The low 15 bits count the mounts, beginning with this one.
    drive.mount_word = static_cast<uint16_t>(MountedBit | 1);
    return true;
}

void Unmount(Drive& drive, bool write_back) {
    if (write_back) {
        // The free count and the next-cluster hint are advice that every
        // reader checks: one not written leaves the older advice, never a
        // wrong file.
        (void)WriteFsInfo(drive);
    }
    // Detaching comes first, while the drive's fields are still there. The pool and the drive are
    // cleared after the summary above, which needs both. The FAT window is not written here;
    // FatReleaseDrive does that beforehand.
    DetachDrive(drive);
    for (SectorBuffer& buffer : engine.buffers) {
        if (buffer.owner == &drive) {
            buffer = SectorBuffer{};
        }
    }
    drive = Drive{};
    drive.type = FatTypeNone;
}

}  // namespace

bool SetError(uint16_t code) {
    // The false answer lets a caller record the code and fail in one expression, as in `ok ||
    // SetError(code)`.
    engine.error = code;
    return false;
}

void EnsureInitialised() {
    if (engine.initialised) {
        return;
    }
    // Starts from an empty state, also after FatReleaseDrive has let the last drive go; the clock
    // then begins again at the earliest date a stamp can hold.
    engine = EngineState{};
    for (Drive& drive : engine.drives) {
        drive.type = FatTypeNone;
    }
    engine.clock_year = 1980;
    engine.clock_month = 1;
    engine.clock_day = 1;
    engine.initialised = true;
}

Drive* MountedDrive(uint16_t number) {
    EnsureInitialised();
    if (number >= DriveCount || (engine.drives[number].mount_word & MountedBit) == 0) {
        return nullptr;
    }
    return &engine.drives[number];
}

uint16_t DriveNumber(const Drive& drive) {
    // The subtraction gives the index only for a drive that is an element of engine.drives.
    return static_cast<uint16_t>(&drive - engine.drives);
}

bool ReadVolume(Drive& drive, uint32_t sector, uint8_t* buffer, uint32_t count) {
    const uint32_t first = drive.first_sector + sector;
    // The first test catches a sum that wrapped, and a count of 0 is refused before count - 1
    // could wrap. The last test compares distances so that it cannot overflow: with last sector
    // 999, start 998 and count 3, 1 < 2 refuses the transfer.
    if (first < sector || count == 0 || first > drive.last_sector || drive.last_sector - first < count - 1) {
        return SetError(FatErrorDeviceTransfer);
    }
    return FatReadSectors(DriveNumber(drive), first, buffer, count);
}

bool WriteVolume(Drive& drive, uint32_t sector, const uint8_t* data, uint32_t count) {
    const uint32_t first = drive.first_sector + sector;
    if (first < sector || count == 0 || first > drive.last_sector || drive.last_sector - first < count - 1) {
        return SetError(FatErrorDeviceTransfer);
    }
    if (!FatWriteSectors(DriveNumber(drive), first, data, count)) {
        return false;
    }
    // Sectors written around the pool must not stay stale in it.
    for (SectorBuffer& buffer : engine.buffers) {
        // The subtraction is unsigned, so a buffer below the first sector wraps to a huge number
        // and fails the one comparison. A buffer that is itself the source, as in WriteHeldSector,
        // is left out.
        if (buffer.owner == &drive && buffer.sector - sector < count && buffer.data != data) {
            std::memcpy(buffer.data, data + static_cast<size_t>(buffer.sector - sector) * FatSectorSize, FatSectorSize);
        }
    }
    return true;
}

SectorBuffer* HoldSector(Drive& drive, uint32_t sector) {
    ++engine.tick;
    SectorBuffer* pick = nullptr;
    // One pass looks for the sector and for a buffer to reuse: a free one if there is one,
    // otherwise the unreferenced one with the oldest tick.
    for (SectorBuffer& buffer : engine.buffers) {
        if (buffer.owner == &drive && buffer.sector == sector) {
            ++buffer.references;
            buffer.tick = engine.tick;
            return &buffer;
        }
        if (buffer.owner == nullptr) {
            if (pick == nullptr || pick->owner != nullptr) {
                pick = &buffer;
            }
        } else if (buffer.references == 0 &&
                   (pick == nullptr || (pick->owner != nullptr && buffer.tick < pick->tick))) {
            pick = &buffer;
        }
    }
    // All buffers are held. Callers must therefore pair each hold with ReleaseSector, on their
    // failure paths too.
    if (pick == nullptr) {
        return nullptr;
    }
    // Given up before the read, so that a failed read does not leave new bytes under the old
    // sector's number. Nothing is written back here: changes to a held buffer must go out through
    // WriteHeldSector before it is released.
    pick->owner = nullptr;
    if (!ReadVolume(drive, sector, pick->data, 1)) {
        return nullptr;
    }
    pick->owner = &drive;
    pick->sector = sector;
    pick->tick = engine.tick;
    pick->references = 1;
    return pick;
}

void ReleaseSector(SectorBuffer* buffer) {
    // The bytes stay in the pool after the last release, and a later hold of the same sector finds
    // them without a read.
    if (buffer != nullptr && buffer->references > 0) {
        --buffer->references;
    }
}

bool WriteHeldSector(Drive& drive, SectorBuffer* buffer) {
    return WriteVolume(drive, buffer->sector, buffer->data, 1);
}

uint32_t ClusterSector(const Drive& drive, uint32_t cluster) {
    // Cluster 2 is the first of the data area. With data from sector 100 and 8 sectors per
    // cluster, cluster 5 starts at 100 + 3 * 8 = 124. Clusters below 2 must not be passed.
    return drive.first_data_sector + ((cluster - 2) << drive.cluster_shift);
}

uint32_t SectorCluster(const Drive& drive, uint32_t sector) {
    // The reverse of ClusterSector for any sector of the cluster: with the same numbers, sector
    // 130 gives 30 >> 3 = 3 and so cluster 5.
    return ((sector - drive.first_data_sector) >> drive.cluster_shift) + 2;
}

bool IsDataCluster(const Drive& drive, uint32_t cluster) {
    return cluster >= 2 && cluster <= drive.highest_cluster;
}

bool ReadFat(Drive& drive, uint32_t cluster, uint32_t& value) {
    if (cluster > drive.highest_cluster) {
        return SetError(FatErrorNoSpace);
    }
    const uint32_t offset = FatByteOffset(drive, cluster);
    uint8_t bytes[4] = {};
    const uint32_t width = drive.type == FatTypeFat32 ? 4 : 2;
    for (uint32_t i = 0; i < width; ++i) {
        if (!ReadFatByte(drive, offset + i, bytes[i])) {
            return SetError(FatErrorNoSpace);
        }
    }
    switch (drive.type) {
        case FatTypeFat12:
            value = Get16(bytes);
            // Two FAT12 entries share the middle byte. If the 16 bits read are 0x1234, an even
            // cluster takes the lower 12 bits, 0x234, and an odd one the upper, 0x123.
            value = (cluster & 1) ? value >> 4 : value & 0xFFF;
            break;
        case FatTypeFat16:
            value = Get16(bytes);
            break;
        default:
            value = Get32(bytes) & 0x0FFFFFFF;
            break;
    }
    return true;
}

bool WriteFat(Drive& drive, uint32_t cluster, uint32_t value) {
    if (cluster < 2 || cluster > drive.highest_cluster) {
        return SetError(FatErrorNoSpace);
    }
    // A remembered run may no longer be true after this change, so the whole table is dropped
    // before anything is written.
    ForgetExtents(drive);
    const uint32_t offset = FatByteOffset(drive, cluster);
    bool written = true;
    switch (drive.type) {
        case FatTypeFat12: {
            uint8_t low = 0, high = 0;
            // Both bytes are read first because one of them also holds half a byte of the
            // neighbouring entry, which must survive.
            written = ReadFatByte(drive, offset, low) && ReadFatByte(drive, offset + 1, high);
            if (!written) {
                break;
            }
            if (cluster & 1) {
                // The value 0xABC in an odd entry puts C into the upper half of the low byte and
                // 0xAB into the high byte. EndOfChain is cut to 0xFFF the same way.
                low = static_cast<uint8_t>((low & 0x0F) | (value << 4));
                high = static_cast<uint8_t>(value >> 4);
            } else {
                low = static_cast<uint8_t>(value);
                high = static_cast<uint8_t>((high & 0xF0) | ((value >> 8) & 0x0F));
            }
            written = WriteFatByte(drive, offset, low) && WriteFatByte(drive, offset + 1, high);
            break;
        }
        case FatTypeFat16:
            written = WriteFatByte(drive, offset, static_cast<uint8_t>(value)) &&
                      WriteFatByte(drive, offset + 1, static_cast<uint8_t>(value >> 8));
            break;
        default: {
            uint8_t top = 0;
            // The top four bits are reserved and keep what they hold.
            written = ReadFatByte(drive, offset + 3, top);
            for (uint32_t i = 0; written && i < 4; ++i) {
                uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
                if (i == 3) {
                    byte = static_cast<uint8_t>((top & 0xF0) | (byte & 0x0F));
                }
                written = WriteFatByte(drive, offset + i, byte);
            }
            break;
        }
    }
    return written || SetError(FatErrorNoSpace);
}

bool FollowRun(Drive& drive, uint32_t cluster, uint32_t wanted, uint32_t& length, uint32_t& following) {
    if (!IsDataCluster(drive, cluster)) {
        return SetError(FatErrorNoSpace);
    }
    if (const Extent* run = FindExtent(drive, cluster)) {
        // Answers all that is left of the remembered run, which `wanted` does not limit. From a
        // run 10-14, cluster 12 gets length 3.
        length = run->length - (cluster - run->first);
        following = run->following;
        return true;
    }
    length = 0;
    uint32_t at = cluster;
    for (;;) {
        uint32_t next = 0;
        if (!ReadFat(drive, at, next)) {
            return false;
        }
        ++length;
        // Ends the run at a jump, at the wanted length or at the last cluster. For links 10, 11,
        // 12, 50 the length is 3 and `following` is 50. When `wanted` ended it, `following` is
        // simply the next cluster of the chain.
        if (next != at + 1 || length >= wanted || !IsDataCluster(drive, next)) {
            following = next;
            break;
        }
        at = next;
    }
    RememberExtent(drive, cluster, length, following);
    return true;
}

bool StepChain(Drive& drive, uint32_t cluster, uint32_t steps, uint32_t& result) {
    // A chain cannot hold more clusters than the volume; a loop ends there.
    if (steps > drive.highest_cluster) {
        return SetError(FatErrorNoSpace);
    }
    while (true) {
        uint32_t length = 0, following = 0;
        // One more than the steps, because the target has to be inside the run. In the chain 10,
        // 11, 12, 50, 51 four steps from 10 first use up a run of 3; the one left over leads from
        // 50 to 51.
        if (!FollowRun(drive, cluster, steps + 1, length, following)) {
            return false;
        }
        if (steps < length) {
            result = cluster + steps;
            return true;
        }
        steps -= length;
        if (!IsDataCluster(drive, following)) {
            return SetError(FatErrorNoSpace);
        }
        cluster = following;
    }
}

namespace {

// The first free cluster from `from` to `to` (both included, kept within the
// data area) into found; 0 when there is none there.
bool FirstFreeCluster(Drive& drive, uint32_t from, uint32_t to, uint32_t& found) {
    // An empty range, as when `from` lies above `to`, answers true with 0. False is kept for a FAT
    // that could not be read.
    found = 0;
    for (uint32_t cluster = std::max(from, 2u); cluster <= std::min(to, drive.highest_cluster); ++cluster) {
        uint32_t value = 0;
        if (!ReadFat(drive, cluster, value)) {
            return false;
        }
        if (value == 0) {
            found = cluster;
            return true;
        }
    }
    return true;
}

}  // namespace

bool Allocate(Drive& drive, uint32_t after, uint32_t wanted, uint32_t& first, uint32_t& taken) {
    // A chain grows into the clusters that follow it; failing that, the search
    // goes on from the hint up to the chain's end, from the previous hint up
    // to where it started, and at last over the whole volume.
    const uint32_t start = after != 0 ? after + 1 : drive.hint;
    // For a new chain the second range is empty and the third runs from the previous hint to just
    // before the hint. With `after` 50, hint 20 and previous hint 10 the ranges start at 51, 20,
    // 10 and 2.
    const uint32_t ranges[][2] = {{start, drive.highest_cluster},
                                  {drive.hint, after != 0 ? after : 0},
                                  {drive.previous_hint, start - 1},
                                  {2, drive.highest_cluster}};
    first = 0;
    for (const auto& range : ranges) {
        if (!FirstFreeCluster(drive, range[0], range[1], first)) {
            return false;
        }
        if (first != 0) {
            break;
        }
    }
    if (first == 0) {
        return SetError(FatErrorNoSpace);
    }
    taken = 1;
    uint32_t last = first;
    // Only free clusters directly behind the first are added, so fewer than wanted may be taken
    // and the caller has to ask again. With 30 to 32 free, 33 in use and 5 wanted, `first` is 30
    // and `taken` is 3.
    while (taken < wanted && last < drive.highest_cluster) {
        uint32_t value = 0;
        if (!ReadFat(drive, last + 1, value)) {
            return false;
        }
        if (value != 0) {
            break;
        }
        if (!WriteFat(drive, last, last + 1)) {
            return false;
        }
        ++last;
        ++taken;
    }
    // The new piece gets its end mark before the old chain is linked to it. `after` must be the
    // last cluster of its chain, since its link is overwritten.
    if (!WriteFat(drive, last, EndOfChain) || (after != 0 && !WriteFat(drive, after, first))) {
        return false;
    }
    drive.previous_hint = drive.hint;
    if (last + 1 <= drive.highest_cluster) {
        drive.hint = last + 1;
    }
    // A count that is not known stays so. One that falls to 0 becomes unknown as well, and
    // FatFreeBytes counts again.
    if (drive.free_count != 0) {
        drive.free_count = drive.free_count > taken ? drive.free_count - taken : 0;
    }
    return true;
}

bool NameNewChain(Drive& drive, EntryRecord& entry, uint32_t first) {
    // Recorded before the decision below, because WriteWindowBack finds the waiting entries by
    // this field.
    entry.pending_first = first;
    // The window was on the cluster's entry when it was taken: unless it
    // still is, with the entry not written back, the card holds it taken.
    const uint32_t width = drive.type == FatTypeFat32 ? 4 : 2;
    const uint32_t offset = FatByteOffset(drive, first);
    // The second comparison is for a FAT12 entry that crosses a border: for cluster 341 the dirty
    // window may hold only the second half, at byte 512.
    const bool waiting =
        drive.window_dirty && (drive.window_sector == drive.reserved_sectors + offset / FatSectorSize ||
                               drive.window_sector == drive.reserved_sectors + (offset + width - 1) / FatSectorSize);
    return waiting || WriteEntryStart(entry);
}

bool FreeChain(Drive& drive, uint32_t first) {
    uint32_t cluster = first;
    // The loop bound stops a damaged chain. A `first` that is not a data cluster, such as the 0 of
    // an empty file, frees nothing and succeeds.
    for (uint32_t i = 0; i < drive.highest_cluster && IsDataCluster(drive, cluster); ++i) {
        uint32_t next = 0;
        // The link is read before the entry is cleared, as it is the only way to the rest of the
        // chain.
        if (!ReadFat(drive, cluster, next) || !WriteFat(drive, cluster, 0)) {
            return false;
        }
        if (drive.free_count != 0) {
            ++drive.free_count;
        }
        // Space freed between the two hints is offered again first: with hints 30 and 33, freeing
        // 31 moves the hint back to 31.
        if (cluster >= drive.previous_hint && cluster < drive.hint) {
            drive.hint = cluster;
        }
        cluster = next;
    }
    ForgetExtents(drive);
    return true;
}

bool ClusterSet::Reserve(const Drive& drive) {
    // One bit for every number from 0 up, so a cluster is its own index: a highest cluster of 251
    // needs 32 bytes. The set may be asked only about clusters up to that one.
    const uint32_t bytes = drive.highest_cluster / 8 + 1;
    bits_ = CountedArrayTryNew<uint8_t>(bytes);
    if (!bits_) {
        return false;
    }
    std::memset(bits_.Get(), 0, bytes);
    return true;
}

bool MarkChain(Drive& drive, uint32_t first, ClusterSet& owned) {
    for (uint32_t cluster = first; IsDataCluster(drive, cluster) && !owned.Has(cluster);) {
        owned.Add(cluster);
        // The cluster goes in by value and the variable comes back holding its successor, which
        // the loop condition then checks.
        if (!ReadFat(drive, cluster, cluster)) {
            return false;
        }
    }
    return true;
}

namespace {

// Every copy of the FAT is made the first one's, sector by sector: a change
// reaches the first copy first, so a cut between the copies leaves the first
// one newer.
bool MakeFatCopiesAgree(Drive& drive) {
    // The comparison reads the card, so changes still in the window must be there first.
    // Afterwards only the other copies are written, and the window, which holds a sector of the
    // first, stays true.
    if (!WriteWindowBack(drive)) {
        return false;
    }
    uint8_t first[FatSectorSize];
    uint8_t other[FatSectorSize];
    for (uint32_t i = 0; i < drive.sectors_per_fat; ++i) {
        const uint32_t sector = drive.reserved_sectors + i;
        if (!ReadVolume(drive, sector, first, 1)) {
            return false;
        }
        for (uint32_t copy = 1; copy < drive.fat_count; ++copy) {
            const uint32_t at = sector + copy * drive.sectors_per_fat;
            if (!ReadVolume(drive, at, other, 1) ||
                (std::memcmp(first, other, FatSectorSize) != 0 && !WriteVolume(drive, at, first, 1))) {
                return false;
            }
        }
    }
    return true;
}

// Frees every taken cluster outside `owned` but those marked bad, and counts
// the free clusters.
bool FreeUnowned(Drive& drive, const ClusterSet& owned) {
    // The bad-cluster mark in the entry width of each type. Such clusters belong to no chain but
    // must not be handed out, so they stay as they are and are not counted as free.
    const uint32_t bad = drive.type == FatTypeFat12 ? 0xFF7 : drive.type == FatTypeFat16 ? 0xFFF7 : 0x0FFFFFF7;
    uint32_t free_count = 0;
    for (uint32_t cluster = 2; cluster <= drive.highest_cluster; ++cluster) {
        uint32_t value = 0;
        if (!ReadFat(drive, cluster, value)) {
            return false;
        }
        if (value != 0 && value != bad && !owned.Has(cluster)) {
            if (!WriteFat(drive, cluster, 0)) {
                return false;
            }
            value = 0;
        }
        free_count += value == 0 ? 1 : 0;
    }
    drive.free_count = free_count;
    return true;
}

}  // namespace

bool FlushVolume(Drive& drive) {
    // The summary is written only once the FAT is on the card, so a failed window write leaves the
    // older summary in place.
    return (WriteWindowBack(drive) && WriteFsInfo(drive)) || SetError(FatErrorNoSpace);
}

bool ZeroCluster(Drive& drive, uint32_t cluster) {
    static const uint8_t zeros[FatSectorSize] = {};
    const uint32_t sector = ClusterSector(drive, cluster);
    for (uint32_t i = 0; i < drive.sectors_per_cluster; ++i) {
        // Written through WriteVolume so that a pooled copy of any of these sectors becomes zero
        // too.
        if (!WriteVolume(drive, sector + i, zeros, 1)) {
            return SetError(FatErrorNoSpace);
        }
    }
    return true;
}

uint16_t ClockTime() {
    // Hours take the bits from 11 up, minutes those from 5, and seconds count in twos: 13:45:30 is
    // 26624 + 1440 + 15 = 28079. An odd second is rounded down.
    return static_cast<uint16_t>(engine.clock_hours * 2048 + engine.clock_minutes * 32 + engine.clock_seconds / 2);
}

uint16_t ClockDate() {
    // Years count from 1980 in the bits from 9 up, months from bit 5: day 15 of month 3 in 2000 is
    // 10240 + 96 + 15 = 10351. FatSetClock keeps the parts in range.
    return static_cast<uint16_t>((engine.clock_year - 1980) * 512 + engine.clock_month * 32 + engine.clock_day);
}

}  // namespace qp::fat

namespace qp {

using namespace fat;

bool FatEngineInit() {
    EnsureInitialised();
    return true;
}

uint16_t FatLastError() {
    return engine.error;
}

int FatEngineMaxFiles() {
    return MaxFiles;
}

bool FatRegisterDrive(uint16_t drive) {
    EnsureInitialised();
    return drive < DriveCount || SetError(FatErrorBadDrive);
}

void FatReleaseDrive(uint16_t number) {
    Drive* drive = MountedDrive(number);
    if (drive == nullptr) {
        return;
    }
    // Every operation but a file's write puts the FAT back on the card before
    // it answers, and answers its failure; a write leaves that to the file's
    // close, which fails once its handle goes with the drive. A window still
    // unwritten here is tried once more for a failure answered already.
    (void)WriteWindowBack(*drive);
    const uint16_t count = drive->mount_word & ~MountedBit;
    // Others still have the drive mounted, so only the count goes down and all cached state stays.
    if (count > 1) {
        drive->mount_word = static_cast<uint16_t>(MountedBit | (count - 1));
        return;
    }
    Unmount(*drive, true);
    bool any_mounted = false;
    for (const Drive& other : engine.drives) {
        any_mounted = any_mounted || (other.mount_word & MountedBit) != 0;
    }
    // The next call that needs the engine then sets up the whole state anew, clock included.
    if (!any_mounted) {
        engine.initialised = false;
    }
}

void FatResetDrive(uint16_t number) {
    // The card may have been changed since the mount: nothing cached is
    // written back to it.
    if (Drive* drive = MountedDrive(number)) {
        // Unmounts whatever the mount count says, so everyone who had mounted the drive loses it
        // at once.
        Unmount(*drive, false);
    }
}

int FatMount(uint16_t number) {
    EnsureInitialised();
    if (number >= DriveCount) {
        SetError(FatErrorBadDrive);
        return 0;
    }
    Drive& drive = engine.drives[number];
    if (drive.mount_word & MountedBit) {
        const uint16_t count = drive.mount_word & ~MountedBit;
        // One more would carry into MountedBit, so the count stops at its top.
        if (count < 0x7FFF) {
            drive.mount_word = static_cast<uint16_t>(MountedBit | (count + 1));
        }
        return 1;
    }
    // Clears what an earlier use left behind, since MountVolume relies on an empty drive; the same
    // call after a failure removes a half-read volume.
    Unmount(drive, false);
    if (!MountVolume(drive, number)) {
        Unmount(drive, false);
        // Replaces whatever code the failed step left, so each failed mount reports the same
        // error.
        SetError(FatErrorBadDrive);
        return 0;
    }
    return 1;
}

uint32_t FatFreeBytes(uint16_t number) {
    Drive* drive = MountedDrive(number);
    if (drive == nullptr) {
        SetError(FatErrorBadDrive);
        return 0;
    }
    // 0 means not known, so the whole FAT is read once and the result kept. On a full volume the
    // result is 0 again and each call repeats the count.
    if (drive->free_count == 0) {
        uint32_t free_count = 0;
        for (uint32_t cluster = 2; cluster <= drive->highest_cluster; ++cluster) {
            uint32_t value = 0;
            if (!ReadFat(*drive, cluster, value)) {
                return 0;
            }
            free_count += value == 0 ? 1 : 0;
        }
        drive->free_count = free_count;
        // Advice only, as at the unmount: the count stands in memory.
        (void)WriteFsInfo(*drive);
    }
    const uint64_t bytes = static_cast<uint64_t>(drive->free_count) * drive->bytes_per_cluster;
    // The answer has 32 bits, so more free space than that is reported as the largest value
    // instead of wrapping to a small one.
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFF));
}

bool FatRepairVolume(uint16_t number) {
    Drive* drive = MountedDrive(number);
    if (drive == nullptr) {
        return SetError(FatErrorBadDrive);
    }
    // The repair erases files still marked unfinished and frees clusters that no entry names,
    // which would take them from a file being written.
    for (const Handle& handle : engine.handles) {
        if (handle.used && handle.cursor->drive == drive) {
            return SetError(FatErrorAccess);
        }
    }
    ClusterSet owned;
    if (!owned.Reserve(*drive)) {
        return SetError(FatErrorNoSpace);
    }
    // The order matters: the copies agree before chains are followed, and clusters are freed only
    // after every owner has been marked. If the walk fails, the && stops here; freeing from an
    // incomplete set would take clusters away from files that are in use.
    return (MakeFatCopiesAgree(*drive) && MarkOwnedClusters(*drive, owned) && FreeUnowned(*drive, owned) &&
            FlushVolume(*drive)) ||
           SetError(FatErrorNoSpace);
}

uint32_t FatClusterBytes(uint16_t number) {
    Drive* drive = MountedDrive(number);
    return drive == nullptr ? 0 : drive->bytes_per_cluster;
}

void FatSetClock(uint16_t year, uint16_t month, uint16_t day, uint16_t hours, uint16_t minutes, uint16_t seconds) {
    EnsureInitialised();
    // 2107 is the last year that fits the stamp: 127 years after 1980 fill its seven bits.
    engine.clock_year = std::clamp<uint16_t>(year, 1980, 2107);
    engine.clock_month = std::clamp<uint16_t>(month, 1, 12);
    engine.clock_day = std::clamp<uint16_t>(day, 1, 31);
    engine.clock_hours = std::min<uint16_t>(hours, 23);
    engine.clock_minutes = std::min<uint16_t>(minutes, 59);
    engine.clock_seconds = std::min<uint16_t>(seconds, 59);
}

}  // namespace qp
