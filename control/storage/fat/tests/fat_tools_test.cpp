// The engine against mkfs.fat, sfdisk, mtools and fsck.fat: it lists and reads
// what the tools wrote, and what it writes the tools read and find sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "control/storage/fat/tests/fat_fixture.h"

namespace qp::fat_testing {
namespace {

// Runs the FAT engine and outside tools on the same images and compares what each sees of the
// other's work. The parameterized tests repeat over six layouts, while the single cases build an
// image for one edge each. Control passes through Mount and Unmount: the tools write before Mount
// and check after Unmount, when the engine has let go of the image. Some cases also patch image
// bytes between those steps, the last one through DamagedCard, which works out places in a FAT12
// volume from its boot sector.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> LowerAll(std::vector<std::string> texts) {
    // Sorting comes after the change of case, which can alter the order. mdir shows a short name
    // in the case its flags ask for, so comparing its listing with the engine's has to ignore
    // case.
    for (auto& t : texts) {
        t = Lower(t);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Files of every kind the engine must read: short and long names, nested
// directories, an empty file and files of many clusters.
const std::map<std::string, std::string>& ToolFiles() {
    // Several sizes sit just past an edge: 513 is one byte more than a sector, 4097 one more than
    // 4 KiB, and 70000 no longer fits in 16 bits.
    static const std::map<std::string, std::string> files = {
        {"READ.ME", "read me\r\n"},
        {"Long file name.txt", PatternBytes(1000, 1)},
        {"EMPTY.DAT", ""},
        {"sub/Some long name here.bin", PatternBytes(70000, 2)},
        {"sub/A.B.C", PatternBytes(513, 3)},
        {"sub/deeper/Thirteen char.x", PatternBytes(4097, 4)},
        {"sub/deeper/BIG.BIN", PatternBytes(300000, 5)},
    };
    return files;
}

struct Layout {
    const char* name;
    ImageLayout layout;
};

// GoogleTest finds this by argument type and prints the layout's name in failures instead of the
// struct's raw bytes.
void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

class FatToolsTest : public FatImageTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(FatToolsTest, ReadsWhatMtoolsWrote) {
    MakeImage(GetParam().layout);
    const std::string host = dir_.File("tree");
    for (const auto& [path, bytes] : ToolFiles()) {
        std::filesystem::create_directories(std::filesystem::path(host + "/" + path).parent_path());
        std::ofstream(host + "/" + path, std::ios::binary) << bytes;
    }
    std::vector<std::string> sources;
    // Only the top level is listed, as -s makes mcopy descend into the folders itself. The option
    // has to come first and the target :: last.
    for (const auto& entry : std::filesystem::directory_iterator(host)) {
        sources.push_back(entry.path().string());
    }
    sources.push_back("::");
    sources.insert(sources.begin(), "-s");
    ASSERT_EQ(Mtools("mcopy", sources).exit_code, 0);

    Mount();
    EXPECT_EQ(LowerAll(EngineListing()), LowerAll(MtoolsListing()));
    for (const auto& [path, bytes] : ToolFiles()) {
        std::string engine_path = "A:\\" + path;
        std::replace(engine_path.begin(), engine_path.end(), '/', '\\');
        EXPECT_EQ(EngineRead(engine_path), bytes) << path;
    }
    // Forward slashes and lower case reach the same files.
    EXPECT_EQ(EngineRead("a:/sub/deeper/big.bin"), ToolFiles().at("sub/deeper/BIG.BIN"));
}

TEST_P(FatToolsTest, ToolsReadWhatTheEngineWrote) {
    MakeImage(GetParam().layout);
    Mount();
    ASSERT_TRUE(FatMakeDirectory("A:\\Sub directory"));
    ASSERT_TRUE(FatMakeDirectory("A:\\Sub directory\\INNER"));
    ASSERT_TRUE(FatMakeDirectory("A:\\Gone"));
    // A long-name entry holds 13 characters, so the name of 13 fills one exactly, and the name of
    // 40 takes four with a single character in the last.
    const std::map<std::string, std::string> files = {
        {"SHORT.TXT", "short"},
        {"Thirteen char", PatternBytes(100, 7)},
        {"A name of exactly forty characters here!", PatternBytes(2000, 8)},
        {"Sub directory/Nested file.bin", PatternBytes(150000, 9)},
        {"Sub directory/INNER/DEEP.BIN", PatternBytes(9000, 10)},
        {"Renamed long.dat", PatternBytes(5000, 11)},
        {"MOVED.BIN", PatternBytes(777, 12)},
    };
    EngineWrite("A:\\To be renamed.dat", files.at("Renamed long.dat"));
    EngineWrite("A:\\Gone\\MOVED.BIN", files.at("MOVED.BIN"), 100);
    EngineWrite("A:\\Deleted long name.txt", PatternBytes(30000, 13));
    EngineWrite("A:\\DELETED.TXT", "x");
    for (const auto& [path, bytes] : files) {
        // These two get their final names through FatRename below, which must carry the data along
        // unchanged.
        if (path != "Renamed long.dat" && path != "MOVED.BIN") {
            std::string engine_path = "A:\\" + path;
            std::replace(engine_path.begin(), engine_path.end(), '/', '\\');
            EngineWrite(engine_path, bytes, 1000);
        }
    }
    ASSERT_TRUE(FatRename("A:\\To be renamed.dat", "A:\\Renamed long.dat"));
    ASSERT_TRUE(FatRename("A:\\Gone\\MOVED.BIN", "A:\\MOVED.BIN"));
    ASSERT_TRUE(FatRemoveDirectory("A:\\Gone"));
    ASSERT_TRUE(FatDelete("A:\\Deleted long name.txt"));
    ASSERT_TRUE(FatDelete("A:\\DELETED.TXT"));
    Unmount();

    ExpectFsckClean();
    std::vector<std::string> expected = {"Sub directory/", "Sub directory/INNER/"};
    for (const auto& [path, bytes] : files) {
        expected.push_back(path);
        EXPECT_EQ(MtoolsRead(path), bytes) << path;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(MtoolsListing(), expected);
}

TEST_P(FatToolsTest, MovesDirectoriesAndKeepsTheirParentEntry) {
    MakeImage(GetParam().layout);
    Mount();
    ASSERT_TRUE(FatMakeDirectory("A:\\FROM"));
    ASSERT_TRUE(FatMakeDirectory("A:\\FROM\\Travelling dir"));
    ASSERT_TRUE(FatMakeDirectory("A:\\TO"));
    EngineWrite("A:\\FROM\\Travelling dir\\F.TXT", "inside");
    // A moved folder's .. entry must lead to its new parent. The steps below go up again from the
    // new place, and fsck.fat compares the entry with the parent.
    ASSERT_TRUE(FatRename("A:\\FROM\\Travelling dir", "A:\\TO\\Arrived"));
    // Not into itself.
    EXPECT_FALSE(FatRename("A:\\TO", "A:\\TO\\Arrived\\LOOP"));
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    ASSERT_TRUE(FatChangeDirectory("A:\\TO\\Arrived"));
    ASSERT_TRUE(FatChangeDirectory(".."));
    char current[FatPathMax];
    ASSERT_TRUE(FatCurrentDirectory(current, sizeof current));
    EXPECT_STREQ(current, "A:\\TO");
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsRead("TO/Arrived/F.TXT"), "inside");
}

// The FAT type follows from the cluster count: below 4085 is FAT12, from 65525 on FAT32. 1024 KiB
// in one-sector clusters stays under 2048, 4096 KiB gives somewhat under 8192, and 34000 KiB
// starts from 68000 sectors and keeps more than 65525 after the FATs. A changed volume or cluster
// size may cross a limit.
const Layout layouts[] = {
    {"Fat12", {12, 1024, 1}},
    {"Fat16", {16, 4096, 1}},
    {"Fat32", {32, 34000, 1}},
    {"Fat12Partitioned", {12, 2048, 4, true}},
    {"Fat16Partitioned", {16, 8192, 2, true}},
    {"Fat32Partitioned", {32, 34000, 1, true}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, FatToolsTest, ::testing::ValuesIn(layouts),
                         [](const auto& info) { return std::string(info.param.name); });

class FatToolsCases : public FatImageTest {};

TEST_F(FatToolsCases, Fat12EntryStraddlingASectorBoundary) {
    // Cluster 341's entry takes the last byte of the first FAT sector and the
    // first of the second.
    MakeImage({12, 1024, 1});
    Mount();
    // 400 sectors in one-sector clusters make a chain that passes cluster 341, whose entry starts
    // at byte 341 * 3 / 2 = 511.
    const std::string bytes = PatternBytes(400 * 512, 21);
    EngineWrite("A:\\CHAIN.BIN", bytes, 3000);
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsRead("CHAIN.BIN"), bytes);
    const std::string boot = VolumeBytes(0, 512);
    // Bytes 14 and 15 hold the number of reserved sectors, low byte first; the first FAT starts
    // right after those sectors.
    const uint32_t fat = static_cast<uint8_t>(boot[14]) | static_cast<uint8_t>(boot[15]) << 8;
    const std::string edge = VolumeBytes(fat * 512 + 511, 2);
    // The file takes clusters 2 to 401, so entry 341 holds 342 = 0x156.
    EXPECT_EQ(static_cast<uint8_t>(edge[0]) >> 4, 0x6);
    // An odd cluster keeps its low four bits in the upper half of its first byte, so 0x156 is
    // split into 6 at byte 511 and 0x15 in the next sector.
    EXPECT_EQ(static_cast<uint8_t>(edge[1]), 0x15);
    Mount();
    EXPECT_EQ(EngineRead("A:\\CHAIN.BIN"), bytes);
}

TEST_F(FatToolsCases, AliasTakesTheNextNumberAfterTheToolsOnes) {
    MakeImage({16, 4096, 1});
    MtoolsWrite("Long file name one.txt", "1");
    MtoolsWrite("Long file name two.txt", "2");
    Mount();
    // The two files before it have taken LONGFI~1 and LONGFI~2, since all three names shorten to
    // the same six characters.
    EngineWrite("A:\\Long file name.txt", "3");
    FatFindData find{};
    ASSERT_TRUE(FatFindFirst(find, "A:\\Long file name.txt"));
    EXPECT_STREQ(find.name, "LONGFI~3");
    EXPECT_STREQ(find.extension, "TXT");
    EXPECT_STREQ(find.long_name, "Long file name.txt");
    FatFindClose(find);
    Unmount();
    ExpectFsckClean();
    const auto listed = Mtools("mdir", {"::"});
    EXPECT_NE(listed.out.find("LONGFI~3 TXT"), std::string::npos) << listed.out;
    EXPECT_EQ(MtoolsRead("LONGFI~3.TXT"), "3");
}

TEST_F(FatToolsCases, DeletingFreesTheLongNameEntries) {
    MakeImage({16, 4096, 1});
    MtoolsWrite("A rather long name.txt", "long");
    Mount();
    // The 22-character name occupies two long-name entries and a short one. If the delete freed
    // just the short one, the other two would stay behind without an owner.
    ASSERT_TRUE(FatDelete("A:\\A rather long name.txt"));
    // The freed slots are taken again, from the first long-name slot on.
    EngineWrite("A:\\B.TXT", "b");
    EXPECT_EQ(EngineListing(), std::vector<std::string>{"B.TXT"});
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsListing(), std::vector<std::string>{"B.TXT"});
}

TEST_F(FatToolsCases, RenamedEntriesLeaveTheOldNamesCaseFlags) {
    MakeImage({16, 4096, 1});
    MtoolsWrite("lower.txt", "lower");
    // Confirms the starting point: mcopy stored LOWER.TXT with flags that make mdir show it in
    // lower case. If the rename kept them, the last listing would say upper.txt.
    ASSERT_EQ(MtoolsListing(), std::vector<std::string>{"lower.txt"});
    Mount();
    ASSERT_TRUE(FatRename("A:\\LOWER.TXT", "A:\\UPPER.TXT"));
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsListing(), std::vector<std::string>{"UPPER.TXT"});
}

TEST_F(FatToolsCases, LongNameEntriesOfAnotherShortEntryAreIgnored) {
    MakeImage({16, 4096, 1});
    MtoolsWrite("A rather long name.txt", "long");
    // Another system renamed the short entry and left the long-name entries.
    const std::string boot = VolumeBytes(0, 512);
    const auto field = [&](int at) { return static_cast<uint8_t>(boot[at]) | static_cast<uint8_t>(boot[at + 1]) << 8; };
    // On FAT16 the root directory follows the reserved sectors and the FATs. The fields at 14, 16
    // and 22 give the reserved sectors, the number of FATs and the sectors in each.
    const uint64_t root = (field(14) + boot[16] * field(22)) * 512ull;
    std::string directory = VolumeBytes(root, 512);
    const size_t short_entry = directory.find("ARATHE~1TXT");
    ASSERT_NE(short_entry, std::string::npos);
    {
        // Opening for both input and output keeps the rest of the image, and the end of the block
        // closes the stream, so the bytes are written out before Mount.
        std::fstream image(image_, std::ios::binary | std::ios::in | std::ios::out);
        image.seekp(static_cast<std::streamoff>(volume_offset_ + root + short_entry));
        // Eleven bytes replace the short name alone. The long-name entries keep the checksum of
        // ARATHE~1TXT, which no longer fits the entry behind them.
        image.write("OTHER   TXT", 11);
    }
    Mount();
    EXPECT_EQ(EngineListing(), std::vector<std::string>{"OTHER.TXT"});
    EXPECT_EQ(EngineRead("A:\\OTHER.TXT"), "long");
    EXPECT_LT(FatOpen("A:\\A rather long name.txt", 0, 0), 0);
}

TEST_F(FatToolsCases, LabelsReplaceOrMakeTheRootEntry) {
    MakeImage({16, 4096, 1});
    Mount();
    ASSERT_TRUE(FatSetLabel(0, "Card one"));
    Unmount();
    EXPECT_NE(Mtools("mdir", {"::"}).out.find("Volume in drive : is Card one"), std::string::npos);
    Mount();
    ASSERT_TRUE(FatSetLabel(0, "SECOND"));
    EXPECT_FALSE(FatSetLabel(0, "TWELVE CHARS"));
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_FALSE(FatSetLabel(0, "BAD+LABEL"));
    EXPECT_FALSE(FatSetLabel(1, "DRIVE"));
    FatFindData find{};
    int labels = 0;
    // EngineListing passes over labels, so they are counted here; a second one would mean that the
    // new label was added beside the old.
    for (bool found = FatFindFirst(find, "A:\\*"); found; found = FatFindNext(find)) {
        labels += (find.attributes & FatAttrLabel) ? 1 : 0;
    }
    EXPECT_EQ(labels, 1);
    Unmount();
    EXPECT_NE(Mtools("mdir", {"::"}).out.find("Volume in drive : is SECOND"), std::string::npos);
    // The boot sector carries the same label.
    EXPECT_EQ(VolumeBytes(43, 11), "SECOND     ");
    ExpectFsckClean();
}

TEST_F(FatToolsCases, Fat32FreeCountWithAndWithoutFsInfo) {
    MakeImage({32, 34000, 1});
    Mount();
    const uint32_t before = FatFreeBytes(0);
    EngineWrite("A:\\FILL.BIN", PatternBytes(100000, 30));
    const uint32_t after = FatFreeBytes(0);
    // 100000 bytes fill 195 sectors and part of another, so 196 one-sector clusters are taken.
    EXPECT_EQ(before - after, 196u * 512);
    Unmount();
    // fsck.fat checks the free count that the engine left in FSInfo.
    ExpectFsckClean();
    {
        std::fstream image(image_, std::ios::binary | std::ios::in | std::ios::out);
        // The second sector is FSInfo, and its byte 484 begins the signature in front of the free
        // count. With that destroyed, the engine has to reach the same number without FSInfo.
        image.seekp(512 + 484);
        image.write("XXXX", 4);
    }
    Mount();
    EXPECT_EQ(FatFreeBytes(0), after);
    Unmount();
    ExpectFsckClean();
}

// A FAT12 volume of one-sector clusters, read and patched as bytes.
class DamagedCard {
public:
    // The parts follow one another: reserved sectors, the FATs, the root directory at 32 bytes an
    // entry, then the data. Only the boot sector is kept in memory; other reads open the image
    // again, so one object sees its own patches and, after Unmount, what the engine wrote.
    DamagedCard(std::string image, uint64_t offset) : image_(std::move(image)), offset_(offset) {
        boot_ = Bytes(0, 512);
        fat_ = Field(14) * 512;
        fat_bytes_ = Field(22) * 512;
        root_ = fat_ + static_cast<uint8_t>(boot_[16]) * fat_bytes_;
        data_ = root_ + Field(17) * 32;
    }

