// The test host: its firmware, its stand-in module and its commands.
//
// Commands (hosts are given as "<id> <instance>" in decimal):
//   host                      ok <id> <instance>           this host's identity
//   listen                    ok <port>                    listens on a free port
//   port                      ok <port>                    the port listened on (0: none)
//   connect <port>            ok | fail [refused]          links to 127.0.0.1:<port>, and waits
//                                                          for the far end to connect back
//                                                          or to refuse the link
//   disconnect <port>         ok                           removes that link
//   com <n> / uncom <n>       ok | fail                    adds / removes COM<n>
//   serial <n>                ok <state> <rate> | fail     the link on COM<n>
//   routes                    ok <count> <id>:<instance>...
//   next-hop <host>           ok <id> <instance> | fail    the neighbour it is reached through
//   known                     ok <id>:<instance>:<link slot>:<path entries>:<state>:<queued>:<due>...
//                                                          the hosts the link layer knows, the
//                                                          state of each (HostState: 0 asked,
//                                                          1 routed, 2 routed and asked again,
//                                                          3 its row kept, 4 awaiting a row,
//                                                          5 awaiting and asked again), the
//                                                          Data packets queued for each and the
//                                                          ticks until the one in flight is due
//                                                          ("-": none)
//   heard-elsewhere <host>    ok <id> <instance> | fail    the neighbour through which the
//                                                          host was heard lately on another
//                                                          link than its own: where it goes
//                                                          should its path fall silent
//   wait-route <host> <ms>    ok | fail                    until the host is routed
//   wait-no-route <host> <ms> ok | fail                    until it is not
//   wait-provider <host> <ms> ok | fail                    until this host's directory
//                                                          lists module 7 on the host
//   echo <host> <n>           ok | fail [find] <code>      request of n data bytes to
//                                                          module 7 there, answered in kind
//   blob <host> <n>           ok | fail <code>             one-way message of n data bytes
//   blobs                     ok <size>...                 data bytes of each one received
//                                                          here ("!" after a corrupted one)
//   hold <host>               result <code>                request that is never answered,
//                                                          waiting without limit
//   unread                    ok <slot> <generation>       a mailbox here that nobody reads
//   unread-count              ok <count>                   messages waiting in it
//   ask <host> <slot> <generation> <ms>
//                             result <code> <ms taken>     echo request to that mailbox on
//                                                          the host, waiting up to <ms>
//   caller <host>             ok <slot> <generation>       a mailbox here for the calls below,
//                                                          the same from call to call, and
//                                                          module 7 on the host to call
//   call <n> <ms>             result <code> <ms taken> <size> <ticks>
//                                                          echo request of n data bytes to
//                                                          that module through that mailbox,
//                                                          waiting up to <ms>; the size of the
//                                                          data that came back (-1 for none),
//                                                          and the clock's ticks meanwhile
//   held                      ok <count>                   requests held here
//   share <host>              ok <slot>                    registers a resource here and
//                                                          sends its handle to module 7 there
//   handles                   ok <count>                   handles module 7 holds here
//   drop-handles              ok                           releases them
//   holders <slot>            ok free | ok used <id>:<instance>:<holds>...
//   kernel-result <host> <code> ok | fail <code>          kernel result with the code
//                                                          sent to that host's directory
//   register-flood <host> <n> ok <accepted> <refused> <other>
//                                                          n registrations of mailboxes
//                                                          of this host with the directory
//                                                          there, counted by their result
//   raw <host> <slot> <generation> <module> <id> <hex>
//                             ok | fail                    a message written byte by byte,
//                                                          as a peer may send any: to that
//                                                          mailbox on the host, with the
//                                                          module, id and bytes given
//   provider                  ok <slot> <generation>       the stand-in's mailbox here
//   identity <id> <instance>  ok                           this host takes that identity (give
//                                                          it before any link is made)
//   heap                      ok <bytes>                   the counted heap in use here
//   link-queue                ok <queued>                  Data packets waiting in the link
//                                                          layer's send queues (not those in
//                                                          flight)
//   limit-descriptors <n>     ok | fail                    this process may have no more than
//                                                          n descriptors open from now on
//   resources                 ok <threads> <descriptors> <bytes>
//                                                          what this process holds now;
//                                                          bytes: the system heap in use
//   quit                                                   stops and ends
#include "testsupport/test_host/test_host.h"
#include "control/runtime/links/tests/link_probe.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/module_proxy.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/links/link_layer.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/packetizer.h"
#include "control/runtime/links/route_table.h"
#include "control/runtime/links/serial_link_manager.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/sync_call.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/streams/byte_block.h"
#include "control/runtime/sync/kernel_lock.h"
#include "platform/net/tcp_socket.h"
#include "platform/net/tests/tcp_socket_probe.h"
#include "platform/sanitizers.h"
#include "platform/timebase/timebase.h"
#include "platform/window/process_info.h"

