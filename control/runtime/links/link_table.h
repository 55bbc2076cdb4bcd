// The host-to-host layer between the two transports and the message router:
// this host's identity, the hosts it has learned from announcements flooded over
// every link, the Connect/Confirm handshake that enters a host in the route
// table, one acknowledged Data packet in flight per destination host, forwarding
// of packets meant for other hosts, and the dropping of hosts that stop
// answering. All of it belongs to the kernel lock.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/links/link_manager.h"
#include "control/runtime/links/link_packet.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// Link ticks after an accepted announcement at which its host is dropped, and
// after which an unacknowledged Data packet costs its destination (only itself
// when the host has left the path it went along).
inline constexpr uint32_t kHostLifeTicks = 50;
inline constexpr uint32_t kAckTimeoutTicks = 50;
// Data packets that the hosts behind one link may have waiting or in flight: a
// message for a link that holds this many already is dropped whole, so that
// what a peer can make this host hold in replies is bounded per link.
inline constexpr int32_t kLinkQueueShare = 256;
// The links whose queued packets are counted: link slots of each manager.
inline constexpr uint32_t kQueueShareSlots = 32;
// Flooded packets a link may bring in ten ticks; more are dropped unrelayed,
// so that one peer cannot have this host flood every other at its own rate.
// Each host announces itself once in that time, plus once for each host it
// learns.
inline constexpr uint16_t kFloodedPerLink = 100;
// Flooded packets of a host already reached through a link that the link may
// bring in ten ticks before they count against its bound: a host's own
// announcements keep coming through however much else the link brings.
inline constexpr uint16_t kFloodedPerHost = 4;
// Hosts that one link may make this host reach: twice as many as it routes.
// Once every row of the route table is taken, the rows are shared out among
// the links as evenly as they need them: a host of one link takes a row from
// the link whose hosts hold two or more than its own link's do.
inline constexpr int32_t kHostsPerLink = 40;
// Link ticks without an accepted announcement after which the path of a host
// counts as silent (two of its announcements missed, as announcements come
// every ten of the announcing host's ticks): only then may it be reached
// through another link it was heard on (or once its handshake stayed open,
// see kConnectAgainTicks), or the far end of its link take a new identity.
inline constexpr uint32_t kPathSilentTicks = 25;
// Every this many ticks this host announces itself.
inline constexpr uint32_t kAnnounceEveryTicks = 10;
// Link ticks after a Connect without its Confirm at which the host is asked
// again when it is next heard, along the path it is heard on: far beyond a
// handshake's round trip, since a Connect that a host takes for a repeated one
// withdraws this host's route there until the handshake is done.
inline constexpr uint32_t kConnectAgainTicks = 10;
// An announcement is ignored when its sequence is this much or more ahead of
// the one stored.
inline constexpr int32_t kStaleSequence = 32767;

// A path a host was heard on: the link its announcement came over, the
// neighbour there that passed it on, its sequence, its path entries (0: no
// path) and the tick it came at.
struct HeardPath {
    LinkId link;
    HostAddress next_hop;
    uint16_t sequence = 0;
    uint16_t hops = 0;
    uint32_t heard = 0;
};

// Where a known host stands in the handshake and in the route table. Every
// state is left on a Confirm, a row that frees or a tick, never on a peer's
// word alone: none holds a row longer than its deadline without the host's
// Confirm.
enum class HostState : uint8_t {
    // A Connect of this host's awaits its Confirm: a Confirm taken at any
    // other time would be one that nobody asked for. Asked again when heard
    // kConnectAgainTicks after.
    kAsked,
    // Confirmed, with a row of the route table.
    kRouted,
    // Routed, and asked again as it moved: until `until` a Connect of its own
    // is its answer, only confirmed; then kRouted.
    kRoutedAsked,
    // Routed, it connected again: its route is withdrawn until its Confirm
    // comes, and its row kept for it, counted in its link's part, until
    // `until`; then kAsked, without a row.
    kRowKept,
    // Its Confirm came while no row could be had, or it gave its row to a
    // host of another link: it takes one at the tick at which one can be had.
    kAwaitingRow,
    // Waiting for a row and asked again as it moved, or while its row was
    // kept: asked every kConnectAgainTicks while a row can be had; its
    // Confirm routes it.
    kAwaitingRowAsked,
};

struct KnownHost : CountedListLinks<KnownHost> {
    HostAddress host;
    // The neighbour through which the host is reached (the host itself when it
    // is a neighbour), and the link on which its latest announcement came.
    HostAddress next_hop;
    LinkId link;
    uint16_t sequence = 0;
    // Path entries of that announcement: 1 when the host is the neighbour at
    // the link's far end.
    uint16_t hops = 0;
    // The tick at which that announcement was accepted, and the one at which
    // the host is dropped unless it announces itself again.
    uint32_t heard = 0;
    uint32_t expiry = 0;
    // Flooded packets of the host that its link brought since the last tick
    // that was a multiple of ten.
    uint16_t floods = 0;
    // Where the host stands in the handshake and in the route table, the tick
    // at which this host last sent it a Connect, and the tick at which a state
    // that ends on its own ends.
    HostState state = HostState::kAsked;
    uint32_t asked = 0;
    uint32_t until = 0;
    // The link at whose far end the host was heard, kept while it is reached
    // through a relay: heard there again, it gets that link back.
    LinkId far_link;
    uint8_t far_end = 0;
    // The latest announcement of the host that came over another link while
    // it was heard where it is: where it goes once its path falls silent.
    HeardPath elsewhere;
    // Data packets for the host waiting to be sent, and the one sent that
    // awaits its Ack until the deadline. Each host is paced by its own Acks
    // only: a host that acknowledges slowly, or never, holds up no other.
    CountedList<PacketBlock> send_queue;
    CountedPtr<PacketBlock> in_flight;
    uint32_t deadline = 0;
    // The link and neighbour the packet in flight went to: the path the host
    // had when it was sent, which it may have left since.
    LinkId sent_on;
    HostAddress sent_via;
    // The host was reached along another path since then, back on that one
    // or not: its Ack, should it have come meanwhile over the path the packet
    // went along, was not taken there.
    uint8_t left_path = 0;
    // The packet in flight was answered as not delivered while the host kept
    // its path: it goes again once the host moves to another path or sends
    // to this host over its link.
    uint8_t held = 0;
    // When it was learned, as LinkTable::changes counts.
    uint32_t learned = 0;
    // It took, at `kept_since`, a row that another link's hosts let go: the
    // row is its own for a host's life (RowToTake).
    uint8_t keeps_let_go = 0;
    uint32_t kept_since = 0;
};

