/*
 * Drives the file manager over a memory device in slot 0, with the Single File Device in slot 2
 * and the Registry Device in slot 1 left unmounted. Tests set up files or a serial number on the
 * card, call Poll so that the manager mounts media and hands out file ids, and then use those ids
 * or slots in its operations. Ids come from one rising counter shared by the devices, which is why
 * the expected numbers depend on the order of mounting. Changing the card's serial number stands
 * for exchanging the medium.
 */
#include "control/storage/file_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "control/storage/host_path.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

class FileManagerTest : public StorageTest {
protected:
    CellString Cells(const char* text) { return HostPathToCells(text); }
};

TEST_F(FileManagerTest, FilesGetIdsInSlotThenIndexOrderAndAnExchangedMediumNewOnes) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    card.AddFile("a", 10);
    card.AddFile("b", 20);
    manager->Poll();
    // Slot 0 is served first, so its two files take ids 0 and 1 and the file in slot 2 gets the
    // next one.
    EXPECT_EQ(FileIds(0), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(FileIds(2), (std::vector<uint32_t>{2})) << "the Single File Device is mounted too";
    EXPECT_EQ(card.mounts, 1);

    manager->Poll();
    EXPECT_EQ(card.mounts, 1) << "the same medium stays mounted";

    // The card's files are the same as before; the new serial number alone makes the manager mount
    // again and retire the old ids.
    card.serial = 2;
    manager->Poll();
    EXPECT_EQ(card.mounts, 2);
    EXPECT_EQ(FileIds(0), (std::vector<uint32_t>{5, 6})) << "freed entries took ids 3 and 4";
    int16_t slot;
    int16_t index;
    EXPECT_FALSE(manager->IsFileIdKnown(0, slot, index)) << "an old id is never valid again";
    // Id 6 is the second file after the exchange, so it resolves to slot 0, index 1.
    ASSERT_TRUE(manager->IsFileIdKnown(6, slot, index));
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(index, 1);
}

TEST_F(FileManagerTest, AMediumWithoutIdentityIsRemountedAtEveryPollWithoutIds) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    card.AddFile("a", 10);
    // Without an identity the manager cannot tell whether the medium is still the same, so it
    // mounts anew at each of the three polls. The device becomes ready, but its file gets no id.
    card.serial = kNoSerialNumber;
    manager->Poll();
    EXPECT_TRUE(card.ready);
    EXPECT_TRUE(FileIds(0).empty());
    manager->Poll();
    manager->Poll();
    EXPECT_EQ(card.mounts, 3);
}

TEST_F(FileManagerTest, WhilePollingIsSuspendedAnExchangeGoesUnnoticed) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    card.AddFile("a", 10);
    manager->Poll();
    manager->SetPollingSuspended(1);
    // The exchange happens while polling is suspended. It is not lost: the first poll after
    // resuming finds the serial number different from the mounted one.
    card.serial = 9;
    manager->Poll();
    EXPECT_EQ(card.mounts, 1);
    manager->SetPollingSuspended(0);
    manager->Poll();
    EXPECT_EQ(card.mounts, 2);
}

TEST_F(FileManagerTest, AFullFileTableLeavesFilesWithoutIds) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    // Together with the real file the card shows three files more than the table has entries.
    card.phantom_files = kFLFileTableEntries + 2;
    card.AddFile("real", 10);
    manager->Poll();
    uint16_t count = 0;
    ASSERT_EQ(manager->GetNumFiles(count), 0u);
    EXPECT_EQ(count, kFLFileTableEntries);
    EXPECT_EQ(manager->FindFreeEntry(), -1);
    uint32_t id = 0;
    uint16_t index = 0;
    EXPECT_EQ(manager->OpenFileForWrite(0, Cells("new"), 0, 0, 0, 0, id, index), kFLFileTableFull);
    // The refusal also sets the index, so a caller does not keep a stale slot from an earlier
    // call.
    EXPECT_EQ(index, kNoFileSlot);
    // The files the table could not take are counted for the device that
    // holds them: the card's last three, and the Single File Device's file,
    // mounted after the card.
    uint32_t unlisted = 0;
    ASSERT_EQ(manager->GetUnlistedFiles(0, unlisted), 0u);
    EXPECT_EQ(unlisted, 3u);
    ASSERT_EQ(manager->GetUnlistedFiles(2, unlisted), 0u);
    EXPECT_EQ(unlisted, 1u);
    EXPECT_EQ(manager->GetUnlistedFiles(3, unlisted), kFLBadSlot);
    // A new medium starts its count again.
    card.phantom_files = 0;
    // Removing the files is not enough, since a medium with an unchanged serial number stays
    // mounted and is not counted again.
    card.serial = 2;
    manager->Poll();
    ASSERT_EQ(manager->GetUnlistedFiles(0, unlisted), 0u);
    EXPECT_EQ(unlisted, 0u);
}

