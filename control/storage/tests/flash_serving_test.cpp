// What the Flash task does with each message it takes, and what the
// programmer does with each queued one, step by step on the test's thread: the
// answers, the queue, the write flow control and the messages it drops.
#include <gtest/gtest.h>

#include <vector>

#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/tests/loopback_link.h"
#include "control/storage/fl_catalogue.h"
#include "control/storage/flash_programmer_task.h"
#include "control/storage/flash_task.h"
#include "control/storage/host_path.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

// Runs both halves of the file service by hand, so that queue lengths and held replies can be
// checked exactly between two steps. A message goes in through Dispatch, which either answers it
// at once or leaves it on the manager's programmer queue; each FlashProgrammerStep then executes
// one queued message and returns false when none is left. Answers gather in the client mailbox,
// and draining it empties it, so a check sees just what came since the last drain. The card is
// polled before the tests open files on it.
class FlashServingTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        card = &UseMemoryDevice(512, true);
        // The write unit decides when a write reaches the card's limits: packets of 10 or 100
        // bytes stay below 2048 together, while a single one of 3000 bytes fills a unit.
        card->write_unit = 2048;
        // This poll mounts the card for the first time, which is why a later exchange of the
        // medium is expected to bring the mount count to 2.
        manager->Poll();
    }

    template <typename Request>
    CountedPtr<Request> NewRequest() {
        // Without the client as reply address, an answer would not reach the mailbox that the
        // tests drain. Messages made with plain CountedNew lack it unless a test sets it.
        CountedPtr<Request> request = CountedNew<Request>();
        request->reply = MailboxAddress(client);
        return request;
    }
    static void Dispatch(CountedPtr<Message> message) { FlashDispatch(message); }

    // Opens a file on the card through the Flash task's handler.
    uint32_t Open(const char* name) {
        CountedPtr<FLOpenFileForWriteRequest> open = NewRequest<FLOpenFileForWriteRequest>();
        open->FileName = HostPathToCells(name);
        Dispatch(open);
        // Drain takes everything waiting, so replies left over from before the open are lost here.
        const auto replies = OfClass<FLOpenFileForWriteReply>(Drain(client));
        EXPECT_EQ(replies.size(), 1u);
        // A failed EXPECT does not leave the function, so an empty list must be guarded here and
        // in the return before replies[0] is read.
        EXPECT_EQ(replies.empty() ? 1u : replies[0]->Status, 0u);
        return replies.empty() ? kNoFileId : replies[0]->FileHandle;
    }
    CountedPtr<FLWriteFileDataRequest> Write(uint32_t file, uint32_t size, uint8_t value) {
        CountedPtr<FLWriteFileDataRequest> write = NewRequest<FLWriteFileDataRequest>();
        write->FileHandle = file;
        // One value fills the whole packet, so the bytes on the card tell which packet they came
        // from.
        const std::vector<uint8_t> bytes(size, value);
        EXPECT_TRUE(ByteBlockFromData(write->PacketData, bytes.data(), size));
        return write;
    }
    // The statuses of the write replies waiting in the client's mailbox, each
    // checked to name the file.
    std::vector<uint32_t> WriteReplies(uint32_t file) {
        std::vector<uint32_t> statuses;
        for (const auto& reply : OfClass<FLWriteFileDataReply>(Drain(client))) {
            EXPECT_EQ(reply->FileHandle, file);
            statuses.push_back(reply->Status);
        }
        return statuses;
    }

    MemoryDevice* card = nullptr;
    Mailbox client;
};

