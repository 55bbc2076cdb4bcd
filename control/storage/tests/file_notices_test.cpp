/*
 * Checks which notices the file manager posts, to whom and in what order, when a medium is
 * exchanged, a registry list is set or a host leaves. A test prepares a memory card or a registry
 * list, drives the manager by a poll or a direct call, then empties its mailbox into Notice values
 * and compares them as one ordered list. Draining also clears the mailbox, so a later comparison
 * sees just what came after the previous drain. The last two tests cover poll requests and the
 * programmer's queue.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/storage/fl_catalogue.h"
#include "control/storage/flash_programmer_task.h"
#include "control/storage/host_path.h"
#include "control/storage/registry_device.h"
#include "control/storage/tests/storage_fixture.h"

namespace qp::testing {
namespace {

// A notice as the tests compare it: message id, request id, device slot.
struct Notice {
    uint16_t id;
    uint16_t request;
    uint16_t device;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// GoogleTest uses this when an expectation fails, so a mismatch prints as {18 req 18 dev 0} and
// not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Notice& n) {
    return out << "{" << n.id << " req " << n.request << " dev " << n.device << "}";
}

// Takes messages until MailboxTake answers non-zero. The message id decides the cast, and a Notice
// holds no module, so the module is checked here.
std::vector<Notice> Drain(Mailbox& mailbox) {
    std::vector<Notice> notices;
    CountedPtr<Message> message;
    while (MailboxTake(mailbox, message) == 0) {
        EXPECT_EQ(message->module, kFLModule);
        switch (message->id) {
            case FLFlashFilesChangedMessage::kId:
                notices.push_back({message->id, static_cast<FLFlashFilesChangedMessage&>(*message).RequestID, 0});
                break;
            case FLNewDeviceReadyMessage::kId: {
                const auto& ready = static_cast<FLNewDeviceReadyMessage&>(*message);
                notices.push_back({message->id, ready.RequestID, ready.DeviceID});
                break;
            }
            case FLDeviceRemovedMessage::kId: {
                const auto& removed = static_cast<FLDeviceRemovedMessage&>(*message);
                notices.push_back({message->id, removed.RequestID, removed.DeviceID});
                break;
            }
            default:
                // A message of another kind is still listed, with zeros, so an unexpected one
                // makes the comparison fail instead of vanishing.
                notices.push_back({message->id, 0, 0});
        }
    }
    return notices;
}

class FileNoticesTest : public StorageTest {
protected:
    // Uses the id of the awaited message as the request id too, so {21, 21, 0} reads as a removal
    // on slot 0.
    void SubscribeAll() {
        manager->SubscribeDeviceRemoved(21, MailboxAddress(mailbox));
        manager->SubscribeNewDevice(18, MailboxAddress(mailbox));
        manager->SubscribeFilesChanged(13, MailboxAddress(mailbox));
    }
    std::string WriteList(const std::string& name, const std::string& text) {
        const std::string path = dir.File(name);
        // The temporary stream closes at the end of this statement, so the text is written out
        // before a caller uses the path.
        std::ofstream(path) << text;
        return path;
    }

    Mailbox mailbox;
};

TEST_F(FileNoticesTest, AnExchangedMediumIsRemovedThenReadyWithNewFiles) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    card.AddFile("a", 10);
    manager->Poll();
    SubscribeAll();
    // Slot 1 is absent because no registry list has been set, and a removal subscription has
    // nothing to tell at once.
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{18, 18, 0}, {18, 18, 2}, {13, 13, 0}}))
        << "ready devices and the files already announced are told at once";
    const std::vector<uint32_t> before = FileIds(0);

    // A changed serial number stands for another medium in the same slot: one poll drops the old
    // medium, then mounts the new one.
    card.serial = 2;
    manager->Poll();
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{21, 21, 0}, {18, 18, 0}, {13, 13, 0}}));
    ASSERT_EQ(FileIds(0).size(), 1u);
    // The file is unchanged but gets a new id, so an id kept from the old medium does not name it
    // any more.
    EXPECT_NE(FileIds(0), before);

    // With no medium present the new serial number does not matter: there is a removal and a file
    // change, but no ready notice.
    card.present = false;
    card.serial = 3;
    manager->Poll();
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{21, 21, 0}, {13, 13, 0}})) << "removed for good";
}

TEST_F(FileNoticesTest, AFilesChangedSubscriberIsToldAtOnceOnlyAfterTheFirstAnnouncement) {
    manager->SubscribeFilesChanged(1, MailboxAddress(mailbox));
    EXPECT_TRUE(Drain(mailbox).empty());
    manager->Poll();
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{13, 1, 0}}));
    manager->SubscribeFilesChanged(2, MailboxAddress(mailbox));
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{13, 2, 0}}));
    // Both subscriptions share one mailbox, so the request id is what tells them apart here.
    manager->CancelFilesChanged(1, MailboxAddress(mailbox));
    manager->NotifyFilesChanged();
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{13, 2, 0}}));
}

TEST_F(FileNoticesTest, AnEleventhSubscriberOfAKindIsNotAdded) {
    for (uint16_t i = 0; i < 11; ++i) {
        manager->SubscribeDeviceRemoved(i, MailboxAddress(mailbox));
    }
    EXPECT_EQ(SubscriberTableCount(manager->device_removed_subscribers), kFLSubscribers);
    // Subscribing for removals posts nothing by itself, so the ten messages counted next all come
    // from this call.
    manager->NotifyDeviceRemoved(1);
    EXPECT_EQ(Drain(mailbox).size(), 10u);
}

TEST_F(FileNoticesTest, AMediumWithoutIdentityIsRemovedAtEveryPoll) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    card.serial = kNoSerialNumber;
    card.AddFile("a", 10);
    manager->Poll();
    SubscribeAll();
    Drain(mailbox);
    // Without a serial number the medium is not recognised as the same one, so two polls give two
    // removals.
    manager->Poll();
    manager->Poll();
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{21, 21, 0}, {21, 21, 0}}));
}

TEST_F(FileNoticesTest, ANewRegistryListDropsAndMountsTheRegistryDevice) {
    manager->Poll();
    SubscribeAll();
    Drain(mailbox);
    const std::string a = WritePatternFile("a.qm7", 10);
    SetRegistryFilename(HostPathToCells(WriteList("one.txt", a + "\n")));
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{18, 18, 1}, {13, 13, 0}})) << "mounted, nothing removed";
    // The second list names the same file twice and both entries count, hence the two file ids
    // below.
    SetRegistryFilename(HostPathToCells(WriteList("two.txt", a + "\n" + a + "\n")));
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{21, 21, 1}, {18, 18, 1}, {13, 13, 0}}));
    EXPECT_EQ(FileIds(1).size(), 2u);
}

TEST_F(FileNoticesTest, AHostThatLeavesLosesItsSubscriptionsAndItsOpenFiles) {
    MemoryDevice& card = UseMemoryDevice(512, true);
    manager->Poll();
    const MessageAddress remote{{7, 77}, {3, 1}};
    const MessageAddress local = MailboxAddress(mailbox);
    manager->SubscribeFilesChanged(1, remote);
    manager->SubscribeNewDevice(1, remote);
    manager->SubscribeDeviceRemoved(1, remote);
    manager->SubscribeDeviceRemoved(2, local);
    uint32_t remote_file = 0;
    uint32_t local_file = 0;
    ASSERT_EQ(manager->OpenFileForWriteStream(0, HostPathToCells("r"), 0, 0, 0, 0, remote, remote_file), 0u);
    ASSERT_EQ(manager->OpenFileForWriteStream(0, HostPathToCells("l"), 0, 0, 0, 0, local, local_file), 0u);

    // Just the host part is passed: the subscriptions and the open stream of that host go, while
    // those of the local address stay.
    manager->RemoveHostSubscriptions(remote.host);
    EXPECT_EQ(SubscriberTableCount(manager->files_changed_subscribers), 0);
    EXPECT_EQ(SubscriberTableCount(manager->new_device_subscribers), 0);
    EXPECT_EQ(SubscriberTableCount(manager->device_removed_subscribers), 1);
    // The files it was writing go after what it queued for the programmer.
    while (FlashProgrammerStep()) {
    }
    EXPECT_EQ(SubscriberTableCount(manager->open_write), 1);
    EXPECT_FALSE(manager->IsOpenForWrite(remote_file)) << "its stream was closed";
    EXPECT_EQ(card.end_writes.size(), 1u);
    FLFileStatus status;
    EXPECT_NE(manager->GetFileStatusFromFileID(remote_file, status), 0u) << "its cut file was kept";
    EXPECT_TRUE(manager->IsOpenForWrite(local_file));
    EXPECT_EQ(manager->GetFileStatusFromFileID(local_file, status), 0u);
}

TEST_F(FileNoticesTest, PollRequestsGoToTheServerOnceItHasAnAddress) {
    manager->RequestPoll();
    EXPECT_TRUE(Drain(mailbox).empty());
    manager->FLSetServerAddress(MailboxAddress(mailbox));
    manager->RequestPoll();
    // Drain's default case supplies the two zeros after the id; they are not read from the
    // message.
    EXPECT_EQ(Drain(mailbox), (std::vector<Notice>{{0, 0, 0}}));
}

TEST_F(FileNoticesTest, QueuedMessagesWakeTheProgrammer) {
    manager->QueueForProgrammer(CountedNew<FLPollDevicesMessage>());
    EXPECT_EQ(manager->programmer_queue.Count(), 1);
    EventFlagGroupWait(manager->programmer_wakeup);  // signalled: returns at once
    CountedPtr<Message> first;
    manager->programmer_queue.TakeFirst(first);
    EXPECT_EQ(first->id, FLPollDevicesMessage::kId);
}

}  // namespace
}  // namespace qp::testing