TEST_F(FileManagerTest, StatusesOfDevicesAndFiles) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    card.AddFile("a.qm7", 50);
    card.files[0].type = 10;
    manager->Poll();

    uint16_t devices = 0;
    EXPECT_EQ(manager->GetNumDevices(devices), 0u);
    // Counts the device slots, including slot 1, whose device is not mounted.
    EXPECT_EQ(devices, 3);
    FLDeviceStatus device;
    ASSERT_EQ(manager->GetDeviceStatus(0, device), 0u);
    EXPECT_EQ(device.Ready, 1);
    EXPECT_EQ(device.DeviceSize, 1u << 24);
    // Used bytes are the capacity less the free bytes: 16 MiB - 8 MiB = 8 MiB.
    EXPECT_EQ(device.BytesUsed, (1u << 24) - (1u << 23));
    EXPECT_EQ(device.BlockSize, 512);
    EXPECT_EQ(device.MaxNumFiles, 1);
    EXPECT_EQ(manager->GetDeviceStatus(3, device), kFLBadSlot);
    EXPECT_EQ(manager->GetDeviceStatus(-1, device), kFLBadSlot);
    FLExtendedDeviceStatus extended;
    // A value other than 0 beforehand proves that the call overwrites the field.
    extended.Extended = 7;
    ASSERT_EQ(manager->GetExtendedDeviceStatus(2, extended), 0u);
    EXPECT_EQ(extended.Type, kFlashDeviceSingleFile);
    EXPECT_EQ(extended.Extended, 0);
    ByteBlock code;
    EXPECT_EQ(manager->GetDeviceCode(1, code), kFLNoDeviceCode);
    uint32_t format = 0;
    ASSERT_EQ(manager->GetDeviceFormat(2, format), 0u);
    EXPECT_EQ(format, kDeviceFormatHostFiles);
    EXPECT_EQ(manager->ReadWriteTest(0), 0u);
    EXPECT_EQ(manager->LoopbackTest(7), 0u);

    uint16_t files = 0;
    ASSERT_EQ(manager->GetNumFiles(files), 0u);
    ASSERT_EQ(files, 2);
    FLFileStatus status;
    // The argument is a position from 0 to the file count less one, while FileHandle answers the
    // file's id. The two agree here because the first file has id 0.
    ASSERT_EQ(manager->GetFileStatus(0, status), 0u);
    EXPECT_EQ(status.FileHandle, 0u);
    EXPECT_EQ(status.FileSize, 50u);
    EXPECT_EQ(status.DeviceID, 0);
    EXPECT_EQ(status.Attributes, 0x20);
    EXPECT_EQ(status.Type, 10);
    EXPECT_EQ(HostPathFromCells(status.FileName), "a.qm7");
    EXPECT_EQ(status.ModifiedDate, 1234u);
    // Position 1 passes on to the next device that holds a file, which is slot 2.
    ASSERT_EQ(manager->GetFileStatus(1, status), 0u);
    EXPECT_EQ(status.DeviceID, 2);
    // The count itself is the first position past the end.
    EXPECT_EQ(manager->GetFileStatus(files, status), kFLNoSuchFile);
    EXPECT_EQ(manager->GetFileStatus(-1, status), kFLNoSuchFile);
    EXPECT_EQ(manager->GetFileStatusFromFileID(99, status), kFLNoSuchFile);
}

TEST_F(FileManagerTest, ReadFileAnswersWhatLiesBetweenTheOffsetAndTheEnd) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    card.AddFile("a", 50);
    manager->Poll();
    ByteBlock data;
    // The request for 100 bytes is cut to 50 - 10 = 40, and the block is sized to what was read.
    ASSERT_EQ(manager->ReadFile(0, 10, 100, data), 0u);
    ASSERT_EQ(data.size, 40u);
    EXPECT_EQ(data[0], MemoryDevice::PatternByte(10));
    EXPECT_EQ(data[39], MemoryDevice::PatternByte(49));
    // An offset equal to the size is already past the last byte; the block is emptied too, so the
    // 40 bytes read before do not remain in it.
    EXPECT_EQ(manager->ReadFile(0, 50, 10, data), kFLReadNothing);
    EXPECT_EQ(data.size, 0u);
    // Offset plus length wraps in 32 bits to 0x7FFFFFEF, and 50 less the offset wraps to 66. The
    // offset therefore has to be checked against the size before either sum is trusted.
    EXPECT_EQ(manager->ReadFile(0, 0xFFFFFFF0u, 0x7FFFFFFF, data), kFLReadNothing);
    EXPECT_EQ(manager->ReadFile(77, 0, 10, data), kFLReadCannotOpen);
}

