// The engine's static state and the steps its parts share: the drive record,
// sector buffers, the FAT window and extent cache, cluster chains, directory
// cursors and entry records. Only the engine's own sources include this.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/runtime/memory/counted_ptr.h"
#include "control/storage/fat/fat_device.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/fat_names.h"
#include "control/storage/sector_fields.h"

namespace qp::fat {

inline constexpr uint16_t DriveCount = 1;
inline constexpr int MaxFiles = 20;
inline constexpr int CursorCount = 21;
inline constexpr int EntryRecordCount = 22;
inline constexpr int SectorBufferCount = 8;
inline constexpr int ExtentTableSize = 100;
inline constexpr int ExtentRunsMax = 99;
inline constexpr uint32_t EntrySize = 32;
inline constexpr uint32_t EntriesPerSector = FatSectorSize / EntrySize;
// The most entries a directory may hold; walks stop there, so that a looping
// chain cannot keep them going.
inline constexpr uint32_t DirectoryEntriesMax = 65536;
inline constexpr uint16_t MountedBit = 0x8000;
inline constexpr uint32_t EndOfChain = 0x0FFFFFFF;
// Directory entries: the first byte of a free one; the bit of the reserved
// byte (the one whose bits 3 and 4 other systems use for the case of a short
// name) that marks a file still being written; the flag of the last (first
// written) long-name entry of a name, and the most entries a long name takes.
inline constexpr uint8_t FreeMark = 0xE5;
inline constexpr uint8_t UnfinishedMark = 0x01;
inline constexpr uint8_t LastLongEntry = 0x40;
inline constexpr uint16_t LongEntriesMax = 20;

struct Extent {
    uint32_t first;
    uint32_t length;
    uint32_t following;
};

struct Drive {
    // Device sectors of the volume.
    uint32_t first_sector;
    uint32_t last_sector;
    uint32_t serial;
    uint16_t type;
    // BIOS parameter block.
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t reserved_sectors;
    uint8_t fat_count;
    uint16_t root_entries;
    uint32_t sectors_per_fat;
    uint32_t total_sectors;
    uint8_t media;
    uint16_t sectors_per_track;
    uint16_t heads;
    // Derived geometry (volume sectors).
    uint32_t root_first_sector;
    uint32_t root_sectors;
    uint32_t first_data_sector;
    uint32_t bytes_per_cluster;
    uint8_t cluster_shift;
    uint32_t highest_cluster;
    uint32_t root_cluster;
    uint32_t fsinfo_sector;  // 0 when the volume has none
    // Allocation.
    uint32_t hint;
    uint32_t previous_hint;
    uint32_t free_count;  // 0 = not known
    uint32_t fsinfo_written_free;
    uint32_t fsinfo_written_hint;
    uint16_t mount_word;
    bool partitioned;
    uint8_t fat32_kind;
    // FAT window.
    uint32_t window_sector;
    bool window_valid;
    bool window_dirty;
    uint8_t window[FatSectorSize];
    Extent extents[ExtentTableSize];
    uint16_t extent_count;
    FatCursor* current_directory;
};

struct SectorBuffer {
    Drive* owner;
    uint32_t sector;
    uint32_t tick;
    uint16_t references;
    uint8_t data[FatSectorSize];
};

// One directory entry image shared by everyone who stands on that entry.
struct EntryRecord {
    Drive* drive;
    uint32_t sector;
    uint16_t index;
    uint16_t use_count;  // 2 or more: open elsewhere
    bool dirty;          // changed by a file handle, written at close
    uint8_t image[EntrySize];
    // The first cluster of a chain that the entry has begun and the entry on
    // the card does not name yet (0: none); see NameNewChain.
    uint32_t pending_first;
};

struct Handle;

}  // namespace qp::fat

namespace qp {

// A place in a directory.
struct FatCursor {
    bool used;
    const void* owner;
    fat::Drive* drive;
    fat::EntryRecord* entry;
    bool root;         // the fixed FAT12/16 root
    uint32_t first;    // first cluster; 0 for the fixed root
    uint32_t current;  // current volume sector
    uint16_t index;    // entry within the sector
    uint32_t walked;   // entries stepped over, bounded by DirectoryEntriesMax
    bool ended;        // no entry follows
};

}  // namespace qp

