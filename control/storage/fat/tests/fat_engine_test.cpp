// Files, directories and names on a FAT16 volume made by mkfs.fat: the edge
// cases of opening, writing, sizing, naming, finding and deleting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/storage/fat/tests/fat_fixture.h"

namespace qp::fat_testing {
namespace {

// Drives the engine through its C-style calls and compares the results with what is really on the
// volume. SetUp runs before each test, so every test starts with a fresh image already mounted as
// drive A and shares no files with the others. A failing call is checked in two steps: first its
// return value, then FatLastError, which has to be read before another engine call can replace it.
// Several tests end by unmounting and then letting fsck and mtools judge the image, so the engine
// is not the only witness to its own writes.
class FatEngineTest : public FatImageTest {
protected:
    void SetUp() override {
        MakeImage({16, 4096, 1});
        Mount();
    }

    // Bytes of the root directory's slots (FAT16: after the two FATs).
    std::string RootSlots(int first, int count) {
        const std::string boot = VolumeBytes(0, 512);
        const auto field = [&](int at) {
            // Boot sector numbers are little-endian. The casts to uint8_t come first because char
            // may be signed, and a byte of 0x80 or more would otherwise spread ones over the high
            // bits.
            return static_cast<uint32_t>(static_cast<uint8_t>(boot[at]) | static_cast<uint8_t>(boot[at + 1]) << 8);
        };
        // Bytes 14 and 22 give the reserved sectors and the sectors per FAT, byte 16 the number of
        // FATs. With 1 reserved sector and two FATs of 16 sectors, for example, the root would
        // start at (1 + 2 * 16) * 512 = 16896. This holds for 512-byte sectors only.
        const uint64_t root = (field(14) + static_cast<uint8_t>(boot[16]) * field(22)) * 512ull;
        return VolumeBytes(root + first * 32ull, count * 32ull);
    }

    // A seek of zero bytes from the current place moves nothing and reports where the handle
    // stands. If the seek fails the test is marked as failed and 0 is returned.
    uint32_t Position(int handle) {
        uint32_t position = 0;
        EXPECT_EQ(FatSeek(handle, 0, FatSeekCurrent, &position), 0);
        return position;
    }

