// The messages of the component directory (module 1): notices to subscribers,
// the forwarding of local registrations, the replies, the subscriptions and the
// four requests. Component ids are 32-bit in memory and u16 on the wire.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/component_version.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

QP_DECLARE_CODEC_ROW(kCPModule);

// Ids 0 to 2: a registration, a change of a component's first instance, an
// instance dropped with its host.
template <uint16_t Id>
struct CPComponentNotice : ModuleMessage<kCPModule, Id> {
    uint32_t component = 0;
    MessageAddress instance;
    ComponentVersion version;

    static void Fields(auto& f, auto& m) {
        f(AsU16(m.component));
        f(m.instance);
        f(m.version);
    }
};
using CPNewComponent = CPComponentNotice<0>;
using CPComponentAvailable = CPComponentNotice<1>;
using CPComponentRemoved = CPComponentNotice<2>;

// Id 3 to the remote registration task, and request 10000.
template <uint16_t Id>
struct CPRegistration : ModuleMessage<kCPModule, Id> {
    uint32_t component = 0;
    uint8_t priority = 0;
    MessageAddress provider;
    ComponentVersion version;

    static void Fields(auto& f, auto& m) {
        f(AsU16(m.component));
        f(m.priority);
        f(m.provider);
        f(m.version);
    }
};
using CPForwardRegistration = CPRegistration<3>;
using CPRegisterComponent = CPRegistration<10000>;

struct CPRegisterComponentReply : ModuleMessage<kCPModule, 4> {
    int32_t result = 0;

    static void Fields(auto& f, auto& m) { f(m.result); }
};

// Ids 5 and 7: an instance with the directory's result.
template <uint16_t Id>
struct CPInstanceReply : ModuleMessage<kCPModule, Id> {
    MessageAddress instance;
    ComponentVersion version;
    int32_t result = 0;

    static void Fields(auto& f, auto& m) {
        f(m.instance);
        f(m.version);
        f(m.result);
    }
};
using CPFindComponentReply = CPInstanceReply<5>;
using CPGetComponentInstanceReply = CPInstanceReply<7>;

struct CPCountComponentsReply : ModuleMessage<kCPModule, 6> {
    uint16_t count = 0;

    static void Fields(auto& f, auto& m) { f(m.count); }
};

// Ids 8 to 13: a subscriber asks for or cancels one kind of notice about one
// component.
template <uint16_t Id>
struct CPSubscription : ModuleMessage<kCPModule, Id> {
    uint32_t component = 0;
    MessageAddress subscriber;

    static void Fields(auto& f, auto& m) {
        f(AsU16(m.component));
        f(m.subscriber);
    }
};
using CPRequestNewComponentUpdate = CPSubscription<8>;
using CPCancelNewComponentUpdate = CPSubscription<9>;
using CPRequestComponentRemovedUpdate = CPSubscription<10>;
using CPCancelComponentRemovedUpdate = CPSubscription<11>;
using CPRequestComponentAvailableUpdate = CPSubscription<12>;
using CPCancelComponentAvailableUpdate = CPSubscription<13>;

// Requests 10001 and 10002.
template <uint16_t Id>
struct CPComponentQuery : ModuleMessage<kCPModule, Id> {
    uint32_t component = 0;

    static void Fields(auto& f, auto& m) { f(AsU16(m.component)); }
};
using CPFindComponent = CPComponentQuery<10001>;
using CPCountComponents = CPComponentQuery<10002>;

struct CPGetComponentInstance : ModuleMessage<kCPModule, 10003> {
    uint32_t component = 0;
    uint16_t index = 0;

    static void Fields(auto& f, auto& m) {
        f(AsU16(m.component));
        f(m.index);
    }
};

}  // namespace qp