// Ten writes show both sides of the flow control: five are answered while they are dispatched, and
// five are held until the programmer has brought the queue down to five.
TEST_F(FlashServingTest, ABurstOfWritesGetsFiveRepliesAtOnceAndTheRestTogetherOnceTheQueueIsShort) {
    const uint32_t file = Open("burst");
    for (uint8_t i = 0; i < 10; ++i) {
        Dispatch(Write(file, 100, i));
    }
    EXPECT_EQ(WriteReplies(file), std::vector<uint32_t>(5, 0));
    // All ten are queued although five were already answered: an early status 0 says that the
    // write was accepted, not that it was executed.
    EXPECT_EQ(manager->programmer_queue.Count(), 10);
    EXPECT_EQ(manager->pending_write_replies.Count(), 5);
    for (int step = 1; step <= 4; ++step) {
        // Steps 1 to 4 leave 9, 8, 7 and 6 messages queued, which is still too many to release the
        // held replies.
        ASSERT_TRUE(FlashProgrammerStep());
        EXPECT_TRUE(WriteReplies(file).empty()) << "six or more still queued after step " << step;
    }
    ASSERT_TRUE(FlashProgrammerStep());
    EXPECT_EQ(WriteReplies(file), std::vector<uint32_t>(5, 0)) << "the five held replies go out together";
    // The last five writes run without a further answer, since each write is replied to exactly
    // once.
    while (FlashProgrammerStep()) {
    }
    EXPECT_TRUE(WriteReplies(file).empty());

    CountedPtr<FLCloseFileRequest> close = NewRequest<FLCloseFileRequest>();
    close->FileHandle = file;
    // The close takes the same queue as the writes, so it cannot overtake data sent before it.
    Dispatch(close);
    EXPECT_TRUE(Drain(client).empty()) << "a close waits for the programmer";
    ASSERT_TRUE(FlashProgrammerStep());
    const auto closed = OfClass<FLCloseFileReply>(Drain(client));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]->FileHandle, file);
    EXPECT_EQ(closed[0]->Status, 0u);
    // The 1000 bytes are fewer than one write unit of 2048, so the content is compared after the
    // close. Packet i holds the value i, so byte 250 must be 2.
    const std::vector<uint8_t>& bytes = card->FileWithId(file).bytes;
    ASSERT_EQ(bytes.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(bytes[i], i / 100) << "packets in the order sent, at byte " << i;
    }
}

TEST_F(FlashServingTest, AHeldReplyCarriesTheResultOfItsOwnWriteAndNeverAnothers) {
    // No file may grow: a packet that fills a write unit fails, small ones are
    // taken.
    card->room_units = 0;
    const uint32_t a = Open("a");
    const uint32_t b = Open("b");
    // These five use up the replies given at once, so b's write and the five that follow are all
    // held.
    for (int i = 0; i < 5; ++i) {
        Dispatch(Write(a, 10, 1));
    }
    EXPECT_EQ(WriteReplies(a), std::vector<uint32_t>(5, 0));
    // At 3000 bytes this packet fills the unit of 2048 and so needs room that the card does not
    // have. The 10-byte packets for a never fill one.
    Dispatch(Write(b, 3000, 2));
    for (int i = 0; i < 5; ++i) {
        Dispatch(Write(a, 10, 3));
    }
    EXPECT_TRUE(Drain(client).empty()) << "all six held";

    // The five first writes, then b's, which fails; then the queue is short.
    for (int step = 1; step <= 6; ++step) {
        // Eleven messages are queued. Step 6 executes b's write and leaves five, so its failure is
        // known by the time the held replies go out.
        ASSERT_TRUE(FlashProgrammerStep());
    }
    // Starting from 0 makes the check below fail also when no reply for b arrives.
    uint32_t b_status = 0;
    std::vector<uint32_t> a_statuses;
    for (const auto& reply : OfClass<FLWriteFileDataReply>(Drain(client))) {
        if (reply->FileHandle == b) {
            b_status = reply->Status;
        } else {
            EXPECT_EQ(reply->FileHandle, a);
            a_statuses.push_back(reply->Status);
        }
    }
    EXPECT_EQ(b_status, 1u) << "b's reply tells of b's failed write";
    EXPECT_EQ(a_statuses, std::vector<uint32_t>(5, 0)) << "a's writes are accepted, whatever became of b's";
    EXPECT_EQ(manager->pending_write_replies.Count(), 0);
    while (FlashProgrammerStep()) {
    }
    EXPECT_TRUE(Drain(client).empty());
}

TEST_F(FlashServingTest, AWriteToAFileThatIsNotOpenIsAnsweredOneAtOnceAndNeverQueued) {
    const uint32_t file = Open("once");
    Dispatch(Write(file, 10, 1));
    EXPECT_EQ(WriteReplies(file), std::vector<uint32_t>{0});
    // Executing the accepted write empties the queue, so the count of 0 at the end speaks for the
    // two refused writes alone.
    ASSERT_TRUE(FlashProgrammerStep());
    // Closing through the manager directly bypasses the queue and leaves an id that was once
    // valid. The loop tries it beside 12345, an id that Open did not give out.
    ASSERT_EQ(manager->CloseFile(file), 0u);
    (void)Drain(client);
    for (const uint32_t id : {file, 12345u}) {
        Dispatch(Write(id, 10, 1));
        EXPECT_EQ(WriteReplies(id), std::vector<uint32_t>{1});
    }
    EXPECT_EQ(manager->programmer_queue.Count(), 0);
}

