// The FAT formatter: its layouts, its bytes, and volumes that fsck.fat, minfo,
// sfdisk and mtools accept.
#include "control/storage/card/fat_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/tests/test_cards.h"
#include "control/storage/sector_fields.h"
#include "testsupport/process.h"
#include "testsupport/shifted_ticks.h"
#include "testsupport/temp_dir.h"

namespace qp {
namespace {

using fat_testing::FileCard;
using fat_testing::MemoryCard;
using fat_testing::OneCardSlots;
using sector::Get16;
using sector::Get32;

// Checks the FAT formatter at three levels: the computed layout, the exact sectors written to a
// memory card, and whole image files judged by outside tools. The plan tests work from geometry
// alone or compare the plan with a mounted result, the memory card tests read sectors back and
// inject failures, and the image tests format a file, close it and hand it to the tools.
// Throughout, the volume starts at sector 32, which is byte 16384, and a card must be in a device
// slot before the formatter or the engine can reach it.
constexpr uint32_t MiB = 1024 * 1024;

bool Holds(const uint8_t* bytes, size_t n, std::string_view text) {
    return std::string_view(reinterpret_cast<const char*>(bytes), n).find(text) != std::string_view::npos;
}

// Two heads of 32 sectors make a cylinder of 64 sectors, or 32 KiB; a remainder smaller than that
// adds no cylinder.
FatGeometry CardGeometry(uint64_t bytes) {
    const auto sectors = static_cast<uint32_t>(bytes / 512);
    return FatGeometry{sectors, 2, 32, sectors / 64};
}

// The volume is 96 sectors smaller than the card: 32 before its start and the 64 of the last
// cylinder. For 8 MiB that is 16384 - 96 = 16288.
struct PlanCase {
    uint64_t bytes;
    uint32_t volume_sectors;
    uint16_t sectors_per_cluster;
    uint32_t sectors_per_fat;
    uint16_t type;
    uint8_t partition_type;
    uint32_t clusters;
};

TEST(FatFormatPlan, LayoutFollowsTheClusterTableAndTheClustersTheVolumeKeeps) {
    const PlanCase cases[] = {
        // 2,031 clusters are counted before the FATs; 2,030 remain after them.
        {8 * MiB, 16288, 8, 6, FatTypeFat12, FatPartitionFat12, 2030},
        {16 * MiB, 32672, 8, 12, FatTypeFat12, FatPartitionFat12, 4076},
        {32 * MiB, 65440, 8, 32, FatTypeFat16, FatPartitionFat16Small, 8167},
        {64 * MiB, 130976, 8, 64, FatTypeFat16, FatPartitionFat16, 16351},
        {512 * MiB, 1048480, 16, 256, FatTypeFat16, FatPartitionFat16, 65495},
        {1024ull * MiB, 2097056, 32, 256, FatTypeFat16, FatPartitionFat16, 65515},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.bytes / MiB);
        FatFormatPlan plan{};
        ASSERT_TRUE(FatPlanFormat(CardGeometry(c.bytes), plan));
        EXPECT_EQ(plan.volume_sectors, c.volume_sectors);
        EXPECT_EQ(plan.sectors_per_cluster, c.sectors_per_cluster);
        EXPECT_EQ(plan.root_entries, 512);
        EXPECT_EQ(plan.root_sectors, 32u);
        EXPECT_EQ(plan.sectors_per_fat, c.sectors_per_fat);
        EXPECT_EQ(plan.type, c.type);
        // Counted from the start of the card: 32 sectors before the volume and its boot sector
        // make 33, then come both FATs and the 32 root directory sectors. For 8 MiB this is 33 +
        // 12 + 32 = 77, the first data sector.
        EXPECT_EQ(plan.system_end, 33 + 2 * c.sectors_per_fat + 32);
        // The card formatted to that plan: its partition entry's type, and
        // the clusters that the engine finds free on the new volume.
        MemoryCard card(static_cast<uint32_t>(c.bytes / 512));
        OneCardSlots slots(&card);
        ASSERT_EQ(FatFormat(0), 1);
        EXPECT_EQ(card.Sector(0)[446 + 4], c.partition_type);
        FatResetDrive(0);
        ASSERT_EQ(FatMount(0), 1);
        // The whole data area is free, since the label entry lives in the fixed root directory and
        // takes no cluster.
        EXPECT_EQ(FatFreeBytes(0), c.clusters * c.sectors_per_cluster * 512);
        FatReleaseDrive(0);
    }
}

TEST(FatFormatPlan, RefusesCardsThatNoFat12Or16VolumeFits) {
    // 32768 bytes are 64 sectors, fewer than the 96 kept out of the volume, and 65536 bytes leave
    // 32, fewer than the boot sector and root directory need. At the other end, 2 GiB with 64
    // sectors per cluster and two FATs of 256 sectors leaves (4194208 - 33 - 512) / 64 = 65525
    // clusters, one more than FAT16 allows.
    for (const uint64_t bytes : {0ull, 32768ull, 65536ull, 2048ull * MiB, 4095ull * MiB}) {
        SCOPED_TRACE(bytes);
        FatFormatPlan plan{};
        EXPECT_FALSE(FatPlanFormat(CardGeometry(bytes), plan));
    }
    FatFormatPlan plan{};
    // A geometry with zero heads is refused even though its sector count is that of an 8 MiB card.
    EXPECT_FALSE(FatPlanFormat(FatGeometry{16384, 0, 32, 256}, plan));
}

TEST(FatFormatPlan, SectorsPerFatCoverEveryClusterOfTheVolume) {
    uint16_t type = 0;
    // Sized from the count before the FATs, as far as that covers the clusters.
    EXPECT_EQ(FatSectorsPerFat(1, 2, 8, 32, 16288, type), 6u);
    EXPECT_EQ(type, FatTypeFat12);
    // FAT16-sized FATs that leave fewer than 4085 clusters: a FAT12 volume.
    EXPECT_EQ(FatSectorsPerFat(1, 2, 8, 32, 32737, type), 16u);
    EXPECT_EQ(type, FatTypeFat12);
    // The boot sector and the root directory use up all 33 sectors, so there is no data area to
    // describe.
    EXPECT_EQ(FatSectorsPerFat(1, 2, 8, 32, 33, type), 0u);
    EXPECT_EQ(type, FatTypeNone);
    // The step of 97 is one more than a multiple of 8, so successive volumes run through every
    // remainder of the cluster size as well as both FAT types.
    for (uint32_t volume = 100; volume < 140000; volume += 97) {
        const uint32_t spf = FatSectorsPerFat(1, 2, 8, 32, volume, type);
        ASSERT_NE(spf, 0u) << volume;
        const uint32_t clusters = (volume - 1 - 32 - 2 * spf) / 8;
        const uint64_t entries = uint64_t{spf} * 512 * 8 / (type == FatTypeFat12 ? 12 : 16);
        // Cluster numbers start at 2, so a FAT needs two entries more than there are clusters.
        ASSERT_GE(entries, clusters + 2u) << volume;
        ASSERT_EQ(type, clusters < 4085 ? FatTypeFat12 : FatTypeFat16) << volume;
    }
}

// A card of the formatter's tests, in memory, in device slot 0.
class FormatMemoryCard : public ::testing::Test {
protected:
    // The default size lets the test framework construct the fixture without arguments, while a
    // derived fixture can pass another one. The slots take the address of the card, so the card
    // must stay declared first: it is then built before them and destroyed after them.
    explicit FormatMemoryCard(uint64_t bytes = 8 * MiB) : card_(static_cast<uint32_t>(bytes / 512)), slots_(&card_) {}