TEST_F(FileManagerTest, CreatingOnTheSingleFileDeviceReusesItsEntryAndFailuresUseUpIds) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    manager->Poll();
    const std::vector<uint32_t> single = FileIds(2);
    ASSERT_EQ(single.size(), 1u);

    uint32_t id = 0;
    uint16_t index = 0;
    ASSERT_EQ(manager->OpenFileForWrite(2, Cells("Data.usr"), 0, 0, 3, 0, id, index), 0u);
    EXPECT_EQ(index, 0);
    // The device has a single file slot, so the new id replaces the one given at mounting and no
    // second entry appears.
    EXPECT_EQ(FileIds(2), std::vector<uint32_t>{id});
    EXPECT_TRUE(manager->IsOpenForWrite(id));
    // Ends the first writing as far as the manager's table knows, so that the second creation
    // starts from a file not marked as open.
    manager->SetOpenForWrite(id, 0);
    uint32_t again = 0;
    ASSERT_EQ(manager->OpenFileForWrite(2, Cells("Data.usr"), 0, 0, 3, 0, again, index), 0u);
    EXPECT_EQ(FileIds(2), std::vector<uint32_t>{again});
    EXPECT_GT(again, id);

    // Makes the card refuse to create; the manager passes the device's code 2 on unchanged.
    card.create_status = 2;
    uint32_t failed = 0;
    EXPECT_EQ(manager->OpenFileForWrite(0, Cells("x"), 0, 0, 0, 0, failed, index), 2u);
    // The id is reported even on failure, and the next creation gets a higher one.
    EXPECT_EQ(manager->next_file_id, failed + 1) << "the failed creation used up its id";
    EXPECT_TRUE(FileIds(0).empty());
    EXPECT_EQ(manager->OpenFileForWrite(1, Cells("x"), 0, 0, 0, 0, failed, index), kFLWriteBadSlot)
        << "the Registry Device was never mounted";
    EXPECT_EQ(manager->OpenFileForWrite(5, Cells("x"), 0, 0, 0, 0, failed, index), kFLWriteBadSlot);
}

TEST_F(FileManagerTest, EraseRenameAndFormat) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    card.AddFile("a", 10);
    card.AddFile("b", 10);
    manager->Poll();
    uint32_t id = 0;
    uint16_t index = 0;
    ASSERT_EQ(manager->OpenFileForWrite(0, Cells("c"), 0, 0, 0, 0, id, index), 0u);
    // A file being written cannot be erased, and the refusal comes before the device is touched:
    // the third file on the card still exists.
    EXPECT_EQ(manager->EraseFile(id), kFLEraseOpenForWrite);
    EXPECT_TRUE(card.files[2].exists);

    ASSERT_EQ(manager->EraseFile(0), 0u);
    EXPECT_FALSE(card.files[0].exists);
    // Erasing retired the id, so a second attempt finds no file.
    EXPECT_EQ(manager->EraseFile(0), kFLEraseUnknownFile);
    ASSERT_EQ(manager->RenameFile(1, Cells("renamed")), 0u);
    EXPECT_EQ(card.files[1].name, "renamed");
    EXPECT_EQ(manager->RenameFile(0, Cells("x")), kFLRenameUnknownFile);

    EXPECT_EQ(manager->FormatDevice(1, Cells("v")), kFLBadSlot) << "not ready";
    // The Single File Device answers kDeviceStatusNotSupported, and since nothing was formatted
    // its file keeps its id.
    EXPECT_EQ(manager->FormatDevice(2, Cells("v")), 3u) << "the device's own answer";
    EXPECT_EQ(FileIds(2).size(), 1u);
    // A successful format drops the ids of the slot at once, without waiting for a poll.
    ASSERT_EQ(manager->FormatDevice(0, Cells("v")), 0u);
    EXPECT_TRUE(FileIds(0).empty());
    EXPECT_TRUE(card.ready) << "the device stays ready with no files";
    // The 4 is kDeviceStatusNoNativeFormat.
    EXPECT_EQ(manager->FormatDeviceTarvane(0, Cells("v")), 4u);
    EXPECT_EQ(manager->RenameDevice(0, Cells("v")), 0u);
}

}  // namespace
}  // namespace qp::testing
