// Any bytes as the map database's messages arriving from a peer: each is read
// by its codec, delivered by the router and served as the Database task serves
// it, over an empty file manager and data store. The first byte sets the size
// of the chunks the stream hands out; then each message is a kind byte, a
// source byte, a u16 length and the bytes the peer sent (see
// peer_message_input.h). Nothing may crash, and every counted object made on
// the way is gone once the modules are.
#include <cstdint>
#include <vector>

#include "control/datastore/ds_module.h"
#include "control/mapdb/service/database_task.h"
#include "control/runtime/directory/component_directory.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/storage/file_manager.h"
#include "fuzz/runtime/peer_message_input.h"

namespace {

using peerfuzz::Check;
using peerfuzz::Kind;

// Every DB message, the file manager's files-changed notice and the
// directory's availability notice.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (uint16_t id = 0; id <= 15; ++id) {
        kinds.push_back({qp::kDBModule, id});
    }
    for (uint16_t id = 10000; id <= 10012; ++id) {
        kinds.push_back({qp::kDBModule, id});
    }
    kinds.push_back({qp::kFLModule, 13});
    kinds.push_back({qp::kCPModule, 1});
    return kinds;
}

void Run(const uint8_t* data, size_t size) {
    static const std::vector<Kind> kinds = Kinds();
    qp::FLManagerLoad();
    qp::DSModuleLoad();
    qp::DBModuleLoad();
    {
        qp::Mailbox server;
        qp::TheDBService()->SetTaskAddress(qp::MailboxAddress(server));
        peerfuzz::DeliverAll(data, size, kinds, server.address);
        qp::CountedPtr<qp::Message> message;
        while (qp::MailboxTake(server, message) == 0) {
            qp::DatabaseDispatch(message);
        }
    }
    qp::DBModuleUnload();
    qp::MapLoaderBeginScan();
    qp::DSModuleUnload();
    qp::FLManagerUnload();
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
