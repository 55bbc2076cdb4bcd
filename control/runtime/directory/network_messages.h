// The messages of the network server (module 15): the two notices that a host
// entered or left the route table, and the four subscriptions to them.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

QP_DECLARE_CODEC_ROW(kNWModule);

template <uint16_t Id>
struct NWHostNotice : ModuleMessage<kNWModule, Id> {
    HostAddress host;

    static void Fields(auto& f, auto& m) { f(m.host); }
};
using NewHost = NWHostNotice<0>;
using HostRemoved = NWHostNotice<1>;

template <uint16_t Id>
struct NWSubscription : ModuleMessage<kNWModule, Id> {
    MessageAddress subscriber;

    static void Fields(auto& f, auto& m) { f(m.subscriber); }
};
using RequestNewHostUpdate = NWSubscription<2>;
using CancelNewHostUpdate = NWSubscription<3>;
using RequestHostRemovedUpdate = NWSubscription<4>;
using CancelHostRemovedUpdate = NWSubscription<5>;

}  // namespace qp