    MemoryCard card_;
    OneCardSlots slots_;
};

TEST_F(FormatMemoryCard, EightMebibyteCardBytes) {
    ASSERT_EQ(FatFormat(0), 1);
    const uint8_t* mbr = card_.Sector(0);
    EXPECT_EQ(Get16(mbr + 510), 0xAA55);
    EXPECT_TRUE(Holds(mbr, 218, "Invalid partition table"));
    EXPECT_TRUE(Holds(mbr, 218, "Missing operating system"));
    const std::vector<uint8_t> entry(mbr + 446, mbr + 462);
    // Bootable, starting at head 1, sector 1, cylinder 0, and ending at head 1, sector 32,
    // cylinder 254. The last two numbers are the start, 32, and the length, 0x3FA0 = 16288, low
    // byte first. The end agrees: 254 * 64 + 32 + 31 = 16319 = 32 + 16288 - 1.
    const std::vector<uint8_t> expected_entry = {0x80, 1,    1, 0, FatPartitionFat12, 1, 32, 254, 32, 0, 0, 0,
                                                 0xA0, 0x3F, 0, 0};
    EXPECT_EQ(entry, expected_entry);
    // The other three partition entries are empty.
    for (int i = 462; i < 510; ++i) {
        ASSERT_EQ(mbr[i], 0) << i;
    }

    const uint8_t* boot = card_.Sector(32);
    EXPECT_EQ(std::vector<uint8_t>(boot, boot + 3), (std::vector<uint8_t>{0xEB, 0x3C, 0x90}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot) + 3, 8), "MSDOS5.0");
    EXPECT_EQ(Get16(boot + 11), 512);
    EXPECT_EQ(boot[13], 8);
    EXPECT_EQ(Get16(boot + 14), 1);
    EXPECT_EQ(boot[16], 2);
    EXPECT_EQ(Get16(boot + 17), 512);
    EXPECT_EQ(Get16(boot + 19), 16288);
    EXPECT_EQ(boot[21], 0xF8);
    EXPECT_EQ(Get16(boot + 22), 6);
    EXPECT_EQ(Get16(boot + 24), 32);
    EXPECT_EQ(Get16(boot + 26), 2);
    EXPECT_EQ(Get32(boot + 28), 32u);
    // The 32-bit sector count stays zero because 16288 fits the 16-bit field at offset 19; a
    // volume fills in only one of the two.
    EXPECT_EQ(Get32(boot + 32), 0u);
    EXPECT_EQ(boot[36], 0x80);
    EXPECT_EQ(boot[38], 0x29);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot) + 43, 11), "ZUDEZE     ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot) + 54, 8), "FAT12   ");
    EXPECT_TRUE(Holds(boot, 202, "Non-System disk or disk error"));
    EXPECT_EQ(Get16(boot + 510), 0xAA55);

    // The first FAT follows the boot sector at 33, the second comes six sectors later. The two
    // reserved 12-bit entries fill three bytes with the media byte and ones, and the zero after
    // them begins the entry of cluster 2, which is free.
    for (const uint32_t fat : {33u, 39u}) {
        const uint8_t* first = card_.Sector(fat);
        EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{0xF8, 0xFF, 0xFF, 0}));
    }
    const uint8_t* root = card_.Sector(45);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(root), 11), "ZUDEZE     ");
    EXPECT_EQ(root[11], FatAttrLabel);
    // A zero first byte in the second entry ends the directory, so the label is its only content.
    EXPECT_EQ(root[32], 0);
    // Both FATs' other sectors and the root directory (45 to 76) were written
    // with zeros; nothing beyond.
    for (uint32_t sector = 33; sector <= 76; ++sector) {
        ASSERT_TRUE(card_.HasSector(sector)) << sector;
    }
    EXPECT_FALSE(card_.HasSector(77));
    // The gap between the partition table and the volume is left alone as well.
    EXPECT_FALSE(card_.HasSector(1));

    FatResetDrive(0);
    ASSERT_EQ(FatMount(0), 1);
    EXPECT_EQ(FatFreeBytes(0), 2030u * 4096);
    FatReleaseDrive(0);
}

