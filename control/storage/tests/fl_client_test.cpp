// FLClient and FLProgrammerClient on a host whose directory names no file
// manager yet: the client is local with no mailbox behind it, so its queries go
// straight to this host's file manager while every message is refused.
#include <gtest/gtest.h>

#include "control/runtime/directory/tests/loopback_link.h"
#include "control/storage/fl_catalogue.h"
#include "control/storage/fl_client.h"
#include "control/storage/host_path.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

// Provides a polled card on slot 0 with one file of 300 bytes, which the tests query through the
// clients and compare with the manager's own state.
class FLClientDirectTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        card = &UseMemoryDevice(512, true);
        card->AddFile("chart.qm7", 300);
        manager->Poll();
    }

    MemoryDevice* card = nullptr;
};

TEST_F(FLClientDirectTest, QueriesCallTheFileManagerDirectly) {
    FLClient client;
    EXPECT_TRUE(client.IsLocal());
    EXPECT_EQ(client.Destination(), kNullMessageAddress);
    uint16_t devices = 0;
    EXPECT_EQ(client.GetNumDevices(devices), 0u);
    // All three slots count, including the registry slot, which has no list here.
    EXPECT_EQ(devices, 3);

    uint16_t files = 0;
    uint16_t expected = 0;
    ASSERT_EQ(client.GetNumFiles(files), 0u);
    ASSERT_EQ(manager->GetNumFiles(expected), 0u);
    EXPECT_EQ(files, expected);
    FLFileStatus status;
    ASSERT_EQ(client.GetFileStatusFromFileID(FileIds(0)[0], status), 0u);
    EXPECT_EQ(HostPathFromCells(status.FileName), "chart.qm7");
    ByteBlock data;
    // The file ends at 300, so reading 100 bytes from 290 gives the 10 that are left, with status
    // 0.
    ASSERT_EQ(client.ReadFile(status.FileHandle, 290, 100, data), 0u);
    ASSERT_EQ(data.size, 10u);
    EXPECT_EQ(data[0], MemoryDevice::PatternByte(290));
    EXPECT_EQ(client.FlashDeviceLoopbackTest(2), 0u);
    // Slot 7 is beyond the three devices, yet the test call answers 0 as it does for slot 2.
    EXPECT_EQ(client.FlashDeviceReadWriteTest(7), 0u);

    Mailbox subscriber;
    client.RequestNewDeviceReadyUpdate(9, MailboxAddress(subscriber));
    EXPECT_EQ(SubscriberTableCount(manager->new_device_subscribers), 1);
    const auto ready = OfClass<FLNewDeviceReadyMessage>(Drain(subscriber));
    ASSERT_FALSE(ready.empty()) << "the ready devices at once";
    EXPECT_EQ(ready[0]->DeviceID, 0);
    EXPECT_EQ(ready[0]->RequestID, 9);
    client.SuspendDevicePolling(1);
    EXPECT_EQ(manager->polling_suspended, 1);
}

TEST_F(FLClientDirectTest, AFailedCallEmptiesItsOutputsButKeepsAFileName) {
    FLClient client;
    FLDeviceStatus device;
    // Set to values that differ from the expected ones, so the checks prove that the failed call
    // overwrote them.
    device.Ready = 1;
    device.DeviceSize = 77;
    EXPECT_EQ(client.GetDeviceStatus(5, device), kFLBadSlot);
    EXPECT_EQ(device.FlashDeviceType, 0xFFFFFFFFu);
    EXPECT_EQ(device.Ready, 0);
    EXPECT_EQ(device.DeviceSize, 0u);

    FLFileStatus file;
    file.FileHandle = 4;
    file.Attributes = 3;
    file.FileName = HostPathToCells("kept");
    uint16_t files = 0;
    ASSERT_EQ(manager->GetNumFiles(files), 0u);
    // The count used as an index is one past the last file, the smallest index that must fail.
    EXPECT_EQ(client.GetFileStatus(files, file), kFLNoSuchFile);
    EXPECT_EQ(file.FileHandle, kNoFileId);
    EXPECT_EQ(file.DeviceID, 0xFFFF);
    EXPECT_EQ(file.Type, -1);
    EXPECT_EQ(file.Attributes, 0);
    EXPECT_EQ(HostPathFromCells(file.FileName), "kept");

    uint32_t copy = 8;
    EXPECT_EQ(client.CopyFile(999, 0, {}, copy), kFLCopyNoSource);
    // The manager's own CopyFile sets the handle to kNoFileId on failure, so the client has to
    // keep that result away from the caller's variable.
    EXPECT_EQ(copy, 8u) << "the caller's copy handle is kept on failure, as by message";
    CellString name = HostPathToCells("x");
    EXPECT_EQ(client.GetDeviceName(3, name), kFLBadSlot);
    // A device name is emptied on failure, whereas the file name above is kept.
    EXPECT_EQ(CellStringLength(name), 0);
}

TEST_F(FLClientDirectTest, MessagesFindNoMailbox) {
    FLClient client;
    uint32_t handle = 5;
    // Opening for writing travels as a message even on the local host, so it fails where the
    // queries above succeed; the handle is reset from 5 to kNoFileId.
    EXPECT_EQ(client.OpenFileForWrite(0, 0, HostPathToCells("new"), 0, 0, 0, handle),
              static_cast<uint32_t>(kResultNoSuchMailbox));
    EXPECT_EQ(handle, kNoFileId);
    // The flush has no result to report a failure with, so the empty queue is what shows that it
    // did not arrive.
    client.FlushFile(0);
    EXPECT_EQ(manager->programmer_queue.Count(), 0) << "the flush is lost";

    FLProgrammerClient programmer;
    const uint32_t id = FileIds(0)[0];
    EXPECT_EQ(programmer.EraseFile(id), static_cast<uint32_t>(kResultNoSuchMailbox));
    EXPECT_EQ(programmer.CloseFile(id), static_cast<uint32_t>(kResultNoSuchMailbox));
    EXPECT_EQ(programmer.FormatDevice(0, HostPathToCells("CARD")), static_cast<uint32_t>(kResultNoSuchMailbox));
    // The erase and the format were refused before they reached the card, so its file is still
    // there.
    EXPECT_TRUE(card->files[0].exists);
}

}  // namespace
}  // namespace qp::testing
