// Any bytes as the data store's messages arriving from a peer: each is read by
// its codec, delivered by the router and served as the DataStorage task serves
// it, by a database over a scratch record log. The first byte sets the size of
// the chunks the stream hands out; then each message is a kind byte, a length
// byte and the bytes the peer sent (for a request its reply address first).
// Nothing may crash, and every counted object made on the way is gone once the
// module is.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/datastore/data_storage_task.h"
#include "control/datastore/ds_module.h"
#include "control/runtime/counted_heap.h"
#include "control/runtime/mailbox.h"
#include "control/runtime/memory_stream.h"
#include "control/runtime/message_router.h"
#include "control/runtime/module_ids.h"
#include "control/runtime/tests/chunked_stream.h"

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

constexpr qp::HostAddress kPeer{0x0304, 0x11223344};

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
        (std::filesystem::temp_directory_path() / ("ds_messages_fuzz_" + std::to_string(getpid()))).string();
    const int32_t chunk = data[0] % 16 + 5;
    qp::DSModuleLoad();
    Check(qp::TheDSDatabase()->Load(scratch) == 0);
    {
        qp::Mailbox server;
        for (size_t at = 1; at + 2 <= size;) {
            const Kind kind = kinds[data[at] % kinds.size()];
            const size_t length = std::min<size_t>(size - at - 2, data[at + 1]);
            const uint8_t* payload = data + at + 2;
            at += 2 + length;
            qp::ChunkedStream s(WithHeader(server.address, kind, payload, length), chunk);
            qp::InboundDeliver(s, kPeer);
        }
        qp::CountedPtr<qp::Message> message;
        while (qp::MailboxTake(server, message) == 0) {
            qp::DSDispatch(message);
        }
    }
    qp::DSModuleUnload();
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
