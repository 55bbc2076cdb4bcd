// The network server's client.
#include "control/runtime/directory/nw_client.h"

#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/network_server.h"

namespace qp {

// Each of the four calls names one message type and leaves the rest to a shared template. That
// template either changes this host's subscriber tables at once or sends a message of that type
// which carries the subscriber.
NWClient::NWClient(const MessageAddress& target) : ModuleProxy(kNWModule, target) {}

template <typename Subscription>
void NWClient::Subscribe(const MessageAddress& subscriber) {
    // On the local path the id alone selects both table and operation: RequestHostRemovedUpdate
    // passes 4, which adds a row to host_removed.
    if (IsLocal()) {
        NWApplySubscription(Subscription::kId, subscriber);
        return;
    }
    CountedPtr<Subscription> message = CountedNew<Subscription>();
    message->subscriber = subscriber;
    (void)Post(message);
}

void NWClient::NWClientRequestNewHostUpdate(const MessageAddress& subscriber) {
    Subscribe<RequestNewHostUpdate>(subscriber);
}

void NWClient::NWClientCancelNewHostUpdate(const MessageAddress& subscriber) {
    Subscribe<CancelNewHostUpdate>(subscriber);
}

void NWClient::NWClientRequestHostRemovedUpdate(const MessageAddress& subscriber) {
    Subscribe<RequestHostRemovedUpdate>(subscriber);
}

void NWClient::NWClientCancelHostRemovedUpdate(const MessageAddress& subscriber) {
    Subscribe<CancelHostRemovedUpdate>(subscriber);
}

}  // namespace qp
