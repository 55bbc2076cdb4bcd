// Fixtures of the link layer's tests: managers that keep what the link layer
// sends, packets as peers send them, and a link layer without devices whose
// state is reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/links/link_layer.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/packetizer.h"
#include "control/runtime/links/reassembly.h"
#include "control/runtime/links/route_table.h"
#include "control/runtime/links/tests/link_probe.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/messaging/tests/router_test_support.h"

namespace qp::testing {

// Data packets in flight to any host, and the one in flight to a host (null
// when none).
inline int32_t LinkPacketsInFlight() {
    KernelLockGuard guard;
    int32_t in_flight = 0;
    for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        in_flight += k->in_flight ? 1 : 0;
    }
    return in_flight;
}
inline CountedPtr<PacketBlock> LinkInFlightTo(const HostAddress& host) {
    KernelLockGuard guard;
    for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        if (k->host == host) {
            return k->in_flight;
        }
    }
    return nullptr;
}

// Keeps every packet that the link layer hands it.
class RecordingManager : public LinkManager {
public:
    struct Sent {
        Bytes frame;  // frame header and packet
        LinkId link;  // of a routed packet
        bool to_all = false;
    };

    void SendToAll(const CountedPtr<PacketBlock>& packet) override { sent.push_back({Frame(*packet), {}, true}); }
    bool SendOnLink(const CountedPtr<PacketBlock>& packet, const LinkId& link) override {
        sent.push_back({Frame(*packet), link, false});
        return accept;
    }
    void Service() override { ++services; }

    static Bytes Frame(const PacketBlock& b) {
        return Bytes(b.FrameHeader(), b.FrameHeader() + kFrameHeaderSize + PacketLength(b));
    }
    // The packets sent, without their frame headers, of one type.
    [[nodiscard]] std::vector<Bytes> PacketsOfType(uint8_t type) const {
        std::vector<Bytes> packets;
        for (const Sent& s : sent) {
            if (s.frame[kFrameHeaderSize + kTypeAt] == type) {
                packets.emplace_back(s.frame.begin() + kFrameHeaderSize, s.frame.end());
            }
        }
        return packets;
    }

    std::vector<Sent> sent;
    bool accept = true;
    int services = 0;
};

inline Bytes HostBytes(const HostAddress& h) {
    Bytes b(kHostAddressBytes);
    PutHost(b.data(), h);
    return b;
}

inline void Append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A block as a TCP link receives it: the packet's bytes after a frame header
// whose frame length counts the bytes received (whatever the packet's own
// length field says).
inline CountedPtr<PacketBlock> Received(const Bytes& packet, uint8_t frame_type = kFrameRouted) {
    CountedPtr<PacketBlock> b = PacketBlockNew(static_cast<uint32_t>(packet.size() + kBlockOverhead));
    std::memcpy(b->Packet(), packet.data(), packet.size());
    b->FrameHeader()[kFrameTypeAt] = frame_type;
    PutU16(b->FrameHeader() + kFrameLengthAt, static_cast<uint16_t>(packet.size() + kFrameLengthExtra));
    return b;
}

