// Any bytes as the messages of the component directory, the network server and
// the resource manager arriving from a peer: each is delivered by the router
// and handed to its server, and resource handles are read on their own. The
// first byte sets the size of the chunks the stream hands out; then each
// message is a kind byte, a length byte and the bytes the peer sent. Nothing may crash,
// and every counted object made on the way is gone once the servers are.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/component_server.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/directory/resource_manager.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/streams/tests/chunked_stream.h"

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
// Every message of the three modules, and a bare resource handle.
constexpr Kind kKinds[] = {
    {1, 0},  {1, 1},  {1, 2},  {1, 3},  {1, 4},  {1, 5},     {1, 6},     {1, 7},     {1, 8},
    {1, 9},  {1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 10000}, {1, 10001}, {1, 10002}, {1, 10003},
    {15, 0}, {15, 1}, {15, 2}, {15, 3}, {15, 4}, {15, 5},    {18, 0},    {18, 1},    {0xFFFF, 0},
};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

constexpr qp::HostAddress kPeer{0x0304, 0x11223344};

struct NoResource : qp::SharedResource {};

// Reads the header the router expects in front of the peer's bytes.
std::vector<uint8_t> WithHeader(const qp::TaskId& to, const Kind& kind, const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(to.slot),       static_cast<uint8_t>(to.slot >> 8),
                               static_cast<uint8_t>(to.generation), static_cast<uint8_t>(to.generation >> 8),
                               static_cast<uint8_t>(kind.module),   static_cast<uint8_t>(kind.module >> 8),
                               static_cast<uint8_t>(kind.id),       static_cast<uint8_t>(kind.id >> 8)};
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

void Run(const uint8_t* data, size_t size) {
    const int32_t chunk = data[0] % 16 + 1;
    qp::Mailbox server;
    qp::ComponentDirectory directory;
    qp::ResourceRegistry registry;
    registry.SetOwnAddress(qp::MailboxAddress(server));
    std::vector<qp::ResourceHandle> held(2);
    for (qp::ResourceHandle& handle : held) {
        Check(registry.RMRegisterResource(qp::CountedNew<NoResource>(), handle) == 0);
    }
    // Each message: its kind, its length, then the peer's bytes.
    for (size_t at = 1; at + 2 <= size;) {
        const Kind kind = kKinds[data[at] % kKindCount];
        const size_t length = std::min<size_t>(size - at - 2, data[at + 1]);
        const uint8_t* payload = data + at + 2;
        at += 2 + length;
        if (kind.module == 0xFFFF) {
            qp::ChunkedStream s(std::vector<uint8_t>(payload, payload + length), chunk);
            qp::ResourceHandle handle;
            qp::ReadResourceHandle(s, handle);
            Check(handle.IsEmpty() == (handle.ShareCount() == 0));
            continue;
        }
        qp::ChunkedStream s(WithHeader(server.address, kind, payload, length), chunk);
        qp::InboundDeliver(s, kPeer);
        qp::CountedPtr<qp::Message> message;
        while (qp::MailboxTake(server, message) == 0) {
            Check(message->origin == kPeer);
            qp::ComponentServerDispatch(directory, *message);
            qp::RemoteRegistrationDispatch(directory, *message);
            qp::NetworkServerDispatch(*message);
            qp::ResourceManagerDispatch(registry, *message);
        }
    }
    {
        qp::KernelLockGuard guard;
        qp::SubscriberTableReset(qp::TheNWSubscribers().new_host);
        qp::SubscriberTableReset(qp::TheNWSubscribers().host_removed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The network server's tables live for the process; they are made first.
    (void)qp::TheNWSubscribers();
    const int32_t usage_before = qp::HeapUsage();
    Run(data, size);
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
