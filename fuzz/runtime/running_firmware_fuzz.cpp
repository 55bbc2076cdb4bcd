// Any bytes as messages from peers, delivered into a running firmware whose
// tasks serve their own mailboxes: the component server, the remote
// registration task, the network server and the resource manager. Afterwards
// the peers are reported lost, and then every core task must still be there and
// still be listed by the directory, and the counted heap must be back at its
// level before the input.
//
// The first byte sets the size of the chunks the stream hands out; then each
// message is a kind byte, a target byte, a sender byte (the last five values
// name further sources, any host's six bytes following the length byte for the
// last), a length byte and the bytes the peer sent (for a request its reply
// address first).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/runtime/sync/kernel_lock.h"
#include "fuzz/runtime/peer_message_input.h"
#include "platform/timebase/timebase.h"
#include "platform/window/process_info.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

constexpr qp::HostAddress kOwnHost{0x0102, 0x0A0B0C0D};
// A routed peer, a host that sends without a route, and one that names itself
// as another.
constexpr qp::HostAddress kSenders[] = {{0x0304, 0x11223344}, {0x0506, 0x55667788}, {0x0708, 1}};
// Sender bytes from here on choose as peerfuzz::SourceOf does.
constexpr uint8_t kAnySender = 0xFB;

using peerfuzz::Kind;
// The kernel result and every message the core tasks serve or send.
constexpr Kind kKinds[] = {
    {0, 0},     {1, 0},  {1, 1},  {1, 2},  {1, 3},  {1, 4},  {1, 5},     {1, 6},     {1, 7},
    {1, 8},     {1, 9},  {1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 10000}, {1, 10001}, {1, 10002},
    {1, 10003}, {15, 0}, {15, 1}, {15, 2}, {15, 3}, {15, 4}, {15, 5},    {18, 0},    {18, 1},
};

// Takes what is written and forgets it, so that nothing sent to a peer stays
// on the heap.
class DiscardStream final : public qp::BinaryStream {
public:
    DiscardStream() { StreamAttach(bytes_, sizeof bytes_); }
    bool Refill() override { return false; }
    void Grow() override { write_position_ = 0; }
    int64_t ReadableBytes() const override { return 0; }

private:
    uint8_t bytes_[256];
};

// Sends nothing anywhere; once the firmware has started, the first peer is
// routed. (Before, this host's providers would be handed on to it, each
// waiting for an answer that never comes.)
class PeerLink final : public qp::RouterLink, public qp::LinkHooks {
public:
    bool RouteContains(const qp::HostAddress& host) override { return routed && host == kSenders[0]; }
    qp::BinaryStream& BeginMessage(const qp::HostAddress&) override {
        DiscardStream& s = streams_[std::min(depth_++, kDepth - 1)];
        s.SetWritePosition(0);
        return s;
    }
    void EndMessage() override { --depth_; }
    void LinkStart() override {}
    qp::RouteTableRows RouteTableCopy() override {
        qp::RouteTableRows rows;
        rows.count = routed ? 1 : 0;
        rows.hosts[0] = kSenders[0];
        return rows;
    }

    // Under the kernel lock.
    bool routed = false;

private:
    static constexpr int32_t kDepth = 4;
    int32_t depth_ = 0;
    DiscardStream streams_[kDepth];
};

class SharedThing final : public qp::SharedResource {};

struct Firmware {
    Firmware() {
        qp::SetOwnHostAddress(kOwnHost);
        qp::RouterSetLink(&link);
        qp::SetLinkHooks(&link);
        qp::InstallRuntimeTasks();
        qp::FirmwareStart(platform::ProgramPath());
        // Each task makes itself known once it runs, which may be a while
        // after the firmware has started on a loaded machine.
        Check(WaitKnown());
        // Resources for the peers' holds to find.
        for (qp::ResourceHandle& h : handles) {
            Check(qp::RMRegisterResource(qp::CountedNew<SharedThing>(), h) == 0);
        }
        Check(WaitQuiet());
        {
            qp::KernelLockGuard guard;
            link.routed = true;
        }
        // A task lets go of the message it served a moment after its answer
        // has woken the asker: the level is read once nothing has changed
        // for a while.
        for (int32_t usage = -1; usage != qp::HeapUsage() || !Idle(-1);) {
            usage = qp::HeapUsage();
            platform::SleepMs(50);
        }
        level = qp::HeapUsage();
        std::atexit([] { qp::FirmwareStop(); });
    }

    static bool Find(uint32_t component, qp::MessageAddress& address) {
        qp::DirectoryClient directory(qp::DirectoryAddressOf({}));
        qp::ComponentVersion version;
        return directory.DirectoryFind(component, address, version) == 0;
    }

