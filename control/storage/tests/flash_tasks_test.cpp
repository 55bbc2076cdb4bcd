// The Flash and FlashProgrammer tasks in a running firmware, reached through
// FLClient and FLProgrammerClient: directly, through the Flash task's mailbox,
// and through the codecs of a link.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/directory/tests/loopback_link.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "control/storage/fl_catalogue.h"
#include "control/storage/fl_client.h"
#include "control/storage/host_path.h"
#include "control/storage/tests/storage_fixture.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"

namespace qp::testing {
namespace {

// Starts the firmware with its tasks on threads of their own and looks at what clients get back
// and what ends up on the memory card. A client made while the directory lists only this host's
// Flash task is local; one made after ServeThroughTheLink reaches the same task by messages over
// the loopback link. Since the tasks run beside the test, checks wait for a condition and take the
// lock that guards the state they read. The order of registration and client creation therefore
// matters in each test.
constexpr HostAddress kOwnHost{0x0102, 0x0A0B0C0D};
constexpr HostAddress kPeer{0x0304, 0x11223344};

// The firmware with the runtime's tasks and the real Flash tasks over a memory
// card in slot 0; the link carries messages for the peer back to this host.
class FlashTasksTest : public StorageTest {
protected:
    void SetUp() override {
        (void)TheNWSubscribers();
        StorageTest::SetUp();
        card = &UseMemoryDevice(512, true);
        card->write_unit = 2048;
        // The card and its file are set up before FirmwareStart, while no task is running that
        // could touch them. 65537 is two blocks of 32768 and one byte, which gives a copy a short
        // last block.
        source = card->AddFile("chart.qm7", 65537);
        SetOwnHostAddress(kOwnHost);
        RouterSetLink(&link);
        InstallRuntimeTasks();
        FirmwareStart(dir.File("ktv6"));
        // The Flash task registers itself on its own thread, so a client made before this wait
        // ends might find no instance.
        ASSERT_TRUE(WaitUntil([] { return TheComponentDirectory().DirectoryCountInstances(kFLModule) == 1; }));
    }
    void TearDown() override {
        // The tasks must have stopped before the link, the directory and the storage they use are
        // taken away.
        FirmwareStop();
        for (int32_t row = 0; row < kTaskCount; ++row) {
            // The two Flash rows keep their entries; the others are emptied so that the runtime's
            // tasks do not stay in the table for later tests.
            if (row != kFlashTask && row != kFlashProgrammerTask) {
                SetTaskEntry(row, nullptr);
            }
        }
        // The link is a member of the fixture, so the router must let go of it before the fixture
        // is destroyed.
        RouterSetLink(nullptr);
        SetOwnHostAddress({});
        TheComponentDirectory().DirectoryClear();
        StorageTest::TearDown();
    }

    // Ask for this before ServeThroughTheLink: afterwards the directory prefers the entry that
    // names the peer.
    static MessageAddress FlashAddress() {
        MessageAddress address;
        ComponentVersion version;
        EXPECT_EQ(TheComponentDirectory().DirectoryFindInstance(kFLModule, address, version), 0);
        return address;
    }
    // Lists the Flash task's mailbox once more, as the peer's and preferred, so
    // that clients made afterwards reach it through the link.
    static void ServeThroughTheLink() {
        const MessageAddress flash = FlashAddress();
        // The entry pairs the peer's host with the real task's id. The link brings messages for
        // that host back here, where the id leads to the same Flash task.
        ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kFLModule, 200, {kPeer, flash.task}, {2, 0, 0}), 0);
    }
    uint32_t SourceId() { return card->files[static_cast<size_t>(source)].id; }
    // Copies the source onto the card through the client; answers the copy's
    // file id and the progress notices {copied, total} once the last came.
    std::pair<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> Copy(FLClient& client) {
        // The mailbox lives on this stack frame, so the function waits for the third and last
        // notice before it returns.
        Mailbox progress;
        uint32_t copy = 0;
        EXPECT_EQ(client.CopyFile(SourceId(), 0, MailboxAddress(progress), copy), 0u);
        std::vector<std::pair<uint32_t, uint32_t>> notices;
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& notice : OfClass<FLCopyFileProgressMessage>(Drain(progress))) {
                // The notices are drained only after CopyFile has returned, so the id they are
                // compared with is already set.
                EXPECT_EQ(notice->FileHandle, copy);
                notices.emplace_back(notice->BytesCopied, notice->TotalBytes);
            }
            return notices.size() == 3;
        }));
        return {copy, notices};
    }

    MemoryDevice* card = nullptr;
    int16_t source = 0;
    LoopbackLink link{kPeer};
};

