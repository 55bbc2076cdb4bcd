// The file manager's messages: its start as a server, its device poll, its
// notices and their subscriptions.
#include "control/runtime/directory/nw_client.h"
#include "control/storage/file_manager.h"
#include "control/storage/fl_catalogue.h"

namespace qp {
namespace {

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
    if (server == kNullMessageAddress) {
        return;
    }
    PostNew<FLPollDevicesMessage>(server);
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
    RecursiveLockGuard guard(FLDeviceLock());
    SubscriberTableRemoveHost(open_write, host);
}

}  // namespace qp
