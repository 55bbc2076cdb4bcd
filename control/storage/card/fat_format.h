// The FAT formatter: a fresh FAT12 or FAT16 volume over a whole card, behind a
// master boot record with one partition starting at the second track.
#pragma once

#include <cstdint>

#include "control/storage/fat/fat_device.h"

namespace qp {

// Rows {sectors per cluster, root entries, upper limit of the card's sectors};
// the first row whose limit reaches the card's sectors (or whose limit is 0) is used.
struct FatClusterSizeRow {
    uint16_t sectors_per_cluster;
    uint16_t root_entries;
    uint32_t sectors_limit;
};
inline constexpr FatClusterSizeRow FatClusterSizeTable[] = {
    {8, 512, 16384},    {8, 512, 32768},    {8, 512, 262144},   {8, 512, 524288},
    {16, 512, 1048576}, {32, 512, 2097152}, {64, 512, 4194304}, {64, 512, 0},
};

// Where the volume starts, and the unused last cylinder: three tracks of the card.
inline constexpr uint32_t FatFormatVolumeStart = 32;
inline constexpr uint32_t FatFormatReservedTracks = 3;

// Partition types of the entry that the formatter writes.
inline constexpr uint8_t FatPartitionFat12 = 1;
inline constexpr uint8_t FatPartitionFat16Small = 4;
inline constexpr uint8_t FatPartitionFat16 = 6;

// The layout of a volume that the formatter lays on a card.
struct FatFormatPlan {
    uint32_t cylinders;
    uint32_t total_sectors;  // cylinders × 64
    uint16_t sectors_per_cluster;
    uint16_t root_entries;
    uint32_t root_sectors;
    uint32_t volume_sectors;
    uint32_t sectors_per_fat;
    uint16_t type;  // FatTypeFat12 or FatTypeFat16
    // Card sectors that the format writes: sector 0, and the boot sector up to
    // the end of the root directory.
    uint32_t system_end;
};

// The FAT size for a volume: with the FAT type chosen from the clusters that
// the volume keeps after its FATs (FAT12 below 4085). 0 when the volume holds
// no cluster or more than FAT16 can number.
[[nodiscard]] uint32_t FatSectorsPerFat(uint32_t reserved_sectors, uint32_t fat_count, uint32_t sectors_per_cluster,
                                        uint32_t root_sectors, uint32_t volume_sectors, uint16_t& type);

// The layout for a card geometry; false when the card is too small for a volume
// or too large for FAT16 (the formatter makes no FAT32).
[[nodiscard]] bool FatPlanFormat(const FatGeometry& geometry, FatFormatPlan& plan);

// Builds sector 0 in `buffer` (512 bytes) and writes it.
[[nodiscard]] bool WritePartitionTable(uint16_t drive, uint8_t* buffer, uint32_t volume_sectors, uint32_t cylinders,
                                       uint16_t heads, uint16_t sectors_per_track, uint16_t type);

// Lays the volume on the drive's card; 0 when the card cannot hold one or a
// sector write fails (what was written stays).
[[nodiscard]] int FormatVolume(uint16_t drive);

// Unmounts the drive, formats its card and leaves it unmounted: 1 on success,
// 0 on failure (error 31 for a bad drive number).
[[nodiscard]] int FatFormat(uint16_t drive);

}  // namespace qp
