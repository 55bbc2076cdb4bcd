/*
 * Checks the two devices that show host files to the file manager: the registry in slot 1, whose
 * files are the paths listed in a text file, and the single file device in slot 2, which holds one
 * open host file. The tests write their files into the fixture's temporary folder, name them
 * through SetRegistryFilename or SetFileName, and look at the device directly or through the
 * manager's file ids and streams. Naming a list mounts the registry at once, while a failed read
 * takes effect at the next Poll. Volume roots and identity live outside the device, in
 * TheRegistryShared.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/storage/file_streams.h"
#include "control/storage/file_types.h"
#include "control/storage/host_path.h"
#include "control/storage/registry_device.h"
#include "control/storage/single_file_device.h"
#include "control/storage/tests/storage_fixture.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/tests/configured_drives_probe.h"

namespace qp::testing {
namespace {

// Binary mode keeps the bytes as they are on disk, so a result can be compared byte for byte with
// what a stream wrote. A file that cannot be opened reads as an empty string, the same as an empty
// file.
std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class HostFileDevicesTest : public StorageTest {
protected:
    // Drives set up by a test, such as M: in the library test, must not resolve paths in the next
    // one, so they go before the base fixture is torn down.
    void TearDown() override {
        platform::ConfiguredDrivesProbe::Clear();
        StorageTest::TearDown();
    }
    // The casts here and in Single are unchecked: they hold only while the manager keeps the
    // registry in slot 1 and the single file device in slot 2.
    RegistryDevice& Registry() { return static_cast<RegistryDevice&>(*manager->devices[1]); }
    SingleFileDevice& Single() { return static_cast<SingleFileDevice&>(*manager->devices[2]); }
    // The temporary stream is destroyed at the end of its statement, so the list is flushed and
    // closed before its path is handed on. Binary mode leaves the mix of "\r\n" and "\n" as the
    // test spells it.
    std::string WriteList(const std::string& name, const std::string& text) {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    CellString Cells(const std::string& text) { return HostPathToCells(text); }
};

TEST_F(HostFileDevicesTest, TheRegistryListTypesItsPathsAndNotesOneRootPerDrive) {
    // Five lines give four files: the empty second line is dropped, but the line of three spaces
    // counts as a path. The tab inside the last path stays, while the one at its end is cut off
    // together with the line end.
    const std::string list = WriteList("list.txt", "C:\\Maps\\a.qm7\r\n\r\nc:\\maps\\b.QCM\n   \nD:\\x.txt\tz\t\r\n");
    SetRegistryFilename(Cells(list));
    RegistryDevice& registry = Registry();
    ASSERT_TRUE(registry.ready);
    ASSERT_EQ(registry.file_slot_count, 4);
    const char* paths[] = {"C:\\Maps\\a.qm7", "c:\\maps\\b.QCM", "   ", "D:\\x.txt\tz"};
    // The type comes from the ending alone, since none of these files exists. An upper case .QCM
    // is recognised like .qm7, and ".txt\tz" is no known ending, so it gets 0.
    const uint16_t types[] = {10, 10, 0, 0};
    for (int16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(HostPathFromCells(registry.GetFileName(i)), paths[i]);
        EXPECT_EQ(registry.GetFileType(i), types[i]);
    }
    const RegistryVolumeRoots& roots = TheRegistryShared().roots;
    EXPECT_EQ(roots.count, 3) << "drives c and d, and the folder of the blank path";
    // Roots stand in the order in which the list first needs them. "C:" and "c:" fold into one
    // lower case root, and a path without a drive or folder counts under ".".
    EXPECT_EQ(roots.roots[0], "c:\\");
    EXPECT_EQ(roots.roots[1], ".");
    EXPECT_EQ(roots.roots[2], "d:\\");
    EXPECT_EQ(FileIds(1).size(), 4u);
}

// A path is one line however long, up to the longest the host opens; a
// longer line names no file and is passed over whole, never read as several.
TEST_F(HostFileDevicesTest, ALineIsOnePathWholeAndTheTableHasFixedRoom) {
    // One slash, kRegistryLineLength - 5 letters and the four characters of ".txt" make exactly
    // kRegistryLineLength. The third line adds "b.qm7" and is thus five characters over the limit;
    // if it were split, its tail would turn up as a file of its own.
    const std::string longest = "/" + std::string(static_cast<size_t>(kRegistryLineLength) - 5, 'a') + ".txt";
    const std::string text_path = "/" + std::string(300, 'a') + ".txt";
    std::string text = text_path + "\r\n" + longest + "\n" + longest + "b.qm7\n";
    // More lines than the table has entries. Two long paths come first, so /maps/m0.qm7 lands in
    // slot 2 and slot n holds m(n-2): the last slot, 9999, holds m9997, and the lines from m9998
    // on find no room.
    for (int i = 0; i < kRegistryEntries + 5; ++i) {
        text += "/maps/m" + std::to_string(i) + ".qm7\n";
    }
    SetRegistryFilename(Cells(WriteList("list.txt", text)));
    RegistryDevice& registry = Registry();
    ASSERT_EQ(registry.file_slot_count, kRegistryEntries);
    EXPECT_EQ(HostPathFromCells(registry.GetFileName(0)), text_path);
    EXPECT_EQ(registry.GetFileType(0), kFileTypeText);
    EXPECT_EQ(HostPathFromCells(registry.GetFileName(1)), longest);
    EXPECT_EQ(HostPathFromCells(registry.GetFileName(2)), "/maps/m0.qm7") << "the line too long is passed over";
    EXPECT_EQ(HostPathFromCells(registry.GetFileName(kRegistryEntries - 1)), "/maps/m9997.qm7");
}

TEST_F(HostFileDevicesTest, AMapLibrarySizedFileReadsThroughAnInputStream) {
    constexpr uint32_t kSize = 3 * 1024 * 1024 + 77;
    const std::string library = WritePatternFile("big.qm7", kSize);
    // The list names the file by drive letter, so the open succeeds only if M: is resolved to the
    // temporary folder.
    platform::ConfigureDrive('M', dir.Path(), platform::DRIVE_CDROM);
    SetRegistryFilename(Cells(WriteList("list.txt", "M:\\big.qm7\n")));
    const std::vector<uint32_t> ids = FileIds(1);
    ASSERT_EQ(ids.size(), 1u);

    FLInputStream stream;
    ASSERT_TRUE(stream.Open(ids[0], true));
    EXPECT_EQ(stream.GetDeviceType(), static_cast<int32_t>(kFlashDeviceRegistry));
    EXPECT_EQ(stream.file_size, kSize);
    uint8_t odd = 0;
    StreamReadU8(stream, odd);  // every later value straddles the device's blocks
    ASSERT_EQ(odd, MemoryDevice::PatternByte(0));
    // The device's blocks are 8192 bytes, so the value at 8189 takes three bytes from one block
    // and its last from the next. The size less the first byte is 3145804, a multiple of four, so
    // the loop ends exactly at the end of the file and Failed must still be false.
    for (uint32_t at = 1; at + 4 <= kSize; at += 4) {
        uint32_t value = 0;
        StreamReadU32(stream, value);
        // The stream's values are little endian. The top byte is widened before its shift because
        // a byte promotes to int, where a shift by 24 could reach the sign bit.
        const uint32_t expected = MemoryDevice::PatternByte(at) | MemoryDevice::PatternByte(at + 1) << 8 |
                                  MemoryDevice::PatternByte(at + 2) << 16 |
                                  static_cast<uint32_t>(MemoryDevice::PatternByte(at + 3)) << 24;
        ASSERT_EQ(value, expected) << "at " << at;
    }
    EXPECT_FALSE(stream.Failed());
    // The target lies well behind the position the loop reached, so this is a jump backwards.
    // Reading one byte at 2 MiB + 3 must leave the position at 2 MiB + 4.
    stream.Seek(2 * 1024 * 1024 + 3);
    uint8_t byte = 0;
    StreamReadU8(stream, byte);
    EXPECT_EQ(byte, MemoryDevice::PatternByte(2 * 1024 * 1024 + 3));
    EXPECT_EQ(stream.FilePosition(), 2u * 1024 * 1024 + 4);
    stream.Close();
    EXPECT_EQ(Registry().table[0].open_count, 0) << "the host file is closed again";
}

TEST_F(HostFileDevicesTest, AListedFileThatIsMissingHasNoSizeAndCannotBeOpened) {
    // The mount does not drop paths that lead nowhere: the file gets an id and a type from its
    // name, and only its size of 0 and the failing Open show that nothing is there.
    SetRegistryFilename(Cells(WriteList("list.txt", dir.File("missing.qm7") + "\n")));
    const std::vector<uint32_t> ids = FileIds(1);
    ASSERT_EQ(ids.size(), 1u);
    FLFileStatus status;
    ASSERT_EQ(manager->GetFileStatusFromFileID(ids[0], status), 0u);
    EXPECT_EQ(status.FileSize, 0u);
    EXPECT_EQ(status.Type, kFileTypeMap);
    FLInputStream stream;
    EXPECT_FALSE(stream.Open(ids[0], true));
    EXPECT_TRUE(stream.IsFailed());
}

TEST_F(HostFileDevicesTest, ANewListOrAFailedReadMountsTheRegistryAgainWithNewIds) {
    EXPECT_EQ(TheRegistryShared().volume_identity, kNoSerialNumber);
    const std::string a = WritePatternFile("a.qm7", 100);
    SetRegistryFilename(Cells(WriteList("one.txt", a + "\n")));
    const uint32_t identity = TheRegistryShared().volume_identity;
    EXPECT_NE(identity, kNoSerialNumber) << "the mount's serial number set it";
    // FileIds is the yardstick of this test: equal ids mean the same mount, and greater ids mean
    // that the files were numbered afresh.
    const std::vector<uint32_t> first = FileIds(1);
    ASSERT_EQ(first.size(), 1u);

    manager->Poll();
    EXPECT_EQ(FileIds(1), first) << "nothing changed, nothing remounted";

    const std::string b = WritePatternFile("b.qm7", 200);
    SetRegistryFilename(Cells(WriteList("two.txt", a + "\n" + b + "\n")));
    const std::vector<uint32_t> second = FileIds(1);
    ASSERT_EQ(second.size(), 2u);
    // File a.qm7 is in both lists and still gets a new id, so an id must not be kept across a
    // change of list.
    EXPECT_GT(second[0], first[0]);

    // The size and name of a file can be asked at any time, but blocks only while the file is
    // open. The failure returns null here and changes no ids until the Poll below.
    EXPECT_EQ(Registry().ReadBlock(0, 0), nullptr) << "a read of a file that is not open fails";
    manager->Poll();
    const std::vector<uint32_t> third = FileIds(1);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_GT(third[0], second[1]) << "the failed read forced a remount";
    manager->Poll();
    EXPECT_EQ(FileIds(1), third) << "and the one after it is stable";
}

// The program empties the list and names one again (another map library, or
// the same once more): the registry is mounted afresh with the new list and
// the poll after it finds the same medium, not an exchanged one that would
// tell every subscriber of changed files once more.
TEST_F(HostFileDevicesTest, AListNamedAgainAfterAnEmptyOneStaysMountedAtTheNextPoll) {
    const std::string a = WritePatternFile("a.qm7", 100);
    SetRegistryFilename(Cells(WriteList("one.txt", a + "\n")));
    ASSERT_EQ(FileIds(1).size(), 1u);
    // An empty name takes the files away at once, without a Poll in between.
    SetRegistryFilename(CellString());
    EXPECT_TRUE(FileIds(1).empty());
    SetRegistryFilename(Cells(WriteList("two.txt", a + "\n")));
    const std::vector<uint32_t> mounted = FileIds(1);
    ASSERT_EQ(mounted.size(), 1u);
    manager->Poll();
    EXPECT_EQ(FileIds(1), mounted) << "nothing changed, nothing remounted";
}

TEST_F(HostFileDevicesTest, TheVolumeIdentityFollowsTheFileSystemsOfTheListedFiles) {
    RegistryVolumeRoots roots;
    // Two roots on different file systems. The test sets the count by hand afterwards, which hides
    // the later entries without clearing them.
    roots.roots[roots.count++] = dir.Path();
    roots.roots[roots.count++] = "/proc";
    platform::DriveTable drives;
    const uint32_t both = RegistryVolumeIdentity(roots, drives);
    roots.count = 1;
    const uint32_t one = RegistryVolumeIdentity(roots, drives);
    EXPECT_NE(both, one) << "another file system changes the identity";
    roots.roots[roots.count++] = dir.Path() + "/..";
    roots.roots[roots.count++] = dir.File("missing-folder");
    // The parent folder shares the file system of the temporary folder only if no mount lies
    // between them. Where one does, the rest of the test has no fixed answer and is skipped, the
    // drive checks included.
    if (RegistryVolumeIdentity(roots, drives) != one) {
        GTEST_SKIP() << "the temporary folder is a mount of its own";
    }
    EXPECT_EQ(RegistryVolumeIdentity(roots, drives), one) << "a file system counts once; a missing root not at all";
    roots.count = 0;
    roots.roots[roots.count++] = "q:\\";
    EXPECT_EQ(RegistryVolumeIdentity(roots, drives), 0u) << "a drive that the table does not hold";
    // The drive is set as 'Q' and the root says "q:\\", so the letter's case must not matter. Once
    // it is mapped to the temporary folder, the root yields the identity of that folder's file
    // system.
    ASSERT_TRUE(drives.SetDrive('Q', dir.Path(), platform::DRIVE_CDROM));
    EXPECT_EQ(RegistryVolumeIdentity(roots, drives), one);
}

TEST_F(HostFileDevicesTest, TheSingleFileDeviceOpensOrCreatesItsFileAndKeepsItsId) {
    manager->Poll();
    SingleFileDevice& single = Single();
    ASSERT_TRUE(single.ready) << "mounted without a file";
    // The device has its one file id even before a host file is named, which is what lets
    // SetFileName swap the file later without a new id.
    const std::vector<uint32_t> ids = FileIds(2);
    ASSERT_EQ(ids.size(), 1u);

    const std::string path = dir.File("data.USR");
    single.SetFileName(Cells(path));
    ASSERT_NE(single.file, nullptr);
    EXPECT_TRUE(std::filesystem::exists(path)) << "created";
    EXPECT_EQ(single.GetFileType(0), kFileTypeUserDataBackup);
    EXPECT_EQ(HostPathFromCells(single.GetFileName(0)), path);
    // Reopening would normally hand out another FILE pointer, so an equal pointer shows that the
    // second call left the file alone.
    FILE* open = single.file;
    single.SetFileName(Cells(path));
    EXPECT_EQ(single.file, open) << "the same path leaves the file open";
    manager->Poll();
    EXPECT_EQ(FileIds(2), ids) << "another file keeps the file id";

    // A file can be created but not its folder. The failed open also gives up the previous file:
    // the slot count falls to 0, and size and reads answer 0 and null.
    single.SetFileName(Cells(dir.File("no-such-folder/x.usr")));
    EXPECT_EQ(single.file, nullptr);
    EXPECT_EQ(single.file_slot_count, 0);
    EXPECT_EQ(single.GetFileSize(0), 0u);
    EXPECT_EQ(single.ReadBlock(0, 0), nullptr);
}

TEST_F(HostFileDevicesTest, AThreeCharacterPathOpensAsUnknownType) {
    const std::filesystem::path before = std::filesystem::current_path();
    // The relative name "usr" is opened against the working directory, which belongs to the whole
    // process. It is moved so that the file is created in the temporary folder, and put back for
    // the tests that follow; the checks between are EXPECTs so that a failure cannot skip that
    // step.
    std::filesystem::current_path(dir.Path());
    Single().SetFileName(Cells("usr"));
    EXPECT_NE(Single().file, nullptr);
    EXPECT_EQ(Single().file_type, kFileTypeUnknown);
    std::filesystem::current_path(before);
}

TEST_F(HostFileDevicesTest, ASaveThroughTheSingleFileDeviceLeavesExactlyWhatWasWritten) {
    manager->Poll();
    const std::string path = WritePatternFile("data.usr", 20000);
    Single().SetFileName(Cells(path));
    // The output is opened under a name other than the host path, yet the bytes must land in the
    // host file that is already set.
    const CellString name = Cells("Data.usr");

    FLOutputStream out;
    ASSERT_TRUE(out.Open(2, name, 0, 0, 3, false));
    for (int i = 0; i < 10; ++i) {
        StreamWriteU8(out, static_cast<uint8_t>('a' + i));
    }
    EXPECT_TRUE(out.Close());
    // The file held 20000 bytes, so closing has to cut it to the 10 written ones.
    EXPECT_EQ(ReadHostFile(path), "abcdefghij") << "nothing of the longer file is left behind";

    uint32_t id = kNoFileId;
    ASSERT_TRUE(FLInputStream::FindByName(2, Cells(path), id));
    // Continue appends to the file instead of starting it anew: the eleventh byte follows the ten
    // already there.
    ASSERT_TRUE(out.Continue(id));
    StreamWriteU8(out, 'k');
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(ReadHostFile(path), "abcdefghijk");

    FLInputStream in;
    ASSERT_TRUE(in.Open(id, true));
    char text[16] = {};
    StreamReadBytes(in, text, 11);
    EXPECT_STREQ(text, "abcdefghijk");
    // The array is left unset, so the zeros compared below can only come from the stream.
    uint8_t beyond[10];
    StreamReadBytes(in, beyond, 10);
    EXPECT_EQ(std::vector<uint8_t>(beyond, beyond + 10), std::vector<uint8_t>(10, 0)) << "past the end reads zeros";
}

TEST_F(HostFileDevicesTest, TheHostFileDevicesRefuseWhatTheyCannotDo) {
    manager->Poll();
    SetRegistryFilename(Cells(WriteList("list.txt", "/x.txt\n")));
    // Both devices answer the same status for each operation, so one loop covers them. CreateFile
    // stands outside it and is asked of the registry only.
    for (StorageDevice* device : {static_cast<StorageDevice*>(&Registry()), static_cast<StorageDevice*>(&Single())}) {
        EXPECT_EQ(device->FormatDevice(Cells("v")), 3u);
        EXPECT_EQ(device->EraseFile(0), 3u);
        EXPECT_EQ(device->RenameFile(0, Cells("n")), 3u);
        EXPECT_EQ(device->RenameDevice(Cells("v")), 2u);
        EXPECT_EQ(device->FormatDeviceTarvane(Cells("v")), 4u);
        EXPECT_FALSE(device->IsCached());
        EXPECT_EQ(device->GetDeviceFormat(), kDeviceFormatHostFiles);
        EXPECT_EQ(device->GetBlockSize(), 8192);
    }
    // The index starts as 0, a possible slot, so the check shows that the refusal itself writes
    // kNoFileSlot.
    uint16_t index = 0;
    EXPECT_EQ(Registry().CreateFile(1, Cells("n"), 0, 0, 0, 0, index), 7u);
    EXPECT_EQ(index, kNoFileSlot);
    CellString name;
    ASSERT_EQ(manager->GetDeviceName(1, name), 0u);
    EXPECT_EQ(HostPathFromCells(name), "Registry Device");
    ASSERT_EQ(manager->GetDeviceName(2, name), 0u);
    EXPECT_EQ(HostPathFromCells(name), "Single File Device");
}

}  // namespace
}  // namespace qp::testing
