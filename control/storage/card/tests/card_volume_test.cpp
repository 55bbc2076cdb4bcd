// The card volume in native mode and in FAT mode, on image files checked with
// fsck.fat and mtools.
#include "control/storage/card/card_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/storage/card/tests/card_volume_probe.h"
#include "control/storage/card/tests/test_card_volume.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/tests/fat_fixture.h"
#include "control/storage/file_types.h"
#include "control/storage/sector_fields.h"

namespace qp::card_testing {
namespace {

using fat_testing::PatternBytes;
using sector::Get16;

constexpr uint32_t MiB = 1024 * 1024;
constexpr uint32_t Block = kNativeBlockSize;

// Starts each test from a newly formatted native card of 1024 blocks, two of which hold the
// directory copies, so 1022 blocks are free until a test writes.
class NativeCard : public CardVolumeTest {
protected:
    void SetUp() override {
        CardVolumeTest::SetUp();
        UseCard(8 * MiB);
        ASSERT_EQ(card->FormatDeviceTarvane(Cells("Native card")), 0u);
    }
};

// Ready and formatted are separate states: a blank card answers, so it is ready, but it holds no
// directory. The refused create must replace the 0 in index with kNoFileSlot, or a caller could
// take it for slot 0.
TEST_F(CardVolumeTest, BlankCardIsReadyButNotFormatted) {
    UseCard(8 * MiB);
    EXPECT_EQ(card->ready, 1);
    EXPECT_EQ(card->formatted, 0);
    EXPECT_EQ(card->GetDeviceFormat(), kDeviceFormatNone);
    EXPECT_EQ(Text(card->GetDeviceName()), "");
    uint16_t index = 0;
    EXPECT_EQ(card->CreateFile(1, Cells("a.txt"), 0, 0, 0, 0, index), kCardCreateNotFormatted);
    EXPECT_EQ(index, kNoFileSlot);
}

TEST_F(NativeCard, FormatLaysBothDirectoryCopies) {
    EXPECT_EQ(card->GetDeviceFormat(), kDeviceFormatNative);
    EXPECT_EQ(card->file_slot_count, 30);
    EXPECT_EQ(card->directory_blocks, 1);
    EXPECT_EQ(card->free_bytes, 1022u * Block);
    EXPECT_EQ(card->capacity, 1024u * Block);
    EXPECT_EQ(card->GetBlockSize(), Block);
    EXPECT_EQ(card->GetWriteUnit(), Block);
    EXPECT_EQ(Text(card->GetDeviceName()), "Native card");
    const std::string copy0 = ImageBytes(0, Block);
    EXPECT_EQ(copy0, ImageBytes(Block, Block));
    // The length 17 is given because the text holds zero bytes: 6 header bytes and the 11
    // characters of the name. The 0x1e at offset 4 is 30, the slot count checked above.
    EXPECT_EQ(copy0.substr(0, 17), std::string("\x00\x02\x00\x00\x1e\x00Native card", 17));
    // The checksum is the plain sum of the bytes at offsets 0 to 3403, kept to 16 bits and stored
    // in the two bytes that follow; from 3406 to the block's end the image is zero.
    uint32_t sum = 0;
    for (int i = 0; i < 3404; ++i) {
        sum += static_cast<uint8_t>(copy0[i]);
    }
    EXPECT_EQ(Get16(reinterpret_cast<const uint8_t*>(copy0.data()) + 3404), sum & 0xFFFF);
    EXPECT_EQ(copy0.substr(3406), std::string(Block - 3406, '\0'));
}

TEST_F(NativeCard, FilesSurviveARemount) {
    // Three blocks and 100 bytes round up to four blocks, so the free count drops from 1022 to
    // 1018. The remount shows that the directory on the card, and not just the table in memory,
    // holds the name, type, size and chain.
    const std::string bytes = PatternBytes(3 * Block + 100, 1);
    const uint16_t index = WriteFile("Chart one.qm7", bytes, kFileTypeMap);
    EXPECT_EQ(card->free_bytes, (1022u - 4) * Block);
    card->Mount();
    ASSERT_EQ(Find("Chart one.qm7"), index);
    EXPECT_EQ(card->GetFileSize(index), bytes.size());
    EXPECT_EQ(card->GetFileType(index), kFileTypeMap);
    EXPECT_EQ(ReadFile(index), bytes);
    EXPECT_EQ(card->free_bytes, (1022u - 4) * Block);
    // A shorter final length gives blocks back.
    ASSERT_TRUE(card->BeginWrite(index));
    // EndWrite sets the size to 100 bytes, which need one block, so three of the four return and
    // 1021 are free. The second mount shows that the shortened chain was stored.
    card->EndWrite(index, 100);
    EXPECT_EQ(card->free_bytes, (1022u - 1) * Block);
    card->Mount();
    EXPECT_EQ(card->GetFileSize(index), 100u);
    EXPECT_EQ(card->free_bytes, (1022u - 1) * Block);
}

// One changed byte makes copy 0 disagree with its stored checksum, so Mount turns to copy 1. It
// must also write the good copy back over copy 0, else later damage to copy 1 would cost the card
// its directory.
TEST_F(NativeCard, BadChecksumMountsFromTheOtherCopyAndRepairsIt) {
    WriteFile("keep.usr", "user data");
    const std::string good = ImageBytes(0, Block);
    PutImageBytes(40, "X");  // inside slot 0's size, copy 0
    card->Mount();
    EXPECT_EQ(card->formatted, 1);
    EXPECT_GE(Find("keep.usr"), 0);
    EXPECT_EQ(ImageBytes(0, Block), good);
    EXPECT_EQ(ImageBytes(Block, Block), good);
}

// With both checksums wrong, Mount gives up the directory but leaves the card ready, the same
// state as a blank card. The index from before the mount must then name no file, and its size
// reads as 0.
TEST_F(NativeCard, BothCopiesBadLeaveTheCardUnformatted) {
    const auto index = static_cast<int16_t>(WriteFile("gone.txt", "x"));
    PutImageBytes(100, "X");
    PutImageBytes(Block + 100, "X");
    card->Mount();
    EXPECT_EQ(card->ready, 1);
    EXPECT_EQ(card->formatted, 0);
    EXPECT_EQ(card->GetDeviceFormat(), kDeviceFormatNone);
    EXPECT_FALSE(card->FileExists(index));
    EXPECT_EQ(card->GetFileSize(index), 0u);
}

TEST_F(NativeCard, EarlyChainEndCutsTheSize) {
    const uint16_t index = WriteFile("long.txt", PatternBytes(3 * Block, 2));
    // The second block now ends the chain, in both copies.
    NativeBlockList& list = card->block_lists[index];
    // A map entry that points at its own block marks the end of a chain. The directory still
    // records a size of three blocks, so size and chain disagree and Mount has to settle on the
    // shorter.
    card->directory.map[list.blocks[1]] = list.blocks[1];
    std::string image_bytes(Block, '\0');
    // Building the whole image anew gives it a checksum that fits the changed map; with a byte
    // changed in place, Mount would reject the copy instead of following its chain.
    NativeBuildImage(card->directory, reinterpret_cast<uint8_t*>(image_bytes.data()));
    PutImageBytes(0, image_bytes);
    PutImageBytes(Block, image_bytes);
    card->Mount();
    EXPECT_EQ(card->GetFileSize(index), 2u * Block);
    EXPECT_EQ(card->free_bytes, (1022u - 2) * Block);
    EXPECT_EQ(ReadFile(index), PatternBytes(3 * Block, 2).substr(0, 2 * Block));
}

// A native slot without data does not last: the file exists in memory after CreateFile, but a
// mount drops an entry that ended at size 0, and the next create gets the slot back.
TEST_F(NativeCard, EmptySlotIsFreeAfterAMount) {
    uint16_t index = 0;
    ASSERT_EQ(card->CreateFile(5, Cells("empty.txt"), 0, 0, 0, 0, index), 0u);
    EXPECT_TRUE(card->FileExists(index));
    card->EndWrite(index, 0);
    card->Mount();
    EXPECT_FALSE(card->FileExists(index));
    uint16_t again = 9;
    ASSERT_EQ(card->CreateFile(6, Cells("other.txt"), 0, 0, 0, 0, again), 0u);
    EXPECT_EQ(again, index);
}

TEST_F(NativeCard, NamesAndStatuses) {
    const uint16_t a = WriteFile("a.txt", "a");
    WriteFile("b.txt", "b");
    uint16_t index = 0;
    // Names compare without regard to case, so A.TXT collides with a.txt, and B.txt below with
    // b.txt.
    EXPECT_EQ(card->CreateFile(1, Cells("A.TXT"), 0, 0, 0, 0, index), kCardCreateExists);
    EXPECT_EQ(card->CreateFile(1, Cells("a/b"), 0, 0, 0, 0, index), kCardCreateBadName);
    EXPECT_EQ(card->RenameFile(static_cast<int16_t>(a), Cells("B.txt")), kCardRenameExists);
    EXPECT_EQ(card->RenameFile(static_cast<int16_t>(a), Cells("c?")), kCardRenameBadName);
    EXPECT_EQ(card->RenameFile(29, Cells("c.txt")), kCardRenameNoFile);
    EXPECT_EQ(card->RenameFile(-1, Cells("c.txt")), kCardRenameNoFile);
    EXPECT_EQ(card->RenameFile(static_cast<int16_t>(a), Cells("c.txt")), 0u);
    EXPECT_EQ(card->EraseFile(40), kCardEraseNoFile);
    card->Mount();
    EXPECT_EQ(Find("c.txt"), a);
    EXPECT_EQ(card->EraseFile(static_cast<int16_t>(a)), 0u);
    EXPECT_EQ(card->EraseFile(static_cast<int16_t>(a)), kCardEraseNoFile);
    card->Mount();
    EXPECT_EQ(Find("c.txt"), -1);
    EXPECT_EQ(card->free_bytes, 1021u * Block);
    EXPECT_EQ(card->RenameDevice(Cells("Renamed")), 0u);
    card->Mount();
    EXPECT_EQ(Text(card->GetDeviceName()), "Renamed");
    // Out of range.
    EXPECT_EQ(card->GetFileSize(30), 0u);
    EXPECT_EQ(card->GetFileId(-1), kNoFileId);
    EXPECT_EQ(card->ReadBlock(30, 0), nullptr);
    EXPECT_FALSE(card->ExtendFile(64));
}

// The chart type locks a file: it can be neither erased, renamed nor opened for writing, and while
// it is on the card a FAT format is refused and leaves the native format in place.
TEST_F(NativeCard, ChartFilesAreProtected) {
    const auto chart = static_cast<int16_t>(WriteFile("chart.nav", "chart", kFileTypeChartCardMap));
    EXPECT_EQ(card->EraseFile(chart), kCardEraseProtected);
    EXPECT_EQ(card->RenameFile(chart, Cells("x.nav")), kCardRenameProtected);
    EXPECT_FALSE(card->BeginWrite(chart));
    EXPECT_EQ(card->FormatDevice(Cells("FAT")), kCardFormatProtected);
    EXPECT_EQ(card->GetDeviceFormat(), kDeviceFormatNative);
}

TEST_F(NativeCard, CardGoneDuringTheDirectoryRead) {
    // Setting the limit to the reads done so far makes the next read fail. Unlike a bad checksum,
    // which leaves ready at 1, a failed read during Mount clears ready as well.
    card->fail_reads_after = card->reads;
    card->Mount();
    EXPECT_EQ(card->ready, 0);
    EXPECT_EQ(card->formatted, 0);
}

TEST_F(NativeCard, CardsTooLargeForTheNativeDirectoryAreRefused) {
    // At 8192 bytes a block, 200 MiB make 25600 blocks, too many for the native directory; the
    // format is refused as a whole.
    UseCard(200 * MiB);
    EXPECT_EQ(card->FormatDeviceTarvane(Cells("big")), kCardNativeDoesNotFit);
    EXPECT_EQ(card->formatted, 0);
}

class FatCard : public CardVolumeTest {
protected:
    void SetUp() override {
        CardVolumeTest::SetUp();
        UseCard(8 * MiB);
        ASSERT_EQ(card->FormatDevice(Cells("My card")), 0u);
    }

