// Receiving, forwarding, flooding, the handshake, acknowledged sending, ageing
// and the dropping of hosts.
#include "control/runtime/links/link_table.h"

#include <array>
#include <cstring>

#include "control/runtime/directory/network_server.h"
#include "control/runtime/links/reassembly.h"
#include "control/runtime/links/route_table.h"
#include "control/runtime/links/serial_link_manager.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/random_generator.h"
#include "control/runtime/sync/kernel_lock.h"
#include "platform/entropy/entropy.h"
#include "platform/timebase/timebase.h"

namespace qp {
namespace {

std::array<LinkManager*, kLinkManagerCount>& Managers() {
    static std::array<LinkManager*, kLinkManagerCount> managers{&TheSerialLinkManager(), &TheSocketLinkManager()};
    return managers;
}

// A real host has an id from 1 to 65534.
bool IsRealHost(const HostAddress& host) {
    return host.id != 0 && host.id != kAllNeighbours.id;
}

// The packet's length agrees with the frame it came in and with the block, and
// covers every field of its type.
bool PacketWellFormed(const PacketBlock& b) {
    if (b.size < static_cast<uint32_t>(kBlockOverhead + kMinPacketLength)) {
        return false;
    }
    const int32_t length = PacketLength(b);
    if (length < kMinPacketLength || length + kFrameLengthExtra != FrameLength(b) ||
        static_cast<uint32_t>(kBlockOverhead + length) > b.size) {
        return false;
    }
    switch (PacketType(b)) {
        case kPacketData:
            return length >= kDataPacketHeader && length <= kDataPacketHeader + kMaxPacketData;
        case kPacketAck:
        case kPacketUndeliverable:
            return length >= kAckPacketLength;
        case kPacketConnect:
        case kPacketConfirm:
            return length >= kControlPacketLength;
        case kPacketAnnounce:
        case kPacketReset:
            // Whole path entries, from a host that can be one.
            return (length - kPathAt) % kHostAddressBytes == 0 && IsRealHost(GetHost(b.Packet() + kPathAt));
        default:
            return false;
    }
}

int32_t& QueuedOn(const LinkId& link) {
    return TheLinkTable().queued_per_link[LinkIndex(link)];
}

// A Data packet leaves the layer (acknowledged, given up, refused or
// discarded): its link's share has room for another.
void Release(const PacketBlock& packet) {
    --QueuedOn(packet.queued_on);
}

// Forgets what waits for the host and what is in flight to it.
void DiscardPackets(KnownHost& k) {
    for (;;) {
        CountedPtr<PacketBlock> packet;
        k.send_queue.TakeFirst(packet);
        if (!packet) {
            break;
        }
        Release(*packet);
    }
    if (k.in_flight) {
        Release(*k.in_flight);
        k.in_flight = nullptr;
    }
}

KnownHost* FindKnown(const HostAddress& host) {
    LinkTable& t = TheLinkTable();
    for (KnownHost* k = t.known.First(); k != nullptr; k = k->next.Get()) {
        if (k->host == host) {
            return k;
        }
    }
    return nullptr;
}

// The neighbour at the far end of a link: the host announced on it with a
// path of one entry. A link joins two hosts, so it has one at most.
KnownHost* FarEnd(const LinkId& link) {
    for (KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        if (k->link == link && k->hops == 1) {
            return k;
        }
    }
    return nullptr;
}

// No announcement of the host has been accepted for kPathSilentTicks.
bool Silent(const KnownHost& k) {
    return TheLinkTable().tick - k.heard >= kPathSilentTicks;
}

// Whether the host's handshake has stayed open since this host last asked it
// (kConnectAgainTicks): the Connect or the Confirm was lost, or the host
// reaches this one along another path than this host reaches it, and drops
// what comes along this one.
// A host that confirmed while every row was taken has answered: it waits for
// a row, not for its Confirm.
bool HandshakeOpen(const KnownHost& k) {
    return k.state == HostState::kAsked && TheLinkTable().tick - k.asked >= kConnectAgainTicks;
}

int32_t HostsOn(const LinkId& link) {
    int32_t count = 0;
    for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        count += k->link == link ? 1 : 0;
    }
    return count;
}

int32_t PathEntries(const PacketBlock& flooded) {
    return (PacketLength(flooded) - kPathAt) / kHostAddressBytes;
}

HostAddress PathEntry(const PacketBlock& flooded, int32_t i) {
    return GetHost(flooded.Packet() + kPathAt + i * kHostAddressBytes);
}

void DropKnown(KnownHost& entry) {
    const HostAddress host = entry.host;
    const CountedPtr<KnownHost> held(&entry);
    TheLinkTable().known.Unlink(&entry);
    DiscardPackets(entry);
    TheRouteTable().Remove(host);
    TheReassembly().DropSource(host);
}

// Acts on every known host that matches, one at a time, until none does: the
// act must make its host match no more. An act can make the layer drop hosts
// on the way, so each search starts again from the head.
template <typename Match, typename Act>
void EachKnownWhere(Match&& match, Act&& act) {
    for (;;) {
        KnownHost* k = TheLinkTable().known.First();
        while (k != nullptr && !match(*k)) {
            k = k->next.Get();
        }
        if (k == nullptr) {
            return;
        }
        act(*k);
    }
}

// Drops every known host that matches.
template <typename Match>
void DropKnownWhere(Match&& match) {
    EachKnownWhere(match, [](KnownHost& k) { DropKnown(k); });
}

void LinkSendToAll(const CountedPtr<PacketBlock>& packet) {
    FillFrameHeader(*packet, kAllNeighbours, TheLinkTable().own, kFrameToAll);
    for (LinkManager* manager : Managers()) {
        manager->SendToAll(packet);
    }
}

// A flooded packet of one path entry: an announcement or a reset.
CountedPtr<PacketBlock> Flooded(uint8_t type, uint16_t sequence) {
    CountedPtr<PacketBlock> b = PacketBlockNew(kFloodBlockSize);
    uint8_t* p = b->Packet();
    PutU16(p + kLengthAt, kFloodOriginLength);
    p[kTypeAt] = type;
    PutU16(p + kSequenceAt, sequence);
    PutHost(p + kPathAt, TheLinkTable().own);
    return b;
}

void SendFlooded(uint8_t type, uint16_t sequence) {
    LinkSendToAll(Flooded(type, sequence));
}

void LinkReset() {
    SendFlooded(kPacketReset, 0);
}

// A routed packet from this host in a block of its own: length, type, source,
// destination; the rest is the caller's.
CountedPtr<PacketBlock> OwnRoutedPacket(uint32_t block_size, uint16_t length, uint8_t type,
                                        const HostAddress& destination) {
    CountedPtr<PacketBlock> b = PacketBlockNew(block_size);
    uint8_t* p = b->Packet();
    PutU16(p + kLengthAt, length);
    p[kTypeAt] = type;
    PutHost(p + kSourceAt, TheLinkTable().own);
    PutHost(p + kDestinationAt, destination);
    return b;
}

void LinkControlPacket(const HostAddress& target, uint8_t type) {
    (void)LinkSendPacket(OwnRoutedPacket(kControlBlockSize, kControlPacketLength, type, target));
}

// A routed host asked again answers with a Connect of its own within
// kConnectAgainTicks (a host moved to another path that still holds this one);
// one waiting for a row has its Confirm route it.
void SendConnect(KnownHost& k) {
    const uint32_t tick = TheLinkTable().tick;
    k.asked = tick;
    if (k.state == HostState::kRouted || k.state == HostState::kRoutedAsked) {
        k.state = HostState::kRoutedAsked;
        k.until = tick + kConnectAgainTicks;
    } else if (k.state == HostState::kAwaitingRow) {
        k.state = HostState::kAwaitingRowAsked;
    }
    LinkControlPacket(k.host, kPacketConnect);
}

// An Ack or Undeliverable back to the source of a Data packet, naming its
// message number and fragment.
CountedPtr<PacketBlock> Answer(const PacketBlock& data, uint8_t type) {
    CountedPtr<PacketBlock> b = OwnRoutedPacket(kAckBlockSize, kAckPacketLength, type, PacketSource(data));
    std::memcpy(b->Packet() + kMessageNumberAt, data.Packet() + kMessageNumberAt, kAckPacketLength - kMessageNumberAt);
    return b;
}

void SendAnswer(const PacketBlock& data, uint8_t type) {
    (void)LinkSendPacket(Answer(data, type));
}

// The same on the link the Data packet came over, whatever this host knows of
// its source.
void SendAnswerBack(const PacketBlock& data, uint8_t type, const LinkId& link) {
    LinkManager* manager = LinkManagerAt(link.manager);
    if (manager == nullptr) {
        return;
    }
    const CountedPtr<PacketBlock> b = Answer(data, type);
    const KnownHost* far_end = FarEnd(link);
    FillFrameHeader(*b, far_end != nullptr ? far_end->host : kAllNeighbours, TheLinkTable().own, kFrameRouted);
    (void)manager->SendOnLink(b, link);
}

void LinkSendNext(KnownHost& k);

// Sends the packet in flight to the host along the path the host has now, and
// starts its deadline. False when the transport refused it: it is no longer in
// flight then, and a refusal that took the link down dropped the host.
bool SendInFlight(KnownHost& k, const CountedPtr<PacketBlock>& packet) {
    k.deadline = TheLinkTable().tick + kAckTimeoutTicks;
    k.sent_on = k.link;
    k.sent_via = k.next_hop;
    k.left_path = 0;
    k.held = 0;
    if (LinkSendPacket(packet)) {
        return true;
    }
    if (k.in_flight == packet) {
        k.in_flight = nullptr;
        Release(*packet);
    }
    return false;
}

// Sends the host's next queued packet unless one is in flight to it. A packet
// the transport refuses costs only itself; a refusal that takes the link down
// drops the host with everything queued for it.
void LinkSendNext(KnownHost& k) {
    const CountedPtr<KnownHost> held(&k);
    while (!k.in_flight) {
        CountedPtr<PacketBlock> packet;
        k.send_queue.TakeFirst(packet);
        if (!packet) {
            return;
        }
        // In flight from before the send, so that a post made while the
        // transport works only queues.
        k.in_flight = packet;
        if (SendInFlight(k, packet)) {
            return;
        }
    }
}

// The packet in flight, known not to have been delivered, goes again along the
// host's path; then the next, should the transport refuse it. A copy goes: a
// transport may still hold the block it was given.
void SendAgain(KnownHost& k) {
    const CountedPtr<KnownHost> held(&k);
    const PacketBlock& sent = *k.in_flight;
    CountedPtr<PacketBlock> copy = PacketBlockNew(sent.size);
    std::memcpy(copy->bytes.Get(), sent.bytes.Get(), sent.size);
    copy->queued_on = sent.queued_on;
    k.in_flight = copy;
    if (!SendInFlight(k, copy)) {
        LinkSendNext(k);
    }
}

// The host has left the path the packet in flight went along since it was
// sent, whether or not it is back on it.
bool MovedSinceSent(const KnownHost& k) {
    return k.left_path != 0 || !(k.link == k.sent_on) || !(k.next_hop == k.sent_via);
}

// The message number and fragment index of the answer are those of the packet
// in flight to the host.
bool AnswersInFlight(const KnownHost& k, const PacketBlock& answer) {
    return k.in_flight &&
           std::memcmp(answer.Packet() + kMessageNumberAt, k.in_flight->Packet() + kMessageNumberAt, 4) == 0;
}

// An Ack comes from the host it acknowledges; an Undeliverable from a relay on
// the way to that host, or from the host, so over the link the packet went
// out on.
KnownHost* AnsweredHost(const PacketBlock& answer, const LinkId& link) {
    if (PacketType(answer) == kPacketAck) {
        KnownHost* k = FindKnown(PacketSource(answer));
        return k != nullptr && AnswersInFlight(*k, answer) ? k : nullptr;
    }
    for (KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        if (k->sent_on == link && AnswersInFlight(*k, answer)) {
            return k;
        }
    }
    return nullptr;
}

bool StillLeads(const KnownHost& k, const HeardPath& path);

// An Undeliverable says that the packet was not delivered: a relay could not
// pass it on, or the host does not reach this host over the path it came
// along. A host that has left the path the packet went along is sent it again
// along its new one. A host that answered itself, or that is heard on another
// link lately, is held to its packet: it goes again once the host moves to
// another path for a reason of its own (its path falling silent) or sends to
// this host over its link. Only a host that a relay cannot reach, and that is
// heard nowhere else, is dropped. An Undeliverable moves no host: a relay's
// word that it lost a host does not outweigh where the host is heard.
void HandleUndeliverable(KnownHost& k, const PacketBlock& answer) {
    if (MovedSinceSent(k)) {
        SendAgain(k);
    } else if (PacketSource(answer) == k.host || StillLeads(k, k.elsewhere)) {
        k.held = 1;
    } else {
        DropKnown(k);
    }
}

// The packet in flight to the host leaves the layer, acknowledged or given up
// (never sent twice), and the host goes on with its next.
void EndInFlight(KnownHost& k) {
    Release(*k.in_flight);
    k.in_flight = nullptr;
    LinkSendNext(k);
}

// A host moved to another path is asked again along it, since it may have
// lost this host, and a packet held for it goes along it.
void AskAfterMove(KnownHost& k) {
    const CountedPtr<KnownHost> held(&k);
    SendConnect(k);
    if (k.held != 0 && k.in_flight && FindKnown(k.host) == &k) {
        SendAgain(k);
    }
}

void HandleAnswer(const PacketBlock& answer, const LinkId& link) {
    KnownHost* k = AnsweredHost(answer, link);
    if (k == nullptr) {
        return;
    }
    if (PacketType(answer) == kPacketUndeliverable) {
        HandleUndeliverable(*k, answer);
        return;
    }
    EndInFlight(*k);
}

// `sent_again`: the packet in flight to the source went again on this very
// Connect (a held packet, which was not delivered).
void HandleConnect(const HostAddress& source, bool sent_again) {
    // A confirmed host that connects again has lost this one: its route is
    // withdrawn until the repeated handshake completes. Unless this host asked
    // it again lately while it was confirmed (a host moved to another path):
    // then its Connect is the answer of a host that still holds this one, and
    // is only confirmed, or the two would ask each other back and forth for
    // ever.
    const CountedPtr<KnownHost> k(FindKnown(source));
    const bool lost_this_host = k && k->state == HostState::kRouted;
    if (lost_this_host) {
        k->state = HostState::kRowKept;
        k->until = TheLinkTable().tick + kConnectAgainTicks;
        TheRouteTable().Remove(source);
        SendConnect(*k);
    } else if (k && HandshakeOpen(*k)) {
        // A host whose handshake stayed open is asked again when it is heard,
        // its Connect included.
        SendConnect(*k);
    }
    LinkControlPacket(source, kPacketConfirm);
    // A packet in flight to a host that has lost this one went before the
    // loss, along a path that went with it (a link between them that went and
    // came back), and was delivered with its Ack lost or was lost; or it
    // crossed this Connect, and its Ack, when it comes, answers nothing. It is
    // given up, never sent twice: waiting out its deadline for an Ack that may
    // never come would cost the host and everything queued for it.
    if (lost_this_host && !sent_again && k->in_flight && FindKnown(source) == k.Get()) {
        EndInFlight(*k);
    }
}

// The host holds a row: its own, or one kept for its repeated handshake.
bool HoldsRow(const KnownHost& k) {
    return k.state == HostState::kRowKept || TheRouteTable().Contains(k.host);
}

// The host holds a row that another link's hosts let go, taken within a
// host's life (KeepLetGoRow).
bool KeepsLetGoRow(const KnownHost& k) {
    return k.keeps_let_go != 0 && TheLinkTable().tick - k.kept_since < kHostLifeTicks && HoldsRow(k);
}

// The record holds rows let go within a host's life.
bool LetGoLately(const LetGoRows& r) {
    return r.rows != 0 && TheLinkTable().tick - r.at < kHostLifeTicks;
}

// The host takes a free row. When the hosts of another link let rows go
// lately, and the host's link was there before (its far end learned before
// they were let go), the row is one of those, and the host's for a host's
// life, whatever the link that let it go does next: falls silent, links
// again, under another identity or from another port. A link made after the
// let-go takes none so: the link that let them go, made again, would keep
// them so from the hosts it let them go to.
void KeepLetGoRow(KnownHost& k) {
    LinkTable& t = TheLinkTable();
    k.keeps_let_go = 0;
    const KnownHost* far_end = FarEnd(k.link);
    if (far_end == nullptr) {
        return;
    }
    for (LetGoRows& r : t.let_go) {
        if (LetGoLately(r) && !(r.link == k.link) && static_cast<int32_t>(r.after - far_end->learned) > 0) {
            r.rows = static_cast<uint16_t>(r.rows - 1);
            k.keeps_let_go = 1;
            k.kept_since = t.tick;
            return;
        }
    }
}

// The host whose row a host reached over `link` takes when every row is
// taken, or null when there is none: the rows are shared out as evenly as
// the links need them, so that the hosts of one link, however many it
// brings, leave the others their part. A row that a host took from those
// another link let go is that host's for a host's life, and counts as the
// asking link's rather than its own link's: were the asking link the one
// that let it go, under whatever identity or address it links again, it
// would otherwise take it back, from the host that took it or another of its
// link, at once and again and again. So a host takes, from the link whose
// hosts hold the most rows so counted (kept ones included), should they hold
// two or more than the hosts of its own link do, the row of the host behind
// that link's neighbour learned last that may give it. A neighbour keeps its
// own row: it takes one from the link whose hosts hold the most rows, two or
// more than its own link's, else from the host behind it learned last (its
// hosts may have taken every row its link could have while it was away);
// a row kept from those let go only when no other can be had there.
KnownHost* RowToTake(const KnownHost& asking) {
    constexpr size_t kLinkCount = 2 * kQueueShareSlots;
    std::array<int32_t, kLinkCount> rows{};
    std::array<int32_t, kLinkCount> kept{};
    // The host behind each link's neighbour learned last that holds a row,
    // of those that may give it and of those that keep one let go.
    std::array<KnownHost*, kLinkCount> giving{};
    std::array<KnownHost*, kLinkCount> keeping{};
    for (KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        if (!HoldsRow(*k)) {
            continue;
        }
        const uint32_t i = LinkIndex(k->link);
        ++rows[i];
        const bool keeps = KeepsLetGoRow(*k);
        kept[i] += keeps ? 1 : 0;
        if (k->hops != 1) {
            (keeps ? keeping : giving)[i] = k;
        }
    }
    const uint32_t own = LinkIndex(asking.link);
    // Of another link whose hosts hold two rows or more than the asking
    // link's, so counted, the most: its host of `holders`.
    const auto most_of = [&](const std::array<KnownHost*, kLinkCount>& holders, auto counted) -> KnownHost* {
        uint32_t most = own;
        for (uint32_t i = 0; i < kLinkCount; ++i) {
            if (i != own && holders[i] != nullptr && (most == own || counted(i) > counted(most))) {
                most = i;
            }
        }
        return most != own && counted(most) >= rows[own] + 2 ? holders[most] : nullptr;
    };
    const auto as_held = [&](uint32_t i) { return rows[i]; };
    if (asking.hops != 1) {
        return most_of(giving, [&](uint32_t i) { return rows[i] - 2 * kept[i]; });
    }
    if (KnownHost* k = most_of(giving, as_held)) {
        return k;
    }
    if (giving[own] != nullptr || keeping[own] != nullptr) {
        return giving[own] != nullptr ? giving[own] : keeping[own];
    }
    return most_of(keeping, as_held);
}

// Every row is taken, or kept for a host shaking hands again.
bool NoRowFree() {
    int32_t kept = 0;
    for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        kept += k->state == HostState::kRowKept ? 1 : 0;
    }
    return TheRouteTable().Copy().count + kept >= static_cast<int32_t>(kRouteTableRows);
}