    // The network server and the resource manager are listed by the
    // directory and the remote registration task has given its address,
    // within ten seconds.
    bool WaitKnown() {
        const uint32_t start = platform::GetTickCount();
        for (;;) {
            {
                qp::RecursiveLockGuard guard(qp::TheComponentDirectory().lock);
                remote_registration = qp::TheComponentDirectory().remote_registration_address;
            }
            if (!(remote_registration == qp::kNullMessageAddress) && Find(qp::kNWModule, network_server) &&
                Find(qp::kRMModule, resource_manager)) {
                return true;
            }
            if (platform::TickDiff(platform::GetTickCount(), start) > 10000) {
                return false;
            }
            platform::SleepMs(1);
        }
    }

    // Every mailbox has taken its messages, no request waits for its reply and
    // no task holds a message.
    static bool Idle(int32_t usage) {
        qp::KernelLockGuard guard;
        const qp::MessageRouter& r = qp::RouterView();
        for (const qp::RouterSlot& slot : r.slots) {
            if (slot.mailbox != nullptr && slot.mailbox->queue.Count() > 0) {
                return false;
            }
        }
        return r.timed_count == 0 && (usage < 0 || qp::HeapUsage() == usage);
    }

    bool WaitQuiet(int32_t usage = -1) {
        const uint32_t start = platform::GetTickCount();
        while (!Idle(usage)) {
            if (platform::TickDiff(platform::GetTickCount(), start) > 10000) {
                return false;
            }
            platform::SleepMs(1);
        }
        return true;
    }

    static bool Registered(const qp::MessageAddress& address) {
        qp::KernelLockGuard guard;
        const qp::RouterSlot& slot = qp::RouterView().slots[address.task.slot];
        return slot.mailbox != nullptr && slot.generation == address.task.generation;
    }

    qp::MessageAddress Target(uint8_t pick) const {
        switch (pick % 5) {
            case 0:
                return qp::DirectoryAddressOf({});
            case 1:
                return remote_registration;
            case 2:
                return network_server;
            case 3:
                return resource_manager;
            default:
                return {{}, {static_cast<uint16_t>(pick % qp::kRouterSlots), 0}};
        }
    }

    PeerLink link;
    qp::MessageAddress network_server;
    qp::MessageAddress resource_manager;
    qp::MessageAddress remote_registration;
    qp::ResourceHandle handles[2];
    // The counted heap's usage of the running firmware between inputs.
    int32_t level = 0;
};

Firmware& TheFirmware() {
    static Firmware* const firmware = new Firmware;
    return *firmware;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    Firmware& firmware = TheFirmware();
    const int32_t chunk = data[0] % 16 + 1;
    std::vector<qp::HostAddress> senders(std::begin(kSenders), std::end(kSenders));
    for (size_t at = 1; at + 4 <= size;) {
        const Kind kind = kKinds[data[at] % std::size(kKinds)];
        const qp::MessageAddress to = firmware.Target(data[at + 1]);
        const uint8_t selector = data[at + 2];
        const size_t declared = data[at + 3];
        at += 4;
        // The last few selectors name other sources, any host among them.
        const qp::HostAddress sender = selector < kAnySender
                                           ? kSenders[selector % std::size(kSenders)]
                                           : peerfuzz::SourceOf(selector - kAnySender, data, size, at);
        // (This host's own messages are dropped: it is never reported lost.)
        if (!qp::HostAddressIsLocal(sender) && sender != qp::OwnHostAddress() &&
            std::find(senders.begin(), senders.end(), sender) == senders.end()) {
            senders.push_back(sender);
        }
        const size_t length = std::min(size - at, declared);
        const uint8_t* payload = data + at;
        at += length;
        qp::ChunkedStream s(peerfuzz::WithHeader(to.task, kind, payload, length), chunk);
        qp::InboundDeliver(s, sender);
    }
    // The peers go: what they were given goes with them.
    for (const qp::HostAddress& sender : senders) {
        qp::NWBroadcastHostRemoved(sender);
    }
    Check(firmware.WaitQuiet(firmware.level));
    for (const qp::MessageAddress& task : {qp::DirectoryAddressOf({}), firmware.remote_registration,
                                           firmware.network_server, firmware.resource_manager}) {
        Check(Firmware::Registered(task));
    }
    qp::MessageAddress found;
    Check(Firmware::Find(qp::kCPModule, found) && found == qp::DirectoryAddressOf({}));
    Check(Firmware::Find(qp::kNWModule, found) && found == firmware.network_server);
    Check(Firmware::Find(qp::kRMModule, found) && found == firmware.resource_manager);
    return 0;
}