#if defined(QP_ADDRESS_SANITIZER) || defined(QP_THREAD_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif

namespace qp::testhost {
namespace {

// Module 7 has no server in the control: the test host's stand-in serves it.
constexpr uint32_t kStandInModule = 7;

struct EchoRequest : RequestMessage {
    EchoRequest() : RequestMessage(kStandInModule, 10000) {}
    ByteBlock data;
};
struct HoldRequest : RequestMessage {
    HoldRequest() : RequestMessage(kStandInModule, 10001) {}
};
struct EchoReply : Message {
    EchoReply() : Message(kStandInModule, 0) {}
    ByteBlock data;
};
struct BlobNote : Message {
    BlobNote() : Message(kStandInModule, 1) {}
    ByteBlock data;
};
struct HandleNote : Message {
    HandleNote() : Message(kStandInModule, 2) {}
    ResourceHandle handle;
};

template <typename T>
void WriteData(const Message& m, BinaryStream& s) {
    WriteByteBlock(s, static_cast<const T&>(m).data);
}
template <typename T>
void ReadData(CountedPtr<Message>& out, BinaryStream& s) {
    CountedPtr<T> m = CountedNew<T>();
    ReadByteBlock(s, m->data);
    out = m;
}
void WriteNothing(const Message&, BinaryStream&) {}
void ReadHold(CountedPtr<Message>& out, BinaryStream&) {
    out = CountedNew<HoldRequest>();
}
void WriteHandle(const Message& m, BinaryStream& s) {
    WriteResourceHandle(s, static_cast<const HandleNote&>(m).handle);
}
void ReadHandle(CountedPtr<Message>& out, BinaryStream& s) {
    CountedPtr<HandleNote> m = CountedNew<HandleNote>();
    ReadResourceHandle(s, m->handle);
    out = m;
}

constexpr MessageCodec kOneWay[] = {
    {WriteData<EchoReply>, ReadData<EchoReply>},
    {WriteData<BlobNote>, ReadData<BlobNote>},
    {WriteHandle, ReadHandle},
};
constexpr MessageCodec kRequests[] = {
    {WriteData<EchoRequest>, ReadData<EchoRequest>},
    {WriteNothing, ReadHold},
};
constexpr CodecTableRow kStandInRow{3, kOneWay, 2, kRequests};

// What the stand-in has received.
struct StandInState {
    std::mutex mutex;
    std::vector<std::string> blobs;
    std::vector<CountedPtr<Message>> held;
    std::vector<ResourceHandle> handles;
    std::unique_ptr<Mailbox> unread;
    std::unique_ptr<Mailbox> caller;
    MessageAddress callee;
};

StandInState& State() {
    static StandInState* const state = new StandInState;
    return *state;
}

uint8_t PatternByte(uint32_t i) {
    return static_cast<uint8_t>(i * 7 + 3);
}

ByteBlock Pattern(uint32_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < n; ++i) {
        bytes[i] = PatternByte(i);
    }
    ByteBlock block;
    (void)ByteBlockFromData(block, bytes.data(), n);
    return block;
}

bool IsPattern(const ByteBlock& block) {
    for (uint32_t i = 0; i < block.size; ++i) {
        if (block[i] != PatternByte(i)) {
            return false;
        }
    }
    return true;
}

int32_t StandInTask(int32_t) {
    Mailbox mailbox;
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kStandInModule, kProviderPriority, MailboxAddress(mailbox),
                                                   {1, 0, 0});
    }
    ServeMailbox(mailbox, [](const Message& message) {
        StandInState& s = State();
        if (const auto* echo = dynamic_cast<const EchoRequest*>(&message)) {
            CountedPtr<EchoReply> reply = CountedNew<EchoReply>();
            reply->data = echo->data;
            (void)MessagePost(echo->reply, reply, kRequestTimeoutMs);
        } else if (dynamic_cast<const HoldRequest*>(&message) != nullptr) {
            std::lock_guard lock(s.mutex);
            s.held.emplace_back(const_cast<Message*>(&message));
        } else if (const auto* blob = dynamic_cast<const BlobNote*>(&message)) {
            std::lock_guard lock(s.mutex);
            s.blobs.push_back(std::to_string(blob->data.size) + (IsPattern(blob->data) ? "" : "!"));
        } else if (const auto* note = dynamic_cast<const HandleNote*>(&message)) {
            std::lock_guard lock(s.mutex);
            s.handles.push_back(note->handle);
        }
    });
    return 0;
}