// The host can have a row now: one is free, or it may
// take one (RowToTake).
bool RowFor(const KnownHost& k) {
    return !NoRowFree() || RowToTake(k) != nullptr;
}

// Routes the host, whose Confirm to a Connect of this host's came: on the row
// kept for it, on a free one, or on one taken from the link whose hosts hold
// the most (RowToTake). Else the host waits for a row, without a route and
// not counted as confirmed; it takes one at the tick at which one can be had
// (RouteHostsAwaitingARow).
void GiveRow(KnownHost& host) {
    const HostAddress source = host.host;
    KnownHost* k = &host;
    if (!HoldsRow(*k) && !NoRowFree()) {
        KeepLetGoRow(*k);
    } else if (!HoldsRow(*k)) {
        KnownHost* taken = RowToTake(*k);
        if (taken == nullptr) {
            k->state = HostState::kAwaitingRow;
            return;
        }
        const HostAddress withdrawn = taken->host;
        taken->state = taken->state == HostState::kRouted ? HostState::kAwaitingRow : HostState::kAwaitingRowAsked;
        TheRouteTable().Remove(withdrawn);
        // The notices of the withdrawal may have dropped hosts on the way.
        k = FindKnown(source);
        if (k == nullptr) {
            return;
        }
        // A row taken is not one let go.
        k->keeps_let_go = 0;
    }
    // A host that connected again was asked again in turn (kRowKept). Should
    // it have held this host as confirmed meanwhile, it takes that Connect for
    // a loss of its own and answers with a Connect as well: until that can
    // have come, a Connect of the host's is only confirmed (kRoutedAsked).
    // Taken for another loss, it withdrew the route and asked again, and on a
    // slow machine, where each Connect came after the other side's Confirm,
    // the two hosts went on asking each other for ever.
    if (k->state == HostState::kRowKept) {
        k->state = HostState::kRoutedAsked;
        k->until = k->asked + kConnectAgainTicks;
    } else if (k->state != HostState::kRoutedAsked) {
        k->state = HostState::kRouted;
    }
    TheRouteTable().Add(source);
}