TEST_F(FlashServingTest, QueriesAreAnsweredAtOnceAndDeviceChangesByTheProgrammer) {
    Dispatch(NewRequest<FLGetNumDevicesRequest>());
    const auto count = OfClass<FLGetNumDevicesReply>(Drain(client));
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0]->NumDevices, 3);
    EXPECT_EQ(count[0]->Status, 0u);

    CountedPtr<FLGetDeviceStatusRequest> bad = NewRequest<FLGetDeviceStatusRequest>();
    // With three devices, slot 5 does not exist.
    bad->DeviceID = 5;
    Dispatch(bad);
    const auto status = OfClass<FLGetDeviceStatusReply>(Drain(client));
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]->Status, kFLBadSlot);

    // Too big for the card's free bytes: refused before anything is made.
    CountedPtr<FLOpenFileForWriteRequest> open = NewRequest<FLOpenFileForWriteRequest>();
    // One byte more than is free is the smallest size that must be refused.
    open->FileSize = card->free_bytes + 1;
    Dispatch(open);
    const auto refused = OfClass<FLOpenFileForWriteReply>(Drain(client));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]->Status, kFLWriteNoRoom);
    EXPECT_EQ(refused[0]->FileHandle, kNoFileId);

    const int16_t index = card->AddFile("old", 10);
    // The file was put on the card behind the manager's back, so it needs an id before the erase
    // can name it.
    manager->AssignFileIds(0);
    CountedPtr<FLEraseFileRequest> erase = NewRequest<FLEraseFileRequest>();
    erase->FileHandle = card->files[static_cast<size_t>(index)].id;
    Dispatch(erase);
    EXPECT_TRUE(Drain(client).empty());
    // The file outlives the dispatch; only the programmer's step removes it.
    EXPECT_TRUE(card->files[static_cast<size_t>(index)].exists);
    ASSERT_TRUE(FlashProgrammerStep());
    const auto erased = OfClass<FLEraseFileReply>(Drain(client));
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased[0]->Status, 0u);
    EXPECT_FALSE(card->files[static_cast<size_t>(index)].exists);
}

TEST_F(FlashServingTest, RepliesNoticesUnknownIdsAndOtherModulesAreDropped) {
    const uint32_t file = Open("kept");
    // An open taken by mistake would use up an id, so an unchanged counter shows that none was.
    const uint32_t next_id = manager->next_file_id;
    std::vector<CountedPtr<Message>> dropped;
    for (uint16_t id = 1; id <= 13; ++id) {
        dropped.push_back(CountedNew<Message>(kFLModule, id));
    }
    dropped.push_back(CountedNew<FLCloseFileReply>());
    dropped.push_back(CountedNew<FLDeviceRemovedMessage>());
    dropped.push_back(CountedNew<FLCopyFileProgressMessage>());
    dropped.push_back(CountedNew<Message>(kFLModule, 36));
    CountedPtr<RequestMessage> unknown = CountedNew<RequestMessage>(kFLModule, 10023);
    unknown->reply = MailboxAddress(client);
    dropped.push_back(unknown);
    // Not the class that the id of a close promises.
    CountedPtr<RequestMessage> impostor = CountedNew<RequestMessage>(kFLModule, FLCloseFileRequest::kId);
    impostor->reply = MailboxAddress(client);
    dropped.push_back(impostor);
    dropped.push_back(CountedNew<Message>(kDSModule, 10000));
    for (const CountedPtr<Message>& message : dropped) {
        Dispatch(message);
    }
    EXPECT_TRUE(Drain(client).empty());
    EXPECT_EQ(manager->programmer_queue.Count(), 0);
    EXPECT_EQ(manager->next_file_id, next_id);
    EXPECT_TRUE(manager->HasOpenOutputStream(file));
}

TEST_F(FlashServingTest, APollWhileSuspendedChangesNothing) {
    const std::vector<uint32_t> before = FileIds(0);
    CountedPtr<FLSuspendDevicePollingMessage> suspend = CountedNew<FLSuspendDevicePollingMessage>();
    suspend->Suspend = 1;
    Dispatch(suspend);
    // A new serial number stands for an exchanged medium. The poll that follows would mount it if
    // polling were not suspended.
    card->serial = 2;
    Dispatch(CountedNew<FLPollDevicesMessage>());
    EXPECT_EQ(FileIds(0), before);
    // Suspend keeps its initial value here, which turns polling on again.
    CountedPtr<FLSuspendDevicePollingMessage> resume = CountedNew<FLSuspendDevicePollingMessage>();
    Dispatch(resume);
    Dispatch(CountedNew<FLPollDevicesMessage>());
    EXPECT_EQ(card->mounts, 2) << "the exchanged medium is mounted again";
}