class SharedThing final : public SharedResource {};

std::string HostText(const HostAddress& h) {
    return std::to_string(h.id) + ":" + std::to_string(h.instance);
}

uint16_t Listen() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        platform::TcpSocket probe;
        uint32_t address = 0;
        uint16_t port = 0;
        if (!probe.Create() || !probe.Bind(platform::kLoopbackAddress, 0) ||
            !platform::TcpSocketProbe::LocalAddress(probe, address, port)) {
            continue;
        }
        probe.Close();
        if (NetworkStartListening(port) == 0 && LinkProbe::Listening(TheSocketLinkManager())) {
            return port;
        }
    }
    return 0;
}

std::string Holders(int32_t slot) {
    if (slot < 0 || slot >= kResourceSlots) {
        return "fail";
    }
    ResourceRegistry& registry = TheResourceRegistry();
    RecursiveLockGuard guard(registry.lock);
    const ResourceSlot& s = registry.slots[static_cast<size_t>(slot)];
    if (!s.resource) {
        return "ok free";
    }
    std::string reply = "ok used";
    for (const HolderRecord* h = s.holders.Get(); h != nullptr; h = h->next.Get()) {
        reply += " " + HostText(h->host) + ":" + std::to_string(h->count);
    }
    return reply;
}

// Bytes of the system heap that this process holds: the sanitizer's own count
// where one replaces the allocator, else the C library's.
size_t SystemHeapInUse() {
#if defined(QP_ADDRESS_SANITIZER) || defined(QP_THREAD_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// One command; the line to print.
std::string Execute(const std::vector<std::string>& w, const TestHostHooks& hooks) {
    const auto number = [&](size_t i) -> int64_t { return i < w.size() ? std::stoll(w[i]) : 0; };
    const auto host = [&](size_t i) {
        return HostAddress{static_cast<uint16_t>(number(i)), static_cast<uint32_t>(number(i + 1))};
    };
    const std::string& c = w[0];
    if (c == "host") {
        KernelLockGuard guard;
        const HostAddress own = TheLinkTable().own;
        return "ok " + std::to_string(own.id) + " " + std::to_string(own.instance);
    }
    if (c == "listen") {
        const uint16_t port = Listen();
        return port != 0 ? "ok " + std::to_string(port) : "fail";
    }
    if (c == "port") {
        KernelLockGuard guard;
        return "ok " + std::to_string(LinkProbe::Listening(TheSocketLinkManager())
                                          ? LinkProbe::OwnListeningPort(TheSocketLinkManager())
                                          : 0);
    }
    if (c == "connect") {
        const uint16_t port = static_cast<uint16_t>(number(1));
        if (!NetworkAddSendSocketConnection(platform::kLoopbackAddress, port)) {
            return "fail";
        }
        // The far end answers at once: it connects back, or it refuses the
        // link (it has no slot for it) and closes this host's connection,
        // and the half-made link goes at the next link tick.
        bool refused = false;
        (void)WaitFor(static_cast<int32_t>(kConnectBackMs), [&] {
            KernelLockGuard guard;
            LinkId link;
            refused = !TheSocketLinkManager().SocketFindLink(platform::kLoopbackAddress, port, link);
            return refused || TheSocketLinkManager().Slot(link.slot).receiver;
        });
        return refused ? "fail refused" : "ok";
    }
    if (c == "disconnect") {
        NetworkRemoveSocketConnection(platform::kLoopbackAddress, static_cast<uint16_t>(number(1)));
        return "ok";
    }
    if (c == "com") {
        return NetworkAddComPort(static_cast<int16_t>(number(1))) ? "ok" : "fail";
    }
    if (c == "uncom") {
        NetworkRemoveComPort(static_cast<int16_t>(number(1)));
        return "ok";
    }
    if (c == "serial") {
        KernelLockGuard guard;
        const int64_t slot = number(1) - 1;
        if (slot < 0 || slot >= kSerialSlots || !LinkProbe::Link(TheSerialLinkManager(), static_cast<int32_t>(slot))) {
            return "fail";
        }
        const SerialLinkManager& m = TheSerialLinkManager();
        return "ok " + std::to_string(LinkProbe::State(*LinkProbe::Link(m, static_cast<int32_t>(slot)))) + " " +
               std::to_string(LinkProbe::PortRate(*LinkProbe::Port(m, static_cast<int32_t>(slot))));
    }
    if (c == "routes") {
        const RouteTableRows rows = TheRouteTable().Copy();
        std::string reply = "ok " + std::to_string(rows.count);
        for (int16_t i = 0; i < rows.count; ++i) {
            reply += " " + HostText(rows.hosts[static_cast<size_t>(i)]);
        }
        return reply;
    }
    if (c == "next-hop") {
        KernelLockGuard guard;
        const HostAddress h = host(1);
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            if (k->host == h) {
                return "ok " + std::to_string(k->next_hop.id) + " " + std::to_string(k->next_hop.instance);
            }
        }
        return "fail";
    }
    if (c == "heard-elsewhere") {
        KernelLockGuard guard;
        const HostAddress h = host(1);
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            if (k->host == h && k->elsewhere.hops != 0 &&
                TheLinkTable().tick - k->elsewhere.heard < kPathSilentTicks) {
                return "ok " + std::to_string(k->elsewhere.next_hop.id) + " " +
                       std::to_string(k->elsewhere.next_hop.instance);
            }
        }
        return "fail";
    }
    if (c == "known") {
        KernelLockGuard guard;
        std::string reply = "ok";
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            reply += " " + HostText(k->host) + ":" + std::to_string(k->link.slot) + ":" + std::to_string(k->hops) +
                     ":" + std::to_string(static_cast<int>(k->state)) + ":" + std::to_string(k->send_queue.Count()) + ":" +
                     (k->in_flight ? std::to_string(k->deadline - TheLinkTable().tick) : "-");
        }
        return reply;
    }
    if (c == "wait-route" || c == "wait-no-route") {
        const HostAddress h = host(1);
        const bool wanted = c == "wait-route";
        return WaitFor(static_cast<int32_t>(number(3)), [&] { return TheRouteTable().Contains(h) == wanted; }) ? "ok"
                                                                                                               : "fail";
    }
    if (c == "wait-provider") {
        const HostAddress h = host(1);
        return WaitUntilServed(h, kStandInModule, static_cast<int32_t>(number(3)));
    }
    if (c == "echo") {
        // The provider is looked up as a module proxy does, and a failed
        // look-up says why.
        MessageAddress provider;
        ComponentVersion version;
        const int32_t found =
            DirectoryClient(DirectoryAddressOf(host(1))).DirectoryFind(kStandInModule, provider, version);
        if (found != 0) {
            return "fail find " + std::to_string(found);
        }
        Mailbox reply_box;
        CountedPtr<EchoRequest> request = CountedNew<EchoRequest>();
        request->data = Pattern(static_cast<uint32_t>(number(3)));
        CountedPtr<Message> reply;
        const int32_t r = SyncCall(reply_box, provider, kStandInModule, request, 0, reply, kRequestTimeoutMs);
        const auto* echoed = dynamic_cast<const EchoReply*>(reply.Get());
        return r == 0 && echoed != nullptr && echoed->data.size == number(3) && IsPattern(echoed->data)
                   ? "ok"
                   : "fail " + std::to_string(r);
    }
    if (c == "blob" || c == "hold" || c == "share") {
        ModuleProxy proxy(kStandInModule, {host(1), {0, 0}});
        if (c == "blob") {
            CountedPtr<BlobNote> blob = CountedNew<BlobNote>();
            blob->data = Pattern(static_cast<uint32_t>(number(3)));
            const int32_t r = proxy.Post(blob);
            return r == 0 ? "ok" : "fail " + std::to_string(r);
        }
        if (c == "hold") {
            CountedPtr<Message> reply;
            return "result " + std::to_string(proxy.SyncCall(CountedNew<HoldRequest>(), 0, reply, -1));
        }
        ResourceHandle handle;
        if (RMRegisterResource(CountedNew<SharedThing>(), handle) != 0) {
            return "fail";
        }
        CountedPtr<HandleNote> note = CountedNew<HandleNote>();
        note->handle = handle;
        const int32_t r = proxy.Post(note);
        return r == 0 ? "ok " + std::to_string(handle.Slot()) : "fail " + std::to_string(r);
    }
    if (c == "caller") {
        MessageAddress provider;
        ComponentVersion version;
        if (DirectoryClient(DirectoryAddressOf(host(1))).DirectoryFind(kStandInModule, provider, version) != 0) {
            return "fail no provider";
        }
        StandInState& s = State();
        std::lock_guard lock(s.mutex);
        if (!s.caller) {
            s.caller = std::make_unique<Mailbox>();
        }
        s.callee = provider;
        return "ok " + std::to_string(s.caller->address.slot) + " " + std::to_string(s.caller->address.generation);
    }
    if (c == "call") {
        Mailbox* caller = nullptr;
        MessageAddress callee;
        {
            StandInState& s = State();
            std::lock_guard lock(s.mutex);
            if (!s.caller) {
                return "fail no caller";
            }
            caller = s.caller.get();
            callee = s.callee;
        }
        CountedPtr<EchoRequest> request = CountedNew<EchoRequest>();
        request->data = Pattern(static_cast<uint32_t>(number(1)));
        CountedPtr<Message> reply;
        // The clock's ticks, which the call's limit counts, as well as the
        // milliseconds.
        const auto ticks = [] {
            KernelLockGuard guard;
            return TheLinkTable().tick;
        };
        const uint32_t start = platform::GetTickCount();
        const uint32_t first_tick = ticks();
        const int32_t r = SyncCall(*caller, callee, kStandInModule, request, 0, reply, static_cast<int32_t>(number(2)));
        const uint32_t ticked = ticks() - first_tick;
        const auto* echoed = dynamic_cast<const EchoReply*>(reply.Get());
        return "result " + std::to_string(r) + " " +
               std::to_string(platform::TickDiff(platform::GetTickCount(), start)) + " " +
               std::to_string(echoed != nullptr ? static_cast<int64_t>(echoed->data.size) : -1) + " " +
               std::to_string(ticked);
    }
    if (c == "identity") {
        KernelLockGuard guard;
        TheLinkTable().own = host(1);
        SetOwnHostAddress(host(1));
        return "ok";
    }
    if (c == "unread-count") {
        StandInState& s = State();
        std::lock_guard lock(s.mutex);
        KernelLockGuard guard;
        return "ok " + std::to_string(s.unread ? s.unread->queue.Count() : 0);
    }
    if (c == "unread") {
        StandInState& s = State();
        std::lock_guard lock(s.mutex);
        if (!s.unread) {
            s.unread = std::make_unique<Mailbox>();
        }
        return "ok " + std::to_string(s.unread->address.slot) + " " + std::to_string(s.unread->address.generation);
    }
    if (c == "ask") {
        Mailbox reply_box;
        const MessageAddress to{host(1), {static_cast<uint16_t>(number(3)), static_cast<uint16_t>(number(4))}};
        CountedPtr<Message> reply;
        const uint32_t start = platform::GetTickCount();
        const int32_t r = SyncCall(reply_box, to, kStandInModule, CountedNew<EchoRequest>(), 0, reply,
                                   static_cast<int32_t>(number(5)));
        return "result " + std::to_string(r) + " " +
               std::to_string(platform::TickDiff(platform::GetTickCount(), start));
    }
    if (c == "blobs" || c == "held" || c == "handles" || c == "drop-handles") {
        StandInState& s = State();
        std::lock_guard lock(s.mutex);
        if (c == "blobs") {
            std::string reply = "ok";
            for (const std::string& b : s.blobs) {
                reply += " " + b;
            }
            return reply;
        }
        if (c == "drop-handles") {
            s.handles.clear();
            return "ok";
        }
        return "ok " + std::to_string(c == "held" ? s.held.size() : s.handles.size());
    }
    if (c == "kernel-result") {
        const int32_t r =
            MessagePost(DirectoryAddressOf(host(1)), CountedNew<KernelResultMessage>(static_cast<int32_t>(number(3))),
                        kRequestTimeoutMs);
        return r == 0 ? "ok" : "fail " + std::to_string(r);
    }
    if (c == "register-flood") {
        DirectoryClient directory(DirectoryAddressOf(host(1)));
        int64_t accepted = 0;
        int64_t refused = 0;
        int64_t other = 0;
        for (int64_t i = 0; i < number(3); ++i) {
            const MessageAddress provider{{}, {static_cast<uint16_t>(i % 100), static_cast<uint16_t>(1000 + i / 100)}};
            const int32_t r = directory.DirectoryRegisterComponent(static_cast<uint32_t>(i % 26), kProviderPriority,
                                                                   provider, {1, 0, 0});
            (r == 0 ? accepted : r == kDirectoryHostFull ? refused : other) += 1;
        }
        return "ok " + std::to_string(accepted) + " " + std::to_string(refused) + " " + std::to_string(other);
    }
    if (c == "holders") {
        return Holders(static_cast<int32_t>(number(1)));
    }
    if (c == "raw") {
        const HostAddress to = host(1);
        const std::string hex = w.size() > 7 ? w[7] : "";
        if (!TheRouteTable().Contains(to) || hex.size() % 2 != 0) {
            return "fail";
        }
        KernelLockGuard guard;
        Packetizer& out = ThePacketizer();
        out.BeginMessage(to);
        for (size_t i = 3; i <= 6; ++i) {
            StreamWriteU16(out, static_cast<uint16_t>(number(i)));
        }
        for (size_t i = 0; i < hex.size(); i += 2) {
            StreamWriteU8(out, static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        out.EndMessage();
        return "ok";
    }
    if (c == "provider") {
        DirectoryClient directory(DirectoryAddressOf({}));
        uint16_t count = 0;
        if (directory.DirectoryCount(kStandInModule, count) != 0) {
            return "fail";
        }
        for (uint16_t i = 0; i < count; ++i) {
            MessageAddress address;
            ComponentVersion version;
            if (directory.DirectoryGetInstance(kStandInModule, i, address, version) == 0 &&
                (HostAddressIsLocal(address.host) || address.host == OwnHostAddress())) {
                return "ok " + std::to_string(address.task.slot) + " " + std::to_string(address.task.generation);
            }
        }
        return "fail";
    }
    if (c == "heap") {
        return "ok " + std::to_string(HeapUsage());
    }
    if (c == "limit-descriptors") {
        const rlimit limit{static_cast<rlim_t>(number(1)), static_cast<rlim_t>(number(1))};
        return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? "ok" : "fail";
    }
    if (c == "resources") {
        const auto count = [](const char* folder) {
            std::error_code error;
            long n = 0;
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                ++n;
            }
            return n;
        };
        return "ok " + std::to_string(count("/proc/self/task")) + " " + std::to_string(count("/proc/self/fd")) + " " +
               std::to_string(SystemHeapInUse());
    }
    if (c == "link-queue") {
        KernelLockGuard guard;
        int32_t queued = 0;
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            queued += k->send_queue.Count();
        }
        return "ok " + std::to_string(queued);
    }
    std::string reply;
    if (hooks.command && hooks.command(w, reply)) {
        return reply;
    }
    return "fail unknown command";
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// A command's line; a malformed number fails the command, not the host.
std::string Trapped(const std::vector<std::string>& words, const TestHostHooks& hooks) {
    try {
        return Execute(words, hooks);
    } catch (const std::exception&) {
        return "fail bad arguments";
    }
}

}  // namespace