// The host answers the Connect it was asked, and is routed when a row can be
// had (GiveRow). A Confirm that no Connect of this host's asked for is
// dropped: it would route a host that nobody asked, or, refused a row, hide
// it.
void HandleConfirm(const HostAddress& source) {
    KnownHost* k = FindKnown(source);
    if (k == nullptr || k->state == HostState::kRouted || k->state == HostState::kAwaitingRow) {
        return;
    }
    GiveRow(*k);
}

HeardPath PathOf(const PacketBlock& announcement, const LinkId& link) {
    const int32_t entries = PathEntries(announcement);
    return {link, PathEntry(announcement, entries - 1), GetU16(announcement.Packet() + kSequenceAt),
            static_cast<uint16_t>(entries), TheLinkTable().tick};
}

// The host is reached along the path from now on. Where it was heard on
// another link lately stays known while it is heard along its own, whichever
// copy of an announcement came first.
void Follow(KnownHost& k, const HeardPath path) {
    if (!(k.link == path.link)) {
        k.elsewhere = {};
    }
    // The first link it was heard at the far end of stays its own while that
    // link stands: a link made later that names it as its far end, while it is
    // silent on its own, does not make itself the host's link.
    if (path.hops == 1 && k.far_end == 0) {
        k.far_link = path.link;
        k.far_end = 1;
    }
    k.next_hop = path.next_hop;
    k.link = path.link;
    if (k.in_flight && MovedSinceSent(k)) {
        k.left_path = 1;
    }
    k.sequence = path.sequence;
    k.hops = path.hops;
    k.heard = path.heard;
    k.expiry = path.heard + kHostLifeTicks;
}