inline Bytes U16Bytes(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// A flooded packet: length, type, sequence, path.
inline Bytes Flooded(uint8_t type, uint16_t sequence, const std::vector<HostAddress>& path) {
    Bytes p = U16Bytes(static_cast<uint16_t>(kPathAt + kHostAddressBytes * path.size()));
    p.push_back(type);
    Append(p, U16Bytes(sequence));
    for (const HostAddress& h : path) {
        Append(p, HostBytes(h));
    }
    return p;
}

// A routed packet: length, type, source, destination, then the rest.
inline Bytes Routed(uint8_t type, const HostAddress& source, const HostAddress& destination, const Bytes& rest = {}) {
    Bytes p = U16Bytes(static_cast<uint16_t>(kSourceAt + 2 * kHostAddressBytes + rest.size()));
    p.push_back(type);
    Append(p, HostBytes(source));
    Append(p, HostBytes(destination));
    Append(p, rest);
    return p;
}

// Message number, fragment index and count, then data.
inline Bytes Numbers(uint16_t number, uint16_t index, uint16_t count, const Bytes& data = {}) {
    Bytes b = U16Bytes(number);
    Append(b, U16Bytes(index));
    Append(b, U16Bytes(count));
    Append(b, data);
    return b;
}

// A mailbox subscribed to both network notices: the hosts routed and those
// whose route went, in order.
struct NoticeBox {
    NoticeBox() {
        NWApplySubscription(RequestNewHostUpdate::kId, MailboxAddress(mailbox));
        NWApplySubscription(RequestHostRemovedUpdate::kId, MailboxAddress(mailbox));
    }
    // Takes every notice queued: {new hosts, removed hosts}.
    std::pair<std::vector<HostAddress>, std::vector<HostAddress>> Take() {
        std::pair<std::vector<HostAddress>, std::vector<HostAddress>> notices;
        CountedPtr<Message> m;
        while (MailboxTake(mailbox, m) == 0) {
            if (const auto* added = dynamic_cast<const NewHost*>(m.Get())) {
                notices.first.push_back(added->host);
            } else if (const auto* removed = dynamic_cast<const HostRemoved*>(m.Get())) {
                notices.second.push_back(removed->host);
            }
        }
        return notices;
    }
    Mailbox mailbox;
};

// The link layer on two recording managers, this host kOwnHost, enabled, and
// module 7's codecs; tables emptied before and after.
class LinkTableTest : public RouterTest {
protected:
    LinkTableTest() {
        LinkProbe::SetManager(kSerialManager, &serial);
        LinkProbe::SetManager(kSocketManager, &tcp);
        RouterSetLink(nullptr);
        InstallLinkLayer();
        Reset();
        TheLinkTable().own = kOwnHost;
        LinkEnable();
    }
    ~LinkTableTest() override {
        Reset();
        // The link layer's seams out again, as the firmware never takes them.
        RouterSetLink(nullptr);
        SetLinkHooks(nullptr);
        SetFirmwareCall(FirmwareCall::SerialTimers, nullptr);
        SetFirmwareCall(FirmwareCall::LinkTick, nullptr);
        SetFirmwareCall(FirmwareCall::LinkEnable, nullptr);
        LinkProbe::SetManager(kSerialManager, nullptr);
        LinkProbe::SetManager(kSocketManager, nullptr);
    }

    static void Reset() {
        KernelLockGuard guard;
        LinkTable& t = TheLinkTable();
        LinkDisconnectAll();
        TheReassembly().DropAll();
        // Dropping the hosts discarded their queues; a test that counted
        // by hand leaves no share behind.
        t.queued_per_link.fill(0);
        t.tick = 0;
        t.enabled = 0;
        t.announcement_counter = 0;
        t.flooded_per_link.fill(0);
        t.let_go.fill({});
        for (const HostAddress& h : TheRouteTable().Copy().hosts) {
            TheRouteTable().Remove(h);
        }
        SubscriberTableReset(TheNWSubscribers().new_host);
        SubscriberTableReset(TheNWSubscribers().host_removed);
    }

    // A neighbour learned from its announcement on TCP link slot 0.
    void Learn(const HostAddress& host, uint16_t sequence = 0, const LinkId& link = kTcp0) {
        LinkReceive(Received(Flooded(kPacketAnnounce, sequence, {host}), kFrameToAll), link);
    }
    // A host behind the neighbour at the link's far end, learned from its
    // announcement relayed by that neighbour.
    void LearnBehind(const HostAddress& host, const HostAddress& relay, uint16_t sequence = 0,
                     const LinkId& link = kTcp0) {
        LinkReceive(Received(Flooded(kPacketAnnounce, sequence, {host, relay}), kFrameToAll), link);
    }
    // A host learned and confirmed, with its route: the link's neighbour, or a
    // host behind `relay`, the neighbour there.
    void Route(const HostAddress& host, const LinkId& link = kTcp0, const HostAddress* relay = nullptr) {
        if (relay == nullptr) {
            Learn(host, 0, link);
        } else {
            LearnBehind(host, *relay, 0, link);
        }
        LinkReceive(Received(Routed(kPacketConfirm, host, kOwnHost)), link);
        ASSERT_TRUE(TheRouteTable().Contains(host));
    }
    // C, routed behind B on TCP slot 0, is heard on slot 1 too, behind the
    // neighbour `e` there, five ticks before its path through B falls silent.
    void HearCOnASecondPath(const HostAddress& e) {
        Route(kHostB);
        Route(e, kTcp1);
        Route(kHostC, kTcp0, &kHostB);
        Ticks(kPathSilentTicks - 5);
        LinkReceive(Received(Flooded(kPacketAnnounce, 1, {kHostC, e}), kFrameToAll), kTcp1);
    }
    static const KnownHost* Known(const HostAddress& host) {
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            if (k->host == host) {
                return k;
            }
        }
        return nullptr;
    }
    static void Ticks(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            LinkTick();
        }
    }
    // Data packets waiting in the hosts' send queues, and those in flight.
    static int32_t QueuedPackets() {
        KernelLockGuard guard;
        int32_t queued = 0;
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            queued += k->send_queue.Count();
        }
        return queued;
    }

    static constexpr LinkId kTcp0{kSocketManager, 0, 0};
    static constexpr LinkId kTcp1{kSocketManager, 1, 0};
    static constexpr HostAddress kHostB{0x0B0B, 0x0000B0B0};
    static constexpr HostAddress kHostC{0x0C0C, 0x0000C0C0};
    RecordingManager serial;
    RecordingManager tcp;
};

}  // namespace qp::testing
