// The messages of the resource manager (module 18): one hold of a registered
// resource added or released for a holder host.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

QP_DECLARE_CODEC_ROW(kRMModule);

template <uint16_t Id>
struct RMHolderMessage : ModuleMessage<kRMModule, Id> {
    uint16_t slot = 0;
    uint32_t sequence = 0;
    HostAddress holder;

    static void Fields(auto& f, auto& m) {
        f(m.slot);
        f(m.sequence);
        f(m.holder);
    }
};
using RMAddHolderMessage = RMHolderMessage<0>;
using RMReleaseHolderMessage = RMHolderMessage<1>;

}  // namespace qp