// Whether a flooded packet can have come over the link. Whatever a link brings
// was sent by the neighbour at its far end: its own packets have a path of one
// entry, the packets it relays end with it. A path of one entry names the far
// end, and it is taken for a new one only when the link has none or the one it
// has fell silent (a neighbour that took a new identity).
bool FitsLink(const PacketBlock& flooded, const LinkId& link) {
    const int32_t entries = PathEntries(flooded);
    const HostAddress origin = PathEntry(flooded, 0);
    const KnownHost* far_end = FarEnd(link);
    if (entries == 1) {
        return far_end == nullptr || far_end->host == origin || Silent(*far_end);
    }
    return far_end != nullptr && far_end->host == PathEntry(flooded, entries - 1) && !(far_end->host == origin);
}

// Whether the link may bring one more flooded packet in these ten ticks: a
// host reached through it has a share of its own, the rest share the link's.
bool TakeFloodShare(const PacketBlock& flooded, const LinkId& link) {
    KnownHost* k = FindKnown(PathEntry(flooded, 0));
    if (k != nullptr && k->link == link && k->floods < kFloodedPerHost) {
        ++k->floods;
        return true;
    }
    uint16_t& count = TheLinkTable().flooded_per_link[LinkIndex(link)];
    if (count >= kFloodedPerLink) {
        return false;
    }
    ++count;
    return true;
}

