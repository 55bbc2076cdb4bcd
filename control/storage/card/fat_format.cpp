// The FAT formatter: geometry, the FAT type and size, the master boot record,
// the boot sector and the empty FATs and root directory.
#include "control/storage/card/fat_format.h"

#include <algorithm>
#include <cstring>

#include "control/storage/fat/fat_engine.h"
#include "control/storage/sector_fields.h"
#include "platform/timebase/timebase.h"

namespace qp {

namespace {

constexpr uint32_t Fat12ClusterLimit = 4085;
constexpr uint32_t Fat16ClusterLimit = 65525;
constexpr uint32_t ReservedSectors = 1;
constexpr uint32_t FatCount = 2;
constexpr uint32_t SectorsPerCylinder = 64;
constexpr uint32_t Fat16PartitionSectors = 65536;
constexpr uint32_t PartitionEntry = 446;
constexpr uint8_t MediaFixed = 0xF8;

// Master boot loader, run at 0x7C00: it moves itself to 0x0600, takes the one
// entry of the partition table whose boot flag is 0x80 (a flag other than 0 on
// any other entry makes the table invalid), reads that partition's first sector
// to 0x7C00 through the BIOS disk service, five tries, and jumps to it when it
// ends in 0xAA55. Otherwise it prints a message and halts. The code addresses
// its messages at 0x0689, 0x06A1 and 0x06C0, right after itself.
constexpr uint8_t MasterBootCode[] = {
    0xfa, 0x31, 0xc0, 0x8e, 0xd0, 0xbc, 0x00, 0x7c, 0x8e, 0xc0, 0x8e, 0xd8, 0xfb, 0xfc, 0xbe, 0x00, 0x7c, 0xbf,
    0x00, 0x06, 0xb9, 0x00, 0x01, 0xf3, 0xa5, 0xea, 0x1e, 0x06, 0x00, 0x00, 0xbe, 0xbe, 0x07, 0xb9, 0x04, 0x00,
    0x80, 0x3c, 0x80, 0x74, 0x0c, 0x80, 0x3c, 0x00, 0x75, 0x14, 0x83, 0xc6, 0x10, 0xe2, 0xf1, 0xcd, 0x18, 0x89,
    0xf5, 0x83, 0xc6, 0x10, 0x49, 0x74, 0x0a, 0x80, 0x3c, 0x00, 0x74, 0xf5, 0xbe, 0x89, 0x06, 0xeb, 0x31, 0xbf,
    0x05, 0x00, 0xbb, 0x00, 0x7c, 0xb8, 0x01, 0x02, 0x8b, 0x56, 0x00, 0x8b, 0x4e, 0x02, 0xcd, 0x13, 0x73, 0x0c,
    0x31, 0xc0, 0xcd, 0x13, 0x4f, 0x75, 0xe9, 0xbe, 0xa1, 0x06, 0xeb, 0x12, 0xbe, 0xc0, 0x06, 0x81, 0x3e, 0xfe,
    0x7d, 0x55, 0xaa, 0x75, 0x07, 0x89, 0xee, 0xea, 0x00, 0x7c, 0x00, 0x00, 0xac, 0x08, 0xc0, 0x74, 0x09, 0xb4,
    0x0e, 0xbb, 0x07, 0x00, 0xcd, 0x10, 0xeb, 0xf2, 0xf4, 0xeb, 0xfd,
};
constexpr char MasterBootMessages[] =
    "Invalid partition table\0Error loading operating system\0Missing operating system";
constexpr uint32_t MasterBootSize = 218;
static_assert(sizeof MasterBootCode == 0x89 && sizeof MasterBootCode + sizeof MasterBootMessages <= MasterBootSize);

// Boot sector code, entered through the jump at byte 0 (to byte 62): the card
// holds no system, so it says so, waits for a key and asks the BIOS to boot
// again; should that come back, it prints its failure and halts. Its messages
// sit at 0x7C6B and 0x7CB4, right after it.
constexpr uint8_t BootSectorJump[] = {0xeb, 0x3c, 0x90};
constexpr char BootSectorOemName[] = "MSDOS5.0";
constexpr uint32_t BootCodeStart = 62;
constexpr uint8_t BootSectorCode[] = {
    0x31, 0xc0, 0x8e, 0xd8, 0x8e, 0xd0, 0xbc, 0x00, 0x7c, 0xbe, 0x6b, 0x7c, 0xe8, 0x0f, 0x00,
    0x31, 0xc0, 0xcd, 0x16, 0xcd, 0x19, 0xbe, 0xb4, 0x7c, 0xe8, 0x03, 0x00, 0xf4, 0xeb, 0xfd,
    0xac, 0x08, 0xc0, 0x74, 0x09, 0xb4, 0x0e, 0xbb, 0x07, 0x00, 0xcd, 0x10, 0xeb, 0xf2, 0xc3,
};
constexpr char BootSectorMessages[] =
    "\r\nNon-System disk or disk error\r\nReplace and strike any key when ready\r\n\0\r\nDisk Boot failure\r\n";
constexpr uint32_t BootSectorStartSize = 202;
static_assert(BootCodeStart + sizeof BootSectorCode == 0x6B &&
              BootCodeStart + sizeof BootSectorCode + sizeof BootSectorMessages == BootSectorStartSize);

constexpr char VolumeLabel[] = "ZUDEZE     ";
// DOS date of 1 January 2000, the firmware's first day.
constexpr uint16_t LabelDate = (2000 - 1980) << 9 | 1 << 5 | 1;

constexpr uint32_t ZeroRun = 16;
constexpr uint8_t ZeroSectors[ZeroRun * FatSectorSize] = {};

using sector::Put16;
using sector::Put32;

uint8_t PartitionType(uint32_t volume_sectors, uint16_t type) {
    return volume_sectors >= Fat16PartitionSectors ? FatPartitionFat16
           : type == FatTypeFat12                  ? FatPartitionFat12
                                                   : FatPartitionFat16Small;
}

// FAT entries that a FAT of `sectors` sectors holds.
uint64_t FatEntries(uint16_t type, uint32_t sectors) {
    return static_cast<uint64_t>(sectors) * FatSectorSize * 8 / (type == FatTypeFat12 ? 12 : 16);
}

// Data clusters left once FATs of `sectors_per_fat` sectors are taken off.
uint32_t ClustersAfter(uint32_t data_sectors, uint32_t fat_count, uint32_t sectors_per_fat,
                       uint32_t sectors_per_cluster) {
    const uint64_t fats = static_cast<uint64_t>(fat_count) * sectors_per_fat;
    return fats >= data_sectors ? 0 : static_cast<uint32_t>((data_sectors - fats) / sectors_per_cluster);
}

// The FAT size of a type for the volume, grown until it has an entry for each
// cluster it leaves (and the two reserved entries).
uint32_t SizeFat(uint16_t type, uint32_t estimate, uint32_t data_sectors, uint32_t fat_count,
                 uint32_t sectors_per_cluster) {
    uint32_t sectors = type == FatTypeFat12 ? (estimate + 340) / 341 : (estimate + 255) / 256;
    while (FatEntries(type, sectors) < ClustersAfter(data_sectors, fat_count, sectors, sectors_per_cluster) + 2ull) {
        ++sectors;
    }
    return sectors;
}

bool WriteZeros(uint16_t drive, uint32_t first, uint32_t count) {
    while (count > 0) {
        const uint32_t run = std::min(count, ZeroRun);
        if (!FatWriteSectors(drive, first, ZeroSectors, run)) {
            return false;
        }
        first += run;
        count -= run;
    }
    return true;
}

void BuildBootSector(uint8_t* sector, const FatFormatPlan& plan) {
    std::memset(sector, 0, FatSectorSize);
    std::memcpy(sector, BootSectorJump, sizeof BootSectorJump);
    std::memcpy(sector + 3, BootSectorOemName, 8);
    std::memcpy(sector + BootCodeStart, BootSectorCode, sizeof BootSectorCode);
    std::memcpy(sector + BootCodeStart + sizeof BootSectorCode, BootSectorMessages, sizeof BootSectorMessages);
    Put16(sector + 11, FatSectorSize);
    sector[13] = static_cast<uint8_t>(plan.sectors_per_cluster);
    Put16(sector + 14, ReservedSectors);
    sector[16] = FatCount;
    Put16(sector + 17, plan.root_entries);
    if (plan.volume_sectors < 65536) {
        Put16(sector + 19, plan.volume_sectors);
    } else {
        Put32(sector + 32, plan.volume_sectors);
    }
    sector[21] = MediaFixed;
    Put16(sector + 22, plan.sectors_per_fat);
    Put16(sector + 24, 32);
    Put16(sector + 26, 2);
    Put32(sector + 28, FatFormatVolumeStart);
    sector[36] = 0x80;
    sector[38] = 0x29;
    Put32(sector + 39, platform::GetTickCount());
    std::memcpy(sector + 43, VolumeLabel, 11);
    std::memcpy(sector + 54, plan.type == FatTypeFat12 ? "FAT12   " : "FAT16   ", 8);
    Put16(sector + 510, 0xAA55);
}

}  // namespace

uint32_t FatSectorsPerFat(uint32_t reserved_sectors, uint32_t fat_count, uint32_t sectors_per_cluster,
                          uint32_t root_sectors, uint32_t volume_sectors, uint16_t& type) {
    type = FatTypeNone;
    const uint64_t overhead = static_cast<uint64_t>(reserved_sectors) + root_sectors;
    if (sectors_per_cluster == 0 || fat_count == 0 || volume_sectors <= overhead) {
        return 0;
    }
    const uint32_t data_sectors = volume_sectors - static_cast<uint32_t>(overhead);
    const uint32_t estimate = data_sectors / sectors_per_cluster;
    // The type follows from the clusters the volume really keeps, as every
    // reader derives it; FAT16-sized FATs that leave fewer than 4085 clusters
    // are FAT12 FATs with room to spare.
    const uint32_t fat12 = SizeFat(FatTypeFat12, estimate, data_sectors, fat_count, sectors_per_cluster);
    const uint32_t clusters12 = ClustersAfter(data_sectors, fat_count, fat12, sectors_per_cluster);
    if (clusters12 == 0) {
        return 0;
    }
    if (clusters12 < Fat12ClusterLimit) {
        type = FatTypeFat12;
        return fat12;
    }
    const uint32_t fat16 = SizeFat(FatTypeFat16, estimate, data_sectors, fat_count, sectors_per_cluster);
    const uint32_t clusters16 = ClustersAfter(data_sectors, fat_count, fat16, sectors_per_cluster);
    if (clusters16 >= Fat16ClusterLimit) {
        return 0;
    }
    type = clusters16 < Fat12ClusterLimit ? FatTypeFat12 : FatTypeFat16;
    return fat16;
}

bool FatPlanFormat(const FatGeometry& geometry, FatFormatPlan& plan) {
    plan = FatFormatPlan{};
    if (geometry.heads == 0 || geometry.sectors_per_track == 0 || geometry.cylinders == 0 ||
        geometry.cylinders > UINT32_MAX / SectorsPerCylinder) {
        return false;
    }
    plan.cylinders = geometry.cylinders;
    plan.total_sectors = geometry.cylinders * SectorsPerCylinder;
    const FatClusterSizeRow* row = FatClusterSizeTable;
    while (row->sectors_limit != 0 && row->sectors_limit < plan.total_sectors) {
        ++row;
    }
    plan.sectors_per_cluster = row->sectors_per_cluster;
    plan.root_entries = row->root_entries;
    plan.root_sectors = row->root_entries / 16;
    const uint32_t unused = FatFormatReservedTracks * geometry.sectors_per_track;
    if (plan.total_sectors <= unused) {
        return false;
    }
    plan.volume_sectors = plan.total_sectors - unused;
    plan.sectors_per_fat = FatSectorsPerFat(ReservedSectors, FatCount, plan.sectors_per_cluster, plan.root_sectors,
                                            plan.volume_sectors, plan.type);
    if (plan.sectors_per_fat == 0) {
        return false;
    }
    plan.system_end = FatFormatVolumeStart + ReservedSectors + FatCount * plan.sectors_per_fat + plan.root_sectors;
    return true;
}

bool WritePartitionTable(uint16_t drive, uint8_t* buffer, uint32_t volume_sectors, uint32_t cylinders, uint16_t heads,
                         uint16_t sectors_per_track, uint16_t type) {
    std::memset(buffer, 0, FatSectorSize);
    std::memcpy(buffer, MasterBootCode, sizeof MasterBootCode);
    std::memcpy(buffer + sizeof MasterBootCode, MasterBootMessages, sizeof MasterBootMessages);
    uint8_t* entry = buffer + PartitionEntry;
    entry[0] = 0x80;
    entry[1] = 1;  // start: head 1, sector 1, cylinder 0
    entry[2] = 1;
    entry[3] = 0;
    entry[4] = PartitionType(volume_sectors, type);
    const uint32_t end_cylinder = cylinders - 2;
    entry[5] = static_cast<uint8_t>(heads - 1);
    entry[6] = static_cast<uint8_t>(sectors_per_track | ((end_cylinder >> 2) & 0xC0));
    entry[7] = static_cast<uint8_t>(end_cylinder);
    Put32(entry + 8, FatFormatVolumeStart);
    Put32(entry + 12, volume_sectors);
    Put16(buffer + 510, 0xAA55);
    return FatWriteSectors(drive, 0, buffer, 1);
}

int FormatVolume(uint16_t drive) {
    FatGeometry geometry{};
    FatFormatPlan plan{};
    if (!FatDeviceGeometry(drive, geometry) || !FatPlanFormat(geometry, plan)) {
        return 0;
    }
    uint8_t sector[FatSectorSize];
    if (!WritePartitionTable(drive, sector, plan.volume_sectors, plan.cylinders, geometry.heads,
                             geometry.sectors_per_track, plan.type) ||
        !WriteZeros(drive, FatFormatVolumeStart + 1, plan.system_end - FatFormatVolumeStart - 1)) {
        return 0;
    }
    BuildBootSector(sector, plan);
    if (!FatWriteSectors(drive, FatFormatVolumeStart, sector, 1)) {
        return 0;
    }
    // The root directory's label entry matches the boot sector's label.
    std::memset(sector, 0, FatSectorSize);
    std::memcpy(sector, VolumeLabel, 11);
    sector[11] = FatAttrLabel;
    Put16(sector + 24, LabelDate);
    const uint32_t root = FatFormatVolumeStart + ReservedSectors + FatCount * plan.sectors_per_fat;
    if (!FatWriteSectors(drive, root, sector, 1)) {
        return 0;
    }
    std::memset(sector, 0, FatSectorSize);
    // The media byte and the reserved entries: F8 FF FF, F8 FF FF FF.
    std::memset(sector, 0xFF, plan.type == FatTypeFat12 ? 3 : 4);
    sector[0] = MediaFixed;
    for (uint32_t copy = 0; copy < FatCount; ++copy) {
        if (!FatWriteSectors(drive, FatFormatVolumeStart + ReservedSectors + copy * plan.sectors_per_fat, sector, 1)) {
            return 0;
        }
    }
    return 1;
}

int FatFormat(uint16_t drive) {
    if (!FatRegisterDrive(drive)) {
        return 0;
    }
    FatResetDrive(drive);
    if (!FatMediaPresent(drive)) {
        return 0;
    }
    return FormatVolume(drive);
}

}  // namespace qp