    std::string Fat(uint32_t copy) { return Bytes(fat_ + copy * fat_bytes_, fat_bytes_); }

    static uint32_t Get(const std::string& fat, uint32_t cluster) {
        // Two entries share three bytes. Cluster 4 starts at byte 6 and takes the lower 12 bits of
        // the pair, cluster 5 at byte 7 the upper 12.
        const uint32_t at = cluster * 3 / 2;
        const uint32_t pair = static_cast<uint8_t>(fat[at]) | static_cast<uint8_t>(fat[at + 1]) << 8;
        return cluster & 1 ? pair >> 4 : pair & 0xFFF;
    }
    static void Set(std::string& fat, uint32_t cluster, uint32_t value) {
        const uint32_t at = cluster * 3 / 2;
        uint32_t pair = static_cast<uint8_t>(fat[at]) | static_cast<uint8_t>(fat[at + 1]) << 8;
        // The mask keeps the four bits that belong to the neighbouring entry. The value must fit
        // in 12 bits, or an even cluster's would spill into that neighbour.
        pair = cluster & 1 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
        fat[at] = static_cast<char>(pair);
        fat[at + 1] = static_cast<char>(pair >> 8);
    }
    // Sets a cluster's FAT entry in both copies.
    void Link(uint32_t cluster, uint32_t value) {
        for (uint32_t copy = 0; copy < 2; ++copy) {
            std::string fat = Fat(copy);
            Set(fat, cluster, value);
            Put(fat_ + copy * fat_bytes_, fat);
        }
    }