// An announcement that fits its link (FitsLink). A host already known follows
// it when it comes along the host's own link, or from another once the host's
// path there fell silent or its handshake stayed open there; never because the
// path looks shorter or newer while the host is still heard and answers where
// it is. The neighbour at a link's far end stays on its link while it is heard
// there, its handshake open or not: it is asked again along it, and, should it
// reach this host through a relay, it moves this host onto the link in turn.
void LinkHandleAnnouncement(const PacketBlock& announcement, const LinkId& link) {
    const HostAddress announcer = PathEntry(announcement, 0);
    const bool neighbour = PathEntries(announcement) == 1;
    const HeardPath path = PathOf(announcement, link);
    CountedPtr<KnownHost> k(FindKnown(announcer));
    if (k) {
        const int32_t d = static_cast<int32_t>(path.sequence) - k->sequence;
        if (d >= kStaleSequence) {
            return;
        }
        // The far end of a link that a relay's word, or another link naming
        // it as its far end, took elsewhere while it was silent, heard on its
        // link again, gets the link back.
        const bool own_link_again = neighbour && k->far_end != 0 && k->far_link == link && !(k->link == link);
        if (!(k->link == link) && !Silent(*k) && (!HandshakeOpen(*k) || k->hops == 1) && !own_link_again) {
            k->elsewhere = path;
            return;
        }
    } else if (!neighbour && HostsOn(link) >= kHostsPerLink) {
        return;
    }
    // The far end took a new identity: the old one, silent, goes.
    if (KnownHost* old = neighbour ? FarEnd(link) : nullptr; old != nullptr && old != k.Get()) {
        DropKnown(*old);
        if (k && FindKnown(announcer) != k.Get()) {
            return;
        }
    }
    if (k) {
        const bool moved = !(k->link == link);
        Follow(*k, path);
        // A Connect or Confirm lost or dropped on the way (a path that changed
        // meanwhile) leaves the handshake open: the host is asked again, along
        // the path it was heard on, until its Confirm has come. A host that
        // moved is asked along its new path: it may have lost this one.
        if (moved) {
            AskAfterMove(*k);
        } else if (HandshakeOpen(*k)) {
            SendConnect(*k);
        }
        return;
    }
    k = CountedNew<KnownHost>();
    TheLinkTable().known.Append(k.Get());
    k->host = announcer;
    k->learned = ++TheLinkTable().changes;
    Follow(*k, path);
    // The newcomer learns this host at once instead of at its next announcement.
    LinkAnnounce();
    SendConnect(*k);
    // It may have asked this host already, before it was learned here, and
    // that Connect was dropped: it is answered now, after this host's own
    // Connect, which the newcomer takes first while it has not routed this
    // host. Asked again once this host had routed it, its Connect would be
    // taken for a loss of this host.
    LinkControlPacket(announcer, kPacketConfirm);
}

