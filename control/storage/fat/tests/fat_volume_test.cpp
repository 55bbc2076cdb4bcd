// Mounting crafted volumes in memory (cluster-count thresholds, partition
// tables, boot signatures, FSInfo), the device layer, and cards that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "control/storage/fat/fat_internal.h"
#include "control/storage/fat/tests/fat_fixture.h"

namespace qp::fat_testing {
namespace {

// Stores the low 16 bits low byte first, as on-disk FAT fields are, and drops the rest of v; Put32
// relies on this when it passes its whole value for the lower half.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
// The top byte is widened to unsigned before the shift, because shifting it by 24 as a promoted
// int could run into the sign bit.
uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// What WriteBoot puts into a boot sector. The tests fill it positionally, as in {5000, false, 512,
// 1, 1, 0}, so reordering the fields would silently change their cases. Nothing here is validated,
// which lets a test ask for an unusable volume.
struct Bpb {
    uint32_t clusters;
    bool fat32_layout;
    uint16_t bytes_per_sector = 512;
    uint8_t sectors_per_cluster = 1;
    uint16_t reserved = 0;  // 0: 1, or 32 for the FAT32 layout
    uint8_t fats = 2;
    uint32_t sectors_per_fat = 0;  // 0: enough for the clusters
    uint32_t root_cluster = 2;
};

// Writes a boot sector at `at` for a volume of exactly `clusters` clusters and
// answers the volume's sector count.
uint32_t WriteBoot(MemoryCard& card, uint32_t at, Bpb bpb) {
    if (bpb.reserved == 0) {
        bpb.reserved = bpb.fat32_layout ? 32 : 1;
    }
    const uint32_t root_sectors = bpb.fat32_layout ? 0 : 32;
    if (bpb.sectors_per_fat == 0) {
        // One entry per cluster plus the two reserved ones, at 4 or 2 bytes each, rounded up to
        // whole sectors. For 5000 clusters with 2-byte entries that is 10004 bytes, so 20 sectors,
        // and the total below becomes 1 + 2 * 20 + 32 + 5000 = 5073.
        bpb.sectors_per_fat = ((bpb.clusters + 2) * (bpb.fat32_layout ? 4 : 2) + 511) / 512;
    }
    const uint32_t total =
        bpb.reserved + bpb.fats * bpb.sectors_per_fat + root_sectors + bpb.clusters * bpb.sectors_per_cluster;
    uint8_t* boot = card.Sector(at);
    boot[0] = 0xEB;
    Put16(boot + 11, bpb.bytes_per_sector);
    boot[13] = bpb.sectors_per_cluster;
    Put16(boot + 14, bpb.reserved);
    boot[16] = bpb.fats;
    // A directory entry takes 32 bytes, so 16 fit a sector and 32 sectors give 512 root entries.
    // The FAT32 layout gets 0, since its root directory is a cluster chain.
    Put16(boot + 17, root_sectors * 16);
    // The 16-bit total at offset 19 holds at most 65535 sectors, and the FAT32 layout leaves it 0
    // even for a small volume. In both of those cases the count goes into the 32-bit field at
    // offset 32.
    if (total < 65536 && !bpb.fat32_layout) {
        Put16(boot + 19, total);
    } else {
        Put32(boot + 32, total);
    }
    boot[21] = 0xF8;
    if (bpb.fat32_layout) {
        Put32(boot + 36, bpb.sectors_per_fat);
        Put32(boot + 44, bpb.root_cluster);
        Put16(boot + 48, 1);
        Put32(boot + 67, 0xCAFE0032);
    } else {
        Put16(boot + 22, bpb.sectors_per_fat);
        Put32(boot + 39, 0xCAFE0016);
    }
    Put16(boot + 510, 0xAA55);
    uint8_t* fat = card.Sector(at + bpb.reserved);
    // In the FAT32 layout these eight bytes are the reserved entries 0 and 1. With 2-byte entries
    // they also cover clusters 2 and 3, which therefore count as taken. Only the first FAT copy is
    // filled in.
    Put32(fat, 0x0FFFFFF8);
    Put32(fat + 4, 0x0FFFFFFF);
    if (bpb.fat32_layout) {
        Put32(fat + 8, 0x0FFFFFFF);  // the root directory's cluster
    }
    return total;
}

// Fills one of the four 16-byte entries that start at byte 446. The slot must be 0 to 3, because a
// fifth entry would begin at 510, on the signature. Sector 0 becomes the partition table here, so
// the volume's own boot sector has to lie elsewhere.
void WritePartition(MemoryCard& card, int slot, uint8_t type, uint32_t start, uint32_t count) {
    uint8_t* mbr = card.Sector(0);
    uint8_t* entry = mbr + 446 + 16 * slot;
    entry[4] = type;
    Put32(entry + 8, start);
    Put32(entry + 12, count);
    Put16(mbr + 510, 0xAA55);
}

class FatVolumeTest : public ::testing::Test {
protected:
    void TearDown() override { FatResetDrive(0); }

