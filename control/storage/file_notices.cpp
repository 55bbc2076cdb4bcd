// The file manager's messages: its device poll, its notices and their
// subscriptions, and its programmer's queue.
#include "control/runtime/message_router.h"
#include "control/storage/file_manager.h"
#include "control/storage/fl_messages.h"

namespace qp {
namespace {

template <typename Notice, typename... Fields>
void NotifyAll(const SubscriberTable& table, const Fields&... fields) {
    for (int32_t i = 0; i < SubscriberTableCount(table); ++i) {
        const SubscriberRow& row = SubscriberTableRowAt(table, i);
        (void)MessagePost(row.subscriber, CountedNew<Notice>(static_cast<uint16_t>(row.id), fields...),
                          kFLNoticeTimeout);
    }
}

}  // namespace

void FLManager::FLSetServerAddress(const MessageAddress& address) {
    server_address = address;
}

void FLManager::RequestPoll() {
    if (server_address == kNullMessageAddress) {
        return;
    }
    (void)MessagePost(server_address, CountedNew<FLPollDevicesMessage>(), kFLNoticeTimeout);
}

void FLManager::QueueForProgrammer(CountedPtr<Message> message) {
    {
        RecursiveLockGuard guard(manager_lock);
        programmer_queue.Append(message.Get());
    }
    EventFlagGroupSet(programmer_wakeup, 1);
}

void FLManager::NotifyFilesChanged() {
    RecursiveLockGuard guard(manager_lock);
    NotifyAll<FLFlashFilesChangedMessage>(files_changed_subscribers);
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
    if (SubscriberTableAdd(files_changed_subscribers, request_id, subscriber, nullptr) && files_announced) {
        (void)MessagePost(subscriber, CountedNew<FLFlashFilesChangedMessage>(request_id), kFLNoticeTimeout);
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
        if (devices[slot] && devices[slot]->ready) {
            (void)MessagePost(subscriber, CountedNew<FLNewDeviceReadyMessage>(request_id, static_cast<uint16_t>(slot)),
                              kFLNoticeTimeout);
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
    RecursiveLockGuard guard(FLDeviceLock());
    SubscriberTableRemoveHost(open_write, host);
}

}  // namespace qp
