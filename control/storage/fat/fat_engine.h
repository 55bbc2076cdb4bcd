// The FAT12/16/32 engine: one drive of static state, files opened by path and
// read, written and sized through handles, directories, names and labels.
// Failures answer false / -1 and leave their code in the error word.
// Not re-entrant: callers serialise through the device lock.
#pragma once

#include <cstdint>

namespace qp {

// The error word.
inline constexpr uint16_t FatErrorNone = 0;
inline constexpr uint16_t FatErrorNoEntry = 2;           // no such file or directory, invalid name or label
inline constexpr uint16_t FatErrorBadHandle = 9;         //
inline constexpr uint16_t FatErrorAccess = 13;           // read-only, directory, label, in use, not empty
inline constexpr uint16_t FatErrorExists = 17;           //
inline constexpr uint16_t FatErrorInvalid = 22;          // a seek before the start, a size not below the size
inline constexpr uint16_t FatErrorNoHandle = 24;         //
inline constexpr uint16_t FatErrorNoSpace = 28;          // card full, or a sector transfer failed
inline constexpr uint16_t FatErrorSharedSize = 30;       // size change of a file open through another handle
inline constexpr uint16_t FatErrorBadDrive = 31;         // bad drive number, or a failed mount
inline constexpr uint16_t FatErrorNoSignature = 301;     // no 0xAA55 where one is required
inline constexpr uint16_t FatErrorDirectoryFull = 302;   // the root folder, or a folder at its most entries
inline constexpr uint16_t FatErrorDeviceTransfer = 500;  // the device did not complete a sector transfer

// FAT type codes.
inline constexpr uint16_t FatTypeFat12 = 3;
inline constexpr uint16_t FatTypeFat16 = 4;
inline constexpr uint16_t FatTypeFat32 = 8;
inline constexpr uint16_t FatTypeNone = 65535;

// Open flags, numbered as the host's standard open flags.
inline constexpr uint16_t FatOpenWrite = 0x0001;
inline constexpr uint16_t FatOpenReadWrite = 0x0002;
inline constexpr uint16_t FatOpenAppend = 0x0008;
inline constexpr uint16_t FatOpenCreate = 0x0100;
inline constexpr uint16_t FatOpenTruncate = 0x0200;
inline constexpr uint16_t FatOpenExclusive = 0x0400;
// The mode that makes a created file read-only.
inline constexpr uint16_t FatModeReadOnly = 128;

// Directory entry attribute bits.
inline constexpr uint8_t FatAttrReadOnly = 0x01;
inline constexpr uint8_t FatAttrHidden = 0x02;
inline constexpr uint8_t FatAttrSystem = 0x04;
inline constexpr uint8_t FatAttrLabel = 0x08;
inline constexpr uint8_t FatAttrDirectory = 0x10;
inline constexpr uint8_t FatAttrArchive = 0x20;
inline constexpr uint8_t FatAttrLongName = 0x0F;

// Seek origins.
inline constexpr int FatSeekStart = 0;
inline constexpr int FatSeekCurrent = 1;
inline constexpr int FatSeekEnd = 2;

inline constexpr uint16_t FatPathMax = 256;

struct FatCursor;

// Filled by find first / find next.
struct FatFindData {
    char name[9];  // blank-padded
    char extension[4];
    uint16_t attributes;
    uint16_t time;  // DOS time and date
    uint16_t date;
    uint32_t size;
    int16_t drive;
    char pattern_name[8];  // the parsed search pattern
    char pattern_extension[3];
    char pattern_path[FatPathMax];
    char long_name[FatPathMax];  // empty when the entry has none
    uint8_t unfinished;          // the entry carries the mark of FatSetWriteState
    FatCursor* directory;        // the search's place in its directory
    uint16_t pattern_offset;     // where the last component starts in pattern_path
    uint8_t long_pattern;        // the last component is compared with long names
};

// Filled by FatStat and FatStatHandle.
struct FatStatus {
    uint16_t mode;  // 0x80, 0x100 not read-only, 0x4000 directory, 0x8000 neither directory nor label
    int16_t drive;
    uint16_t links;
    uint32_t size;
    uint32_t access_time;  // DOS date << 16 | DOS time, all three alike
    uint32_t modification_time;
    uint32_t creation_time;
    uint32_t block_size;  // bytes per cluster
    uint32_t blocks;      // 512-byte blocks, rounded up
};

inline constexpr uint16_t FatStatModeAlways = 0x80;
inline constexpr uint16_t FatStatModeWritable = 0x100;
inline constexpr uint16_t FatStatModeDirectory = 0x4000;
inline constexpr uint16_t FatStatModeRegular = 0x8000;

// Engine and drives.
bool FatEngineInit();
[[nodiscard]] uint16_t FatLastError();
[[nodiscard]] int FatEngineMaxFiles();
[[nodiscard]] bool FatRegisterDrive(uint16_t drive);
void FatReleaseDrive(uint16_t drive);
void FatResetDrive(uint16_t drive);
// 1 mounted, 0 failed (error 31 whatever the cause).
[[nodiscard]] int FatMount(uint16_t drive);
[[nodiscard]] uint32_t FatFreeBytes(uint16_t drive);
// Brings a mounted volume that a writer or an erase cut short back to a clean
// state, as a careful checker of the card does: every copy of the FAT is made
// the first one's (each change reaches the first copy first); files that still
// carry the mark of FatSetWriteState are erased with their long names, and
// long-name entries that name no entry are freed; every cluster that no
// entry's chain reaches is freed, and one that any entry's chain reaches is
// never freed, whatever else is wrong with the card; the free clusters are
// counted again (a FAT32 volume's FSInfo takes the count). For a drive on
// which no file is open (error 13 otherwise). False with error 28 when a
// transfer fails or the bits of the check do not fit the heap: no cluster is
// freed then, and what the walk of the directories erased before stays
// erased, its clusters left to the next repair.
[[nodiscard]] bool FatRepairVolume(uint16_t drive);
[[nodiscard]] uint32_t FatClusterBytes(uint16_t drive);
// Date and time stamped on the entries made or written from now on.
void FatSetClock(uint16_t year, uint16_t month, uint16_t day, uint16_t hours, uint16_t minutes, uint16_t seconds);

// Files.
[[nodiscard]] int FatOpen(const char* path, uint16_t flags, uint16_t mode);
// Creates a file that is not there yet (error 17 for any name of one that is,
// long or short, in any case) and opens it for reading and writing. Its entry
// reaches the card in one write with `attributes` (error 2 for the directory
// or label bit) and the mark of FatSetWriteState: the card never lists the
// file without the mark, which FatRepairVolume erases it by.
[[nodiscard]] int FatCreateUnfinished(const char* path, uint8_t attributes);
[[nodiscard]] int FatRead(int handle, void* buffer, uint16_t count);
[[nodiscard]] int FatWrite(int handle, const void* data, uint16_t count);
[[nodiscard]] int FatSeek(int handle, int32_t offset, int origin, uint32_t* position);
[[nodiscard]] int FatSetSize(int handle, uint32_t size);
[[nodiscard]] int FatClose(int handle);

// Directories and names.
[[nodiscard]] bool FatFindFirst(FatFindData& find, const char* pattern);
[[nodiscard]] bool FatFindNext(FatFindData& find);
void FatFindClose(FatFindData& find);
[[nodiscard]] bool FatMakeDirectory(const char* path);
[[nodiscard]] bool FatRemoveDirectory(const char* path);
[[nodiscard]] bool FatDelete(const char* path);
[[nodiscard]] bool FatRename(const char* old_path, const char* new_path);
[[nodiscard]] bool FatSetLabel(uint16_t drive, const char* label);
[[nodiscard]] bool FatGetAttributes(const char* path, uint16_t* attributes);
[[nodiscard]] bool FatSetAttributes(const char* path, uint8_t attributes);
// Sets a file's attributes and, in the same write of its entry, the mark of a
// file still being written: a bit of the entry's reserved byte, which other
// systems neither set nor look at (find first / next report it).
[[nodiscard]] bool FatSetWriteState(const char* path, uint8_t attributes, bool unfinished);
[[nodiscard]] bool FatChangeDirectory(const char* path);
[[nodiscard]] bool FatCurrentDirectory(char* buffer, uint16_t size);
[[nodiscard]] bool FatIsDirectory(const char* path);
[[nodiscard]] int FatStat(const char* path, FatStatus& status);
[[nodiscard]] int FatStatHandle(int handle, FatStatus& status);
[[nodiscard]] bool FatSetDrive(uint16_t drive);

}  // namespace qp