    // The place of the entry of an 11-character short name in the root or in
    // the folder that begins at `folder`.
    uint64_t Entry(const std::string& name, uint32_t folder = 0) {
        // Clusters count from 2 and are one sector each, so cluster 5 lies 3 * 512 bytes into the
        // data. One sector is searched, which is 16 entries.
        const uint64_t start = folder == 0 ? root_ : data_ + (folder - 2) * 512ull;
        const std::string slots = Bytes(start, 512);
        for (size_t at = 0; at < slots.size(); at += 32) {
            if (slots.compare(at, 11, name) == 0) {
                return start + at;
            }
        }
        ADD_FAILURE() << name << " not found";
        return start;
    }
    uint32_t First(uint64_t entry) {
        const std::string field = Bytes(entry + 26, 2);
        return static_cast<uint8_t>(field[0]) | static_cast<uint8_t>(field[1]) << 8;
    }
    void SetFirst(uint64_t entry, uint32_t cluster) {
        Put(entry + 26, std::string{static_cast<char>(cluster), static_cast<char>(cluster >> 8)});
    }
    void SetSize(uint64_t entry, uint32_t size) {
        Put(entry + 28, std::string{static_cast<char>(size), static_cast<char>(size >> 8),
                                    static_cast<char>(size >> 16), static_cast<char>(size >> 24)});
    }
    void Erase(uint64_t entry) { Put(entry, "\xE5"); }
    // The last cluster of the chain from `first`.
    uint32_t Last(uint32_t first) {
        const std::string fat = Fat(0);
        uint32_t cluster = first;
        // Values from 0xFF8 up end a chain. A loop would never leave here, so a damage that makes
        // one has to call this first.
        while (Get(fat, cluster) < 0xFF8) {
            cluster = Get(fat, cluster);
        }
        return cluster;
    }

private:
    uint32_t Field(int at) { return static_cast<uint8_t>(boot_[at]) | static_cast<uint8_t>(boot_[at + 1]) << 8; }
    std::string Bytes(uint64_t at, size_t length) {
        std::ifstream in(image_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_ + at));
        std::string bytes(length, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(length));
        return bytes;
    }
    void Put(uint64_t at, const std::string& bytes) {
        std::fstream out(image_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(offset_ + at));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string image_;
    uint64_t offset_;
    std::string boot_;
    uint64_t fat_ = 0, fat_bytes_ = 0, root_ = 0, data_ = 0;
};

// Cards damaged in each of the ways a broken writer leaves them, each with a
// chain and a cluster that no entry leads to besides: the repair frees those,
// and whatever the damage, no cluster that an entry's chain reaches; the
// copies of the FAT end alike.
TEST_F(FatToolsCases, TheRepairFreesOnlyWhatNoEntryLeadsTo) {
    struct Damage {
        const char* what;
        // Damages the card; answers the clusters that no entry leads to then.
        std::function<std::vector<uint32_t>(DamagedCard&)> make;
    };
    // The cluster arithmetic below counts on mcopy laying each file into consecutive clusters of
    // the fresh image: ten for A.BIN, five for B.BIN, three for C.BIN. A damage that leaves all of
    // them reachable answers an empty list.
    const Damage damages[] = {
        {"none", [](DamagedCard&) { return std::vector<uint32_t>{}; }},
        {"a chain that runs into another",
         [](DamagedCard& card) {
             const uint32_t a = card.First(card.Entry("A       BIN"));
             // B.BIN's chain now goes on into A.BIN's third cluster, which both entries then
             // reach.
             card.Link(card.Last(card.First(card.Entry("B       BIN"))), a + 2);
             return std::vector<uint32_t>{};
         }},
        {"a chain that loops",
         [](DamagedCard& card) {
             const uint32_t a = card.First(card.Entry("A       BIN"));
             card.Link(card.Last(a), a);
             return std::vector<uint32_t>{};
         }},
        {"a size past the chain",
         [](DamagedCard& card) {
             card.SetSize(card.Entry("A       BIN"), 40 * 512);
             return std::vector<uint32_t>{};
         }},
        {"a link out of the volume",
         [](DamagedCard& card) {
             const uint32_t b = card.First(card.Entry("B       BIN"));
             // Past the volume's last cluster (4040), below the marks.
             card.Link(b + 1, 4060);
             // B.BIN still reaches its first two clusters; the changed link at b + 1 cuts off the
             // last three.
             return std::vector<uint32_t>{b + 2, b + 3, b + 4};
         }},
        {"a first cluster that is free",
         [](DamagedCard& card) {
             const uint32_t d = card.First(card.Entry("D          "));
             const uint64_t c = card.Entry("C       BIN", d);
             const uint32_t chain = card.First(c);
             // The files take far fewer clusters than 1000, so that one is free, and C.BIN's own
             // three lose their owner.
             card.SetFirst(c, 1000);
             return std::vector<uint32_t>{chain, chain + 1, chain + 2};
         }},
        {"a folder inside itself",
         [](DamagedCard& card) {
             const uint32_t d = card.First(card.Entry("D          "));
             const uint64_t e = card.Entry("E          ", d);
             const uint32_t own = card.First(e);
             // D is still reached from the root, so just the cluster that E had is lost.
             card.SetFirst(e, d);
             return std::vector<uint32_t>{own};
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // mkfs.fat -C creates the file itself, so the image of the previous round has to go first.
        if (!image_.empty()) {
            std::filesystem::remove(image_);
        }
        MakeImage({12, 2048, 1});
        MtoolsWrite("/A.BIN", PatternBytes(10 * 512, 40));
        MtoolsWrite("/B.BIN", PatternBytes(5 * 512, 41));
        ASSERT_EQ(Mtools("mmd", {"::/D", "::/D/E"}).exit_code, 0);
        MtoolsWrite("/D/C.BIN", PatternBytes(3 * 512, 42));
        MtoolsWrite("/L.BIN", PatternBytes(2 * 512, 43));
        DamagedCard card(image_, volume_offset_);
        // L.BIN's entry goes and leaves its chain; cluster 1500 is taken alone.
        const uint64_t lost = card.Entry("L       BIN");
        const uint32_t lost_first = card.First(lost);
        card.Erase(lost);
        card.Link(1500, 0xFFF);
        std::vector<uint32_t> freed = damage.make(card);
        freed.insert(freed.end(), {lost_first, lost_first + 1, 1500});
        // Taken from the damaged FAT, so the compared entries other than the freed ones must come
        // through the repair unchanged, the link out of the volume included.
        std::string expected = card.Fat(0);
        for (const uint32_t cluster : freed) {
            DamagedCard::Set(expected, cluster, 0);
        }
        Mount();
        const uint32_t free_before = FatFreeBytes(0);
        EXPECT_TRUE(FatRepairVolume(0)) << FatLastError();
        // Without further damage three clusters come free, 1536 bytes; with the link out of the
        // volume it is six, 3072 bytes.
        EXPECT_EQ(FatFreeBytes(0), free_before + freed.size() * 512);
        Unmount();
        const std::string repaired = card.Fat(0);
        for (uint32_t cluster = 2; cluster < 2000; ++cluster) {
            EXPECT_EQ(DamagedCard::Get(repaired, cluster), DamagedCard::Get(expected, cluster))
                << "cluster " << cluster;
        }
        EXPECT_EQ(card.Fat(1), repaired);
    }
}

}  // namespace
}  // namespace qp::fat_testing
