// Any bytes as the messages of the component directory, the network server and
// the resource manager arriving from a peer: each is delivered by the router
// and handed to its server, and resource handles are read on their own. The
// first byte sets the size of the chunks the stream hands out; then each
// message is a kind byte, a length byte and the bytes the peer sent. Among
// them the link layer's word that a host came or went (its first byte names
// the peer, another host, no host, or the host in the six bytes after it),
// which the network server passes on to the directory as it subscribed at
// its start. Nothing may crash, and every counted object made on the way is
// gone once the servers are.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/component_server.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/directory/resource_manager.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/directory/tests/directory_probe.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/runtime/sync/kernel_lock.h"
#include "fuzz/kept_heap_region.h"
#include "fuzz/runtime/peer_message_input.h"

namespace {

using peerfuzz::Check;
using peerfuzz::Kind;

// Every message of the three modules, a bare resource handle, and a host that
// came or went.
constexpr Kind kKinds[] = {
    {1, 0},  {1, 1},  {1, 2},  {1, 3},  {1, 4},     {1, 5},     {1, 6},      {1, 7},      {1, 8},      {1, 9},
    {1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 10000}, {1, 10001}, {1, 10002},  {1, 10003},  {15, 0},     {15, 1},
    {15, 2}, {15, 3}, {15, 4}, {15, 5}, {18, 0},    {18, 1},    {0xFFFF, 0}, {0xFFFE, 0}, {0xFFFE, 1},
};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

constexpr qp::HostAddress kPeer = peerfuzz::kPeer;

// The host that a link event names: the peer, another host, no host (every
// link went) or the host of the six bytes that follow.
qp::HostAddress EventHost(const uint8_t* payload, size_t length) {
    if (length == 0) {
        return kPeer;
    }
    switch (payload[0] % 4) {
        case 0:
            return kPeer;
        case 1:
            return peerfuzz::kOtherPeer;
        case 2:
            return {};
        default:
            break;
    }
    size_t at = 1;
    return peerfuzz::SourceOf(4, payload, length, at);
}

struct NoResource : qp::SharedResource {};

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
    {
        qp::KernelLockGuard guard;
        Check(qp::SubscriberTableAddAll(qp::TheNWSubscribers().new_host, qp::MailboxAddress(server)));
        Check(qp::SubscriberTableAddAll(qp::TheNWSubscribers().host_removed, qp::MailboxAddress(server)));
    }
    const auto serve = [&] {
        qp::CountedPtr<qp::Message> message;
        while (qp::MailboxTake(server, message) == 0) {
            Check(message->origin == kPeer || qp::HostAddressIsLocal(message->origin));
            qp::ComponentServerDispatch(directory, *message);
            qp::RemoteRegistrationDispatch(directory, *message);
            qp::NetworkServerDispatch(*message);
            qp::ResourceManagerDispatch(registry, *message);
        }
    };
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
            Check(handle.IsEmpty() == (qp::DirectoryProbe::ShareCount(handle) == 0));
            continue;
        }
        if (kind.module == 0xFFFE) {
            const qp::HostAddress host = EventHost(payload, length);
            if (kind.id == 0) {
                qp::NWBroadcastNewHost(host);
            } else {
                qp::NWBroadcastHostRemoved(host);
                qp::RouterHostLost(host);
            }
            serve();
            continue;
        }
        qp::ChunkedStream s(peerfuzz::WithHeader(server.address, kind, payload, length), chunk);
        qp::InboundDeliver(s, kPeer);
        serve();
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
    qpfuzz::KeepHeapRegion();
    const int32_t usage_before = qp::HeapUsage();
    Run(data, size);
    Check(qp::HeapUsage() == usage_before);
    return 0;
}