namespace qp::fat {

struct Handle {
    bool used;
    FatCursor* cursor;
    uint32_t position;
    uint32_t cluster;        // the cluster of cluster_index, when !refind
    uint32_t cluster_index;  // position / bytes per cluster at the last transfer
    bool refind;
    uint16_t flags;
};

// A short entry found in a directory, with the long-name entries before it.
struct DirectoryItem {
    uint8_t image[EntrySize];
    uint32_t sector;
    uint16_t index;
    uint32_t long_sector;  // first long-name entry, when long_count > 0
    uint16_t long_index;
    uint16_t long_count;
};

struct EngineState {
    bool initialised;
    uint16_t error;
    uint16_t current_drive;
    uint32_t tick;
    Drive drives[DriveCount];
    SectorBuffer buffers[SectorBufferCount];
    FatCursor cursors[CursorCount];
    EntryRecord entries[EntryRecordCount];
    Handle handles[MaxFiles];
    char path[FatPathMax];
    char long_name[FatPathMax];
    uint16_t clock_year, clock_month, clock_day, clock_hours, clock_minutes, clock_seconds;
};

extern EngineState engine;

using sector::Get16;
using sector::Get32;
using sector::Put16;
using sector::Put32;

bool SetError(uint16_t code);  // answers false
void EnsureInitialised();
// The mounted drive of a number, or null (error 31 / 2 left to the caller).
Drive* MountedDrive(uint16_t number);
uint16_t DriveNumber(const Drive& drive);

// Volume sectors.
bool ReadVolume(Drive& drive, uint32_t sector, uint8_t* buffer, uint32_t count);
bool WriteVolume(Drive& drive, uint32_t sector, const uint8_t* data, uint32_t count);
// Sector buffers: a held buffer with the sector's bytes, or null.
SectorBuffer* HoldSector(Drive& drive, uint32_t sector);
void ReleaseSector(SectorBuffer* buffer);
bool WriteHeldSector(Drive& drive, SectorBuffer* buffer);

// Clusters and the FAT.
uint32_t ClusterSector(const Drive& drive, uint32_t cluster);
uint32_t SectorCluster(const Drive& drive, uint32_t sector);
bool IsDataCluster(const Drive& drive, uint32_t cluster);
bool ReadFat(Drive& drive, uint32_t cluster, uint32_t& value);
bool WriteFat(Drive& drive, uint32_t cluster, uint32_t value);
// Consecutive clusters from `cluster` (at most `wanted`) and the cluster that
// follows them (an end mark, or whatever the FAT holds).
bool FollowRun(Drive& drive, uint32_t cluster, uint32_t wanted, uint32_t& length, uint32_t& following);
// The cluster `steps` links after `cluster`; false when the chain ends first.
bool StepChain(Drive& drive, uint32_t cluster, uint32_t steps, uint32_t& result);
// Up to `wanted` clusters linked after `after` (0: a new chain); `first` and
// `taken` describe them. False when no cluster is free.
bool Allocate(Drive& drive, uint32_t after, uint32_t wanted, uint32_t& first, uint32_t& taken);
// The entry names the new chain that begins at `first` (which its image
// holds) on the card once the FAT's sector that takes the cluster is there:
// at once, or when the window is next written back. So the card never lists
// the file over a cluster that its FAT calls free; what a writer cut short
// in between leaves taken, FatRepairVolume frees.
bool NameNewChain(Drive& drive, EntryRecord& entry, uint32_t first);
bool FreeChain(Drive& drive, uint32_t first);

// One bit for each cluster of a drive, for one check of its volume.
class ClusterSet {
public:
    // False when the heap cannot hold the bits.
    [[nodiscard]] bool Reserve(const Drive& drive);
    [[nodiscard]] bool Has(uint32_t cluster) const { return (bits_[Byte(cluster)] >> (cluster % 8)) & 1; }
    void Add(uint32_t cluster) {
        bits_[Byte(cluster)] = static_cast<uint8_t>(bits_[Byte(cluster)] | 1u << (cluster % 8));
    }
    void Remove(uint32_t cluster) {
        bits_[Byte(cluster)] = static_cast<uint8_t>(bits_[Byte(cluster)] & ~(1u << (cluster % 8)));
    }
    // Whether any of the eight clusters from `cluster` (a multiple of 8) is in.
    [[nodiscard]] bool AnyOfEight(uint32_t cluster) const { return bits_[Byte(cluster)] != 0; }

private:
    static int32_t Byte(uint32_t cluster) { return static_cast<int32_t>(cluster / 8); }

    CountedPtr<uint8_t> bits_;
};
// Marks the clusters of a chain, from `first` up to its end, a cluster that
// is not a data cluster or one marked already (a loop, or a chain that runs
// into another).
bool MarkChain(Drive& drive, uint32_t first, ClusterSet& owned);
// The walk of FatRepairVolume through every directory from the root: erases
// the files still marked unfinished and the long-name entries that name no
// entry, and marks the chains of the entries that stay, directories' own
// included.
bool MarkOwnedClusters(Drive& drive, ClusterSet& owned);
// Writes the FAT window and the free-space summary back.
bool FlushVolume(Drive& drive);
bool ZeroCluster(Drive& drive, uint32_t cluster);

// Directory entries.
uint32_t EntryCluster(const Drive& drive, const uint8_t* image);
void SetEntryCluster(uint8_t* image, uint32_t cluster);
// Sets the write (and with `creation` the creation) stamps from the clock.
void StampEntry(uint8_t* image, bool creation);
uint16_t ClockTime();
uint16_t ClockDate();

enum class Found { Yes, No, Failed };

// Resolves every component of a path but the last, which `last` names (a view
// into the engine's path buffer; empty when the path ends in a separator).
bool ResolveParent(const char* path, Drive*& drive, uint32_t& directory, std::string_view& last);
// Looks a component up in a directory (a bad name: No, with error 2).
Found Lookup(Drive& drive, uint32_t directory, std::string_view component, DirectoryItem& item);
// The entry that a path names; error 2 when there is none.
bool ResolveEntry(const char* path, Drive*& drive, uint32_t& directory, DirectoryItem& item);
// Makes an entry named `component` from the fields (bytes 11-31) of `fields`:
// error 17 when the name exists, 2 for a bad name, 28 when there is no room.
bool CreateEntry(Drive& drive, uint32_t directory, std::string_view component, const uint8_t* fields,
                 DirectoryItem& made);

// Cursors and entry records.
FatCursor* AcquireCursor(Drive& drive, const void* owner);
void ReleaseCursor(FatCursor* cursor);
EntryRecord* AcquireEntry(Drive& drive, uint32_t sector, uint16_t index, const uint8_t* image);
// The entry record of an open entry, or null.
EntryRecord* FindEntry(const Drive& drive, uint32_t sector, uint16_t index);
void ReleaseEntry(EntryRecord* entry);
bool WriteEntry(EntryRecord& entry);
// Writes an entry whose chain is being written as the card shows it then: its
// first cluster, and size 0 until the file is closed.
bool WriteEntryStart(EntryRecord& entry);

// Detaches everything of a drive that is being unmounted.
void DetachDrive(Drive& drive);

}  // namespace qp::fat
