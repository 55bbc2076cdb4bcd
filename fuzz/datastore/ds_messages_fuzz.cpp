// Any bytes as the data store's messages arriving from a peer (the input form
// of peer_message_input.h): each is read by its codec, delivered by the router
// and served as the DataStorage task serves it, by a database over an empty
// record log kept in memory. Nothing may crash, and every counted object made
// on the way is gone once the module is.
#include <cstdint>
#include <vector>

#include "control/datastore/data_storage_task.h"
#include "control/datastore/ds_module.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/module_ids.h"
#include "fuzz/datastore/log_image.h"
#include "fuzz/kept_heap_region.h"
#include "fuzz/runtime/peer_message_input.h"

namespace {

using peerfuzz::Check;
using peerfuzz::Kind;

// Every id of module 6 (one-way kinds and replies, then requests), the first
// id beyond each range, and a message of another module.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (uint16_t id = 0; id <= 113; ++id) {
        kinds.push_back({qp::kDSModule, id});
    }
    for (uint16_t id = 10000; id <= 10093; ++id) {
        kinds.push_back({qp::kDSModule, id});
    }
    kinds.push_back({qp::kDSModule, 114});
    kinds.push_back({qp::kDSModule, 10094});
    kinds.push_back({qp::kFLModule, 0});
    return kinds;
}

void Run(const uint8_t* data, size_t size) {
    static const std::vector<Kind> kinds = Kinds();
    // Each run starts from an empty log, as the first did.
    qpfuzz::WriteErasedLog();
    qp::DSModuleLoad();
    Check(qp::TheDSDatabase()->Load(qpfuzz::LogPath()) == 0);
    {
        qp::Mailbox server;
        peerfuzz::DeliverAll(data, size, kinds, server.address);
        qp::CountedPtr<qp::Message> message;
        while (qp::MailboxTake(server, message) == 0) {
            qp::DSDispatch(message);
        }
    }
    qp::DSModuleUnload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    qpfuzz::KeepHeapRegion();
    const int32_t usage_before = qp::HeapUsage();
    Run(data, size);
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