TEST_F(FormatMemoryCard, UnmountsTheDriveAndReplacesTheVolume) {
    ASSERT_EQ(FatFormat(0), 1);
    FatResetDrive(0);
    ASSERT_EQ(FatMount(0), 1);
    // The file stays open across the second format, so that format meets a mounted drive with a
    // live handle.
    const int handle = FatOpen("A:\\OLD.TXT", FatOpenCreate | FatOpenReadWrite, 256);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(FatWrite(handle, "old", 3), 3);
    ASSERT_EQ(FatFormat(0), 1);
    // The forced unmount freed the handle; the new volume is empty.
    EXPECT_EQ(FatClose(handle), -1);
    ASSERT_EQ(FatMount(0), 1);
    FatFindData find{};
    EXPECT_FALSE(FatFindFirst(find, "A:\\*.TXT"));
    FatFindClose(find);
    FatReleaseDrive(0);
}

TEST_F(FormatMemoryCard, SerialNumberIsTheTickCount) {
    ASSERT_EQ(FatFormat(0), 1);
    const uint32_t first = Get32(card_.Sector(32) + 39);
    // Moves the tick count while the object lives; without it both formats could fall on the same
    // tick and get equal serial numbers.
    testsupport::ShiftedTicks ticks(100000);
    ASSERT_EQ(FatFormat(0), 1);
    EXPECT_NE(Get32(card_.Sector(32) + 39), first);
}