TEST_F(FlashTasksTest, AFileIsWrittenPacketByPacketThroughTheProgrammer) {
    ComponentVersion version;
    MessageAddress flash;
    ASSERT_EQ(TheComponentDirectory().DirectoryFindInstance(kFLModule, flash, version), 0);
    EXPECT_EQ(version, (ComponentVersion{2, 0, 0}));
    EXPECT_EQ(manager->server_address, flash);

    FLProgrammerClient client;
    ASSERT_TRUE(client.IsLocal());
    uint32_t file = 0;
    // The size given is 5000, yet four packets of 1500 bytes are taken and the file ends at 6000:
    // the announced size does not limit the writes. The 3 comes back as the file's Type.
    ASSERT_EQ(client.OpenFileForWrite(0, 5000, HostPathToCells("route.usr"), 77, 0x20, 3, file), 0u);
    ByteBlock packet;
    std::vector<uint8_t> bytes(1500);
    for (uint8_t n = 0; n < 4; ++n) {
        std::fill(bytes.begin(), bytes.end(), n);
        ASSERT_TRUE(ByteBlockFromData(packet, bytes.data(), 1500));
        ASSERT_EQ(client.WriteFileData(file, packet), 0u);
    }
    // An id that is not open is refused with the same status as one that has been closed.
    EXPECT_EQ(client.WriteFileData(file + 1000, packet), kFLNoOpenOutput);
    ASSERT_EQ(client.CloseFile(file), 0u);
    EXPECT_EQ(client.WriteFileData(file, packet), kFLNoOpenOutput) << "closed";

    FLFileStatus status;
    ASSERT_EQ(client.GetFileStatusFromFileID(file, status), 0u);
    EXPECT_EQ(status.FileSize, 6000u);
    EXPECT_EQ(status.OpenForWrite, 0);
    EXPECT_EQ(status.Type, 3);
    const std::vector<uint8_t>& written = card->FileWithId(file).bytes;
    ASSERT_EQ(written.size(), 6000u);
    // Bytes 1499 and 1500 lie on either side of the first packet boundary, so a lost or shifted
    // byte would show here.
    EXPECT_EQ(written[1499], 0);
    EXPECT_EQ(written[1500], 1);
    EXPECT_EQ(written[5999], 3);
}

TEST_F(FlashTasksTest, ACopyDirectlyAndThroughMessagesGivesTheSameFileAndTheSameNotices) {
    FLClient direct;
    ASSERT_TRUE(direct.IsLocal());
    const auto [direct_copy, direct_notices] = Copy(direct);
    EXPECT_EQ(direct_notices,
              (std::vector<std::pair<uint32_t, uint32_t>>{{32768, 65537}, {65536, 65537}, {65537, 65537}}));

    ServeThroughTheLink();
    FLClient remote;
    ASSERT_FALSE(remote.IsLocal());
    const auto [message_copy, message_notices] = Copy(remote);
    EXPECT_EQ(message_notices, direct_notices);
    EXPECT_NE(message_copy, direct_copy);
    {
        // The link's counter is changed by other threads under the kernel lock, so it is read
        // under it too.
        KernelLockGuard guard;
        // The progress notices go to a mailbox of this host and do not add to the count. It is
        // read before the status requests below, which cross the link as well.
        EXPECT_EQ(link.messages, 2) << "the request and its reply crossed the link";
    }

    // The last notice can arrive before the copy is closed, so the contents are compared only once
    // neither file is open. The two ids are captured by name because a C++17 lambda cannot capture
    // structured bindings.
    ASSERT_TRUE(WaitUntil([&, direct = direct_copy, message = message_copy] {
        return !manager->IsOpenForWrite(direct) && !manager->IsOpenForWrite(message);
    }));
    const std::vector<uint8_t>& original = card->files[static_cast<size_t>(source)].bytes;
    EXPECT_EQ(card->FileWithId(direct_copy).bytes, original);
    EXPECT_EQ(card->FileWithId(message_copy).bytes, original);
    FLFileStatus first;
    FLFileStatus second;
    ASSERT_EQ(remote.GetFileStatusFromFileID(direct_copy, first), 0u);
    ASSERT_EQ(remote.GetFileStatusFromFileID(message_copy, second), 0u);
    EXPECT_EQ(HostPathFromCells(second.FileName), HostPathFromCells(first.FileName));
    EXPECT_EQ(second.FileSize, first.FileSize);

    uint32_t kept = 42;
    EXPECT_EQ(remote.CopyFile(SourceId(), 7, {}, kept), kFLCopyNoTarget);
    EXPECT_EQ(kept, 42u) << "a copy that fails through a message keeps the caller's value";
}

