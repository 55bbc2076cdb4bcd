// Any bytes as the data search module's messages arriving from a peer: each of
// the 105 ids is read by its codec, delivered by the router and served as the
// DataSearch task serves it, over an empty data store. The first byte sets the
// size of the chunks the stream hands out; then each message is a kind byte, a
// source byte, a u16 length and the bytes the peer sent (see
// peer_message_input.h). Nothing may crash, and every counted object made on
// the way is gone once the modules are.
#include <cstdint>
#include <vector>

#include "control/datastore/ds_module.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"
#include "fuzz/runtime/peer_message_input.h"

namespace {

using peerfuzz::Check;
using peerfuzz::Kind;

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (uint16_t id = 0; id < qp::kDROneWayCount; ++id) {
        kinds.push_back({qp::kDRModule, id});
    }
    for (uint16_t id = 0; id < qp::kDRRequestCount; ++id) {
        kinds.push_back({qp::kDRModule, static_cast<uint16_t>(qp::kFirstRequestId + id)});
    }
    return kinds;
}

void Run(const uint8_t* data, size_t size) {
    static const std::vector<Kind> kinds = Kinds();
    qp::DSModuleLoad();
    {
        qp::Mailbox server;
        peerfuzz::DeliverAll(data, size, kinds, server.address);
        qp::CountedPtr<qp::Message> message;
        while (qp::MailboxTake(server, message) == 0) {
            qp::DRDispatch(message);
        }
    }
    qp::DSModuleUnload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // Clients ask this host's directory, which the process keeps for good.
    (void)qp::TheComponentDirectory();
    const int32_t usage_before = qp::HeapUsage();
    Run(data, size);
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
