// The file manager's messages: its start as a server, its device poll, its
// notices and their subscriptions.
#include "control/runtime/directory/nw_client.h"
#include "control/storage/file_manager.h"
#include "control/storage/fl_catalogue.h"

namespace qp {
namespace {

// Carries the file manager's traffic with other tasks as posted messages. A poll request goes to
// the server address, and the Notify methods post one message per subscriber row, under the
// request id given at subscription. The manager lock guards the subscriber tables and is held
// while NotifyAll walks them. When a host leaves, its subscriptions go at once, while the files it
// was writing wait for a job in the programmer's queue, behind whatever was queued before.
template <typename Notice, typename... Fields>
void NotifyAll(const SubscriberTable& table, const Fields&... fields) {
    for (int32_t i = 0; i < SubscriberTableCount(table); ++i) {
        const SubscriberRow& row = SubscriberTableRowAt(table, i);
        PostNew<Notice>(row.subscriber, static_cast<uint16_t>(row.id), fields...);
    }
}

}  // namespace

// The Flash task sets the address at its start while the clock task may be
// asking for a poll, so both take the manager lock.
void FLManager::FLSetServerAddress(const MessageAddress& address) {
    RecursiveLockGuard guard(manager_lock);
    server_address = address;
}

void FLManager::Start() {
    {
        // The block destroys the client before the poll starts. The server address has to be set
        // by now, because the host-removed notices are requested for it.
        NWClient network(MessageAddress{});
        network.NWClientRequestHostRemovedUpdate(server_address);
    }
    Poll();
}

void FLManager::RequestPoll() {
    MessageAddress server;
    {
        RecursiveLockGuard guard(manager_lock);
        server = server_address;
    }
    // The address was copied under the lock and is used after its release. Until the Flash task
    // has set one, requests are dropped here.
    if (server == kNullMessageAddress) {
        return;
    }
    PostNew<FLPollDevicesMessage>(server);
}

void FLManager::NotifyFilesChanged() {
    RecursiveLockGuard guard(manager_lock);
    NotifyAll<FLFlashFilesChangedMessage>(files_changed_subscribers);
    // Set even when nobody is subscribed, so that a later subscriber still learns that files were
    // announced.
    files_announced = 1;
}

void FLManager::NotifyNewDeviceReady(int16_t device_slot) {
    RecursiveLockGuard guard(manager_lock);
    NotifyAll<FLNewDeviceReadyMessage>(new_device_subscribers, static_cast<uint16_t>(device_slot));
}

void FLManager::NotifyDeviceRemoved(int16_t device_slot) {
    RecursiveLockGuard guard(manager_lock);
    NotifyAll<FLDeviceRemovedMessage>(device_removed_subscribers, static_cast<uint16_t>(device_slot));
}

void FLManager::SubscribeFilesChanged(uint16_t request_id, const MessageAddress& subscriber) {
    RecursiveLockGuard guard(manager_lock);
    // Adding the row and testing files_announced under one lock leaves no gap: an announcement
    // before it shows in the flag, one after it finds the row.
    if (SubscriberTableAdd(files_changed_subscribers, request_id, subscriber, nullptr) && files_announced) {
        PostNew<FLFlashFilesChangedMessage>(subscriber, request_id);
    }
}

void FLManager::CancelFilesChanged(uint16_t request_id, const MessageAddress& subscriber) {
    RecursiveLockGuard guard(manager_lock);
    (void)SubscriberTableRemove(files_changed_subscribers, request_id, subscriber);
}

void FLManager::SubscribeNewDevice(uint16_t request_id, const MessageAddress& subscriber) {
    RecursiveLockGuard guard(manager_lock);
    if (!SubscriberTableAdd(new_device_subscribers, request_id, subscriber, nullptr)) {
        return;
    }
    for (int16_t slot = 0; slot < kFLDeviceSlots; ++slot) {
        // With slots 0 and 2 ready, the new subscriber gets two notices, for 0 and then for 2.
        if (devices[slot] && devices[slot]->ready) {
            PostNew<FLNewDeviceReadyMessage>(subscriber, request_id, static_cast<uint16_t>(slot));
        }
    }
}

void FLManager::CancelNewDevice(uint16_t request_id, const MessageAddress& subscriber) {
    RecursiveLockGuard guard(manager_lock);
    (void)SubscriberTableRemove(new_device_subscribers, request_id, subscriber);
}

void FLManager::SubscribeDeviceRemoved(uint16_t request_id, const MessageAddress& subscriber) {
    RecursiveLockGuard guard(manager_lock);
    (void)SubscriberTableAdd(device_removed_subscribers, request_id, subscriber, nullptr);
}

void FLManager::CancelDeviceRemoved(uint16_t request_id, const MessageAddress& subscriber) {
    RecursiveLockGuard guard(manager_lock);
    (void)SubscriberTableRemove(device_removed_subscribers, request_id, subscriber);
}

void FLManager::RemoveHostSubscriptions(const HostAddress& host) {
    {
        RecursiveLockGuard guard(manager_lock);
        SubscriberTableRemoveHost(files_changed_subscribers, host);
        SubscriberTableRemoveHost(new_device_subscribers, host);
        SubscriberTableRemoveHost(device_removed_subscribers, host);
    }
    bool writing = false;
    {
        // The manager lock is released before this one is taken; asking for the device lock while
        // holding it would reverse the lock order and could deadlock with Poll.
        RecursiveLockGuard guard(FLDeviceLock());
        for (int32_t row = 0; row < SubscriberTableCount(open_write); ++row) {
            writing = writing || SubscriberTableRowAt(open_write, row).subscriber.host == host;
        }
    }
    if (writing) {
        CountedPtr<FLDropWriterJob> job = CountedNew<FLDropWriterJob>();
        job->writer = host;
        QueueForProgrammer(job);
    }
}

void FLManager::DropWriter(const HostAddress& host) {
    bool dropped = false;
    // Each turn takes one row and starts again from row 0, since the table may change while this
    // method holds no lock for the close and the erase. A host with three rows takes three turns
    // and a fourth that finds none.
    for (;;) {
        CountedPtr<FLOutputStream> stream;
        {
            RecursiveLockGuard guard(FLDeviceLock());
            for (int32_t row = 0; row < SubscriberTableCount(open_write) && !stream; ++row) {
                if (SubscriberTableRowAt(open_write, row).subscriber.host == host) {
                    // The local reference keeps the stream alive once its row is gone; the !stream
                    // test then ends the scan, as the removal may have moved the rows.
                    stream = OpenWriteStream(row);
                    SubscriberTableRemoveAt(open_write, row);
                }
            }
            if (!stream) {
                break;
            }
            if (stream->device) {
                stream->device->AbandonWrite(static_cast<int16_t>(stream->file_slot_index));
            }
        }
        const uint32_t file_id = stream->file_id;
        // The close of an abandoned file fails by design; the erase that
        // follows is what counts. A file that a card refuses to erase was
        // never given its name (see AbandonWrite), and its card's next
        // mount removes it.
        (void)stream->Close();
        (void)EraseFile(file_id);
        dropped = true;
    }
    if (dropped) {
        NotifyFilesChanged();
    }
}

}  // namespace qp