TEST_F(FlashTasksTest, AHostThatLeavesTakesItsSubscriptionsAndOpenFilesWithIt) {
    FLClient client;
    const MessageAddress peer{kPeer, {3, 9}};
    const MessageAddress other{{0x0505, 5}, {3, 9}};
    client.RequestFlashFilesChangeUpdate(1, peer);
    client.RequestNewDeviceReadyUpdate(2, peer);
    client.RequestDeviceRemovedUpdate(3, peer);
    // This row belongs to a host that stays, so exactly one subscription must survive the peer's
    // removal.
    client.RequestDeviceRemovedUpdate(3, other);
    uint32_t file = 0;
    // The peer is given as the writer, which ties the open file to that host.
    ASSERT_EQ(manager->OpenFileForWriteStream(0, HostPathToCells("remote"), 0, 0, 0, 0, peer, file), 0u);

    NWBroadcastHostRemoved(kPeer);
    ASSERT_TRUE(WaitUntil([this] {
        RecursiveLockGuard guard(manager->manager_lock);
        return SubscriberTableCount(manager->files_changed_subscribers) == 0 &&
               SubscriberTableCount(manager->new_device_subscribers) == 0 &&
               SubscriberTableCount(manager->device_removed_subscribers) == 1;
    }));
    // The departed writer's file is closed and erased on the programmer
    // thread, after the writes queued before it.
    EXPECT_TRUE(WaitUntil([this] {
        // The table of open files is read under the device lock, unlike the subscriber tables,
        // which need the manager's lock.
        RecursiveLockGuard guard(FLDeviceLock());
        return SubscriberTableCount(manager->open_write) == 0;
    }));
    RecursiveLockGuard guard(manager->manager_lock);
    EXPECT_EQ(SubscriberTableRowAt(manager->device_removed_subscribers, 0).subscriber, other);
}

TEST_F(FlashTasksTest, ReplacingAFileErasesItThroughTheProgrammer) {
    const uint32_t old_id = SourceId();
    FLOutputStream out;
    // With append false, a file of the same name is replaced. The old one is already gone when
    // Open returns, although the programmer's thread does the erasing.
    ASSERT_TRUE(out.Open(0, HostPathToCells("chart.qm7"), 5, 0, 3, false));
    EXPECT_FALSE(card->files[static_cast<size_t>(source)].exists);
    // Ids grow, so the replacement cannot be confused with the file it replaced.
    EXPECT_GT(out.file_id, old_id);
    EXPECT_TRUE(out.Close());

    uint32_t id = 0;
    ASSERT_TRUE(FLInputStream::FindByName(0, HostPathToCells("chart.qm7"), id));
    FLOutputStream append;
    ASSERT_TRUE(append.Open(0, HostPathToCells("chart.qm7"), 5, 0, 3, true));
    EXPECT_EQ(append.file_id, id) << "append continues the file";
}

TEST_F(FlashTasksTest, AReplyForAnotherFileAnswersThree) {
    Mailbox stand_in;
    ASSERT_EQ(TheComponentDirectory().DirectoryRegister(kFLModule, 200, MailboxAddress(stand_in), {2, 0, 0}), 0);
    // The thread answers in place of the Flash task and ends after two messages; a wait or take
    // that fails is not counted.
    std::thread server([&] {
        for (int served = 0; served < 2;) {
            CountedPtr<Message> message;
            if (MailboxWait(stand_in, -1, {}) != 0 || MailboxTake(stand_in, message) != 0) {
                continue;
            }
            if (const auto* write = dynamic_cast<FLWriteFileDataRequest*>(message.Get())) {
                // The status is 0 and only the handle is wrong, 5 instead of 4, so the client has
                // to compare handles to notice.
                PostNewReply<FLWriteFileDataReply>(write->reply, 0, write->FileHandle + 1);
            } else if (const auto* close = dynamic_cast<FLCloseFileRequest*>(message.Get())) {
                PostNewReply<FLCloseFileReply>(close->reply, 0, close->FileHandle + 1);
            }
            ++served;
        }
    });
    FLProgrammerClient client;
    EXPECT_EQ(client.Destination(), MailboxAddress(stand_in));
    EXPECT_EQ(client.WriteFileData(4, ByteBlock()), kFLReplyForOtherFile);
    EXPECT_EQ(client.CloseFile(4), kFLReplyForOtherFile);
    // The mailbox and the lambda's captures are locals, so the thread must end before they do.
    server.join();
}