TEST_F(FlashServingTest, OnlyThisHostsNetworkServerCanTakeAHostsRows) {
    const HostAddress gone{0x0909, 0x01010101};
    CountedPtr<FLRequestDeviceRemovedUpdateMessage> subscribe = CountedNew<FLRequestDeviceRemovedUpdateMessage>();
    subscribe->RequestID = 4;
    subscribe->Subscriber = {gone, {3, 3}};
    Dispatch(subscribe);
    ASSERT_EQ(SubscriberTableCount(manager->device_removed_subscribers), 1);

    CountedPtr<HostRemoved> forged = CountedNew<HostRemoved>();
    forged->host = gone;
    // The origin names another host, so the notice is ignored though it names a host that has a
    // row. The next one leaves its origin unset, which counts as this host.
    forged->origin = {0x0303, 0x02020202};
    Dispatch(forged);
    EXPECT_EQ(SubscriberTableCount(manager->device_removed_subscribers), 1) << "a peer's word is not taken";

    CountedPtr<HostRemoved> removed = CountedNew<HostRemoved>();
    removed->host = gone;
    Dispatch(removed);
    EXPECT_EQ(SubscriberTableCount(manager->device_removed_subscribers), 0);
}

TEST_F(FlashServingTest, AHostThatQueuesWithoutWaitingGetsItsShareOfTheProgrammerAndThenAStatus) {
    constexpr HostAddress kPeer{0x0304, 0x11223344};
    constexpr HostAddress kOtherPeer{0x0506, 0x55667788};
    const uint32_t file = Open("flood");
    // Only the origin changes with the host; the reply address stays the client's, so answers for
    // all three hosts arrive in one mailbox.
    const auto from = [&](CountedPtr<Message> m, const HostAddress& host) {
        m->origin = host;
        Dispatch(m);
    };
    for (int32_t i = 0; i < kFLProgrammerQueuePerHost; ++i) {
        from(Write(file, 10, 1), kPeer);
    }
    (void)Drain(client);
    // One write beyond the share is refused at once with a status of its own, and not held like an
    // accepted one.
    from(Write(file, 10, 2), kPeer);
    EXPECT_EQ(WriteReplies(file), std::vector<uint32_t>{kFLHostQueueFull});
    CountedPtr<FLEraseFileRequest> erase = NewRequest<FLEraseFileRequest>();
    erase->FileHandle = file;
    from(erase, kPeer);
    const auto refused = OfClass<FLEraseFileReply>(Drain(client));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]->Status, kFLHostQueueFull);
    // The flush carries no reply address, so its refusal shows only in the queue count.
    CountedPtr<FLFlushFileMessage> flush = CountedNew<FLFlushFileMessage>();
    flush->FileHandle = file;
    from(flush, kPeer);
    EXPECT_EQ(manager->programmer_queue.Count(), kFLProgrammerQueuePerHost) << "the excess is not queued";

    // Another host and this host still queue.
    from(Write(file, 10, 3), kOtherPeer);
    from(Write(file, 10, 4), {});
    EXPECT_EQ(WriteReplies(file).size(), 0u) << "held back by the write flow control";
    EXPECT_EQ(manager->programmer_queue.Count(), kFLProgrammerQueuePerHost + 2);

    // Once the programmer has taken some, the host is served again.
    ASSERT_TRUE(FlashProgrammerStep());
    // The step took one of the peer's messages, leaving the limit plus 1, and this write brings
    // the count back to the limit plus 2. Had it been refused, its status would turn up among
    // those drained at the end.
    from(Write(file, 10, 5), kPeer);
    EXPECT_EQ(manager->programmer_queue.Count(), kFLProgrammerQueuePerHost + 2);
    while (FlashProgrammerStep()) {
    }
    const std::vector<uint32_t> statuses = WriteReplies(file);
    EXPECT_EQ(statuses, std::vector<uint32_t>(statuses.size(), 0u));
}

}  // namespace
}  // namespace qp::testing