// Whether a path heard a while ago still leads somewhere: a host behind the
// neighbour the link still has at its far end, or the far end of a link that
// has none.
bool StillLeads(const KnownHost& k, const HeardPath& path) {
    if (path.hops == 0 || TheLinkTable().tick - path.heard >= kPathSilentTicks) {
        return false;
    }
    const KnownHost* far_end = FarEnd(path.link);
    return path.hops == 1 ? far_end == nullptr : far_end != nullptr && far_end != &k && far_end->host == path.next_hop;
}

// A host whose path fell silent goes, at once, to the other path it was heard
// on lately, and is asked again along it.
void MoveSilentHosts() {
    EachKnownWhere([](const KnownHost& k) { return Silent(k) && StillLeads(k, k.elsewhere); },
                   [](KnownHost& k) {
                       const CountedPtr<KnownHost> held(&k);
                       Follow(k, k.elsewhere);
                       AskAfterMove(k);
                   });
}

// A host refused a row, its Confirm come, takes one at the tick at which one
// can be had (RowFor), without being asked again: a Connect would make it
// withdraw its route to this host until the handshake is done, ending every
// wait there for a reply from this host, and free a row there that its own
// waiting hosts would be asked for in turn, and so on around the network.
// One whose Connect of a move is still unanswered is asked again every
// kConnectAgainTicks while a row can be had; its Confirm routes it.
void RouteHostsAwaitingARow() {
    const uint32_t tick = TheLinkTable().tick;
    EachKnownWhere([](const KnownHost& k) { return k.state == HostState::kAwaitingRow && RowFor(k); },
                   [](KnownHost& k) { GiveRow(k); });
    EachKnownWhere(
        [&](const KnownHost& k) {
            return k.state == HostState::kAwaitingRowAsked && tick - k.asked >= kConnectAgainTicks && RowFor(k);
        },
        [](KnownHost& k) { SendConnect(k); });
}

// Whether a flooded packet has been here before: this host is on its path.
bool PassedHere(const PacketBlock& flooded) {
    const int32_t entries = PathEntries(flooded);
    for (int32_t i = 0; i < entries; ++i) {
        if (PathEntry(flooded, i) == TheLinkTable().own) {
            return true;
        }
    }
    return false;
}

// A copy of a flooded packet with this host appended to its path; null when
// no link could carry it.
CountedPtr<PacketBlock> RelayCopy(const PacketBlock& packet) {
    const uint8_t* p = packet.Packet();
    const int32_t length = PacketLength(packet);
    if (length + kHostAddressBytes > kMaxPacketLength) {
        return nullptr;
    }
    CountedPtr<PacketBlock> copy = PacketBlockNew(static_cast<uint32_t>(length) + kRelayBlockExtra);
    std::memcpy(copy->Packet(), p, static_cast<size_t>(length));
    PutHost(copy->Packet() + length, TheLinkTable().own);
    PutU16(copy->Packet() + kLengthAt, static_cast<uint16_t>(length + kHostAddressBytes));
    return copy;
}

// The relay of a flooded packet that has not been here before: a copy with this
// host appended to its path goes to every neighbour.
void LinkFloodControl(const PacketBlock& packet) {
    if (CountedPtr<PacketBlock> copy = RelayCopy(packet)) {
        LinkSendToAll(copy);
    }
}

// The generator seeded anew from the tick count and the system's random
// source, then a new identity drawn: at the start and after a clash.
// Seeded from the tick count alone, the generator's low bits, which make the
// id, depend only on the seed's low 17 bits: hosts started about a second
// apart drew one id far more often than by chance (1 in 64 to 1 in 200 at
// 1,019 ms apart, against 1 in 65,534), and two whose generators so ran in
// step drew one new id again at each clash, taking new identities together
// for ever while neither was served.
void TakeNewIdentity() {
    KernelLockGuard guard;
    RandomSeed(platform::GetTickCount() ^ platform::SystemRandomBits());
    DrawHostAddress();
}

}  // namespace

LinkTable& TheLinkTable() {
    static LinkTable table;
    return table;
}

uint32_t LinkIndex(const LinkId& link) {
    return (link.manager % 2) * kQueueShareSlots + link.slot % kQueueShareSlots;
}

LinkManager* LinkManagerAt(uint32_t number) {
    return number < kLinkManagerCount ? Managers()[number] : nullptr;
}

void LinkManagerTable::Set(uint32_t number, LinkManager* manager) {
    if (number >= kLinkManagerCount) {
        return;
    }
    KernelLockGuard guard;
    LinkManager* const built_in[kLinkManagerCount] = {&TheSerialLinkManager(), &TheSocketLinkManager()};
    Managers()[number] = manager != nullptr ? manager : built_in[number];
}