TEST_F(FlashTasksTest, TheProgrammerExecutesWhatIsQueuedWhenTheFirmwareStops) {
    FLClient client;
    uint32_t file = 0;
    ASSERT_EQ(client.OpenFileForWrite(0, 0, HostPathToCells("late"), 0, 0, 0, file), 0u);
    std::atomic<bool> writing{false};
    // Holds the programmer inside its first write until shutdown begins, so that the other writes
    // and the close are still queued at that moment.
    card->on_write = [&] {
        writing = true;
        while (!ShutdownFlagIsSet()) {
            platform::SleepMs(1);
        }
    };
    Mailbox replies;
    for (int n = 0; n < 3; ++n) {
        CountedPtr<FLWriteFileDataRequest> write = CountedNew<FLWriteFileDataRequest>();
        write->reply = MailboxAddress(replies);
        write->FileHandle = file;
        // 3000 bytes exceed the write unit of 2048, so the first packet already reaches the card
        // and sets off on_write.
        const std::vector<uint8_t> bytes(3000, static_cast<uint8_t>(n + 1));
        ASSERT_TRUE(ByteBlockFromData(write->PacketData, bytes.data(), 3000));
        // Queued directly, the messages do not depend on the Flash task getting to them before the
        // stop.
        manager->QueueForProgrammer(write);
    }
    CountedPtr<FLCloseFileRequest> close = CountedNew<FLCloseFileRequest>();
    close->reply = MailboxAddress(replies);
    close->FileHandle = file;
    manager->QueueForProgrammer(close);
    ASSERT_TRUE(WaitUntil([&] { return writing.load(); }));

    FirmwareStop();
    // The callback refers to a local of this test, so it is removed before that goes out of scope.
    card->on_write = nullptr;
    EXPECT_EQ(manager->programmer_queue.Count(), 0);
    const std::vector<uint8_t>& written = card->FileWithId(file).bytes;
    // 9000 bytes are four units of 2048 and 808 more, so the full length also needs the part that
    // fills no unit.
    ASSERT_EQ(written.size(), 9000u) << "every write and the close were executed";
    EXPECT_EQ(written[2999], 1);
    EXPECT_EQ(written[3000], 2);
    EXPECT_EQ(written[8999], 3);
}

TEST_F(FlashTasksTest, AReaderOnAnotherHostGetsOnePacketAtMost) {
    FLClient local;
    ByteBlock data;
    ASSERT_EQ(local.ReadFile(SourceId(), 0, 65537, data), 0u);
    EXPECT_EQ(data.size, 65537u) << "this host reads the whole file at once";

    ServeThroughTheLink();
    FLClient remote;
    ASSERT_EQ(remote.ReadFile(SourceId(), 10, 65537, data), 0u);
    // The limit cuts the length and leaves the offset alone: the block starts at byte 10 of the
    // file and runs on without a gap.
    ASSERT_EQ(data.size, kFLPacketLimit);
    EXPECT_EQ(data[0], MemoryDevice::PatternByte(10));
    EXPECT_EQ(data[kFLPacketLimit - 1], MemoryDevice::PatternByte(10 + kFLPacketLimit - 1));
    // From offset 65000 the file has 65537 - 65000 = 537 bytes left, below the limit, so the end
    // of the file decides the size.
    ASSERT_EQ(remote.ReadFile(SourceId(), 65000, 1000, data), 0u);
    EXPECT_EQ(data.size, 537u) << "a short read is as it was";
}

TEST_F(FlashTasksTest, APeersKernelResultDoesNotEndTheFlashTask) {
    const MessageAddress flash = FlashAddress();
    // The message is written field by field as it would arrive from a link, addressed to the Flash
    // task's own id.
    MemoryStream s;
    WriteTaskId(s, flash.task);
    StreamWriteU16(s, 0);
    StreamWriteU16(s, 0);
    WriteEnumU16(s, -1);
    ChunkedStream in(std::vector<uint8_t>(s.Buffer(), s.Buffer() + s.WritePosition()), 4);
    InboundDeliver(in, kPeer);

    ServeThroughTheLink();
    // The question goes over the link because only an answer by message shows that the task still
    // runs; a local client does not need it for that.
    FLClient remote;
    uint16_t devices = 0;
    EXPECT_EQ(remote.GetNumDevices(devices), 0u);
    EXPECT_EQ(devices, 3);
}

}  // namespace
}  // namespace qp::testing