    // Tests call this before a tool touches the image, so that the engine and the tool do not work
    // on the card at once; those that go on with the volume mount it again first.
    void Release() { FatReleaseDrive(0); }
};

TEST_F(FatCard, FormatMountsAFatVolumeWithItsLabel) {
    EXPECT_EQ(card->GetDeviceFormat(), kDeviceFormatFat);
    EXPECT_EQ(card->file_slot_count, kCardFatSlots);
    // Names come back from the volume with a capital at the start of a word and small letters
    // after it, while the card keeps the label as given, which is what mdir prints.
    EXPECT_EQ(Text(card->GetDeviceName()), "My Card");
    EXPECT_EQ(card->free_bytes, 2030u * 4096);
    EXPECT_EQ(card->GetWriteUnit(), 4096u);
    Release();
    const auto checked = Fsck();
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_NE(Mtools("mdir", {"::"}).out.find("Volume in drive : is My card"), std::string::npos);
}

TEST_F(FatCard, FilesWrittenThroughTheVolumeReadBackWithMtools) {
    const std::string map = PatternBytes(3 * 4096 + 10, 3);
    const uint16_t index = WriteFile("Chart Map.qm7", map, kFileTypeMap);
    // The type rather than the name picks the folder: this file goes to Chartmkr/Charts, while a
    // .nav file made with type 0 goes to the root, as the refusal cases below rely on. After the
    // remount the folder gives the type back, and the protection with it.
    const uint16_t chart = WriteFile("ROUTE.NAV", "nav data", kFileTypeChartCardMap);
    EXPECT_EQ(card->GetFileSize(static_cast<int16_t>(index)), map.size());
    Release();
    EXPECT_EQ(Mtools("mtype", {"::/Chart Map.qm7"}).out, map);
    EXPECT_EQ(Mtools("mtype", {"::/Chartmkr/Charts/ROUTE.NAV"}).out, "nav data");
    const auto checked = Fsck();
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;

    card->Mount();
    const int16_t found = Find("Chart Map.qm7");
    ASSERT_GE(found, 0);
    EXPECT_EQ(card->GetFileType(found), kFileTypeMap);
    EXPECT_EQ(ReadFile(found), map);
    const int16_t nav = Find("Route.nav");
    ASSERT_GE(nav, 0);
    EXPECT_EQ(card->GetFileType(nav), kFileTypeChartCardMap);
    EXPECT_EQ(card->EraseFile(nav), kCardEraseProtected);
    EXPECT_EQ(card->FormatDevice(Cells("again")), kCardFormatProtected);
    (void)chart;
}

// Mount works out a type from where a file lies and what it is called: any.bin is a chart because
// of its folder, user.usr a backup because of its extension, and notes.doc matches neither yet is
// still listed, as unknown.
TEST_F(FatCard, ScanTypesFilesByDirectoryAndExtension) {
    Release();
    const std::string host = dir.File("upload.bin");
    { std::ofstream(host) << "x"; }
    ASSERT_EQ(Mtools("mmd", {"::/maps", "::/chartmkr", "::/chartmkr/charts"}).exit_code, 0);
    for (const char* target :
         {"::/maps/Lake.QM7", "::/user.usr", "::/chartmkr/charts/any.bin", "::/odd+name long.txt", "::/notes.doc"}) {
        ASSERT_EQ(Mtools("mcopy", {host, target}).exit_code, 0) << target;
    }
    card->Mount();
    struct Expected {
        const char* name;
        uint16_t type;
    };
    for (const Expected& e : {Expected{"Lake.qm7", kFileTypeMap}, Expected{"User.usr", kFileTypeUserDataBackup},
                              Expected{"Any.bin", kFileTypeChartCardMap}, Expected{"Notes.doc", kFileTypeUnknown}}) {
        const int16_t index = Find(e.name);
        ASSERT_GE(index, 0) << e.name;
        EXPECT_EQ(card->GetFileType(index), e.type) << e.name;
        EXPECT_EQ(ReadFile(index), "x") << e.name;
    }
    // A long name that the engine cannot open by is reached through its short name.
    int16_t odd = -1;
    for (int16_t i = 0; i < kCardFatSlots; ++i) {
        if (card->FileExists(i) && Text(card->GetFileName(i)).rfind("Odd", 0) == 0) {
            odd = i;
        }
    }
    ASSERT_GE(odd, 0);
    EXPECT_EQ(ReadFile(odd), "x");
}

TEST_F(FatCard, EraseRenameAndLabel) {
    const auto index = static_cast<int16_t>(WriteFile("old.txt", "text"));
    EXPECT_EQ(card->RenameFile(index, Cells("new.txt")), 0u);
    EXPECT_EQ(Text(card->GetFileName(index)), "New.txt");
    EXPECT_EQ(ReadFile(index), "text");
    EXPECT_EQ(card->RenameDevice(Cells("bad+label")), kCardLabelInvalid);
    EXPECT_EQ(card->RenameDevice(Cells("SECOND")), 0u);
    EXPECT_EQ(Text(card->GetDeviceName()), "Second");
    const uint32_t before = card->free_bytes;
    EXPECT_EQ(card->EraseFile(index), 0u);
    EXPECT_FALSE(card->FileExists(index));
    EXPECT_EQ(card->free_bytes, before + 4096);
    Release();
    EXPECT_EQ(Mtools("mdir", {"-b", "::"}).out, "");
    EXPECT_EQ(Fsck().exit_code, 0);
}

// What CreateFile, RenameFile and FormatDevice answer when the engine or the
// card's own table refuses, each from a card that the tools filled.
TEST_F(FatCard, RefusalsAnswerTheirOwnStatuses) {
    struct Case {
        const char* what;
        // Fills the card with the tools (released) or through the volume.
        std::function<void()> fill;
        uint16_t type;
        uint32_t status;
    };
    const std::string host = dir.File("filler.bin");
    const Case cases[] = {
        {"the engine has no handle left",
         [&] {
             // These creates are not followed by EndWrite, so the files stay in use and keep their
             // handles; idle ones would be closed to make room.
             for (int i = 0; i < FatEngineMaxFiles(); ++i) {
                 uint16_t index = kNoFileSlot;
                 ASSERT_EQ(card->CreateFile(1, Cells("h" + std::to_string(i) + ".txt"), 0, 0, 0, 0, index), 0u);
             }
         },
         0, kCardCreateNoHandle},
        {"the root directory is full",
         [&] {
             Release();
             std::vector<std::string> names;
             // The exit code of mmd is left unchecked, because the root folder may fill up before
             // the last of the 512 names.
             for (int i = 0; i < 512; ++i) {
                 names.push_back("::/d" + std::to_string(i));
             }
             (void)Mtools("mmd", names);
             card->Mount();
         },
         0, kCardCreateFolderFull},
        {"the card is full and a chart needs its folders",
         [&] {
             Release();
             { std::ofstream(host, std::ios::binary | std::ios::trunc); }
             // A filler of exactly the free size takes the last cluster, so there is none for the
             // folders Chartmkr and Charts that a chart file needs.
             std::filesystem::resize_file(host, card->free_bytes);
             ASSERT_EQ(Mtools("mcopy", {host, "::/filler.bin"}).exit_code, 0);
             card->Mount();
             ASSERT_EQ(card->free_bytes, 0u);
         },
         kFileTypeChartCardMap, kCardCreateFailed},
        {"a folder of that name is in the way",
         [&] {
             Release();
             ASSERT_EQ(Mtools("mmd", {"::/new.nav"}).exit_code, 0);
             card->Mount();
         },
         0, kCardCreateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseCard(8 * MiB);
        ASSERT_EQ(card->FormatDevice(Cells("Refusals")), 0u);
        c.fill();
        uint16_t index = 0;
        EXPECT_EQ(card->CreateFile(2, Cells("new.nav"), 0, 0, c.type, 0, index), c.status);
        EXPECT_EQ(index, kNoFileSlot);
        card->ResetFileBuffers();
    }

    UseCard(8 * MiB);
    // The bad label does not undo the format: the status reports an error, yet the card is a FAT
    // volume and takes the files written next.
    EXPECT_EQ(card->FormatDevice(Cells("bad+label")), kCardFormatBadLabel);
    EXPECT_EQ(card->GetDeviceFormat(), kDeviceFormatFat) << "the format itself stands";
    const auto first = static_cast<int16_t>(WriteFile("first.txt", "1"));
    const auto second = static_cast<int16_t>(WriteFile("second.txt", "2"));
    EXPECT_EQ(card->RenameFile(second, Cells("FIRST.TXT")), kCardRenameExists);
    card->fail_writes_after = card->writes;
    EXPECT_EQ(card->RenameFile(first, Cells("third.txt")), kCardRenameFailed);
    card->fail_writes_after = UINT64_MAX;
    EXPECT_EQ(Text(card->GetFileName(first)), "First.txt");
}

// A card that another device filled with more files than the table starts
// with: every file is listed, can be read and erased, and a new one is taken.
TEST_F(FatCard, EveryFileOfACardOfManyFilesIsListed) {
    constexpr int kFiles = 70;
    Release();
    std::vector<std::string> sources;
    for (int i = 1; i <= kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%03d.TXT", i);
        sources.push_back(dir.File(name));
        // Each file holds its own name, so reading it back shows that the slot leads to the right
        // file and not just to some file.
        std::ofstream(sources.back(), std::ios::binary) << name;
    }
    sources.push_back("::/");
    ASSERT_EQ(Mtools("mcopy", sources).exit_code, 0);
    card->Mount();
    ASSERT_GE(card->file_slot_count, kFiles);
    for (int i = 1; i <= kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%03d.TXT", i);
        char shown[16];
        std::snprintf(shown, sizeof shown, "M%03d.txt", i);
        const int16_t index = Find(shown);
        ASSERT_GE(index, 0) << shown;
        EXPECT_EQ(ReadFile(index), name);
    }
    EXPECT_EQ(card->EraseFile(Find("M070.txt")), 0u);
    EXPECT_LT(Find("M070.txt"), 0);
    const uint16_t made = WriteFile("new.txt", "new");
    EXPECT_EQ(ReadFile(static_cast<int16_t>(made)), "new");
    Release();
    EXPECT_EQ(Mtools("mtype", {"::/M069.TXT"}).out, "M069.TXT");
    EXPECT_EQ(Mtools("mtype", {"::/new.txt"}).out, "new");
    const auto checked = Fsck();
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

// Files and folders whose path is longer than the engine opens are not
// listed: the files are counted for the file manager, and each leaves a line
// on the standard error that names it.
TEST_F(FatCard, FilesWhosePathIsTooLongAreCountedAndTraced) {
    Release();
    const std::string host = dir.File("upload.bin");
    { std::ofstream(host) << "x"; }
    // With the slashes, the files named with 60 letters have paths of 1 + 200 + 1 + 64 = 266
    // characters, while kept.txt in the same folder comes to 210. The folder of 253 letters is
    // skipped as a whole, so its z.txt is not part of the count of 2.
    const std::string deep = "::/" + std::string(200, 'd');
    const std::string too_deep = "::/" + std::string(253, 'e');
    ASSERT_EQ(Mtools("mmd", {deep, too_deep}).exit_code, 0);
    for (const std::string& target : {std::string("::/SHORT.TXT"), deep + "/" + std::string(60, 'x') + ".txt",
                                      deep + "/" + std::string(60, 'y') + ".txt", deep + "/kept.txt",
                                      too_deep + "/z.txt"}) {
        ASSERT_EQ(Mtools("mcopy", {host, target}).exit_code, 0) << target;
    }
    ::testing::internal::CaptureStderr();
    card->Mount();
    const std::string traced = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(card->unlisted_files, 2u);
    EXPECT_GE(Find("Short.txt"), 0);
    int listed = 0;
    for (int16_t i = 0; i < static_cast<int16_t>(card->file_slot_count); ++i) {
        listed += card->FileExists(i) ? 1 : 0;
    }
    EXPECT_EQ(listed, 2) << "SHORT.TXT and kept.txt";
    for (const std::string& name : {std::string(60, 'x') + ".txt", std::string(60, 'y') + ".txt",
                                    std::string(253, 'e')}) {
        EXPECT_NE(traced.find(name), std::string::npos) << traced;
    }
    EXPECT_NE(traced.find("folder not listed"), std::string::npos) << traced;
    EXPECT_NE(traced.find("2 files on the card are not listed"), std::string::npos) << traced;
    // The count is the mount's: a card without such files counts none.
    ASSERT_EQ(card->FormatDevice(Cells("Again")), 0u);
    EXPECT_EQ(card->unlisted_files, 0u);
}

// Reading leaves a file's handle open, so going through 21 files would run into the engine's limit
// unless idle handles were closed; the count must stay at 19 or below. WriteFile, by contrast,
// leaves none open.
TEST_F(FatCard, IdleHandlesCloseBeforeTheTwentiethOpen) {
    std::vector<int16_t> files;
    for (int i = 0; i < 21; ++i) {
        files.push_back(static_cast<int16_t>(WriteFile("f" + std::to_string(i) + ".txt", std::to_string(i))));
    }
    EXPECT_EQ(CardVolumeProbe::OpenEngineHandles(), 0);
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(ReadFile(files[i]), std::to_string(i));
        EXPECT_LE(CardVolumeProbe::OpenEngineHandles(), 19);
    }
    // A file kept open for use keeps its handle.
    ASSERT_TRUE(card->OpenFile(files[0]));
    EXPECT_NE(card->ReadBlock(files[0], 0), nullptr);
    for (int i = 1; i < 21; ++i) {
        EXPECT_EQ(ReadFile(files[i]), std::to_string(i));
    }
    EXPECT_GE(card->fat_entries[files[0]].handle, 0);
    card->CloseFile(files[0]);
}

TEST_F(FatCard, FailedFormatLeavesANativeCardAsItWas) {
    ASSERT_EQ(card->FormatDeviceTarvane(Cells("Native")), 0u);
    WriteFile("keep.usr", "kept");
    const std::string directory = ImageBytes(0, 2 * Block);
    // Lets 30 more writes through, so the format stops partway.
    card->fail_writes_after = card->writes + 30;
    EXPECT_EQ(card->FormatDevice(Cells("FAT")), kCardFormatFailed);
    card->fail_writes_after = UINT64_MAX;
    // Only the second directory copy is compared: as long as it is whole, Mount can find the
    // native card again even if the first was overwritten.
    EXPECT_EQ(ImageBytes(Block, Block), directory.substr(Block));
    card->Mount();
    EXPECT_EQ(card->GetDeviceFormat(), kDeviceFormatNative);
    const int16_t kept = Find("keep.usr");
    ASSERT_GE(kept, 0);
    EXPECT_EQ(card->GetFileSize(kept), 4u);
}

// A new file's writer dies after each count of clusters around where its chain
// passes from one sector of the FAT into the next: at an entry that spans two
// sectors (clusters 341 and 682 of a FAT12) and at one that begins a sector
// (1024). Files that the card holds already bring the chain there. What the
// engine had put on the card by then, the mount that follows erases with the
// cut file: the card has the free space it had before, and fsck.fat finds
// nothing, neither lost clusters nor a file of the card's that the erase cut.
// On the card volume's own format, on one made elsewhere with clusters of one
// sector, whose writer writes one cluster a call, and on a FAT32 volume, which
// keeps its free count in its FSInfo sector, where a writer cut short left it
// as it was before the write.
struct CutCard {
    const char* name;
    uint32_t mib;
    int fat_bits;  // 0: the card volume's own format
    // The first free cluster after formatting; FAT numbers its data clusters from 2.
    uint32_t first_free;
    // Clusters whose FAT entry lies at a sector boundary. A FAT12 entry takes 1.5 bytes: 341 * 1.5
    // = 511.5, so it uses bytes 511 and 512, while 1024 * 1.5 = 1536 starts the fourth sector. A
    // FAT32 entry takes 4 bytes: 128 * 4 = 512.
    std::vector<uint32_t> sector_ends;
};

class CutWriter : public CardVolumeTest, public ::testing::WithParamInterface<CutCard> {};

TEST_P(CutWriter, AWriterCutAtAnyClusterLeavesTheCardAsItWas) {
    QP_REQUIRE_PROGRAM("fsck.fat");
    QP_REQUIRE_PROGRAM("mkfs.fat");
    const CutCard& c = GetParam();
    UseCard(c.mib * MiB);
    if (c.fat_bits == 0) {
        ASSERT_EQ(card->FormatDevice(Cells("Own format")), 0u);
    } else {
        // A fatal failure in a helper returns only from the helper; the wrapper ends the test too,
        // so it does not go on with an unformatted card.
        ASSERT_NO_FATAL_FAILURE(FormatElsewhereWithSectorClusters(c.fat_bits));
    }
    const uint32_t unit = card->GetWriteUnit();
    uint32_t taken = c.first_free;
    int resident = 0;
    for (const uint32_t sector_end : c.sector_ends) {
        SCOPED_TRACE(sector_end);
        // The next chain begins four clusters short of the sector's end.
        FatReleaseDrive(0);
        const std::string host = dir.File("resident.bin");
        // Fills the clusters from taken up to four before the boundary. For 341 that is 341 - 4 -
        // 2 = 335 clusters, 2 to 336, so the next chain starts at 337 and meets 341 as its fifth
        // cluster; for 682 the second resident adds 678 - 337 = 341 more.
        std::ofstream(host, std::ios::binary) << PatternBytes((sector_end - 4 - taken) * unit, sector_end);
        const std::string name = "::RESIDENT." + std::to_string(++resident);
        ASSERT_EQ(Mtools("mcopy", {host, name}).exit_code, 0);
        taken = sector_end - 4;
        card->Mount();
        const uint32_t free_before = card->free_bytes;
        const std::string map = PatternBytes(10 * unit, 7);
        // Runs from a file that was created but got no data, at 0, to one of nine clusters, which
        // passes the boundary: with 337 as the first, they are 337 to 345.
        for (uint32_t clusters = 0; clusters <= 9; ++clusters) {
            SCOPED_TRACE(clusters);
            uint16_t index = kNoFileSlot;
            ASSERT_EQ(card->CreateFile(7, Cells("CUT.QM7"), 0, 0, kFileTypeMap, 0, index), 0u);
            for (uint32_t at = 0; at < clusters * unit; at += unit) {
                card->WriteBlocks(static_cast<int16_t>(index), at, reinterpret_cast<const uint8_t*>(map.data()) + at,
                                  static_cast<int32_t>(unit));
                ASSERT_TRUE(card->ExtendFile(static_cast<int16_t>(index)));
            }
            // The unit goes: what the engine still held goes with it.
            FatResetDrive(0);
            card->Mount();
            EXPECT_EQ(Find("Cut.qm7"), -1);
            EXPECT_EQ(card->free_bytes, free_before);
            FatReleaseDrive(0);
            const auto checked = Fsck();
            EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
            card->Mount();
        }
    }
}

// The FAT32 root folder takes cluster 2.
INSTANTIATE_TEST_SUITE_P(Cards, CutWriter,
                         ::testing::Values(CutCard{"OwnFormat", 8, 0, 2, {341, 682, 1024}},
                                           CutCard{"SectorClusters", 2, 12, 2, {341, 682, 1024}},
                                           CutCard{"Fat32", 40, 32, 3, {128, 256}}),
                         [](const ::testing::TestParamInfo<CutCard>& info) { return std::string(info.param.name); });

// A native directory copy left behind could make a later mount take the card for native, so the
// places of both are cleared. Sector 0 is left out of the check because the FAT format writes its
// own data there; sectors 1 to 15 are the rest of the first block.
TEST_F(FatCard, FormatOfANativeCardWipesItsDirectory) {
    ASSERT_EQ(card->FormatDeviceTarvane(Cells("Native")), 0u);
    ASSERT_EQ(card->FormatDevice(Cells("Fat")), 0u);
    EXPECT_EQ(card->GetDeviceFormat(), kDeviceFormatFat);
    EXPECT_EQ(ImageBytes(Block, Block), std::string(Block, '\0'));
    EXPECT_EQ(ImageBytes(512, 15 * 512), std::string(15 * 512, '\0'));
    Release();
    EXPECT_EQ(Fsck().exit_code, 0);
}

}  // namespace
}  // namespace qp::card_testing