void DrawHostAddress() {
    KernelLockGuard guard;
    HostAddress own;
    do {
        own.id = static_cast<uint16_t>(RandomNext());
    } while (!IsRealHost(own));
    own.instance = static_cast<uint32_t>(RandomNext());
    TheLinkTable().own = own;
    SetOwnHostAddress(own);
}

void LinkAnnounce() {
    KernelLockGuard guard;
    SendFlooded(kPacketAnnounce, TheLinkTable().announcement_counter++);
}

CountedPtr<PacketBlock> LinkProbeAnnouncement(uint16_t& sequence) {
    KernelLockGuard guard;
    LinkTable& t = TheLinkTable();
    // Behind the announcements sent so far, so that the next one is ahead of
    // it wherever it was taken, and no more than half the sequence space.
    sequence = static_cast<uint16_t>(t.announcement_counter - 1 - platform::SystemRandomBits() % kProbeSpread);
    CountedPtr<PacketBlock> b = Flooded(kPacketAnnounce, sequence);
    FillFrameHeader(*b, kAllNeighbours, t.own, kFrameToAll);
    return b;
}

CountedPtr<PacketBlock> LinkRelayOf(const PacketBlock& flooded) {
    KernelLockGuard guard;
    CountedPtr<PacketBlock> copy = RelayCopy(flooded);
    if (copy) {
        FillFrameHeader(*copy, kAllNeighbours, TheLinkTable().own, kFrameToAll);
    }
    return copy;
}

void LinkStart() {
    {
        KernelLockGuard guard;
        TakeNewIdentity();
    }
    for (LinkManager* manager : Managers()) {
        manager->Start();
    }
}

void LinkStop() {
    {
        KernelLockGuard guard;
        NWBroadcastHostRemoved({});
        RouterHostLost({});
    }
    for (LinkManager* manager : Managers()) {
        manager->Stop();
    }
    TheReassembly().DropAll();
}

void LinkEnable() {
    KernelLockGuard guard;
    TheLinkTable().enabled = 1;
}

void LinkDisconnectAll() {
    KernelLockGuard guard;
    DropKnownWhere([](const KnownHost&) { return true; });
}

void DropAtTick(KnownHost& k);

void LinkDropLink(const LinkId& link) {
    KernelLockGuard guard;
    // The rows its hosts held count as let go, with the far end (dropped
    // last) and the link's address.
    EachKnownWhere([&](const KnownHost& k) { return k.link == link && k.hops != 1; }, DropAtTick);
    EachKnownWhere([&](const KnownHost& k) { return k.link == link; }, DropAtTick);
    for (KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        k->far_end = k->far_link == link ? 0 : k->far_end;
    }
}

bool LinkHasNeighbour(const LinkId& link) {
    KernelLockGuard guard;
    return FarEnd(link) != nullptr;
}

void LinkDropHost(const HostAddress& host) {
    KernelLockGuard guard;
    DropKnownWhere([&](const KnownHost& k) { return k.host == host; });
}

void LinkReceive(const CountedPtr<PacketBlock>& packet, const LinkId& link) {
    KernelLockGuard guard;
    LinkTable& t = TheLinkTable();
    if (t.enabled == 0 || !packet || !PacketWellFormed(*packet)) {
        return;
    }
    const uint8_t type = PacketType(*packet);
    bool sent_again = false;
    if ((type & kFloodedBit) == 0) {
        const HostAddress source = PacketSource(*packet);
        // Only the peer at the link's far end and the hosts reached through it
        // send over it: a packet in any other host's name is dropped.
        KnownHost* sender = FindKnown(source);
        if (sender == nullptr || !(sender->link == link)) {
            // Its sender would hold the Data packet in flight until its
            // time-out, and everything queued for this host behind it (a host
            // that has not learned the sender yet, or learned it elsewhere):
            // it is told at once, and gives the packet up.
            if (type == kPacketData) {
                SendAnswerBack(*packet, kPacketUndeliverable, link);
            }
            return;
        }
        if (source.id == t.own.id && source.instance != t.own.instance && FarEnd(link) == sender) {
            // The neighbour at the link's far end drew this host's id: this
            // host takes a new identity. A clash with a host further away is
            // left as it is: that host is only a peer's word, which would
            // otherwise make this host renumber at will, and every table here
            // tells hosts apart by id and instance together, so both hosts are
            // served as they are.
            LinkReset();
            TakeNewIdentity();
            LinkAnnounce();
            return;
        }
        // A host held to a packet that was not delivered reaches this host
        // over this link now that it sends to it over it: the packet goes
        // again. Not on its answers to Data packets, which may be a refusal of
        // it, nor on what it sends to others through this host.
        if (sender->held != 0 && sender->in_flight && PacketDestination(*packet) == t.own &&
            (type == kPacketData || type == kPacketConnect || type == kPacketConfirm)) {
            sent_again = true;
            SendAgain(*sender);
            if (FindKnown(source) == nullptr) {
                return;
            }
        }
        if (PacketDestination(*packet) != t.own) {
            if (!LinkSendPacket(packet) && type == kPacketData) {
                SendAnswer(*packet, kPacketUndeliverable);
            }
            return;
        }
    } else {
        // Every neighbour passes on every flooded packet, back to the one it
        // came from too: a copy that this host passed on before is dropped
        // before it counts against the link's bound or a host's share, so that
        // the copies of what a peer elsewhere sends in a host's name cannot
        // silence that host's own announcements.
        if (PassedHere(*packet) || !TakeFloodShare(*packet, link) || !FitsLink(*packet, link)) {
            return;
        }
        LinkFloodControl(*packet);
    }
    switch (type) {
        case kPacketData:
            SendAnswer(*packet, kPacketAck);
            TheReassembly().Receive(packet, LinkIndex(link));
            break;
        case kPacketAck:
        case kPacketUndeliverable:
            HandleAnswer(*packet, link);
            break;
        case kPacketConnect:
            HandleConnect(PacketSource(*packet), sent_again);
            break;
        case kPacketConfirm:
            HandleConfirm(PacketSource(*packet));
            break;
        case kPacketAnnounce:
            LinkHandleAnnouncement(*packet, link);
            break;
        case kPacketReset:
            if (GetHost(packet->Packet() + kPathAt) == t.own) {
                TakeNewIdentity();
                LinkAnnounce();
            }
            break;
        default:
            break;
    }
}

