// The network server (module 15): tells its subscribers when a host enters or
// leaves this host's route table. Its task starts the links and registers the
// module, which releases the tasks that start after it; the link layer calls the
// two broadcasts on whichever thread changes the route table. The subscriber
// tables belong to the kernel lock.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/subscriber_table.h"

namespace qp {

inline constexpr int16_t kNetworkSubscriberRows = 50;

// Every row is a wildcard row.
struct NWSubscribers {
    SubscriberTable new_host{kNetworkSubscriberRows};
    SubscriberTable host_removed{kNetworkSubscriberRows};
};

[[nodiscard]] NWSubscribers& TheNWSubscribers();

// The entry of task row 2.
int32_t NetworkServerTask(int32_t parameter);
// One message taken from the server's mailbox: NW 2 to 5 change the tables,
// anything else is dropped.
void NetworkServerDispatch(const Message& message);
// Applies NW subscription id 2 (request new-host notices), 3 (cancel them), 4
// (request host-removed notices) or 5 (cancel them) for the subscriber. A full
// table refuses a request; cancelling an address without a row does nothing.
void NWApplySubscription(uint16_t id, const MessageAddress& subscriber);

// NewHost to every new-host subscriber.
void NWBroadcastNewHost(const HostAddress& host);
// Drops the host's subscribers from both tables, then sends HostRemoved to the
// remaining host-removed subscribers. 0/0: the links stop, this host's own
// subscribers go and peers are told of this host.
void NWBroadcastHostRemoved(const HostAddress& host);

}  // namespace qp