TEST_F(FormatMemoryCard, FailuresAnswerZero) {
    EXPECT_EQ(FatFormat(1), 0);
    EXPECT_EQ(FatLastError(), FatErrorBadDrive);

    card_.ready = false;
    EXPECT_EQ(FatFormat(0), 0);
    // A card that is not ready is refused before anything is transferred.
    EXPECT_EQ(card_.transfers, 0u);
    card_.ready = true;

    card_.device_type = 6;
    EXPECT_EQ(FatFormat(0), 0);
    // The accepted type is put back so that the failures below can come only from the writes.
    card_.device_type = FatCardImageDeviceType;

    // Every write up to the last one can fail; the format stops there.
    for (const uint64_t succeeding : {0, 1, 20, 44}) {
        SCOPED_TRACE(succeeding);
        card_.transfers = 0;
        card_.fail_after = succeeding;
        EXPECT_EQ(FatFormat(0), 0);
        // The failing transfer is counted too, so 20 successes end at 21; a higher count would
        // mean a retry or a write after the failure.
        EXPECT_EQ(card_.transfers, succeeding + 1);
    }
}

// Same fixture with a 2 GiB card, a size that the planner refuses, so the format must end before
// the first write.
class TooLargeCard : public FormatMemoryCard {
protected:
    TooLargeCard() : FormatMemoryCard(2048ull * MiB) {}
};

TEST_F(TooLargeCard, IsRefusedWithoutAWrite) {
    EXPECT_EQ(FatFormat(0), 0);
    EXPECT_EQ(card_.transfers, 0u);
}

// Formats sparse image files and checks them with the real tools.
class FormatImage : public ::testing::Test {
protected:
    // Required for the whole fixture, because each of its tests runs fsck.fat.
    void SetUp() override { QP_REQUIRE_PROGRAM("fsck.fat"); }

    // Leaves a freshly formatted image in image_, with the card object destroyed on return so that
    // other programs can open the file. A failed assertion here ends only this helper, not the
    // calling test.
    void Format(uint64_t bytes) {
        image_ = dir_.File("card.img");
        { std::ofstream create(image_, std::ios::binary | std::ios::trunc); }
        // The file was just cut to nothing, so growing it gives all zeros. That matters when one
        // test formats repeatedly under the same name: no sector of the previous volume remains.
        std::filesystem::resize_file(image_, bytes);
        FileCard card(image_);
        OneCardSlots slots(&card);
        ASSERT_EQ(FatFormat(0), 1);
    }

    // In mtools, the part after @@ is the byte offset of the volume within the image, here 32 *
    // 512.
    std::string Volume() const { return image_ + "@@16384"; }