// Rows that the hosts of one link gave up lately and that no host of
// another link has taken yet.
struct LetGoRows {
    LinkId link;
    uint16_t rows = 0;
    // The tick of the latest, and when it was let go, as LinkTable::changes
    // counts.
    uint32_t at = 0;
    uint32_t after = 0;
};
// Links whose let-go rows are kept at once: one for each link of both
// managers; past that the record idle longest is taken.
inline constexpr size_t kLetGoRecords = 2 * kQueueShareSlots;

struct LinkTable {
    HostAddress own;
    // In the order they were learned.
    CountedList<KnownHost> known;
    // LinkTick calls since load.
    uint32_t tick = 0;
    // Data packets waiting or in flight over each link, and flooded packets
    // come over each since the last tick that was a multiple of ten (by
    // LinkIndex).
    std::array<int32_t, 2 * kQueueShareSlots> queued_per_link{};
    std::array<uint16_t, 2 * kQueueShareSlots> flooded_per_link{};
    // Rows that the hosts of a link gave up lately (hosts it let expire, rows
    // kept for a handshake it never ended, hosts that went with the link),
    // until a host of another link takes them or kHostLifeTicks pass without
    // another: a host that takes one keeps it for a host's life.
    std::array<LetGoRows, kLetGoRecords> let_go{};
    // Hosts learned and rows let go since load, in the order they came
    // within a tick too.
    uint32_t changes = 0;
    // Set once all firmware tasks run; while clear, received packets are dropped,
    // nothing is sent and nobody is announced.
    uint8_t enabled = 0;
    uint16_t announcement_counter = 0;
};

[[nodiscard]] LinkTable& TheLinkTable();
// A link's index among the links counted apart, here and by the router.
[[nodiscard]] uint32_t LinkIndex(const LinkId& link);

// The managers by number: 0 serial, 1 TCP.
inline constexpr uint32_t kLinkManagerCount = 2;
[[nodiscard]] LinkManager* LinkManagerAt(uint32_t number);
// The firmware keeps the built-in managers; the link tests put managers of
// their own in the table through their probe (tests/link_probe.h).
class LinkManagerTable {
    // Puts another manager in the table (null: the built-in one back).
    static void Set(uint32_t number, LinkManager* manager);
    friend struct LinkProbe;
};

// Seeds the random generator from the tick count and the system's random
// source, draws this host's identity and starts both managers, serial first.
void LinkStart();
// Tells the network server and every waiting request that this host is gone,
// and stops both managers, serial first. Called without the kernel lock.
void LinkStop();
// Sets the enabled flag; the firmware start calls it once every task runs.
void LinkEnable();
// Drops every known host with its route; the links stay up.
void LinkDisconnectAll();
// Each packet a transport receives, with the link it came on.
void LinkReceive(const CountedPtr<PacketBlock>& packet, const LinkId& link);
// A link went away: every host reached through it is dropped.
void LinkDropLink(const LinkId& link);
// Whether the neighbour at the link's far end has announced itself within a
// host's life.
[[nodiscard]] bool LinkHasNeighbour(const LinkId& link);
// About every 100 ms: the managers' service, announcements, ageing and the
// acknowledgement time-out.
void LinkTick();
// Whether a message for the destination may be queued: the host is known and
// its link holds less than its share. A message that may not is dropped.
[[nodiscard]] bool LinkMayQueue(const HostAddress& destination);
// Queues a Data packet of a finished message on its destination host, and sends
// it at once when nothing for that host is in flight; a packet for a host no
// link reaches is dropped.
void LinkQueuePacket(const CountedPtr<PacketBlock>& packet);
// Routes a packet to the next hop of its destination: true when a transport
// took it.
[[nodiscard]] bool LinkSendPacket(const CountedPtr<PacketBlock>& packet);
// Drops one known host with its route.
void LinkDropHost(const HostAddress& host);

// What a TCP link in the making sends first over this host's own connection:
// this host's announcement with a sequence drawn behind the latest sent
// (within kProbeSpread), its frame header filled. The far end passes it back,
// as it passes on every flooded packet, over its own connection: the answer
// shows that connection to be the far end's (probe_answers.h).
inline constexpr uint32_t kProbeSpread = 16384;
[[nodiscard]] CountedPtr<PacketBlock> LinkProbeAnnouncement(uint16_t& sequence);
// A flooded packet's relay, its frame header filled; null when no link could
// carry it.
[[nodiscard]] CountedPtr<PacketBlock> LinkRelayOf(const PacketBlock& flooded);

// Draws a new identity: an id other than 0 and 65535, and an instance.
void DrawHostAddress();
// Sends this host's announcement to every neighbour.
void LinkAnnounce();

}  // namespace qp