    // Collects matches in the order the engine yields them, with no sorting, so callers check the
    // order too. A match without a long name is shown as its padded 8.3 fields joined by a dot:
    // README.TXT becomes "README  .TXT".
    std::vector<std::string> Found(const char* pattern) {
        std::vector<std::string> names;
        FatFindData find{};
        for (bool found = FatFindFirst(find, pattern); found; found = FatFindNext(find)) {
            names.push_back(find.long_name[0] ? std::string(find.long_name)
                                              : std::string(find.name) + "." + std::string(find.extension));
        }
        // Also reached when FatFindFirst found nothing. FindWithWildcards reads FatLastError after
        // this call, so closing must leave the error of the failed search in place.
        FatFindClose(find);
        return names;
    }
};

TEST_F(FatEngineTest, LowerAndUpperCaseNameTheSameFile) {
    EngineWrite("A:\\readme.txt", "first");
    EXPECT_EQ(EngineRead("A:\\README.TXT"), "first");
    // Create together with exclusive must fail on an existing file, and the match ignores case, so
    // ReadMe.Txt collides with README.TXT.
    EXPECT_EQ(FatOpen("A:\\ReadMe.Txt", FatOpenCreate | FatOpenExclusive | FatOpenReadWrite, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorExists);
    // A name that fits 8.3 is stored as a short name only.
    EXPECT_EQ(Found("A:\\*.*"), std::vector<std::string>{"README  .TXT"});
}

TEST_F(FatEngineTest, LongNamesOfThirteenAndFortyCharacters) {
    EngineWrite("A:\\Thirteen char", "13");
    EngineWrite("A:\\A name of exactly forty characters here!", "40");
    // Seven slots cover both files: one long-name entry and one short entry for the first, then
    // four and one for the second.
    const std::string slots = RootSlots(0, 7);
    auto unit = [&](int slot, int offset) {
        return static_cast<uint8_t>(slots[slot * 32 + offset]) | static_cast<uint8_t>(slots[slot * 32 + offset + 1])
                                                                     << 8;
    };
    // Thirteen characters: one long-name entry, every character place used.
    EXPECT_EQ(static_cast<uint8_t>(slots[0]), 0x41);
    // Attribute byte 0x0F marks a slot as a long-name entry. The short entry follows directly
    // after, here at byte 32.
    EXPECT_EQ(static_cast<uint8_t>(slots[11]), 0x0F);
    // The short alias is built from the first six usable characters in upper case plus ~1. Spaces
    // are dropped, which is why the second file becomes ANAMEO~1.
    EXPECT_EQ(slots.substr(32, 11), "THIRTE~1   ");
    const std::string text = "Thirteen char";
    // A long-name entry keeps its 13 two-byte characters in three groups of 5, 6 and 2. The gaps
    // hold the attribute, type and checksum bytes (11 to 13) and the cluster field (26 and 27), so
    // the places cannot be computed with a fixed step.
    const int offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(unit(0, offsets[i]), static_cast<uint8_t>(text[i])) << i;
    }
    // Forty: four long-name entries (last first) and the short entry.
    EXPECT_EQ(static_cast<uint8_t>(slots[2 * 32]), 0x44);
    // The sequence numbers run down towards the short entry. Only the entry that comes first on
    // disk carries the 0x40 flag: 0x40 | 4 = 0x44 for four entries, and 0x40 | 1 = 0x41 for the
    // single one above.
    EXPECT_EQ(static_cast<uint8_t>(slots[3 * 32]), 0x03);
    EXPECT_EQ(static_cast<uint8_t>(slots[4 * 32]), 0x02);
    EXPECT_EQ(static_cast<uint8_t>(slots[5 * 32]), 0x01);
    EXPECT_EQ(slots.substr(6 * 32, 11), "ANAMEO~1   ");
    // Byte 13 holds a checksum of the short name, which ties the long entries to the short entry
    // after them. All four must therefore carry the same value.
    const uint8_t checksum = static_cast<uint8_t>(slots[2 * 32 + 13]);
    for (int s = 2; s < 6; ++s) {
        EXPECT_EQ(static_cast<uint8_t>(slots[s * 32 + 13]), checksum);
    }
    // Forty is 3 * 13 + 1, so the fourth entry holds just the last character. A zero unit ends the
    // name and the remaining eleven places are filled with 0xFFFF. The thirteen-character name has
    // no room for an end mark and needs none.
    EXPECT_EQ(unit(2, 1), '!');
    EXPECT_EQ(unit(2, 3), 0x0000);
    for (int i = 2; i < 13; ++i) {
        EXPECT_EQ(unit(2, offsets[i]), 0xFFFF) << i;
    }
    EXPECT_EQ(Found("A:\\A name of*"), std::vector<std::string>{"A name of exactly forty characters here!"});
}

TEST_F(FatEngineTest, FullRootRefusesAnotherFile) {
    char name[16];
    // The root of a FAT16 volume has a fixed size and cannot grow, here 512 slots. Each of these
    // 8.3 names takes exactly one, so 510 files leave two.
    for (int i = 0; i < 510; ++i) {
        std::snprintf(name, sizeof name, "A:\\F%04d.TXT", i);
        const int handle = FatOpen(name, FatOpenCreate | FatOpenReadWrite, 256);
        ASSERT_GE(handle, 0) << i;
        ASSERT_EQ(FatClose(handle), 0);
    }
    // Two slots left: too few for a long name, enough for two short ones.
    EXPECT_EQ(FatOpen("A:\\A long name takes two slots", FatOpenCreate | FatOpenReadWrite, 256), -1);
    EXPECT_EQ(FatLastError(), FatErrorDirectoryFull) << "a full folder is not a full card";
    // The refused long name, 27 characters, would need three long-name entries and a short one. It
    // must not have used up the two free slots: this directory takes one and F0511.TXT the other.
    EXPECT_TRUE(FatMakeDirectory("A:\\D510"));
    EngineWrite("A:\\F0511.TXT", "last");
    EXPECT_EQ(FatOpen("A:\\F0512.TXT", FatOpenCreate | FatOpenReadWrite, 256), -1);
    EXPECT_EQ(FatLastError(), FatErrorDirectoryFull);
    EXPECT_FALSE(FatMakeDirectory("A:\\D512"));
    EXPECT_EQ(FatLastError(), FatErrorDirectoryFull);
    Unmount();
    ExpectFsckClean();
    // 510 files, one directory and F0511.TXT make 512 names, so none of the refused calls left an
    // entry behind.
    EXPECT_EQ(MtoolsListing().size(), 512u);
}

TEST_F(FatEngineTest, DirectoriesGrowClusterByCluster) {
    // One-sector clusters hold 16 entries; each name here takes two.
    ASSERT_TRUE(FatMakeDirectory("A:\\MANY"));
    char name[40];
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        std::snprintf(name, sizeof name, "A:\\MANY\\File number %02d", i);
        // The content is the file's own path, so an entry that pointed at another file's cluster
        // would show up when it is read back.
        EngineWrite(name, name);
    }
    // Deleting every second file leaves holes between live entries. "File number 04" has 14
    // characters and needs two long-name entries plus a short one. Packed in order after the two
    // dot entries it covers slots 14 to 16, and so crosses the end of the first cluster.
    for (int i = 0; i < 40; i += 2) {
        std::snprintf(name, sizeof name, "A:\\MANY\\File number %02d", i);
        ASSERT_TRUE(FatDelete(name));
    }
    // Freed runs are taken again, across cluster ends.
    for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof name, "A:\\MANY\\Again %02d", i);
        EngineWrite(name, name);
        // Skips the eight characters of "A:\MANY\" to get the form used in listings. The text must
        // be copied here, because the next line reuses the buffer for the odd-numbered file that
        // survived.
        expected.push_back(std::string("MANY/") + (name + 8));
        std::snprintf(name, sizeof name, "MANY/File number %02d", 2 * i + 1);
        expected.push_back(name);
    }
    // The listing also contains the directory itself, with a trailing slash. That makes 20
    // survivors, 20 new files and MANY: 41 names.
    expected.push_back("MANY/");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EngineListing(), expected);
    EXPECT_EQ(EngineRead("A:\\MANY\\Again 19"), "A:\\MANY\\Again 19");
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsListing(), expected);
}

