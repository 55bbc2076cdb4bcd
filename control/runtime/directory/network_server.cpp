// The network server's task, subscriptions and broadcasts.
#include "control/runtime/directory/network_server.h"

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/sync_call.h"

namespace qp {
namespace {

constexpr ComponentVersion kNetworkServerVersion{1, 0, 0};

template <typename Notice>
void Broadcast(const SubscriberTable& table, const HostAddress& host) {
    for (int32_t i = 0; i < SubscriberTableCount(table); ++i) {
        // A post may change the table (a link that drops a host broadcasts
        // again), so the row is read before it.
        const MessageAddress subscriber = SubscriberTableRowAt(table, i).subscriber;
        CountedPtr<Notice> notice = CountedNew<Notice>();
        notice->host = host;
        (void)MessagePost(subscriber, notice, kRequestTimeoutMs);
    }
}

// A peer subscribes and cancels for mailboxes of its own host only: one that
// cancelled this host's own subscriptions would keep lost hosts' entries and
// holds here for good.
template <uint16_t Id>
bool ApplySubscription(const Message& message) {
    const auto* s = dynamic_cast<const NWSubscription<Id>*>(&message);
    if (s != nullptr && SpeaksForItself(message.origin, s->subscriber.host)) {
        NWApplySubscription(Id, s->subscriber);
    }
    return s != nullptr;
}

}  // namespace

// Never destroyed: task threads may still use it while the process exits.
NWSubscribers& TheNWSubscribers() {
    static NWSubscribers* const subscribers = new NWSubscribers;
    return *subscribers;
}

void NWApplySubscription(uint16_t id, const MessageAddress& subscriber) {
    KernelLockGuard guard;
    NWSubscribers& s = TheNWSubscribers();
    switch (id) {
        case RequestNewHostUpdate::kId:
            (void)SubscriberTableAddAll(s.new_host, subscriber);
            break;
        case CancelNewHostUpdate::kId:
            (void)SubscriberTableRemoveAll(s.new_host, subscriber);
            break;
        case RequestHostRemovedUpdate::kId:
            (void)SubscriberTableAddAll(s.host_removed, subscriber);
            break;
        case CancelHostRemovedUpdate::kId:
            (void)SubscriberTableRemoveAll(s.host_removed, subscriber);
            break;
        default:
            break;
    }
}

void NetworkServerDispatch(const Message& message) {
    (void)(ApplySubscription<2>(message) || ApplySubscription<3>(message) || ApplySubscription<4>(message) ||
           ApplySubscription<5>(message));
}

void NWBroadcastNewHost(const HostAddress& host) {
    KernelLockGuard guard;
    Broadcast<NewHost>(TheNWSubscribers().new_host, host);
}

void NWBroadcastHostRemoved(const HostAddress& host) {
    KernelLockGuard guard;
    NWSubscribers& s = TheNWSubscribers();
    SubscriberTableRemoveHost(s.new_host, host);
    SubscriberTableRemoveHost(s.host_removed, host);
    Broadcast<HostRemoved>(s.host_removed, host);
}

int32_t NetworkServerTask(int32_t) {
    {
        // Subscribers of an earlier firmware run name mailboxes that are gone.
        KernelLockGuard guard;
        SubscriberTableReset(TheNWSubscribers().new_host);
        SubscriberTableReset(TheNWSubscribers().host_removed);
    }
    Mailbox mailbox;
    RunLinkStart();
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kNWModule, kProviderPriority, MailboxAddress(mailbox),
                                                   kNetworkServerVersion);
    }
    ServeMailbox(mailbox, [](const Message& message) { NetworkServerDispatch(message); });
    return 0;
}

}  // namespace qp