    // Mounting a drive that is already mounted only counts the mount and does not read the card,
    // so the reset comes first. Each call then sees whatever the test has just changed in the
    // card's sectors.
    int MountCard() {
        FatResetDrive(0);
        return FatMount(0);
    }

    const fat::Drive& Drive() { return fat::engine.drives[0]; }
};

// The cluster count alone decides the type, whatever layout the boot sector uses: 65524 clusters
// in the FAT32 layout still mount as FAT16. The highest cluster is normally the count plus one, as
// numbering starts at 2, but that case stops at 65519 (0xFFEF), below the values FAT16 reserves.
TEST_F(FatVolumeTest, TypeFollowsTheClusterCount) {
    struct Case {
        uint32_t clusters;
        bool fat32_layout;
        uint16_t type;
        uint32_t highest;
    } cases[] = {
        {4084, false, FatTypeFat12, 4085},
        {4085, false, FatTypeFat16, 4086},
        {65524, true, FatTypeFat16, 65519},
        {65525, true, FatTypeFat32, 65526},
    };
    for (const auto& c : cases) {
        MemoryCard card(140000);
        // Declared after the card so that it is destroyed before the card it points to.
        OneCardSlots slots(&card);
        WriteBoot(card, 0, {c.clusters, c.fat32_layout});
        ASSERT_EQ(MountCard(), 1) << c.clusters;
        EXPECT_EQ(Drive().type, c.type) << c.clusters;
        EXPECT_EQ(Drive().highest_cluster, c.highest) << c.clusters;
        EXPECT_FALSE(Drive().partitioned);
        // WriteBoot stores the serial at offset 67 for the FAT32 layout and at 39 otherwise. With
        // 65524 clusters the layout and the resulting type disagree, so the serial is not compared
        // there.
        if (c.fat32_layout == (c.type == FatTypeFat32)) {
            EXPECT_EQ(Drive().serial, c.type == FatTypeFat32 ? 0xCAFE0032u : 0xCAFE0016u);
        }
        // Drops the mount while this round's card still exists; the next round builds another one.
        FatResetDrive(0);
    }
}

// The same 5000-cluster volume lies behind every type byte, so the byte decides only whether the
// entry is used and which fat32_kind is recorded. It does not set the FAT width: types 11 and 12
// mount this FAT16 volume too.
TEST_F(FatVolumeTest, PartitionTypesThatHoldAVolume) {
    struct Case {
        uint8_t type;
        bool mounts;
        uint8_t fat32_kind;
    } cases[] = {
        {1, true, 0},  {4, true, 0},  {6, true, 0},     {11, true, 2},    {12, true, 1},
        {13, true, 0}, {14, true, 0}, {0x83, false, 0}, {0x07, false, 0}, {0x05, false, 0},
    };
    for (const auto& c : cases) {
        MemoryCard card(20000);
        OneCardSlots slots(&card);
        const uint32_t total = WriteBoot(card, 100, {5000, false});
        WritePartition(card, 1, c.type, 100, total);
        ASSERT_EQ(MountCard(), c.mounts ? 1 : 0) << int(c.type);
        if (c.mounts) {
            EXPECT_TRUE(Drive().partitioned);
            EXPECT_EQ(Drive().first_sector, 100u);
            // The last sector is inclusive: a total of 5073 starting at 100 ends at 5172.
            EXPECT_EQ(Drive().last_sector, 100 + total - 1);
            EXPECT_EQ(Drive().fat32_kind, c.fat32_kind);
        } else {
            EXPECT_EQ(FatLastError(), FatErrorBadDrive);
        }
        FatResetDrive(0);
    }
    // The first entry of a FAT type counts.
    MemoryCard card(20000);
    OneCardSlots slots(&card);
    WriteBoot(card, 300, {5000, false});
    // Slot 0 has a type that is passed over. Slot 3 starts at sector 100, where no boot sector was
    // written, so a search that took the last match would not end up at 300.
    WritePartition(card, 0, 0x83, 1, 50);
    WritePartition(card, 2, 6, 300, 20000);
    WritePartition(card, 3, 6, 100, 20000);
    ASSERT_EQ(MountCard(), 1);
    EXPECT_EQ(Drive().first_sector, 300u);
}

TEST_F(FatVolumeTest, BootSignaturesAreRequired) {
    MemoryCard card(20000);
    OneCardSlots slots(&card);
    const uint32_t total = WriteBoot(card, 64, {5000, false});
    WritePartition(card, 0, 6, 64, total);
    ASSERT_EQ(MountCard(), 1);
    // One signature is spoiled at a time, and this one is restored before the partition table's is
    // changed, so each failed mount has a single cause.
    Put16(card.Sector(64) + 510, 0);
    EXPECT_EQ(MountCard(), 0);
    EXPECT_EQ(FatLastError(), FatErrorBadDrive);
    Put16(card.Sector(64) + 510, 0xAA55);
    Put16(card.Sector(0) + 510, 0x55AA);
    EXPECT_EQ(MountCard(), 0);
    EXPECT_EQ(FatLastError(), FatErrorBadDrive);
}

TEST_F(FatVolumeTest, UnusableParametersFailTheMount) {
    struct Case {
        const char* what;
        Bpb bpb;
    } cases[] = {
        {"1024-byte sectors", {5000, false, 1024}},
        {"no sectors per cluster", {5000, false, 512, 0}},
        {"three sectors per cluster", {5000, false, 512, 3}},
        {"no FAT", {5000, false, 512, 1, 1, 0}},
        {"empty FAT", {5000, false, 512, 1, 1, 2, 0xFFFFFFFF}},
        {"root cluster outside", {70000, true, 512, 1, 32, 2, 0, 80000}},
        {"root cluster 0", {70000, true, 512, 1, 32, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        MemoryCard card(140000);
        OneCardSlots slots(&card);
        Bpb bpb = c.bpb;
        // WriteBoot takes a FAT size of 0 as a request to compute one, so 0xFFFFFFFF marks the
        // case that wants a real 0. The volume is written normally and the field at offset 22 is
        // then cleared.
        if (bpb.sectors_per_fat == 0xFFFFFFFF) {
            bpb.sectors_per_fat = 0;
            WriteBoot(card, 0, bpb);
            Put16(card.Sector(0) + 22, 0);
        } else {
            WriteBoot(card, 0, bpb);
        }
        EXPECT_EQ(MountCard(), 0) << c.what;
        EXPECT_EQ(FatLastError(), FatErrorBadDrive) << c.what;
    }
    // No reserved sector, and a volume smaller than its FATs.
    MemoryCard card(20000);
    OneCardSlots slots(&card);
    WriteBoot(card, 0, {5000, false});
    Put16(card.Sector(0) + 14, 0);
    EXPECT_EQ(MountCard(), 0);
    WriteBoot(card, 0, {5000, false});
    // The reserved sector, two FATs of 20 sectors and 32 root sectors already take 73 sectors, so
    // a total of 40 leaves no room for data.
    Put16(card.Sector(0) + 19, 40);
    EXPECT_EQ(MountCard(), 0);
}

TEST_F(FatVolumeTest, Fat32FreeCountFromFsInfoOrByScanning) {
    MemoryCard card(70000);
    OneCardSlots slots(&card);
    WriteBoot(card, 0, {65525, true});
    // WriteBoot names sector 1 as the FSInfo sector, at offset 48. The pointer reaches into the
    // card's memory, so it also shows what the engine writes there later.
    uint8_t* info = card.Sector(1);
    Put32(info, 0x41615252);
    Put32(info + 484, 0x61417272);
    Put32(info + 488, 1000);
    Put32(info + 492, 50);
    ASSERT_EQ(MountCard(), 1);
    EXPECT_EQ(FatFreeBytes(0), 1000u * 512);
    EXPECT_EQ(Drive().hint, 50u);

    // Without the signature (or with a count larger than the volume) the FAT
    // is counted, and FSInfo written with the count.
    for (uint32_t bad : {0u, 1u}) {
        Put32(info + 484, bad == 0 ? 0x12345678 : 0x61417272);
        Put32(info + 488, bad == 0 ? 1000 : 70000);
        ASSERT_EQ(MountCard(), 1);
        // Zero stands for a count not known yet. Mounting does not scan the FAT; the FatFreeBytes
        // call below does, and then stores the result in FSInfo.
        EXPECT_EQ(Drive().free_count, 0u);
        // Of the 65525 clusters only the root directory's is taken.
        EXPECT_EQ(FatFreeBytes(0), 65524u * 512);
        EXPECT_EQ(Get32(info + 484), 0x61417272u);
        EXPECT_EQ(Get32(info + 488), 65524u);
        EXPECT_EQ(Get32(info + 508), 0xAA550000u);
    }
}

TEST_F(FatVolumeTest, DeviceLayerChecksTheDevice) {
    uint8_t sector[512];
    {
        MemoryCard card(20000);
        OneCardSlots slots(&card);
        WriteBoot(card, 0, {5000, false});
        EXPECT_TRUE(FatMediaPresent(0));
        EXPECT_TRUE(FatReadSectors(0, 0, sector, 1));
        EXPECT_EQ(sector[510], 0x55);
        EXPECT_FALSE(FatMediaPresent(1));
        EXPECT_FALSE(FatReadSectors(1, 0, sector, 1));
        EXPECT_EQ(FatLastError(), FatErrorDeviceTransfer);
    }
    MemoryCard card(16384);
    OneCardSlots slots(&card);
    // The expected values multiply back to the card's size: 2 heads * 32 sectors * 256 cylinders =
    // 16384.
    FatGeometry geometry{};
    ASSERT_TRUE(FatDeviceGeometry(0, geometry));
    EXPECT_EQ(geometry.sectors, 16384u);
    EXPECT_EQ(geometry.heads, 2);
    EXPECT_EQ(geometry.sectors_per_track, 32);
    EXPECT_EQ(geometry.cylinders, 256u);
    // The device information adds what the card tells of itself.
    FatDeviceInfo info{};
    // A leftover value, to show that the call overwrites the field even when the card reports no
    // serial number.
    info.serial_number = 9;
    ASSERT_TRUE(FatDeviceInformation(0, info));
    EXPECT_EQ(info.geometry.sectors, 16384u);
    EXPECT_EQ(info.geometry.cylinders, 256u);
    EXPECT_STREQ(CellStringToText(info.identification).Get(), "");
    EXPECT_EQ(info.serial_number, 0u);
    card.identification = "SD512";
    card.serial_number = 0x12345678;
    ASSERT_TRUE(FatDeviceInformation(0, info));
    EXPECT_STREQ(CellStringToText(info.identification).Get(), "SD512");
    EXPECT_EQ(info.serial_number, 0x12345678u);

    card.ready = false;
    EXPECT_FALSE(FatDeviceInformation(0, info));
    EXPECT_FALSE(FatMediaPresent(0));
    card.ready = true;
    // Only a card device (a card image or the card reader) is used.
    card.device_type = 5;
    EXPECT_FALSE(FatMediaPresent(0));
    EXPECT_FALSE(FatReadSectors(0, 0, sector, 1));
    EXPECT_EQ(FatLastError(), FatErrorDeviceTransfer);
    EXPECT_FALSE(FatDeviceGeometry(0, geometry));
    card.device_type = FatCardReaderDeviceType;
    // Sector 16383 is the last of the 16384, so the next number must be refused.
    EXPECT_TRUE(FatWriteSectors(0, 16383, sector, 1));
    EXPECT_FALSE(FatWriteSectors(0, 16384, sector, 1));
    // Sectors of another size than the engine's do not fit its buffers.
    card.sector_size = 1024;
    EXPECT_FALSE(FatReadSectors(0, 0, sector, 1));
    card.sector_size = 512;
    // Sector numbers whose byte address does not fit 32 bits.
    EXPECT_FALSE(FatReadSectors(0, 0x800000, sector, 1));
    // Each hold on the device was released again, on the failing paths as well; the count of holds
    // shows that the calls did take them.
    EXPECT_EQ(slots.held, 0);
    EXPECT_GT(slots.holds, 0u);
    // This goes last, since without device slots no call can reach the card any more.
    FatSetDeviceSlots(nullptr);
    EXPECT_FALSE(FatReadSectors(0, 0, sector, 1));
}

// A FAT16 volume made by mkfs.fat, held in memory so that transfers can fail.
class FatFailingCardTest : public FatImageTest {
protected:
    void SetUp() override {
        MakeImage({16, 4096, 1});
        std::ifstream in(image_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        memory_ = std::make_unique<MemoryCard>(static_cast<uint32_t>(bytes.size() / 512));
        for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
            // Only sectors with some non-zero byte are copied, which relies on the card giving
            // zeros for a sector that was never written.
            if (std::any_of(bytes.begin() + at, bytes.begin() + at + 512, [](char c) { return c != 0; })) {
                std::memcpy(memory_->Sector(static_cast<uint32_t>(at / 512)), bytes.data() + at, 512);
            }
        }
        memory_slots_ = std::make_unique<OneCardSlots>(memory_.get());
        FatResetDrive(0);
        ASSERT_EQ(FatMount(0), 1);
    }
    void TearDown() override {
        // The drive is reset while the slots and the card still exist.
        FatResetDrive(0);
        memory_slots_.reset();
    }

    // Turns a relative number into a limit on the card's running transfer count. FailAfter(0)
    // makes the very next transfer fail, and setting fail_after to UINT64_MAX ends the failures.
    void FailAfter(uint64_t transfers) { memory_->fail_after = memory_->transfers + transfers; }

    std::unique_ptr<MemoryCard> memory_;
    std::unique_ptr<OneCardSlots> memory_slots_;
};

TEST_F(FatFailingCardTest, FailedTransfersLeaveThePosition) {
    const int handle = FatOpen("A:\\DATA.BIN", FatOpenCreate | FatOpenReadWrite, 0);
    ASSERT_GE(handle, 0);
    const std::string bytes = PatternBytes(6000, 50);
    ASSERT_EQ(FatWrite(handle, bytes.data(), 3000), 3000);
    const uint32_t free_before = FatFreeBytes(0);
    // Three transfers still succeed, so the write breaks off partway instead of at its start.
    // Position, size and free space must nevertheless be as before it, which lets the same write
    // be repeated below. A failed transfer is reported as FatErrorNoSpace, for reads too.
    FailAfter(3);
    EXPECT_EQ(FatWrite(handle, bytes.data() + 3000, 3000), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoSpace);
    memory_->fail_after = UINT64_MAX;
    uint32_t position = 0;
    ASSERT_EQ(FatSeek(handle, 0, FatSeekCurrent, &position), 0);
    EXPECT_EQ(position, 3000u);
    FatStatus status{};
    ASSERT_EQ(FatStatHandle(handle, status), 0);
    EXPECT_EQ(status.size, 3000u);
    EXPECT_EQ(FatFreeBytes(0), free_before);
    ASSERT_EQ(FatWrite(handle, bytes.data() + 3000, 3000), 3000);
    ASSERT_EQ(FatSeek(handle, 100, FatSeekStart, &position), 0);
    char read[50];
    FailAfter(0);
    EXPECT_EQ(FatRead(handle, read, sizeof read), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoSpace);
    memory_->fail_after = UINT64_MAX;
    // There is no new seek: the failed read must have left the position at 100 for these bytes to
    // match.
    ASSERT_EQ(FatRead(handle, read, sizeof read), 50);
    EXPECT_EQ(std::string(read, 50), bytes.substr(100, 50));
    EXPECT_EQ(FatClose(handle), 0);

    // The second mount succeeds although every transfer would fail, as it needs none. After the
    // reset the boot sector has to be read again, and that mount fails.
    FailAfter(0);
    EXPECT_EQ(FatMount(0), 1);  // counted: already mounted
    FatReleaseDrive(0);
    FatResetDrive(0);
    EXPECT_EQ(FatMount(0), 0);
    EXPECT_EQ(FatLastError(), FatErrorBadDrive);
    EXPECT_EQ(memory_slots_->held, 0);
}

class FatSmallVolumeTest : public FatImageTest {};

TEST_F(FatSmallVolumeTest, WriteThatRunsOutOfClusters) {
    MakeImage({12, 200, 1});
    Mount();
    const uint32_t free_bytes = FatFreeBytes(0);
    // The surplus of 4096 bytes keeps the last, failing 1500-byte write inside the string.
    const std::string bytes = PatternBytes(free_bytes + 4096, 60);
    const int handle = FatOpen("A:\\FILL.BIN", FatOpenCreate | FatOpenReadWrite, 0);
    ASSERT_GE(handle, 0);
    uint32_t written = 0;
    int result = 0;
    // A write that does not fit returns -1 and takes nothing, rather than writing a part, so
    // written and the file position stay in step.
    while ((result = FatWrite(handle, bytes.data() + written, 1500)) > 0) {
        written += static_cast<uint32_t>(result);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(FatLastError(), FatErrorNoSpace);
    // The subtraction is unsigned, so having written more than was free would wrap to a huge
    // number and fail here as well.
    EXPECT_LE(free_bytes - written, 1500u);
    uint32_t position = 0;
    ASSERT_EQ(FatSeek(handle, 0, FatSeekCurrent, &position), 0);
    EXPECT_EQ(position, written);
    // What still fits in the last cluster is written.
    const uint32_t room = free_bytes - written;
    if (room > 0) {
        EXPECT_EQ(FatWrite(handle, bytes.data() + written, static_cast<uint16_t>(room)), static_cast<int>(room));
        written += room;
    }
    EXPECT_EQ(FatFreeBytes(0), 0u);
    ASSERT_EQ(FatClose(handle), 0);
    // A new directory needs a cluster of its own, and none is left.
    EXPECT_FALSE(FatMakeDirectory("A:\\NOROOM"));
    EXPECT_EQ(FatLastError(), FatErrorNoSpace);
    // The checks with outside tools come after the unmount, once the engine has finished with the
    // image.
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsRead("FILL.BIN"), bytes.substr(0, written));
}

// Where a new cluster comes from on a volume whose every cluster is taken but
// a few: after the chain's last cluster, then from the hint up to the chain,
// then from the previous hint up to where the search began, then from 2.
TEST_F(FatSmallVolumeTest, FreeClustersAreSearchedInHintOrder) {
    MakeImage({16, 4096, 1});
    Mount();
    fat::Drive& drive = fat::engine.drives[0];
    struct Case {
        const char* what;
        std::vector<uint32_t> free;
        uint32_t after;
        uint32_t expected;  // 0: none free
    };
    const std::vector<Case> cases = {
        {"after the chain", {10, 30, 42, 60}, 45, 60},
        {"from the hint up to the chain", {10, 30, 42}, 45, 42},
        {"from the previous hint", {10, 30}, 45, 30},
        {"from cluster 2", {10}, 45, 10},
        {"a new chain from the hint", {10, 30, 42}, 0, 42},
        {"a new chain from the previous hint", {10, 30}, 0, 30},
        {"a new chain from cluster 2", {10}, 0, 10},
        {"a full volume", {}, 45, 0},
    };
    for (const Case& c : cases) {
        // The whole FAT is rewritten for each case, which also undoes the previous case's
        // allocation. Cluster 45 is marked as an end of chain, ready to be extended.
        for (uint32_t cluster = 2; cluster <= drive.highest_cluster; ++cluster) {
            const bool free = std::find(c.free.begin(), c.free.end(), cluster) != c.free.end();
            ASSERT_TRUE(fat::WriteFat(drive, cluster, free ? 0 : fat::EndOfChain));
        }
        // With the chain ending at 45, the search covers 46 to the top, then 40 up to 45, then 20
        // up to 40, then from 2. So {10, 30, 42} gives 42 and {10, 30} gives 30. An after of 0
        // starts a new chain, and its search begins at the hint.
        drive.hint = 40;
        drive.previous_hint = 20;
        // The FAT was changed behind the engine's back, so the count goes back to unknown.
        drive.free_count = 0;
        uint32_t first = 0, taken = 0;
        const bool allocated = fat::Allocate(drive, c.after, 1, first, taken);
        EXPECT_EQ(allocated, c.expected != 0) << c.what;
        if (c.expected == 0) {
            EXPECT_EQ(FatLastError(), FatErrorNoSpace) << c.what;
            continue;
        }
        EXPECT_EQ(first, c.expected) << c.what;
        EXPECT_EQ(taken, 1u) << c.what;
        uint32_t value = 0;
        ASSERT_TRUE(fat::ReadFat(drive, c.expected, value));
        // FAT16 treats each value from 0xFFF8 up as an end of chain, so the exact marker does not
        // matter.
        EXPECT_GE(value, 0xFFF8u) << c.what << ": the new cluster ends the chain";
        if (c.after != 0) {
            ASSERT_TRUE(fat::ReadFat(drive, c.after, value));
            EXPECT_EQ(value, c.expected) << c.what << ": the chain leads to it";
        }
    }
}

// Counts card reads for a file of exactly 300 sectors. Fewer than 300 would mean data came from
// somewhere other than the card, and more than 310 that data sectors were fetched repeatedly.
TEST_F(FatSmallVolumeTest, WholeSectorsBypassTheBuffers) {
    MakeImage({16, 4096, 1});
    Mount();
    const std::string bytes = PatternBytes(300 * 512, 61);
    EngineWrite("A:\\BIG.BIN", bytes, 30000);
    const uint64_t reads_before = card_->reads;
    EXPECT_EQ(EngineRead("A:\\BIG.BIN"), bytes);
    // Each data sector once, and a handful of directory and FAT sectors.
    EXPECT_GE(card_->reads - reads_before, 300u);
    EXPECT_LE(card_->reads - reads_before, 310u);
}

}  // namespace
}  // namespace qp::fat_testing
