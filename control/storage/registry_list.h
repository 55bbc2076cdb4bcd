// The registry list file: one host path a line, naming the files that the
// Registry Device shows. The list is outside input: a line longer than any
// path the host opens is passed over, and the table and the volume roots have
// fixed room.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "control/runtime/text/cell_string.h"
#include "platform/drives/drive_table.h"

namespace qp {

inline constexpr uint16_t kRegistryEntries = 10000;
inline constexpr uint16_t kRegistryVolumeRoots = 256;
// The longest line taken: the longest path the host opens (its PATH_MAX
// less the terminating zero). A longer line is passed over whole.
inline constexpr int32_t kRegistryLineLength = 4095;

struct RegistryEntry {
    RegistryEntry() = default;
    ~RegistryEntry();
    RegistryEntry(const RegistryEntry&) = delete;
    RegistryEntry& operator=(const RegistryEntry&) = delete;

    // The host path as written in the list.
    CellString path;
    uint32_t file_id = 0xFFFFFFFF;
    uint32_t file_type = 0;
    // OpenFile calls not yet closed; the host file is open while above 0.
    int32_t open_count = 0;
    FILE* file = nullptr;
};

// The volumes that hold listed files, one root a volume: "X:\" for a drive
// letter (each letter once, whatever its case), else the folder of the path.
struct RegistryVolumeRoots {
    uint16_t count = 0;
    std::string roots[kRegistryVolumeRoots];
};

// Reads the list into the table (at most `capacity` entries) and the roots;
// answers the number of entries. Each line is one path, taken whole; from each
// line every trailing control
// character goes (line ends and tabs; blanks stay); a line left empty is
// skipped; each file is typed by its extension.
uint16_t RegistryListRead(FILE* list, RegistryEntry* table, uint16_t capacity, RegistryVolumeRoots& roots);

// The XOR of the file system ids of the roots that exist, each file system
// counted once; 0 when none does.
[[nodiscard]] uint32_t RegistryVolumeIdentity(const RegistryVolumeRoots& roots, const platform::DriveTable& drives);

}  // namespace qp