    // fsck.fat -n -v over the volume alone (it does not read partition tables).
    testsupport::CommandResult Fsck() {
        const std::string volume = dir_.File("volume.img");
        std::ifstream in(image_, std::ios::binary);
        in.seekg(16384);
        std::ofstream out(volume, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        // Closed before the command runs, so that buffered bytes reach the file and fsck.fat sees
        // the whole volume.
        out.close();
        return testsupport::RunCommand({"fsck.fat", "-n", "-v", volume});
    }

    testsupport::TempDir dir_;
    std::string image_;
};

// Takes the cluster count from the tool's own report, independent of the formatter. Without a
// match the result is -1, which equals no expected count.
int DataClusters(const std::string& fsck_output) {
    std::smatch match;
    return std::regex_search(fsck_output, match, std::regex(R"((\d+) data clusters)")) ? std::stoi(match[1]) : -1;
}

TEST_F(FormatImage, EightMebibytesPassToolChecks) {
    QP_REQUIRE_PROGRAM("minfo");
    QP_REQUIRE_PROGRAM("sfdisk");
    Format(8 * MiB);
    const auto checked = Fsck();
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_EQ(DataClusters(checked.out), 2030) << checked.out;

    const auto table = testsupport::RunCommand({"sfdisk", "-d", image_});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_TRUE(std::regex_search(table.out, std::regex(R"(start=\s*32, size=\s*16288, type=1, bootable)")))
        << table.out;

    const auto info = testsupport::RunCommand({"minfo", "-i", Volume(), "::"});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    for (const char* line :
         {"sector size: 512 bytes", "cluster size: 8 sectors", "reserved (boot) sectors: 1", "fats: 2",
          "max available root directory slots: 512", "small size: 16288 sectors", "media descriptor byte: 0xf8",
          "sectors per fat: 6", "sectors per track: 32", "heads: 2", "hidden sectors: 32", "physical drive id: 0x80",
          "disk label=\"ZUDEZE     \"", "disk type=\"FAT12   \""}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    }
}

TEST_F(FormatImage, SixtyFourMebibytesAreFat16InAType6Partition) {
    QP_REQUIRE_PROGRAM("minfo");
    QP_REQUIRE_PROGRAM("sfdisk");
    Format(64 * MiB);
    const auto checked = Fsck();
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_EQ(DataClusters(checked.out), 16351) << checked.out;
    const auto table = testsupport::RunCommand({"sfdisk", "-d", image_});
    EXPECT_TRUE(std::regex_search(table.out, std::regex(R"(start=\s*32, size=\s*130976, type=6, bootable)")))
        << table.out;
    const auto info = testsupport::RunCommand({"minfo", "-i", Volume(), "::"});
    // 130976 sectors do not fit in 16 bits, so the small count is zero and the big one holds the
    // size, the reverse of the 8 MiB volume.
    for (const char* line :
         {"small size: 0 sectors", "big size: 130976 sectors", "sectors per fat: 64", "disk type=\"FAT16   \""}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    }
}

TEST_F(FormatImage, FilesWrittenByTheEngineReadBackWithMtools) {
    QP_REQUIRE_PROGRAM("mtype");
    Format(8 * MiB);
    {
        // The inner block ends the card's life before mtype opens the image, and the close and
        // release come first, while the card is still in its slot.
        FileCard card(image_);
        OneCardSlots slots(&card);
        FatResetDrive(0);
        ASSERT_EQ(FatMount(0), 1);
        // The space and the lower-case letters do not fit a plain 8.3 name, so mtype must find the
        // file by its long name.
        const int handle = FatOpen("A:\\Chart notes.txt", FatOpenCreate | FatOpenReadWrite, 256);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(FatWrite(handle, "hello card", 10), 10);
        ASSERT_EQ(FatClose(handle), 0);
        FatReleaseDrive(0);
    }
    const auto typed = testsupport::RunCommand({"mtype", "-i", Volume(), "::/Chart notes.txt"});
    EXPECT_EQ(typed.out, "hello card") << typed.err;
    EXPECT_EQ(Fsck().exit_code, 0);
}

// Around the FAT12/FAT16 boundary, one cylinder (32 KiB) at a time: the FAT type
// named in the boot sector is the one that the cluster count gives.
TEST_F(FormatImage, CardsFrom16To17MebibytesAcrossTheFat12Boundary) {
    // 512 cylinders of 32 KiB are 16 MiB and 544 are 17 MiB. The interesting sizes lie near the
    // start: 512 cylinders hold 4076 clusters, and 513 give a volume of 32736 sectors, one short
    // of the size tried above where 16-bit sizing still ends as FAT12.
    for (uint32_t cylinders = 512; cylinders <= 544; ++cylinders) {
        SCOPED_TRACE(cylinders);
        Format(uint64_t{cylinders} * 64 * 512);
        const auto checked = Fsck();
        ASSERT_EQ(checked.exit_code, 0) << checked.out << checked.err;
        const int clusters = DataClusters(checked.out);
        std::ifstream in(image_, std::ios::binary);
        // The type text is at offset 54 of the boot sector, which itself starts at byte 16384.
        in.seekg(16384 + 54);
        std::string type(8, ' ');
        in.read(type.data(), 8);
        EXPECT_EQ(type, clusters < 4085 ? "FAT12   " : "FAT16   ") << clusters;
    }
}

}  // namespace
}  // namespace qp