bool WaitFor(int32_t ms, const std::function<bool()>& condition) {
    const uint32_t start = platform::GetTickCount();
    while (!condition()) {
        if (platform::TickDiff(platform::GetTickCount(), start) > static_cast<uint32_t>(ms)) {
            return false;
        }
        platform::SleepMs(20);
    }
    return true;
}

bool ServesModule(const HostAddress& host, uint32_t module) {
    DirectoryClient directory(DirectoryAddressOf({}));
    uint16_t count = 0;
    if (directory.DirectoryCount(module, count) != 0) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        MessageAddress address;
        ComponentVersion version;
        if (directory.DirectoryGetInstance(module, i, address, version) == 0 && address.host == host) {
            return true;
        }
    }
    return false;
}

std::string WaitUntilServed(const HostAddress& host, uint32_t module, int32_t ms) {
    return WaitFor(ms, [&] { return ServesModule(host, module); }) ? "ok" : "fail";
}

int RunTestHost(const TestHostHooks& hooks, const TestHostLife& life) {
    CodecTableSetRow(kStandInModule, &kStandInRow);
    InstallRuntimeTasks();
    InstallLinkLayer();
    SetTaskEntry(hooks.stand_in_row, StandInTask);
    if (hooks.install) {
        hooks.install();
    }
    FirmwareStart(hooks.program_path.empty() ? platform::ProgramPath() : hooks.program_path);
    // The control draws its identity once more after the start.
    LinkStart();
    if (!WaitFor(10000, [] { return ServesModule({}, kStandInModule); })) {
        std::cout << "fail the stand-in did not register" << std::endl;
        return 1;
    }
    for (const std::string& command : life.first_commands) {
        const std::vector<std::string> words = Words(command);
        // On the error stream, so that the replies to the input stay in step.
        std::cerr << command << ": " << (words.empty() ? "fail empty command" : Trapped(words, hooks)) << std::endl;
    }
    {
        KernelLockGuard guard;
        std::cout << "ready " << TheLinkTable().own.id << " " << TheLinkTable().own.instance << std::endl;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::vector<std::string> words = Words(line);
        if (words.empty()) {
            continue;
        }
        if (words[0] == "quit") {
            break;
        }
        std::cout << Trapped(words, hooks) << std::endl;
    }
    {
        StandInState& s = State();
        std::lock_guard lock(s.mutex);
        s.held.clear();
        s.handles.clear();
        s.unread = nullptr;
        s.caller = nullptr;
    }
    LinkStop();
    FirmwareStop();
    if (life.stopped) {
        life.stopped();
    }
    std::cout.flush();
    // The firmware's statics stay as the stop left them.
    _exit(0);
}

}  // namespace qp::testhost