TEST_F(FatEngineTest, AttributesKeepTheDirectoryAndLabelBits) {
    EngineWrite("A:\\FILE.TXT", "data");
    ASSERT_TRUE(FatMakeDirectory("A:\\DIR"));
    // Starts with all bits set so that a call that reports success without filling in the value is
    // noticed.
    uint16_t attributes = 0xFFFF;
    // The directory bit can be neither given to a file nor taken from a directory. Doing so would
    // make the engine read file data as entries, or the other way round. The refused call must
    // leave the attributes at 0, as checked below.
    EXPECT_FALSE(FatSetAttributes("A:\\FILE.TXT", FatAttrDirectory));
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_FALSE(FatSetAttributes("A:\\DIR", 0));
    EXPECT_FALSE(FatSetAttributes("A:\\MISSING", 0));
    ASSERT_TRUE(FatGetAttributes("A:\\FILE.TXT", &attributes));
    EXPECT_EQ(attributes, 0);
    ASSERT_TRUE(FatSetAttributes("A:\\FILE.TXT", FatAttrReadOnly | FatAttrHidden));
    ASSERT_TRUE(FatGetAttributes("A:\\FILE.TXT", &attributes));
    EXPECT_EQ(attributes, FatAttrReadOnly | FatAttrHidden);
    EXPECT_EQ(FatOpen("A:\\FILE.TXT", FatOpenReadWrite, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    EXPECT_FALSE(FatDelete("A:\\FILE.TXT"));
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    EXPECT_EQ(EngineRead("A:\\FILE.TXT"), "data");
    // Setting attributes replaces the whole set instead of adding to it. Archive alone therefore
    // clears read-only, and the delete that was just refused now succeeds.
    ASSERT_TRUE(FatSetAttributes("A:\\FILE.TXT", FatAttrArchive));
    EXPECT_TRUE(FatDelete("A:\\FILE.TXT"));
    ASSERT_TRUE(FatGetAttributes("A:\\DIR", &attributes));
    EXPECT_EQ(attributes, FatAttrDirectory);
    // The root has no directory entry of its own to read attributes from, yet it must answer like
    // any other directory.
    ASSERT_TRUE(FatGetAttributes("A:\\", &attributes));
    EXPECT_EQ(attributes, FatAttrDirectory);
}

TEST_F(FatEngineTest, OpenFilesCannotBeDeleted) {
    EngineWrite("A:\\OPEN.TXT", "busy");
    const int handle = FatOpen("A:\\OPEN.TXT", 0, 0);
    ASSERT_GE(handle, 0);
    // Even a handle opened just for reading blocks the delete. The same call succeeds once the
    // handle is closed.
    EXPECT_FALSE(FatDelete("A:\\OPEN.TXT"));
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    ASSERT_EQ(FatClose(handle), 0);
    EXPECT_TRUE(FatDelete("A:\\OPEN.TXT"));
    EXPECT_FALSE(FatDelete("A:\\OPEN.TXT"));
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    // Closing twice is an error, not a silent success, and the handle stays invalid after its file
    // is gone.
    EXPECT_EQ(FatClose(handle), -1);
    EXPECT_EQ(FatLastError(), FatErrorBadHandle);
}

TEST_F(FatEngineTest, TwentyFirstOpenFails) {
    EXPECT_EQ(FatEngineMaxFiles(), 20);
    EngineWrite("A:\\SHARED.TXT", "shared");
    std::vector<int> handles;
    for (int i = 0; i < 20; ++i) {
        handles.push_back(FatOpen("A:\\SHARED.TXT", 0, 0));
        ASSERT_GE(handles.back(), 0) << i;
    }
    EXPECT_EQ(FatOpen("A:\\SHARED.TXT", 0, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoHandle);
    // With the table full, creating a file must fail before anything reaches the directory. The
    // last check of this test confirms that NEW.TXT does not exist.
    EXPECT_EQ(FatOpen("A:\\NEW.TXT", FatOpenCreate | FatOpenReadWrite, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoHandle);
    ASSERT_EQ(FatClose(handles[7]), 0);
    const int again = FatOpen("A:\\SHARED.TXT", 0, 0);
    // The freed handle number is given out again. The loop below relies on this: closing
    // handles[7] closes the new handle, so all twenty end up closed.
    EXPECT_EQ(again, handles[7]);
    for (int handle : handles) {
        EXPECT_EQ(FatClose(handle), 0);
    }
    EXPECT_EQ(FatOpen("A:\\NEW.TXT", 0, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
}

TEST_F(FatEngineTest, SeeksAndWritesPastTheEnd) {
    const int handle = FatOpen("A:\\SPARSE.BIN", FatOpenCreate | FatOpenReadWrite, 0);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(FatWrite(handle, "head", 4), 4);
    uint32_t position = 99;
    // From position 4, five bytes back would be -1. The seek is refused and the position stays at
    // 4.
    EXPECT_EQ(FatSeek(handle, -5, FatSeekCurrent, &position), -1);
    EXPECT_EQ(FatLastError(), FatErrorInvalid);
    EXPECT_EQ(Position(handle), 4u);
    EXPECT_EQ(FatSeek(handle, 0, 7, &position), -1);
    // Seeking beyond the end is allowed and does not change the file by itself: 4 + 3000 = 3004.
    // The write that follows extends the file to 3008 bytes and must fill the gap with zeros, not
    // with whatever the clusters held before.
    EXPECT_EQ(FatSeek(handle, 3000, FatSeekEnd, &position), 0);
    EXPECT_EQ(position, 3004u);
    ASSERT_EQ(FatWrite(handle, "tail", 4), 4);
    EXPECT_EQ(FatSeek(handle, -8, FatSeekEnd, &position), 0);
    char tail[10] = {};
    // Asks for ten bytes with eight left and gets a short count. The next read returns 0 with no
    // error set, which is how a caller tells the end of the file from a failure.
    EXPECT_EQ(FatRead(handle, tail, sizeof tail), 8);
    EXPECT_EQ(std::string(tail, 8), std::string(4, '\0') + "tail");
    EXPECT_EQ(FatRead(handle, tail, sizeof tail), 0);
    EXPECT_EQ(FatLastError(), FatErrorNone);
    ASSERT_EQ(FatClose(handle), 0);
    EXPECT_EQ(EngineRead("A:\\SPARSE.BIN"), "head" + std::string(3000, '\0') + "tail");
}

TEST_F(FatEngineTest, AppendWritesAtTheEnd) {
    EngineWrite("A:\\LOG.TXT", "one,");
    const int handle = FatOpen("A:\\LOG.TXT", FatOpenWrite | FatOpenAppend, 0);
    ASSERT_GE(handle, 0);
    uint32_t position = 0;
    // Moves to the start on purpose: an append handle must still write at the end, so the position
    // afterwards is 4 + 3 = 7 and "one," is not overwritten.
    ASSERT_EQ(FatSeek(handle, 0, FatSeekStart, &position), 0);
    ASSERT_EQ(FatWrite(handle, "two", 3), 3);
    EXPECT_EQ(Position(handle), 7u);
    ASSERT_EQ(FatClose(handle), 0);
    EXPECT_EQ(EngineRead("A:\\LOG.TXT"), "one,two");
}

TEST_F(FatEngineTest, SetSizeCutsTheChain) {
    const uint32_t cluster = FatClusterBytes(0);
    const uint32_t free_before = FatFreeBytes(0);
    const std::string bytes = PatternBytes(10 * cluster, 40);
    EngineWrite("A:\\CUT.BIN", bytes);
    // Exactly ten clusters go, because the root directory has its own fixed area and a new entry
    // there takes no cluster.
    EXPECT_EQ(FatFreeBytes(0), free_before - 10 * cluster);
    const int handle = FatOpen("A:\\CUT.BIN", FatOpenReadWrite, 0);
    ASSERT_GE(handle, 0);
    // Setting the size the file already has is refused as invalid; it is not treated as a change
    // of nothing.
    EXPECT_EQ(FatSetSize(handle, 10 * cluster), -1);
    EXPECT_EQ(FatLastError(), FatErrorInvalid);
    const int reader = FatOpen("A:\\CUT.BIN", 0, 0);
    // The size cannot change while another handle has the file open, even one that just reads.
    // Otherwise that handle could go on reading clusters that were given back.
    EXPECT_EQ(FatSetSize(handle, 5), -1);
    EXPECT_EQ(FatLastError(), FatErrorSharedSize);
    ASSERT_EQ(FatClose(reader), 0);
    EXPECT_EQ(FatSetSize(reader, 5), -1);
    EXPECT_EQ(FatLastError(), FatErrorBadHandle);
    // One byte beyond three clusters still needs a fourth, so six of the ten return to the free
    // count.
    ASSERT_EQ(FatSetSize(handle, 3 * cluster + 1), 0);
    EXPECT_EQ(FatFreeBytes(0), free_before - 4 * cluster);
    FatStatus status{};
    ASSERT_EQ(FatStatHandle(handle, status), 0);
    EXPECT_EQ(status.size, 3 * cluster + 1);
    ASSERT_EQ(FatClose(handle), 0);
    EXPECT_EQ(EngineRead("A:\\CUT.BIN"), bytes.substr(0, 3 * cluster + 1));

    const int again = FatOpen("A:\\CUT.BIN", FatOpenReadWrite, 0);
    // Size 0 gives back the last clusters too, and the free count returns to its starting value.
    // The entry itself stays as an empty file.
    ASSERT_EQ(FatSetSize(again, 0), 0);
    ASSERT_EQ(FatClose(again), 0);
    EXPECT_EQ(FatFreeBytes(0), free_before);
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsRead("CUT.BIN"), "");
}

TEST_F(FatEngineTest, OpenFlagsAndModes) {
    EXPECT_EQ(FatOpen("A:\\MISSING.TXT", FatOpenReadWrite, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    // Creating a file does not create missing parent directories. The bad name and the root path
    // below are refused with the same error.
    EXPECT_EQ(FatOpen("A:\\NO\\WHERE.TXT", FatOpenCreate | FatOpenReadWrite, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_EQ(FatOpen("A:\\BAD+NAME.TXT", FatOpenCreate | FatOpenReadWrite, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_EQ(FatOpen("A:\\", 0, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);

    // Mode 128 makes a read-only file, which its creator may still write.
    const int created = FatOpen("A:\\LOCKED.TXT", FatOpenCreate | FatOpenReadWrite, FatModeReadOnly);
    ASSERT_GE(created, 0);
    EXPECT_EQ(FatWrite(created, "sealed", 6), 6);
    ASSERT_EQ(FatClose(created), 0);
    uint16_t attributes = 0;
    ASSERT_TRUE(FatGetAttributes("A:\\LOCKED.TXT", &attributes));
    EXPECT_EQ(attributes, FatAttrReadOnly);
    EXPECT_EQ(FatOpen("A:\\LOCKED.TXT", FatOpenWrite, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorAccess);

    ASSERT_TRUE(FatMakeDirectory("A:\\DIR"));
    EXPECT_EQ(FatOpen("A:\\DIR", FatOpenReadWrite, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorAccess);

    // A reading handle does not write.
    const int reader = FatOpen("A:\\LOCKED.TXT", 0, 0);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(FatWrite(reader, "x", 1), -1);
    EXPECT_EQ(FatLastError(), FatErrorBadHandle);

    // Truncating: not while another handle reads the file.
    EngineWrite("A:\\TRUNC.TXT", PatternBytes(5000, 41));
    const int other = FatOpen("A:\\TRUNC.TXT", 0, 0);
    // The refused open must not have cut the file already, since the other handle still relies on
    // its clusters.
    EXPECT_EQ(FatOpen("A:\\TRUNC.TXT", FatOpenReadWrite | FatOpenTruncate, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    ASSERT_EQ(FatClose(other), 0);
    const int truncating = FatOpen("A:\\TRUNC.TXT", FatOpenReadWrite | FatOpenTruncate, 0);
    ASSERT_GE(truncating, 0);
    ASSERT_EQ(FatClose(truncating), 0);
    EXPECT_EQ(EngineRead("A:\\TRUNC.TXT"), "");
    ASSERT_EQ(FatClose(reader), 0);
    Unmount();
    ExpectFsckClean();
}

TEST_F(FatEngineTest, MakingAndRemovingDirectories) {
    ASSERT_TRUE(FatMakeDirectory("A:\\Parent dir"));
    // Names that differ only in case are the same directory, so the second call reports that it
    // exists.
    EXPECT_FALSE(FatMakeDirectory("A:\\PARENT DIR"));
    EXPECT_EQ(FatLastError(), FatErrorExists);
    EXPECT_FALSE(FatMakeDirectory("A:\\Missing\\Child"));
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_FALSE(FatMakeDirectory("A:\\Bad*Name"));
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    ASSERT_TRUE(FatMakeDirectory("A:\\Parent dir\\CHILD"));
    EngineWrite("A:\\Parent dir\\CHILD\\FILE.TXT", "x");
    // A directory must be empty before it can go, or the clusters of its content would be lost.
    // The next calls show that removing directories and deleting files do not stand in for each
    // other.
    EXPECT_FALSE(FatRemoveDirectory("A:\\Parent dir"));
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    EXPECT_FALSE(FatRemoveDirectory("A:\\Parent dir\\CHILD\\FILE.TXT"));
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    EXPECT_FALSE(FatDelete("A:\\Parent dir\\CHILD"));
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    ASSERT_TRUE(FatDelete("A:\\Parent dir\\CHILD\\FILE.TXT"));
    // CHILD is empty by now, so the refusal below comes only from its being the current directory.
    // After moving to the root it can be removed, then its parent.
    ASSERT_TRUE(FatChangeDirectory("A:\\Parent dir\\CHILD"));
    EXPECT_FALSE(FatRemoveDirectory("A:\\Parent dir\\CHILD"));
    EXPECT_EQ(FatLastError(), FatErrorAccess);
    ASSERT_TRUE(FatChangeDirectory("\\"));
    EXPECT_TRUE(FatRemoveDirectory("A:\\Parent dir\\CHILD"));
    EXPECT_TRUE(FatRemoveDirectory("A:\\Parent dir"));
    EXPECT_TRUE(EngineListing().empty());
    Unmount();
    ExpectFsckClean();
}

TEST_F(FatEngineTest, RenameKeepsAnOpenFileWhole) {
    EngineWrite("A:\\EXISTS.TXT", "there");
    EngineWrite("A:\\OLD.TXT", "old");
    // Rename does not overwrite. The target is compared without regard to case, so exists.txt
    // collides with EXISTS.TXT.
    EXPECT_FALSE(FatRename("A:\\OLD.TXT", "A:\\exists.txt"));
    EXPECT_EQ(FatLastError(), FatErrorExists);
    EXPECT_FALSE(FatRename("A:\\NONE.TXT", "A:\\OTHER.TXT"));
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_FALSE(FatRename("A:\\OLD.TXT", "A:\\NO\\OTHER.TXT"));
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);

    const int handle = FatOpen("A:\\OLD.TXT", FatOpenReadWrite | FatOpenAppend, 0);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(FatWrite(handle, " and more", 9), 9);
    // The new name needs three slots where OLD.TXT took one. The open handle has to follow the
    // file to its new entry, so that the "!" and the final size, 3 + 9 + 1 = 13 bytes, are
    // recorded there.
    ASSERT_TRUE(FatRename("A:\\OLD.TXT", "A:\\A new long name.txt"));
    ASSERT_EQ(FatWrite(handle, "!", 1), 1);
    ASSERT_EQ(FatClose(handle), 0);
    EXPECT_EQ(EngineRead("A:\\A new long name.txt"), "old and more!");
    EXPECT_EQ(FatOpen("A:\\OLD.TXT", 0, 0), -1);
    Unmount();
    ExpectFsckClean();
    EXPECT_EQ(MtoolsListing(), (std::vector<std::string>{"A new long name.txt", "EXISTS.TXT"}));
}

TEST_F(FatEngineTest, CurrentDirectoryAndRelativePaths) {
    char current[FatPathMax];
    ASSERT_TRUE(FatCurrentDirectory(current, sizeof current));
    EXPECT_STREQ(current, "A:\\");
    ASSERT_TRUE(FatMakeDirectory("A:\\ONE"));
    ASSERT_TRUE(FatMakeDirectory("A:\\one\\Long name dir"));
    ASSERT_TRUE(FatChangeDirectory("A:\\one\\long name dir"));
    ASSERT_TRUE(FatCurrentDirectory(current, sizeof current));
    // The path is given back as the names are stored, not as the caller typed them: ONE in upper
    // case, the long name with its capital L.
    EXPECT_STREQ(current, "A:\\ONE\\Long name dir");
    // The path has 20 characters and does not fit in 10 bytes. The call fails instead of returning
    // a shortened path.
    EXPECT_FALSE(FatCurrentDirectory(current, 10));
    EngineWrite("rel.txt", "relative");
    EXPECT_EQ(EngineRead("A:\\ONE\\Long name dir\\REL.TXT"), "relative");
    ASSERT_TRUE(FatChangeDirectory(".."));
    // The current directory is now A:\ONE. Forward slashes and single dots are accepted, and the
    // next line climbs to the root and back twice.
    EXPECT_EQ(EngineRead("Long name dir/./rel.txt"), "relative");
    EXPECT_EQ(EngineRead("..\\ONE\\..\\ONE\\Long name dir\\rel.txt"), "relative");
    // A failed change leaves the current directory alone, which the relative checks below depend
    // on.
    EXPECT_FALSE(FatChangeDirectory("NOWHERE"));
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_FALSE(FatChangeDirectory("Long name dir\\rel.txt"));
    EXPECT_TRUE(FatIsDirectory("Long name dir"));
    EXPECT_TRUE(FatIsDirectory("A:\\"));
    EXPECT_TRUE(FatIsDirectory(".."));
    EXPECT_FALSE(FatIsDirectory("Long name dir\\rel.txt"));
    EXPECT_FALSE(FatIsDirectory("B:\\"));
    ASSERT_TRUE(FatChangeDirectory("/"));
    ASSERT_TRUE(FatCurrentDirectory(current, sizeof current));
    EXPECT_STREQ(current, "A:\\");
    EXPECT_TRUE(FatSetDrive(0));
    EXPECT_FALSE(FatSetDrive(1));
    EXPECT_EQ(FatLastError(), FatErrorBadDrive);
}

TEST_F(FatEngineTest, StatAndClockStamps) {
    // Set before anything is created, because the stamps below must show exactly this time.
    FatSetClock(2024, 5, 17, 13, 45, 30);
    EngineWrite("A:\\STAMPED.TXT", PatternBytes(1000, 42));
    ASSERT_TRUE(FatMakeDirectory("A:\\DIR"));
    FatStatus status{};
    ASSERT_EQ(FatStat("A:\\STAMPED.TXT", status), 0);
    EXPECT_EQ(status.mode, FatStatModeAlways | FatStatModeWritable | FatStatModeRegular);
    EXPECT_EQ(status.size, 1000u);
    // 1000 bytes fill one 512-byte block and part of a second, so the count is rounded up to 2.
    EXPECT_EQ(status.blocks, 2u);
    EXPECT_EQ(status.links, 1);
    EXPECT_EQ(status.block_size, FatClusterBytes(0));
    // Date in the high half, time in the low half, as FAT packs them. The year counts from 1980
    // (2024 - 1980 = 44) and seconds are kept in steps of two (30 / 2 = 15), so an odd second
    // could not be stored exactly.
    const uint32_t stamp = (44u * 512 + 5 * 32 + 17) << 16 | (13u * 2048 + 45 * 32 + 15);
    EXPECT_EQ(status.modification_time, stamp);
    EXPECT_EQ(status.access_time, stamp);
    EXPECT_EQ(status.creation_time, stamp);
    ASSERT_EQ(FatStat("A:\\DIR", status), 0);
    EXPECT_EQ(status.mode, FatStatModeAlways | FatStatModeWritable | FatStatModeDirectory);
    EXPECT_EQ(FatStat("A:\\NONE", status), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_EQ(FatStatHandle(3, status), -1);
    EXPECT_EQ(FatLastError(), FatErrorBadHandle);
    Unmount();
    // Reads the entry with mtools, which shows that size, date and time are right on the volume
    // and not just in the engine's answer.
    const auto listed = Mtools("mdir", {"::"});
    EXPECT_NE(listed.out.find("STAMPED  TXT      1000 2024-05-17  13:45"), std::string::npos) << listed.out;
}

TEST_F(FatEngineTest, FindWithWildcards) {
    for (const char* name : {"README.TXT", "READ.ME", "NOTES.TXT", "Long file name.txt", "Longer name.doc"}) {
        // Each file contains its own name, which gives the size check at the end of the test a
        // known value.
        EngineWrite(std::string("A:\\") + name, name);
    }
    ASSERT_TRUE(FatMakeDirectory("A:\\SUB"));
    EngineWrite("A:\\SUB\\INNER.TXT", "inner");
    // Matches come in directory order, here the order of creation. Patterns are tested against
    // long names as well as short ones, and INNER.TXT is absent because a search does not enter
    // subdirectories.
    EXPECT_EQ(Found("A:\\*.TXT"), (std::vector<std::string>{"README  .TXT", "NOTES   .TXT", "Long file name.txt"}));
    EXPECT_EQ(Found("A:\\READ*.*"), (std::vector<std::string>{"README  .TXT", "READ    .ME "}));
    EXPECT_EQ(Found("A:\\r?ad.me"), (std::vector<std::string>{"READ    .ME "}));
    EXPECT_EQ(Found("A:\\Long*.txt"), (std::vector<std::string>{"Long file name.txt"}));
    EXPECT_EQ(Found("A:\\Longer name.*"), (std::vector<std::string>{"Longer name.doc"}));
    // A lone star also matches names without an extension, so the dot entries of a subdirectory
    // appear. The root has none.
    EXPECT_EQ(Found("A:\\SUB\\*"), (std::vector<std::string>{".       .   ", "..      .   ", "INNER   .TXT"}));
    EXPECT_TRUE(Found("A:\\NOTHING.*").empty());
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_TRUE(Found("A:\\NOWHERE\\*.*").empty());

    FatFindData find{};
    ASSERT_TRUE(FatFindFirst(find, "A:\\NOTES.TXT"));
    // The content is the text NOTES.TXT, nine characters.
    EXPECT_EQ(find.size, 9u);
    EXPECT_EQ(find.drive, 0);
    EXPECT_FALSE(FatFindNext(find));
    // Asking again after the end must keep saying no, and a second close must do no harm.
    EXPECT_FALSE(FatFindNext(find));
    FatFindClose(find);
    FatFindClose(find);
}

TEST_F(FatEngineTest, MountsAreCounted) {
    EngineWrite("A:\\KEPT.TXT", "kept");
    // SetUp already mounted the drive, so this is a second claim on it. The first release leaves
    // the volume usable and the second one ends the mount.
    ASSERT_EQ(FatMount(0), 1);
    FatReleaseDrive(0);
    EXPECT_EQ(EngineRead("A:\\KEPT.TXT"), "kept");
    FatReleaseDrive(0);
    EXPECT_EQ(FatOpen("A:\\KEPT.TXT", 0, 0), -1);
    EXPECT_EQ(FatLastError(), FatErrorNoEntry);
    EXPECT_EQ(FatMount(1), 0);
    EXPECT_EQ(FatLastError(), FatErrorBadDrive);
    // Mounting again after the last release finds the file unchanged, so its data came back from
    // the image and not from memory kept over from the earlier mount.
    ASSERT_EQ(FatMount(0), 1);
    EXPECT_EQ(EngineRead("A:\\KEPT.TXT"), "kept");
}

}  // namespace
}  // namespace qp::fat_testing