// The host leaves its row, or the row kept for it: its link let it go,
// whether its far end was heard meanwhile or silent, or the link went. The
// row is counted with the link until a host of another link takes it
// (KeepLetGoRow).
void CountLetGo(const KnownHost& k) {
    if (!HoldsRow(k)) {
        return;
    }
    LinkTable& t = TheLinkTable();
    LetGoRows* record = nullptr;
    for (LetGoRows& r : t.let_go) {
        if (LetGoLately(r) && r.link == k.link) {
            record = &r;
            break;
        }
    }
    if (record == nullptr) {
        // One that holds nothing lately, else the one idle longest.
        record = &t.let_go[0];
        for (LetGoRows& r : t.let_go) {
            if (!LetGoLately(r)) {
                record = &r;
                break;
            }
            record = t.tick - r.at > t.tick - record->at ? &r : record;
        }
        *record = {};
        record->link = k.link;
    }
    record->rows = static_cast<uint16_t>(record->rows + 1);
    record->at = t.tick;
    record->after = ++t.changes;
}

// The host leaves its row, or the row kept for it, at a tick, and the layer.
void DropAtTick(KnownHost& k) {
    CountLetGo(k);
    DropKnown(k);
}

void LinkTick() {
    KernelLockGuard guard;
    LinkTable& t = TheLinkTable();
    ++t.tick;
    for (LinkManager* manager : Managers()) {
        manager->Service();
    }
    if (t.tick % kAnnounceEveryTicks == 0) {
        t.flooded_per_link.fill(0);
        for (KnownHost* k = t.known.First(); k != nullptr; k = k->next.Get()) {
            k->floods = 0;
        }
        if (t.enabled != 0) {
            LinkAnnounce();
        }
    }
    // The hosts behind a far end that expire at this tick go before it.
    EachKnownWhere([&](const KnownHost& k) { return k.expiry == t.tick && k.hops != 1; }, DropAtTick);
    EachKnownWhere([&](const KnownHost& k) { return k.expiry == t.tick; }, DropAtTick);
    // A row kept for a handshake that the host never ended is given up: the
    // host is asked again when it is next heard, and routed on its Confirm
    // when a row can be had.
    EachKnownWhere([&](const KnownHost& k) { return k.state == HostState::kRowKept && k.until == t.tick; },
                   [](KnownHost& k) {
                       CountLetGo(k);
                       k.state = HostState::kAsked;
                   });
    EachKnownWhere([&](const KnownHost& k) { return k.state == HostState::kRoutedAsked && k.until == t.tick; },
                   [](KnownHost& k) { k.state = HostState::kRouted; });
    MoveSilentHosts();
    RouteHostsAwaitingARow();
    // A packet unacknowledged until its deadline costs its destination, unless
    // the host has left the path it went along: the packet may have been lost
    // with that path, or delivered with its Ack lost, so it is given up, never
    // sent twice, and the host, reached on its new path, goes on with its next.
    EachKnownWhere([&](const KnownHost& k) { return k.in_flight && k.deadline == t.tick && MovedSinceSent(k); },
                   [](KnownHost& k) { EndInFlight(k); });
    EachKnownWhere([&](const KnownHost& k) { return k.in_flight && k.deadline == t.tick; }, DropAtTick);
}

bool LinkMayQueue(const HostAddress& destination) {
    KernelLockGuard guard;
    const KnownHost* k = FindKnown(destination);
    return k != nullptr && QueuedOn(k->link) < kLinkQueueShare;
}

void LinkQueuePacket(const CountedPtr<PacketBlock>& packet) {
    KernelLockGuard guard;
    KnownHost* k = FindKnown(PacketDestination(*packet));
    if (k == nullptr) {
        return;
    }
    packet->queued_on = k->link;
    ++QueuedOn(k->link);
    k->send_queue.Append(packet.Get());
    LinkSendNext(*k);
}

bool LinkSendPacket(const CountedPtr<PacketBlock>& packet) {
    KernelLockGuard guard;
    LinkTable& t = TheLinkTable();
    if (t.enabled == 0) {
        return false;
    }
    const KnownHost* k = FindKnown(PacketDestination(*packet));
    if (k == nullptr) {
        return false;
    }
    LinkManager* manager = LinkManagerAt(k->link.manager);
    if (manager == nullptr) {
        return false;
    }
    const LinkId link = k->link;
    FillFrameHeader(*packet, k->next_hop, t.own, kFrameRouted);
    return manager->SendOnLink(packet, link);
}

}  // namespace qp
