// The engine against mkfs.fat, sfdisk, mtools and fsck.fat: it lists and reads
// what the tools wrote, and what it writes the tools read and find sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "control/storage/fat/tests/fat_fixture.h"

namespace qp::fat_testing {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> LowerAll(std::vector<std::string> texts) {
    for (auto& t : texts) {
        t = Lower(t);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Files of every kind the engine must read: short and long names, nested
// directories, an empty file and files of many clusters.
const std::map<std::string, std::string>& ToolFiles() {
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
    const std::string bytes = PatternBytes(400 * 512, 21);
    EngineWrite("A:\\CHAIN.BIN", bytes, 3000);
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsRead("CHAIN.BIN"), bytes);
    const std::string boot = VolumeBytes(0, 512);
    const uint32_t fat = static_cast<uint8_t>(boot[14]) | static_cast<uint8_t>(boot[15]) << 8;
    const std::string edge = VolumeBytes(fat * 512 + 511, 2);
    // The file takes clusters 2 to 401, so entry 341 holds 342 = 0x156.
    EXPECT_EQ(static_cast<uint8_t>(edge[0]) >> 4, 0x6);
    EXPECT_EQ(static_cast<uint8_t>(edge[1]), 0x15);
    Mount();
    EXPECT_EQ(EngineRead("A:\\CHAIN.BIN"), bytes);
}

TEST_F(FatToolsCases, AliasTakesTheNextNumberAfterTheToolsOnes) {
    MakeImage({16, 4096, 1});
    MtoolsWrite("Long file name one.txt", "1");
    MtoolsWrite("Long file name two.txt", "2");
    Mount();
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
    const uint64_t root = (field(14) + boot[16] * field(22)) * 512ull;
    std::string directory = VolumeBytes(root, 512);
    const size_t short_entry = directory.find("ARATHE~1TXT");
    ASSERT_NE(short_entry, std::string::npos);
    {
        std::fstream image(image_, std::ios::binary | std::ios::in | std::ios::out);
        image.seekp(static_cast<std::streamoff>(volume_offset_ + root + short_entry));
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
    EXPECT_EQ(before - after, 196u * 512);
    Unmount();
    // fsck.fat checks the free count that the engine left in FSInfo.
    ExpectFsckClean();
    {
        std::fstream image(image_, std::ios::binary | std::ios::in | std::ios::out);
        image.seekp(512 + 484);
        image.write("XXXX", 4);
    }
    Mount();
    EXPECT_EQ(FatFreeBytes(0), after);
    Unmount();
    ExpectFsckClean();
}

}  // namespace
}  // namespace qp::fat_testing
