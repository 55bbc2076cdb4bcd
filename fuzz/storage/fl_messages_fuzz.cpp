// Any bytes as the file manager's messages arriving from a peer: each is read
// by its codec, delivered by the router and served as the Flash task serves it,
// and whatever that queues is executed as the FlashProgrammer task executes
// it, over a Single File Device on a scratch file. The first byte sets the size
// of the chunks the stream hands out; then each message is a kind byte, a
// length byte and the bytes the peer sent. Nothing may crash, and every
// counted object made on the way is gone once the file manager is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "control/runtime/counted_heap.h"
#include "control/runtime/mailbox.h"
#include "control/runtime/memory_stream.h"
#include "control/runtime/message_router.h"
#include "control/runtime/module_ids.h"
#include "control/runtime/tests/chunked_stream.h"
#include "control/storage/file_manager.h"
#include "control/storage/flash_programmer_task.h"
#include "control/storage/flash_task.h"
#include "control/storage/host_path.h"
#include "control/storage/single_file_device.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

struct Kind {
    uint16_t module;
    uint16_t id;
};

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

constexpr qp::HostAddress kPeer{0x0304, 0x11223344};
// Rounds of serving and executing: what one round answers may come back to
// the server's own mailbox.
constexpr int kRounds = 4;

// The header that the router reads in front of a message from a link.
std::vector<uint8_t> WithHeader(const qp::TaskId& to, const Kind& kind, const uint8_t* data, size_t size) {
    qp::MemoryStream header;
    qp::WriteTaskId(header, to);
    qp::StreamWriteU16(header, kind.module);
    qp::StreamWriteU16(header, kind.id);
    std::vector<uint8_t> bytes(header.Buffer(), header.Buffer() + header.WritePosition());
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

void Run(const uint8_t* data, size_t size) {
    static const std::vector<Kind> kinds = Kinds();
    static const std::string scratch =
        (std::filesystem::temp_directory_path() / ("fl_messages_fuzz_" + std::to_string(getpid()))).string();
    const int32_t chunk = data[0] % 16 + 5;
    qp::FLManagerLoad();
    qp::FLManager& manager = *qp::TheFLManager();
    static_cast<qp::SingleFileDevice&>(*manager.devices[2]).SetFileName(qp::HostPathToCells(scratch));
    manager.Poll();
    {
        qp::Mailbox server;
        manager.FLSetServerAddress(qp::MailboxAddress(server));
        for (size_t at = 1; at + 2 <= size;) {
            const Kind kind = kinds[data[at] % kinds.size()];
            const size_t length = std::min<size_t>(size - at - 2, data[at + 1]);
            const uint8_t* payload = data + at + 2;
            at += 2 + length;
            qp::ChunkedStream s(WithHeader(server.address, kind, payload, length), chunk);
            qp::InboundDeliver(s, kPeer);
        }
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
