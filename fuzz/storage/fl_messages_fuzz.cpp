// Any bytes as the file manager's messages arriving from a peer: each is read
// by its codec, delivered by the router and served as the Flash task serves it,
// and whatever that queues is executed as the FlashProgrammer task executes it,
// over a Single File Device on a scratch file. The first byte sets the size of
// the chunks the stream hands out; then each message is a kind byte, a source
// byte, a u16 length and the bytes the peer sent (see peer_message_input.h).
// Nothing may crash, and every counted object made on the way is gone once the
// file manager is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/storage/file_manager.h"
#include "control/storage/flash_programmer_task.h"
#include "control/storage/flash_task.h"
#include "control/storage/host_path.h"
#include "control/storage/single_file_device.h"
#include "fuzz/runtime/peer_message_input.h"
#include "fuzz/scratch_file.h"

namespace {

using peerfuzz::Check;
using peerfuzz::Kind;

// Every FL message, and the network's notice that a host left.
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (uint16_t id = 0; id <= 35; ++id) {
        kinds.push_back({qp::kFLModule, id});
    }
    for (uint16_t id = 10000; id <= 10022; ++id) {
        kinds.push_back({qp::kFLModule, id});
    }
    kinds.push_back({qp::kNWModule, 1});
    return kinds;
}

// Rounds of serving and executing: what one round answers may come back to
// the server's own mailbox.
constexpr int kRounds = 4;

void Run(const uint8_t* data, size_t size) {
    static const std::vector<Kind> kinds = Kinds();
    // Each run starts without the file, as the first did.
    const std::string& scratch = qpfuzz::ScratchPath();
    std::filesystem::remove(scratch);
    qp::FLManagerLoad();
    qp::FLManager& manager = *qp::TheFLManager();
    static_cast<qp::SingleFileDevice&>(*manager.devices[2]).SetFileName(qp::HostPathToCells(scratch));
    manager.Poll();
    {
        qp::Mailbox server;
        manager.FLSetServerAddress(qp::MailboxAddress(server));
        peerfuzz::DeliverAll(data, size, kinds, server.address);
        for (int round = 0; round < kRounds; ++round) {
            qp::CountedPtr<qp::Message> message;
            while (qp::MailboxTake(server, message) == 0) {
                qp::FlashDispatch(message);
            }
            while (qp::FlashProgrammerStep()) {
            }
        }
    }
    qp::FLManagerUnload();
    std::filesystem::remove(scratch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int32_t usage_before = qp::HeapUsage();
    Run(data, size);
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
