// The link protocol without devices: what this host sends, as bytes; how it
// learns, confirms, ages and drops hosts; the acknowledgement of Data packets;
// forwarding, flooding and identity clashes; and the packets it refuses.
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/tests/link_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "control/runtime/directory/network_messages.h"
#include "control/runtime/links/tests/link_test_support.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/streams/random_generator.h"
#include "platform/thread/thread.h"
#include "testsupport/tick_source_probe.h"

namespace qp::testing {
namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        Append(all, p);
    }
    return all;
}

const Bytes kOwnBytes{0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A};
const Bytes kBBytes{0x0B, 0x0B, 0xB0, 0xB0, 0x00, 0x00};
const Bytes kCBytes{0x0C, 0x0C, 0xC0, 0xC0, 0x00, 0x00};
const Bytes kToAllHop{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};

// The frame header of what this host sends: next hop, sender, frame length,
// type; the counter is the transport's and stays 0 here.
Bytes Header(const Bytes& next_hop, uint16_t frame_length, uint8_t type) {
    return Concat({next_hop, kOwnBytes, U16Bytes(frame_length), {type, 0x00, 0x00}});
}

struct LinkProtocol : LinkTableTest {
    // B, and 21 hosts behind it that each confirm: the first 20 take the
    // rows, the 21st waits for one.
    void TwentyOneHostsBehindB();
};

TEST_F(LinkProtocol, PacketsThisHostSendsAsBytes) {
    Learn(kHostB, 7);
    ASSERT_EQ(tcp.sent.size(), 4u);
    // The relay of B's announcement with this host appended, this host's own
    // announcement (sequence 0), then the Connect to B and the Confirm of a
    // Connect B may have sent before it was learned.
    EXPECT_TRUE(tcp.sent[0].to_all);
    EXPECT_EQ(tcp.sent[0].frame,
              Concat({Header(kToAllHop, 20, kFrameToAll), {0x11, 0x00, 0x83, 0x07, 0x00}, kBBytes, kOwnBytes}));
    EXPECT_EQ(tcp.sent[1].frame,
              Concat({Header(kToAllHop, 14, kFrameToAll), {0x0B, 0x00, 0x83, 0x00, 0x00}, kOwnBytes}));
    EXPECT_FALSE(tcp.sent[2].to_all);
    EXPECT_EQ(tcp.sent[2].link, kTcp0);
    EXPECT_EQ(tcp.sent[2].frame, Concat({Header(kBBytes, 18, kFrameRouted), {0x0F, 0x00, 0x05}, kOwnBytes, kBBytes}));
    EXPECT_EQ(tcp.sent[3].frame, Concat({Header(kBBytes, 18, kFrameRouted), {0x0F, 0x00, 0x06}, kOwnBytes, kBBytes}));
    EXPECT_EQ(serial.sent.size(), 2u) << "flooded packets go to both managers";

    // B connects: the Confirm.
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketConnect, kHostB, kOwnHost)), kTcp0);
    ASSERT_EQ(tcp.sent.size(), 1u);
    EXPECT_EQ(tcp.sent[0].frame, Concat({Header(kBBytes, 18, kFrameRouted), {0x0F, 0x00, 0x06}, kOwnBytes, kBBytes}));

    // A Data packet from B: the Ack names its message number and fragment.
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketData, kHostB, kOwnHost, Numbers(0x0304, 2, 5, {1, 2, 3}))), kTcp0);
    ASSERT_EQ(tcp.sent.size(), 1u);
    EXPECT_EQ(tcp.sent[0].frame, Concat({Header(kBBytes, 24, kFrameRouted),
                                         {0x15, 0x00, 0x01},
                                         kOwnBytes,
                                         kBBytes,
                                         {0x04, 0x03, 0x02, 0x00, 0x05, 0x00}}));

    // A message posted to B: one Data packet.
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp0);
    tcp.sent.clear();
    const uint16_t number = LinkProbe::MessageCounter(ThePacketizer());
    ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1, 0x11223344), 1000), 0);
    ASSERT_EQ(tcp.sent.size(), 1u);
    EXPECT_EQ(tcp.sent[0].frame,
              Concat({Header(kBBytes, 36, kFrameRouted),
                      {0x21, 0x00, 0x00},
                      kOwnBytes,
                      kBBytes,
                      Numbers(number, 0, 1),                             // fragment 0 of 1
                      {0x03, 0x00, 0x04, 0x00, 0x07, 0x00, 0x01, 0x00},  // mailbox 3/4, module 7, id 1
                      {0x44, 0x33, 0x22, 0x11}}));

    // A Data packet from B for a host nobody knows comes back Undeliverable.
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketData, kHostB, kHostC, Numbers(9, 0, 1, {0xAA}))), kTcp0);
    ASSERT_EQ(tcp.sent.size(), 1u);
    EXPECT_EQ(tcp.sent[0].frame, Concat({Header(kBBytes, 24, kFrameRouted),
                                         {0x15, 0x00, 0x02},
                                         kOwnBytes,
                                         kBBytes,
                                         {0x09, 0x00, 0x00, 0x00, 0x01, 0x00}}));
}

TEST_F(LinkProtocol, AnIdentityClashSendsAResetAndDrawsAnotherIdentity) {
    Learn(kHostB);
    // The twin is the neighbour at the far end of a link of its own.
    const HostAddress twin{kOwnHost.id, 0x55555555};
    Learn(twin, 0, kTcp1);
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketConnect, twin, kHostB)), kTcp1);
    ASSERT_EQ(tcp.sent.size(), 2u);
    EXPECT_EQ(tcp.sent[0].frame,
              Concat({Header(kToAllHop, 14, kFrameToAll), {0x0B, 0x00, 0x84, 0x00, 0x00}, kOwnBytes}));
    const HostAddress drawn = TheLinkTable().own;
    EXPECT_NE(drawn, kOwnHost);
    EXPECT_EQ(OwnHostAddress(), drawn);
    EXPECT_NE(drawn.id, 0);
    EXPECT_NE(drawn.id, 65535);
    EXPECT_EQ(tcp.sent[1].frame, Concat({HostBytes(kAllNeighbours),
                                         HostBytes(drawn),
                                         {0x0E, 0x00, 0x02, 0x00, 0x00},
                                         {0x0B, 0x00, 0x83, 0x02, 0x00},
                                         HostBytes(drawn)}))
        << "its third announcement: one for each host learned, then this";

    // A Reset that names exactly this host makes it draw again; one that names
    // another host is only relayed.
    tcp.sent.clear();
    LinkReceive(Received(Flooded(kPacketReset, 0, {twin, kHostB}), kFrameToAll), kTcp0);
    EXPECT_EQ(TheLinkTable().own, drawn);
    ASSERT_EQ(tcp.sent.size(), 1u);
    LinkReceive(Received(Flooded(kPacketReset, 0, {drawn, kHostB}), kFrameToAll), kTcp0);
    EXPECT_EQ(tcp.sent.size(), 1u) << "a reset naming this host came back: not relayed";
    EXPECT_EQ(TheLinkTable().own, drawn) << "its own path entry stops it";
    LinkReceive(Received(Flooded(kPacketReset, 0, {drawn}), kFrameToAll), kTcp1);
    EXPECT_EQ(TheLinkTable().own, drawn) << "a packet with this host in its path has been here";
}

// Two hosts whose generators run in step draw alike: seeded from the tick count
// alone, the generator's low bits, which make the id, depend only on the
// seed's low 17 bits, so that hosts started apart may run so. Each takes a new
// identity at a clash with the other, and drawing it from the generator alone,
// both would take one id again and clash again, for ever. A host that takes a
// new identity, at the start or after a clash, seeds the generator from the
// system's random source too: three times from one state at one tick, it drew
// what a host in step with it draws at most once.
TEST_F(LinkProtocol, AHostTakesNoNewIdentityThatAHostInStepWithItDraws) {
    struct FixedTicks final : platform::TickSource {
        [[nodiscard]] uint64_t Milliseconds() const override { return 1000; }
    } fixed;
    platform::TickSourceProbe::Use(&fixed);
    // The identity that a host whose generator is as a start at tick 1000
    // left it takes next.
    const auto in_step = [] {
        RandomInit();
        RandomSeed(1000);
        DrawHostAddress();
        return TheLinkTable().own;
    };
    const HostAddress twin{kOwnHost.id, 0x55555555};
    Learn(twin, 0, kTcp1);
    const struct {
        const char* when;
        std::function<void()> take;
    } cases[] = {
        {"at the start, at that tick",
         [] {
             RandomInit();
             LinkStart();
         }},
        {"at a clash with the neighbour after that start",
         [&] {
             RandomInit();
             RandomSeed(1000);
             LinkReceive(Received(Routed(kPacketConnect, twin, kOwnHost)), kTcp1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        int drew_in_step = 0;
        for (int i = 0; i < 3; ++i) {
            const HostAddress other = in_step();
            TheLinkTable().own = kOwnHost;
            c.take();
            ASSERT_NE(TheLinkTable().own, kOwnHost) << "a new identity";
            drew_in_step += TheLinkTable().own.id == other.id ? 1 : 0;
        }
        EXPECT_LE(drew_in_step, 1);
    }
    platform::TickSourceProbe::Use(nullptr);
}

// Only a neighbour at the far end of its own link shows a clash: a host with
// this host's id that B says is behind it is B's word alone, and one that B
// says is beside it on B's own link is not even learned, a link joining two
// hosts.
TEST_F(LinkProtocol, AClashThatANeighbourClaimsForAnotherHostKeepsThisHostsIdentity) {
    const HostAddress twin{kOwnHost.id, 0x55555555};
    const struct {
        const char* what;
        std::vector<HostAddress> path;
        bool learned;
    } cases[] = {
        {"behind B", {twin, kHostB}, true},
        {"beside B on its link", {twin}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        LinkEnable();
        Learn(kHostB);
        LinkReceive(Received(Flooded(kPacketAnnounce, 0, c.path), kFrameToAll), kTcp0);
        EXPECT_EQ(Known(twin) != nullptr, c.learned);
        LinkReceive(Received(Routed(kPacketConnect, twin, kOwnHost)), kTcp0);
        EXPECT_EQ(TheLinkTable().own, kOwnHost);
        EXPECT_TRUE(tcp.PacketsOfType(kPacketReset).empty());
    }
}

struct SequenceCase {
    uint16_t stored;
    uint16_t received;
    bool accepted;
};

// On the link by which the host is reached: C behind B, then C by a longer
// path through B.
TEST_F(LinkProtocol, AnnouncementSequencesAreComparedAsSignedDifferences) {
    const SequenceCase cases[] = {
        {65535, 0, true}, {3, 65535, false}, {10, 5, true},     {10, 10, true},
        {10, 11, true},   {0, 32766, true},  {0, 32767, false},
    };
    const HostAddress d{0x0D0D, 0x0000D0D0};
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stored << " then " << c.received);
        Reset();
        LinkEnable();
        Learn(kHostB);
        LearnBehind(kHostC, kHostB, c.stored);
        LinkReceive(Received(Flooded(kPacketAnnounce, c.received, {kHostC, d, kHostB}), kFrameToAll), kTcp0);
        const KnownHost* k = Known(kHostC);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->sequence, c.accepted ? c.received : c.stored);
        EXPECT_EQ(k->hops, c.accepted ? 3 : 2);
        EXPECT_EQ(k->next_hop, kHostB);
    }
}

struct OtherLinkCase {
    const char* what;
    // The host is B, the neighbour on link 0, or C, behind B there.
    bool neighbour;
    uint16_t stored;
    // Ticks from the host's last announcement on link 0.
    uint32_t silent;
    // The announcement on link 1, whose neighbour is E.
    std::vector<HostAddress> received_path;
    uint16_t received;
    bool moved;
};

// Anyone can announce any host. A known host follows an announcement from
// another link only once its own path has fallen silent; never because the
// other path is shorter or its announcement newer while the host is still heard
// where it is. A path of one entry on a link whose far end is someone else
// is no host's path at all.
TEST_F(LinkProtocol, AnAnnouncementFromAnotherLinkMovesAHostOnlyOnceItsOwnPathFellSilent) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    const OtherLinkCase cases[] = {
        {"a neighbour, relayed there and ahead", true, 10, 0, {kHostB, e}, 11, false},
        {"a neighbour, far ahead", true, 10, 0, {kHostB, e}, 40000, false},
        {"a neighbour, as the neighbour there", true, 10, kPathSilentTicks, {kHostB}, 11, false},
        {"a neighbour, silent for a tick less", true, 10, kPathSilentTicks - 1, {kHostB, e}, 11, false},
        {"a neighbour, silent", true, 10, kPathSilentTicks, {kHostB, e}, 11, true},
        {"behind B, the same announcement", false, 10, 0, {kHostC, e}, 10, false},
        {"behind B, ahead", false, 10, 0, {kHostC, e}, 11, false},
        {"behind B, as E's neighbour", false, 10, kPathSilentTicks, {kHostC}, 11, false},
        {"behind B, silent for a tick less", false, 10, kPathSilentTicks - 1, {kHostC, e}, 11, false},
        {"behind B, silent", false, 10, kPathSilentTicks, {kHostC, e}, 10, true},
        {"behind B, silent, an older one", false, 10, kPathSilentTicks, {kHostC, e}, 9, true},
        {"behind B, silent, a stale one", false, 10, kPathSilentTicks, {kHostC, e}, 40000, false},
    };
    for (const OtherLinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        LinkEnable();
        Route(kHostB);
        Learn(e, 0, kTcp1);
        const HostAddress host = c.neighbour ? kHostB : kHostC;
        if (c.neighbour) {
            Learn(kHostB, c.stored);
        } else {
            Route(kHostC, kTcp0, &kHostB);
            LearnBehind(kHostC, kHostB, c.stored);
        }
        // E keeps announcing itself on link 1.
        for (uint16_t tick = 1; tick <= c.silent; ++tick) {
            LinkTick();
            Learn(e, tick, kTcp1);
        }
        LinkReceive(Received(Flooded(kPacketAnnounce, c.received, c.received_path), kFrameToAll), kTcp1);
        const KnownHost* k = Known(host);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->link, c.moved ? kTcp1 : kTcp0);
        EXPECT_EQ(k->sequence, c.moved ? c.received : c.stored);
        EXPECT_EQ(k->next_hop, c.moved ? e : kHostB);
        EXPECT_TRUE(TheRouteTable().Contains(host)) << "its handshake stands where it is reached";
    }
}

// A host whose path fell silent goes at once to the other path it was heard
// on lately, and is asked again along it: it may have lost this host.
TEST_F(LinkProtocol, AHostWhosePathFellSilentGoesAtOnceToAnotherPathItWasHeardOn) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    ASSERT_NO_FATAL_FAILURE(HearCOnASecondPath(e));
    EXPECT_EQ(Known(kHostC)->link, kTcp0) << "heard where it is";
    tcp.sent.clear();
    Ticks(4);
    EXPECT_EQ(Known(kHostC)->link, kTcp0);
    LinkTick();
    EXPECT_EQ(Known(kHostC)->link, kTcp1);
    EXPECT_EQ(Known(kHostC)->next_hop, e);
    EXPECT_EQ(Known(kHostC)->sequence, 1);
    EXPECT_TRUE(TheRouteTable().Contains(kHostC)) << "its handshake stands";
    const std::vector<Bytes> connects = tcp.PacketsOfType(kPacketConnect);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(GetHost(connects[0].data() + kDestinationAt), kHostC);
}

// A host moved to another path is asked again along it; when it still holds
// this host as confirmed (its own path never fell silent) it answers with a
// Connect of its own and a Confirm. That Connect answers this host's: it is
// confirmed and nothing more is asked, or the two hosts would ask each other
// back and forth for ever.
TEST_F(LinkProtocol, AMovedHostThatAnswersWithAConnectOfItsOwnIsOnlyConfirmed) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    ASSERT_NO_FATAL_FAILURE(HearCOnASecondPath(e));
    tcp.sent.clear();
    Ticks(5);
    ASSERT_EQ(Known(kHostC)->link, kTcp1);
    ASSERT_EQ(tcp.PacketsOfType(kPacketConnect).size(), 1u);
    ASSERT_EQ(MessagePost({kHostC, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketConnect, kHostC, kOwnHost)), kTcp1);
    EXPECT_TRUE(tcp.PacketsOfType(kPacketConnect).empty()) << "not asked back";
    EXPECT_EQ(tcp.PacketsOfType(kPacketConfirm).size(), 1u);
    EXPECT_EQ(LinkPacketsInFlight(), 1) << "C still holds this host: its Ack comes";
    LinkReceive(Received(Routed(kPacketConfirm, kHostC, kOwnHost)), kTcp1);
    EXPECT_TRUE(TheRouteTable().Contains(kHostC));
    // Long after, a Connect from it means that it lost this host: its route is
    // withdrawn and it is asked again, as ever, and the packet in flight to it
    // is given up.
    Ticks(kConnectAgainTicks);
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketConnect, kHostC, kOwnHost)), kTcp1);
    EXPECT_EQ(tcp.PacketsOfType(kPacketConnect).size(), 1u);
    EXPECT_FALSE(TheRouteTable().Contains(kHostC));
    EXPECT_EQ(LinkPacketsInFlight(), 0);
    EXPECT_TRUE(tcp.PacketsOfType(kPacketData).empty());
}

// A link joins two hosts: another host announcing itself as the neighbour at
// its far end is refused while the one there is heard, and takes its place
// (a neighbour that took a new identity) once it has fallen silent.
TEST_F(LinkProtocol, ALinkTakesANewNeighbourOnlyOnceItsNeighbourFellSilent) {
    const HostAddress renamed{0x0B0C, 0x0000B0C0};
    Route(kHostB);
    LearnBehind(kHostC, kHostB);
    Ticks(kPathSilentTicks - 1);
    LinkReceive(Received(Flooded(kPacketAnnounce, 0, {renamed}), kFrameToAll), kTcp0);
    EXPECT_EQ(Known(renamed), nullptr);
    LinkReceive(Received(Flooded(kPacketAnnounce, 0, {kHostC, renamed}), kFrameToAll), kTcp0);
    EXPECT_EQ(Known(kHostC)->next_hop, kHostB) << "what another host relays on B's link is no word of B's";
    LinkTick();
    tcp.sent.clear();
    LinkReceive(Received(Flooded(kPacketAnnounce, 0, {renamed}), kFrameToAll), kTcp0);
    ASSERT_NE(Known(renamed), nullptr);
    EXPECT_EQ(Known(kHostB), nullptr) << "the old identity goes with its route";
    EXPECT_FALSE(TheRouteTable().Contains(kHostB));
    EXPECT_EQ(tcp.PacketsOfType(kPacketConnect).size(), 1u);
    LinkReceive(Received(Flooded(kPacketAnnounce, 1, {kHostC, renamed}), kFrameToAll), kTcp0);
    EXPECT_EQ(Known(kHostC)->next_hop, renamed) << "the hosts behind follow it";
    EXPECT_TRUE(LinkHasNeighbour(kTcp0));
    EXPECT_FALSE(LinkHasNeighbour(kTcp1));
}

// A Connect or Confirm lost or dropped leaves the handshake open: the host is
// asked again when it is heard long after the last Connect, until its Confirm
// has come; not while a Confirm may still be on its way.
TEST_F(LinkProtocol, AHandshakeLeftOpenIsAskedAgainWhenTheHostIsHeardLongAfter) {
    Learn(kHostB);
    uint16_t sequence = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        tcp.sent.clear();
        Ticks(kConnectAgainTicks - 1);
        Learn(kHostB, ++sequence);
        EXPECT_TRUE(tcp.PacketsOfType(kPacketConnect).empty());
        LinkTick();
        Learn(kHostB, ++sequence);
        EXPECT_EQ(tcp.PacketsOfType(kPacketConnect).size(), 1u);
    }
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp0);
    tcp.sent.clear();
    Ticks(kConnectAgainTicks);
    Learn(kHostB, ++sequence);
    EXPECT_TRUE(tcp.PacketsOfType(kPacketConnect).empty()) << "confirmed: nothing more to ask";
}

// The routed packets sent, by type, in the order they went.
std::vector<uint8_t> RoutedTypes(const RecordingManager& manager) {
    std::vector<uint8_t> types;
    for (const RecordingManager::Sent& s : manager.sent) {
        if (!s.to_all) {
            types.push_back(s.frame[kFrameHeaderSize + kTypeAt]);
        }
    }
    return types;
}

// Two hosts rarely learn each other at once: B asks this host before this
// host has learned it, and the Connect is dropped, as from any host not
// known. Learning B, this host asks it and then answers the Connect it
// dropped with a Confirm, so that B routes it at once and has nothing more to
// ask. Left without that Confirm, B asked again at its next hearing of this
// host, which by then had routed B on B's Confirm: the Connect was taken for
// a loss of this host, and B's route withdrawn a moment after the two had
// linked, ending the waits for B's replies and failing what was posted to B
// meanwhile. The other side of the same: this host asks C before C has
// learned it, and C's Connect and Confirm route C with nothing more to ask.
TEST_F(LinkProtocol, AHostThatAskedBeforeItWasLearnedIsConfirmedAsItIsLearned) {
    LinkReceive(Received(Routed(kPacketConnect, kHostB, kOwnHost)), kTcp0);
    EXPECT_TRUE(tcp.sent.empty()) << "a Connect from a host not known is dropped";
    Learn(kHostB);
    EXPECT_EQ(RoutedTypes(tcp), (std::vector<uint8_t>{kPacketConnect, kPacketConfirm}))
        << "asked, then its Connect answered";

    Learn(kHostC, 0, kTcp1);
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketConnect, kHostC, kOwnHost)), kTcp1);
    LinkReceive(Received(Routed(kPacketConfirm, kHostC, kOwnHost)), kTcp1);
    EXPECT_TRUE(TheRouteTable().Contains(kHostC));
    Ticks(kConnectAgainTicks);
    Learn(kHostC, 1, kTcp1);
    EXPECT_EQ(RoutedTypes(tcp), std::vector<uint8_t>{kPacketConfirm}) << "C is not asked again";
}

// A host may reach this one along another path than this host reaches it,
// and drop what comes along this one: while its handshake stays open it is
// tried along the other paths it is heard on, each in its turn.
TEST_F(LinkProtocol, AHostWhoseHandshakeStaysOpenIsTriedAlongAnotherPathItIsHeardOn) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    Route(kHostB);
    Route(e, kTcp1);
    LearnBehind(kHostC, kHostB);
    Ticks(kConnectAgainTicks - 1);
    tcp.sent.clear();
    LinkReceive(Received(Flooded(kPacketAnnounce, 1, {kHostC, e}), kFrameToAll), kTcp1);
    EXPECT_EQ(Known(kHostC)->link, kTcp0) << "its Confirm may still be on its way";
    LinkTick();
    LinkReceive(Received(Flooded(kPacketAnnounce, 2, {kHostC, e}), kFrameToAll), kTcp1);
    EXPECT_EQ(Known(kHostC)->link, kTcp1);
    EXPECT_EQ(Known(kHostC)->next_hop, e);
    std::vector<RecordingManager::Sent> connects;
    for (const RecordingManager::Sent& sent : tcp.sent) {
        if (sent.frame[kFrameHeaderSize + kTypeAt] == kPacketConnect) {
            connects.push_back(sent);
        }
    }
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].link, kTcp1) << "asked again along the new path";
    LinkReceive(Received(Routed(kPacketConfirm, kHostC, kOwnHost)), kTcp1);
    EXPECT_TRUE(TheRouteTable().Contains(kHostC));
    Ticks(kConnectAgainTicks);
    LinkReceive(Received(Flooded(kPacketAnnounce, 3, {kHostC, kHostB}), kFrameToAll), kTcp0);
    EXPECT_EQ(Known(kHostC)->link, kTcp1) << "confirmed there, it stays";
}

// The neighbour at a link's far end is reached over that link, whatever a
// relay says of it: while its handshake stays open it is asked again along its
// own link, not moved onto another path it is heard on.
TEST_F(LinkProtocol, ANeighbourWhoseHandshakeStaysOpenIsAskedAgainOverItsOwnLink) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    Route(e, kTcp1);
    Learn(kHostB);
    Ticks(kConnectAgainTicks);
    tcp.sent.clear();
    LinkReceive(Received(Flooded(kPacketAnnounce, 1, {kHostB, e}), kFrameToAll), kTcp1);
    EXPECT_EQ(Known(kHostB)->link, kTcp0);
    EXPECT_EQ(Known(kHostB)->hops, 1);
    Learn(kHostB, 2);
    std::vector<LinkId> asked;
    for (const RecordingManager::Sent& sent : tcp.sent) {
        if (sent.frame[kFrameHeaderSize + kTypeAt] == kPacketConnect) {
            asked.push_back(sent.link);
        }
    }
    EXPECT_EQ(asked, std::vector<LinkId>{kTcp0}) << "asked again along its link";
}

// A link brings at most so many flooded packets in ten ticks; the hosts it
// already reaches have a share of their own, so that what else it brings
// cannot silence them: neither copies in their name that this host passed on
// before, which come back as a relay passes everything on.
TEST_F(LinkProtocol, TheAnnouncementsOfHostsBehindALinkGetThroughAFloodOnIt) {
    Route(kHostB);
    Route(kHostC, kTcp0, &kHostB);
    Ticks(kAnnounceEveryTicks);
    for (uint16_t i = 0; i < kFloodedPerLink + 50; ++i) {
        LearnBehind({static_cast<uint16_t>(0x4000 + i), 1}, kHostB);
    }
    EXPECT_EQ(TheLinkTable().known.Count(), kHostsPerLink) << "no more hosts through one link";
    tcp.sent.clear();
    constexpr HostAddress kElsewhere{0x0E0E, 0x0000E0E0};
    for (uint16_t i = 0; i < 3 * kFloodedPerHost; ++i) {
        LinkReceive(Received(Flooded(kPacketAnnounce, 100 + i, {kHostC, kElsewhere, kOwnHost, kHostB}), kFrameToAll),
                    kTcp0);
    }
    EXPECT_TRUE(tcp.sent.empty()) << "a copy that was here before is not passed on";
    for (uint16_t sequence = 1; sequence <= kFloodedPerHost; ++sequence) {
        LearnBehind(kHostC, kHostB, sequence);
        Learn(kHostB, sequence);
    }
    EXPECT_EQ(Known(kHostC)->sequence, kFloodedPerHost);
    EXPECT_EQ(Known(kHostB)->sequence, kFloodedPerHost);
    EXPECT_EQ(tcp.PacketsOfType(kPacketAnnounce).size(), 2u * kFloodedPerHost) << "each relayed";
    LearnBehind(kHostC, kHostB, kFloodedPerHost + 1);
    EXPECT_EQ(Known(kHostC)->sequence, kFloodedPerHost) << "beyond its share, the link's bound holds";
    Ticks(kAnnounceEveryTicks);
    LearnBehind(kHostC, kHostB, kFloodedPerHost + 2);
    EXPECT_EQ(Known(kHostC)->sequence, kFloodedPerHost + 2) << "a new ten ticks";
}

TEST_F(LinkProtocol, AHostIsDroppedFiftyTicksAfterItsLastAcceptedAnnouncement) {
    NoticeBox notices;
    Route(kHostB);
    Ticks(30);
    Learn(kHostB, 1);
    Ticks(49);
    EXPECT_NE(Known(kHostB), nullptr);
    EXPECT_TRUE(TheRouteTable().Contains(kHostB));
    LinkTick();
    EXPECT_EQ(Known(kHostB), nullptr);
    EXPECT_FALSE(TheRouteTable().Contains(kHostB));
    EXPECT_EQ(notices.Take().second, std::vector<HostAddress>{kHostB});
    EXPECT_EQ(tcp.services, 80) << "every tick services both managers";
    EXPECT_EQ(serial.services, 80);
    int own_announcements = 0;
    for (const Bytes& a : tcp.PacketsOfType(kPacketAnnounce)) {
        own_announcements += GetHost(a.data() + kPathAt) == kOwnHost ? 1 : 0;
    }
    EXPECT_EQ(own_announcements, 1 + 8) << "at B's arrival and every 10 ticks";
}

TEST_F(LinkProtocol, TheHandshakeEntersAndWithdrawsRoutes) {
    NoticeBox notices;
    // learned: a Connect from B only brings a Confirm.
    Learn(kHostB);
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketConnect, kHostB, kOwnHost)), kTcp0);
    EXPECT_EQ(tcp.PacketsOfType(kPacketConfirm).size(), 1u);
    EXPECT_TRUE(tcp.PacketsOfType(kPacketConnect).empty());
    EXPECT_FALSE(TheRouteTable().Contains(kHostB));
    EXPECT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1), 1000), kResultHostNotReachable)
        << "known but not confirmed";

    // routed by B's Confirm; the network server is told.
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp0);
    EXPECT_TRUE(TheRouteTable().Contains(kHostB));
    EXPECT_EQ(Known(kHostB)->state, HostState::kRouted);
    EXPECT_EQ(notices.Take().first, std::vector<HostAddress>{kHostB});
    EXPECT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);

    // A Connect from a routed host: it has lost this one. The route goes until
    // the repeated handshake completes.
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketConnect, kHostB, kOwnHost)), kTcp0);
    EXPECT_FALSE(TheRouteTable().Contains(kHostB));
    EXPECT_EQ(notices.Take().second, std::vector<HostAddress>{kHostB});
    ASSERT_EQ(tcp.sent.size(), 2u);
    EXPECT_EQ(tcp.sent[0].frame[kFrameHeaderSize + kTypeAt], kPacketConnect);
    EXPECT_EQ(tcp.sent[1].frame[kFrameHeaderSize + kTypeAt], kPacketConfirm);
    EXPECT_EQ(Known(kHostB)->state, HostState::kRowKept);
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp0);
    EXPECT_TRUE(TheRouteTable().Contains(kHostB));

    // A second Confirm adds no second row and tells nobody again.
    notices.Take();
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp0);
    EXPECT_EQ(TheRouteTable().Copy().count, 1);
    EXPECT_TRUE(notices.Take().first.empty());

    // A Confirm from a host not known does nothing.
    LinkReceive(Received(Routed(kPacketConfirm, kHostC, kOwnHost)), kTcp0);
    EXPECT_FALSE(TheRouteTable().Contains(kHostC));
}

HostAddress Numbered(uint16_t base, uint16_t i) {
    return {static_cast<uint16_t>(base + i), i};
}

void LinkProtocol::TwentyOneHostsBehindB() {
    Learn(kHostB);
    for (uint16_t i = 1; i <= 21; ++i) {
        LearnBehind(Numbered(0x1000, i), kHostB);
        LinkReceive(Received(Routed(kPacketConfirm, Numbered(0x1000, i), kOwnHost)), kTcp0);
    }
}

// The route table holds twenty hosts. A host that confirms while every row is
// taken stays without a route and is not asked again; once a row frees, it
// takes it at the next tick, its Confirm having come. A Confirm that nobody
// asked for routes nobody.
TEST_F(LinkProtocol, TheRouteTableHoldsTwentyHosts) {
    TwentyOneHostsBehindB();
    const HostAddress last = Numbered(0x1000, 21);
    EXPECT_EQ(TheRouteTable().Copy().count, kRouteTableRows);
    EXPECT_FALSE(TheRouteTable().Contains(last)) << "the 21st host stays without a route";
    EXPECT_EQ(Known(last)->state, HostState::kAwaitingRow);
    EXPECT_EQ(MessagePost({last, {3, 4}}, CountedNew<TestNote>(1), 1000), kResultHostNotReachable);
    tcp.sent.clear();
    Ticks(3 * kConnectAgainTicks);
    LearnBehind(last, kHostB, 1);
    EXPECT_TRUE(tcp.PacketsOfType(kPacketConnect).empty()) << "not asked while no row can be had";
    LinkReceive(Received(Routed(kPacketConfirm, last, kOwnHost)), kTcp0);
    EXPECT_FALSE(TheRouteTable().Contains(last)) << "a Confirm nobody asked for";

    LinkDropHost(Numbered(0x1000, 1));
    LinkReceive(Received(Routed(kPacketConfirm, last, kOwnHost)), kTcp0);
    EXPECT_FALSE(TheRouteTable().Contains(last)) << "still not asked for";
    LinkTick();
    EXPECT_TRUE(TheRouteTable().Contains(last)) << "routed once a row is free";
    EXPECT_EQ(Known(last)->state, HostState::kRouted);
    EXPECT_TRUE(tcp.PacketsOfType(kPacketConnect).empty())
        << "not asked again: its Confirm came, and a Connect would make it withdraw its route to this host";
}

// A routed host that connects again has lost this host: its route goes until
// the repeated handshake is done, and its row is kept for it meanwhile. A
// host waiting for a row does not take it at the ticks in between: the two
// hosts would otherwise be left without a route to each other, each waiting
// for the other's row.
TEST_F(LinkProtocol, ARowIsKeptForAHostThatShakesHandsAgain) {
    TwentyOneHostsBehindB();
    const HostAddress again = Numbered(0x1000, 5);
    const HostAddress waiting = Numbered(0x1000, 21);
    ASSERT_FALSE(TheRouteTable().Contains(waiting));
    LinkReceive(Received(Routed(kPacketConnect, again, kOwnHost)), kTcp0);
    ASSERT_FALSE(TheRouteTable().Contains(again));
    Ticks(3);
    EXPECT_FALSE(TheRouteTable().Contains(waiting)) << "the row is kept for the host shaking hands again";
    LinkReceive(Received(Routed(kPacketConfirm, again, kOwnHost)), kTcp0);
    EXPECT_TRUE(TheRouteTable().Contains(again));
    EXPECT_EQ(TheRouteTable().Copy().count, kRouteTableRows);

    // Once a host goes, the waiting one takes its row.
    LinkDropHost(Numbered(0x1000, 7));
    LinkTick();
    EXPECT_TRUE(TheRouteTable().Contains(waiting));
}

// Rows held by the hosts reached over a link.
int32_t RowsOn(const LinkId& link) {
    int32_t rows = 0;
    for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
        rows += k->link == link && TheRouteTable().Contains(k->host) ? 1 : 0;
    }
    return rows;
}

// While rows are free any host confirmed takes one. Once every row is taken,
// a host of one link takes a row from the link whose hosts hold two rows or
// more than its own link's do (from the host behind that link's neighbour
// learned last), so that the hosts that one link brings, however many, leave
// the other links their part. A host that gives its row up waits for one as a
// host refused one does, and takes one once a row frees.
TEST_F(LinkProtocol, TheHostsOfOneLinkLeaveTheOtherLinksTheirPartOfTheRows) {
    NoticeBox notices;
    Route(kHostB);
    for (uint16_t i = 1; i <= 19; ++i) {
        Route(Numbered(0x1000, i), kTcp0, &kHostB);
    }
    (void)notices.Take();
    const HostAddress e{0x0E0E, 0x0000E0E0};
    Route(e, kTcp1);
    EXPECT_FALSE(TheRouteTable().Contains(Numbered(0x1000, 19))) << "the host behind B learned last gave its row";
    EXPECT_EQ(notices.Take().second, std::vector<HostAddress>{Numbered(0x1000, 19)});
    // Hosts behind E take rows from B's link until the two links hold as
    // many; then they wait, as hosts of B's link do.
    for (uint16_t i = 1; i <= 12; ++i) {
        LearnBehind(Numbered(0x2000, i), e, 0, kTcp1);
        LinkReceive(Received(Routed(kPacketConfirm, Numbered(0x2000, i), kOwnHost)), kTcp1);
    }
    EXPECT_EQ(RowsOn(kTcp0), 10);
    EXPECT_EQ(RowsOn(kTcp1), 10);
    EXPECT_TRUE(TheRouteTable().Contains(kHostB)) << "a neighbour keeps its row";
    EXPECT_FALSE(TheRouteTable().Contains(Numbered(0x2000, 10)));
    LearnBehind(Numbered(0x1000, 20), kHostB);
    LinkReceive(Received(Routed(kPacketConfirm, Numbered(0x1000, 20), kOwnHost)), kTcp0);
    EXPECT_FALSE(TheRouteTable().Contains(Numbered(0x1000, 20))) << "a new host of B's link takes no row from E's";
    EXPECT_EQ(RowsOn(kTcp1), 10);

    // E's link goes: the hosts that gave their rows up or were refused one
    // take rows at the next tick while rows are free, without being asked
    // again.
    LinkDropLink(kTcp1);
    tcp.sent.clear();
    LinkTick();
    EXPECT_TRUE(tcp.PacketsOfType(kPacketConnect).empty());
    EXPECT_EQ(RowsOn(kTcp0), 20);
    EXPECT_FALSE(TheRouteTable().Contains(Numbered(0x1000, 20))) << "the last of them waits for a row";
}

// B is dropped while the hosts behind it, which hold nineteen rows, are still
// heard, and E takes the row freed. Heard again, B takes a row from the host
// behind it learned last: a neighbour keeps its own row, even where its own
// link holds the most.
TEST_F(LinkProtocol, ANeighbourWhoseHostsHoldItsLinksRowsTakesOneOfTheirs) {
    Route(kHostB);
    for (uint16_t i = 1; i <= 19; ++i) {
        Route(Numbered(0x1000, i), kTcp0, &kHostB);
    }
    LinkDropHost(kHostB);
    Route(HostAddress{0x0E0E, 0x0000E0E0}, kTcp1);
    ASSERT_EQ(TheRouteTable().Copy().count, kRouteTableRows);
    Learn(kHostB, 1);
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp0);
    EXPECT_TRUE(TheRouteTable().Contains(kHostB));
    EXPECT_FALSE(TheRouteTable().Contains(Numbered(0x1000, 19)));
    EXPECT_EQ(Known(Numbered(0x1000, 19))->state, HostState::kAwaitingRow);
}

// B fills the rows with itself and 19 hosts, then connects in the name of ten
// of them and never confirms. The rows kept for them count as B's: E, linking
// meanwhile, takes them until the two links hold as many. Kept rows end at
// their deadline like any other wait: those hosts are asked again when they
// are next heard, and hosts of E waiting take the rows freed.
TEST_F(LinkProtocol, ARowKeptForAHandshakeCountsInItsLinksPartAndEndsAtItsDeadline) {
    Route(kHostB);
    for (uint16_t i = 1; i <= 19; ++i) {
        Route(Numbered(0x1000, i), kTcp0, &kHostB);
    }
    for (uint16_t i = 10; i <= 19; ++i) {
        LinkReceive(Received(Routed(kPacketConnect, Numbered(0x1000, i), kOwnHost)), kTcp0);
    }
    ASSERT_EQ(TheRouteTable().Copy().count, 10);
    const HostAddress e{0x0E0E, 0x0000E0E0};
    Route(e, kTcp1);
    for (uint16_t i = 1; i <= 12; ++i) {
        LearnBehind(Numbered(0x2000, i), e, 0, kTcp1);
        LinkReceive(Received(Routed(kPacketConfirm, Numbered(0x2000, i), kOwnHost)), kTcp1);
    }
    EXPECT_EQ(RowsOn(kTcp1), 10) << "as many rows as B's link holds, its kept ones counted";
    EXPECT_EQ(RowsOn(kTcp0), 10);

    for (uint16_t i = 5; i <= 9; ++i) {
        LinkReceive(Received(Routed(kPacketConnect, Numbered(0x1000, i), kOwnHost)), kTcp0);
    }
    Ticks(kConnectAgainTicks - 1);
    EXPECT_FALSE(TheRouteTable().Contains(Numbered(0x2000, 10))) << "the rows are kept until their deadline";
    LinkTick();
    for (uint16_t i = 10; i <= 12; ++i) {
        EXPECT_TRUE(TheRouteTable().Contains(Numbered(0x2000, i))) << "a row freed at the deadline, host " << i;
    }
    EXPECT_EQ(Known(Numbered(0x1000, 5))->state, HostState::kAsked);
    tcp.sent.clear();
    LearnBehind(Numbered(0x1000, 5), kHostB, 1);
    EXPECT_EQ(tcp.PacketsOfType(kPacketConnect).size(), 1u) << "asked again when heard";
}

// The links hold ten rows each, hosts of B's link waiting. E lets one of its
// hosts expire: B's first waiting host takes the row freed. E brings a new
// host in its place: it waits, and B's host keeps its row, for as long as E
// could repeat the round; only a host's life after E let its host go does
// E's new host take a row from B's link, which holds two more.
// E's link and B's hold ten rows each, one more of B's hosts waits. E lets
// rows go in one of two ways: its first host expires while E itself is
// silent (it announces itself every forty ticks), or E's link goes and E
// links again at once on another link with eight new hosts. Either way B's
// waiting host takes a row freed, and a host that E brings then takes no
// row from B's hosts within a host's life: the rows E's link gave up count
// as its own, kept with E's identity across its silence and its new link.
TEST_F(LinkProtocol, RowsLetGoCountWhileTheFarEndIsSilentAndAcrossItsNewLink) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    const LinkId e_again{kSocketManager, 2, 0};
    for (const bool relinks : {false, true}) {
        SCOPED_TRACE(relinks ? "E links again" : "E falls silent");
        Reset();
        LinkEnable();
        NoticeBox notices;
        Route(e, kTcp1);
        std::vector<HostAddress> e_hosts;
        for (uint16_t i = 1; i <= 9; ++i) {
            Route(Numbered(0x2000, i), kTcp1, &e);
            e_hosts.push_back(Numbered(0x2000, i));
        }
        Route(kHostB, kTcp0);
        for (uint16_t i = 1; i <= 10; ++i) {
            LearnBehind(Numbered(0x1000, i), kHostB);
            LinkReceive(Received(Routed(kPacketConfirm, Numbered(0x1000, i), kOwnHost)), kTcp0);
        }
        ASSERT_EQ(RowsOn(kTcp0), 10);
        LinkId e_link = kTcp1;
        // B and the hosts announce themselves every ten ticks; E every
        // forty while it is silent.
        const auto ticks = [&](uint32_t n) {
            for (uint32_t t = 0; t < n; ++t) {
                LinkTick();
                const uint32_t tick = TheLinkTable().tick;
                if (tick % kAnnounceEveryTicks != 0) {
                    continue;
                }
                const uint16_t sequence = static_cast<uint16_t>(tick);
                Learn(kHostB, sequence);
                for (uint16_t i = 1; i <= 10; ++i) {
                    LearnBehind(Numbered(0x1000, i), kHostB, sequence);
                }
                if (relinks || tick % 40 == 20) {
                    Learn(e, sequence, e_link);
                }
                for (const HostAddress& h : e_hosts) {
                    LearnBehind(h, e, sequence, e_link);
                }
            }
        };
        const auto bring = [&](uint16_t i) {
            LearnBehind(Numbered(0x2000, i), e, 0, e_link);
            LinkReceive(Received(Routed(kPacketConfirm, Numbered(0x2000, i), kOwnHost)), e_link);
            e_hosts.push_back(Numbered(0x2000, i));
        };
        if (relinks) {
            LinkDropLink(kTcp1);
            e_link = e_again;
            e_hosts.clear();
            Route(e, e_link);
            ticks(1);
            for (uint16_t i = 21; i <= 28; ++i) {
                bring(i);
            }
        } else {
            e_hosts.erase(e_hosts.begin());
            ticks(kHostLifeTicks + 1);
        }
        ASSERT_EQ(RowsOn(kTcp0), 11) << "B's waiting host took a row freed";
        ASSERT_EQ(RowsOn(e_link), 9);
        (void)notices.Take();
        bring(29);
        EXPECT_EQ(RowsOn(kTcp0), 11) << "E's new host takes no row from B's";
        ticks(kHostLifeTicks - 10);
        EXPECT_EQ(RowsOn(kTcp0), 11) << "nor within a host's life";
        EXPECT_TRUE(notices.Take().second.empty()) << "no host of B's link lost its row meanwhile";
    }
}

TEST_F(LinkProtocol, ALinkThatLetsAHostGoTakesNoRowBackAtOnceFromTheHostThatTookIt) {
    NoticeBox notices;
    const HostAddress e{0x0E0E, 0x0000E0E0};
    std::vector<std::pair<HostAddress, LinkId>> heard;
    const auto route = [&](const HostAddress& host, const LinkId& link, const HostAddress& relay) {
        Route(host, link, host == relay ? nullptr : &relay);
        heard.emplace_back(host, link);
    };
    route(e, kTcp1, e);
    for (uint16_t i = 1; i <= 9; ++i) {
        route(Numbered(0x2000, i), kTcp1, e);
    }
    route(kHostB, kTcp0, kHostB);
    for (uint16_t i = 1; i <= 9; ++i) {
        route(Numbered(0x1000, i), kTcp0, kHostB);
    }
    const HostAddress waiting = Numbered(0x1000, 10);
    LearnBehind(waiting, kHostB);
    LinkReceive(Received(Routed(kPacketConfirm, waiting, kOwnHost)), kTcp0);
    heard.emplace_back(waiting, kTcp0);
    ASSERT_EQ(Known(waiting)->state, HostState::kAwaitingRow);
    // Everyone but E's first host goes on announcing itself.
    const HostAddress let_go = Numbered(0x2000, 1);
    const auto announce_all = [&](uint16_t sequence) {
        for (const auto& [host, link] : heard) {
            if (host == let_go) {
                continue;
            }
            const HostAddress relay = link == kTcp0 ? kHostB : e;
            LinkReceive(Received(Flooded(kPacketAnnounce, sequence,
                                         host == relay ? std::vector<HostAddress>{host}
                                                       : std::vector<HostAddress>{host, relay}),
                                 kFrameToAll),
                        link);
        }
    };
    const auto ticks_announcing = [&](uint32_t n) {
        for (uint32_t t = 0; t < n; ++t) {
            LinkTick();
            if (TheLinkTable().tick % kAnnounceEveryTicks == 0) {
                announce_all(static_cast<uint16_t>(TheLinkTable().tick));
            }
        }
    };
    ticks_announcing(kHostLifeTicks);
    ASSERT_EQ(Known(let_go), nullptr);
    ASSERT_TRUE(TheRouteTable().Contains(waiting)) << "B's waiting host took the row freed";
    (void)notices.Take();

    const HostAddress brought = Numbered(0x2000, 20);
    LearnBehind(brought, e, 0, kTcp1);
    LinkReceive(Received(Routed(kPacketConfirm, brought, kOwnHost)), kTcp1);
    heard.emplace_back(brought, kTcp1);
    EXPECT_TRUE(TheRouteTable().Contains(waiting)) << "the host that took the freed row keeps it";
    EXPECT_EQ(Known(brought)->state, HostState::kAwaitingRow);
    ticks_announcing(kHostLifeTicks - 1);
    EXPECT_TRUE(notices.Take().second.empty()) << "no host of B's link lost its row meanwhile";
    LinkTick();
    EXPECT_TRUE(TheRouteTable().Contains(brought)) << "a host's life after, E's host takes a row";
    EXPECT_EQ(RowsOn(kTcp0), 10);
}

// B, the neighbour at the far end of link 0, falls silent, and a link made
// meanwhile names B as its own far end: B is taken onto that link. Heard on
// its own link again, B is back there; the claimant's word of B is refused
// from then on, and its packets in B's name too.
TEST_F(LinkProtocol, ANeighbourThatANewLinkNamesAsItsFarEndWhileSilentGetsItsOwnLinkBack) {
    Route(kHostB);
    Ticks(kPathSilentTicks);
    Learn(kHostB, 1, kTcp1);
    ASSERT_EQ(Known(kHostB)->link, kTcp1) << "taken for the far end of the new link while silent";

    Learn(kHostB, 2, kTcp0);
    EXPECT_EQ(Known(kHostB)->link, kTcp0);
    EXPECT_EQ(Known(kHostB)->hops, 1);
    Learn(kHostB, 40, kTcp1);
    EXPECT_EQ(Known(kHostB)->link, kTcp0) << "the claimant's word moves it no more";
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketData, kHostB, kOwnHost, Numbers(5, 0, 1, {1}))), kTcp1);
    EXPECT_TRUE(tcp.PacketsOfType(kPacketAck).empty());
    EXPECT_EQ(tcp.PacketsOfType(kPacketUndeliverable).size(), 1u);
}

// B, the neighbour at the far end of link 0, falls silent while E says that B
// is behind it: B is taken onto E's path. Heard on its own link again, with a
// path of one entry, B gets its link back and is asked along it; what E says
// of B is E's word again, and E's packets in B's name are refused.
TEST_F(LinkProtocol, ANeighbourTakenOntoARelaysPathWhileSilentGetsItsLinkBackWhenHeardOnItAgain) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    Route(kHostB);
    Route(e, kTcp1);
    for (uint16_t tick = 1; tick <= kPathSilentTicks; ++tick) {
        LinkTick();
        Learn(e, tick, kTcp1);
        LinkReceive(Received(Flooded(kPacketAnnounce, tick, {kHostB, e}), kFrameToAll), kTcp1);
    }
    ASSERT_EQ(Known(kHostB)->link, kTcp1) << "taken onto E's path while silent";
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp1);
    ASSERT_TRUE(TheRouteTable().Contains(kHostB));

    tcp.sent.clear();
    Learn(kHostB, 1, kTcp0);
    EXPECT_EQ(Known(kHostB)->link, kTcp0);
    EXPECT_EQ(Known(kHostB)->hops, 1);
    EXPECT_EQ(Known(kHostB)->next_hop, kHostB);
    std::vector<LinkId> asked;
    for (const RecordingManager::Sent& sent : tcp.sent) {
        if (sent.frame[kFrameHeaderSize + kTypeAt] == kPacketConnect) {
            asked.push_back(sent.link);
        }
    }
    EXPECT_EQ(asked, std::vector<LinkId>{kTcp0}) << "asked again along its link";
    LinkReceive(Received(Flooded(kPacketAnnounce, 40, {kHostB, e}), kFrameToAll), kTcp1);
    EXPECT_EQ(Known(kHostB)->link, kTcp0) << "E's word moves it no more";
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketData, kHostB, kOwnHost, Numbers(5, 0, 1, {1}))), kTcp1);
    EXPECT_TRUE(tcp.PacketsOfType(kPacketAck).empty());
    EXPECT_EQ(tcp.PacketsOfType(kPacketUndeliverable).size(), 1u) << "refused as E's packet in B's name";
}

// B, the far end of link 0, stalls with a packet in flight to it, and a link
// made meanwhile names B as its far end: B is taken onto that link. B goes on,
// acknowledging the packet at once over its own link, where it is not yet
// heard again, and then announcing itself there. The Ack came while B was
// elsewhere and could not be taken; at the packet's deadline B, back on the
// path the packet went along, has left it since and is kept, with its own
// link, against the claimant's word.
TEST_F(LinkProtocol, ANeighbourWhoseAckCameWhileItWasTakenElsewhereKeepsItsOwnLinkAtTheDeadline) {
    Route(kHostB);
    tcp.sent.clear();
    const uint16_t n = LinkProbe::MessageCounter(ThePacketizer());
    ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    ASSERT_EQ(tcp.PacketsOfType(kPacketData).size(), 1u);
    Ticks(kPathSilentTicks);
    Learn(kHostB, 1, kTcp1);
    ASSERT_EQ(Known(kHostB)->link, kTcp1) << "taken for the far end of the new link while silent";
    LinkReceive(Received(Routed(kPacketAck, kHostB, kOwnHost, Numbers(n, 0, 1))), kTcp0);
    Learn(kHostB, 2, kTcp0);
    ASSERT_EQ(Known(kHostB)->link, kTcp0);
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp0);
    ASSERT_TRUE(TheRouteTable().Contains(kHostB)) << "asked again along its own link, it confirms";
    for (uint16_t tick = kPathSilentTicks + 1; tick <= kAckTimeoutTicks; ++tick) {
        if (tick % 10 == 0) {
            Learn(kHostB, static_cast<uint16_t>(2 + tick / 10), kTcp0);
        }
        LinkTick();
    }
    ASSERT_NE(Known(kHostB), nullptr) << "kept at the packet's deadline";
    EXPECT_TRUE(TheRouteTable().Contains(kHostB));
    EXPECT_EQ(LinkPacketsInFlight(), 0);
    Learn(kHostB, 40, kTcp1);
    EXPECT_EQ(Known(kHostB)->link, kTcp0) << "the claimant's word moves it no more";
}

// B connects again: it lost this host, which withdraws B's route and asks B
// again. B, which held this host as confirmed, answers that Connect with a
// Confirm and a Connect of its own, which comes after its Confirm has routed
// it here again: it is only confirmed, not taken for another loss, or the
// two hosts would ask each other back and forth for ever, each withdrawing
// the other's route.
TEST_F(LinkProtocol, TheConnectThatAnswersThisHostsConnectAfterItsConfirmIsOnlyConfirmed) {
    Route(kHostB);
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketConnect, kHostB, kOwnHost)), kTcp0);
    ASSERT_FALSE(TheRouteTable().Contains(kHostB)) << "withdrawn until the handshake is done";
    ASSERT_EQ(tcp.PacketsOfType(kPacketConnect).size(), 1u);
    LinkReceive(Received(Routed(kPacketConfirm, kHostB, kOwnHost)), kTcp0);
    ASSERT_TRUE(TheRouteTable().Contains(kHostB));
    for (int answer = 0; answer < 2; ++answer) {
        tcp.sent.clear();
        LinkReceive(Received(Routed(kPacketConnect, kHostB, kOwnHost)), kTcp0);
        EXPECT_TRUE(TheRouteTable().Contains(kHostB)) << answer;
        EXPECT_TRUE(tcp.PacketsOfType(kPacketConnect).empty()) << "not asked again";
        EXPECT_EQ(tcp.PacketsOfType(kPacketConfirm).size(), 1u);
    }
    Ticks(kConnectAgainTicks);
    LinkReceive(Received(Routed(kPacketConnect, kHostB, kOwnHost)), kTcp0);
    EXPECT_FALSE(TheRouteTable().Contains(kHostB)) << "a Connect that comes later is a loss again";
}

TEST_F(LinkProtocol, OneDataPacketIsInFlightPerHostAndOnlyItsOwnAckAnswersIt) {
    Route(kHostB);
    Route(kHostC, kTcp1);
    tcp.sent.clear();
    const uint16_t n = LinkProbe::MessageCounter(ThePacketizer());
    ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1, 1), 1000), 0);
    ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1, 2), 1000), 0);
    ASSERT_EQ(tcp.sent.size(), 1u) << "the second waits for the first's Ack";
    EXPECT_EQ(QueuedPackets(), 1);
    ASSERT_EQ(MessagePost({kHostC, {3, 4}}, CountedNew<TestNote>(1, 3), 1000), 0);
    ASSERT_EQ(tcp.sent.size(), 2u) << "C's packet goes out while B's awaits its Ack";
    EXPECT_EQ(GetHost(tcp.sent[1].frame.data() + kFrameHeaderSize + kDestinationAt), kHostC);
    EXPECT_EQ(LinkPacketsInFlight(), 2);

    LinkReceive(Received(Routed(kPacketAck, kHostB, kOwnHost, Numbers(n, 1, 1))), kTcp0);
    EXPECT_EQ(tcp.sent.size(), 2u) << "another fragment";
    LinkReceive(Received(Routed(kPacketAck, kHostB, kOwnHost, Numbers(n + 1, 0, 1))), kTcp0);
    EXPECT_EQ(tcp.sent.size(), 2u) << "another message";
    LinkReceive(Received(Routed(kPacketAck, kHostC, kOwnHost, Numbers(n, 0, 1))), kTcp1);
    EXPECT_EQ(tcp.sent.size(), 2u) << "an Ack from a host the packet was not for";
    LinkReceive(Received(Routed(kPacketAck, kHostB, kOwnHost, Numbers(n, 0, 1))), kTcp0);
    ASSERT_EQ(tcp.sent.size(), 3u);
    EXPECT_EQ(GetU16(tcp.sent[2].frame.data() + kFrameHeaderSize + kMessageNumberAt), n + 1);
    LinkReceive(Received(Routed(kPacketAck, kHostB, kOwnHost, Numbers(n + 1, 0, 1))), kTcp0);
    LinkReceive(Received(Routed(kPacketAck, kHostC, kOwnHost, Numbers(n + 2, 0, 1))), kTcp1);
    EXPECT_EQ(LinkPacketsInFlight(), 0);
    EXPECT_EQ(QueuedPackets(), 0);
}

TEST_F(LinkProtocol, AnUnansweredPacketCostsItsDestinationAfterFiftyTicks) {
    NoticeBox notices;
    Route(kHostB);
    Route(kHostC, kTcp1);
    // B keeps announcing itself, so that only the missing Ack drops it.
    std::atomic<int32_t> result{99};
    platform::Thread requester;
    ASSERT_TRUE(requester.Start("requester", [&] {
        Mailbox reply;
        CountedPtr<TestRequest> request = CountedNew<TestRequest>(10000, 5);
        request->reply = MailboxAddress(reply);
        result = MessagePost({kHostB, {3, 4}}, request, -1);
    }));
    ASSERT_TRUE(WaitUntil([] { return LinkPacketsInFlight() != 0; }));
    tcp.sent.clear();
    ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    ASSERT_EQ(MessagePost({kHostC, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    // C's packet goes out at once and C acknowledges it.
    ASSERT_EQ(tcp.sent.size(), 1u);
    const Bytes to_c(tcp.sent[0].frame.begin() + kFrameHeaderSize, tcp.sent[0].frame.end());
    LinkReceive(Received(Routed(kPacketAck, kHostC, kOwnHost,
                                Bytes(to_c.begin() + kMessageNumberAt, to_c.begin() + kDataPacketHeader))),
                kTcp1);
    EXPECT_EQ(LinkPacketsInFlight(), 1);
    for (uint16_t tick = 1; tick < kAckTimeoutTicks; ++tick) {
        LinkTick();
        if (tick % 10 == 0) {
            Learn(kHostB, tick);
            Learn(kHostC, tick, kTcp1);
        }
    }
    EXPECT_TRUE(TheRouteTable().Contains(kHostB));
    EXPECT_EQ(result, 99);
    LinkTick();
    requester.Join();
    EXPECT_EQ(result, kResultHostLost);
    EXPECT_FALSE(TheRouteTable().Contains(kHostB));
    EXPECT_EQ(notices.Take().second, std::vector<HostAddress>{kHostB});
    // B's other packet is discarded; C's goes out.
    const std::vector<Bytes> data = tcp.PacketsOfType(kPacketData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(GetHost(data[0].data() + kDestinationAt), kHostC);
}

TEST_F(LinkProtocol, AnUndeliverableForThePacketInFlightDropsItsDestinationAtOnce) {
    Route(kHostB);
    Route(kHostC, kTcp0, &kHostB);
    const HostAddress elsewhere{0x0D0D, 0xD0D0};
    Route(elsewhere, kTcp1);
    const uint16_t n = LinkProbe::MessageCounter(ThePacketizer());
    ASSERT_EQ(MessagePost({kHostC, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    LinkReceive(Received(Routed(kPacketUndeliverable, kHostB, kOwnHost, Numbers(n, 1, 1))), kTcp0);
    EXPECT_TRUE(TheRouteTable().Contains(kHostC)) << "another fragment";
    LinkReceive(Received(Routed(kPacketUndeliverable, elsewhere, kOwnHost, Numbers(n, 0, 1))), kTcp1);
    EXPECT_TRUE(TheRouteTable().Contains(kHostC)) << "from a host on a link that does not lead to C";
    LinkReceive(Received(Routed(kPacketUndeliverable, kHostB, kOwnHost, Numbers(n, 0, 1))), kTcp0);
    EXPECT_FALSE(TheRouteTable().Contains(kHostC));
    EXPECT_EQ(Known(kHostC), nullptr);
    EXPECT_TRUE(TheRouteTable().Contains(kHostB)) << "the relay that answered stays";
    EXPECT_EQ(LinkPacketsInFlight(), 0);
}

// A relay that cannot pass the packet in flight on, while its host is heard
// on another path: the host keeps its route and path, and the packet, which
// was not delivered, goes again along the other path once the host moves
// there as its path through the relay falls silent.
TEST_F(LinkProtocol, AnUndeliverablePacketOfAHostHeardElsewhereGoesAgainOnceTheHostMoves) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    ASSERT_NO_FATAL_FAILURE(HearCOnASecondPath(e));
    tcp.sent.clear();
    const uint16_t n = LinkProbe::MessageCounter(ThePacketizer());
    ASSERT_EQ(MessagePost({kHostC, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    LinkReceive(Received(Routed(kPacketUndeliverable, kHostB, kOwnHost, Numbers(n, 0, 1))), kTcp0);
    ASSERT_NE(Known(kHostC), nullptr) << "kept";
    EXPECT_TRUE(TheRouteTable().Contains(kHostC));
    EXPECT_EQ(Known(kHostC)->link, kTcp0) << "the relay's word moves nobody";
    EXPECT_EQ(tcp.PacketsOfType(kPacketData).size(), 1u);
    Ticks(5);
    ASSERT_EQ(Known(kHostC)->link, kTcp1);
    const std::vector<Bytes> data = tcp.PacketsOfType(kPacketData);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1], data[0]) << "the same packet";
    EXPECT_EQ(tcp.sent.back().link, kTcp1);
    EXPECT_EQ(LinkPacketsInFlight(), 1);
}

// A packet in flight along a path its host leaves may have been lost with
// that path, or delivered with its Ack lost: at its deadline it is given up,
// not sent again, and the host, heard on its new path, stays and is sent its
// next packet there.
TEST_F(LinkProtocol, APacketInFlightWhenItsHostMovesIsGivenUpAndTheHostKept) {
    const HostAddress e{0x0E0E, 0x0000E0E0};
    ASSERT_NO_FATAL_FAILURE(HearCOnASecondPath(e));
    tcp.sent.clear();
    const uint16_t n = LinkProbe::MessageCounter(ThePacketizer());
    ASSERT_EQ(MessagePost({kHostC, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    ASSERT_EQ(MessagePost({kHostC, {3, 4}}, CountedNew<TestNote>(2), 1000), 0);
    ASSERT_EQ(tcp.PacketsOfType(kPacketData).size(), 1u);
    EXPECT_EQ(tcp.sent[0].link, kTcp0);
    for (uint16_t tick = 1; tick < kAckTimeoutTicks; ++tick) {
        LinkTick();
        if (tick % 10 == 0) {
            LinkReceive(
                Received(Flooded(kPacketAnnounce, static_cast<uint16_t>(1 + tick / 10), {kHostC, e}), kFrameToAll),
                kTcp1);
        }
    }
    ASSERT_EQ(Known(kHostC)->link, kTcp1) << "moved as its path through B fell silent";
    tcp.sent.clear();
    LinkTick();
    ASSERT_NE(Known(kHostC), nullptr) << "kept";
    EXPECT_TRUE(TheRouteTable().Contains(kHostC));
    const std::vector<Bytes> data = tcp.PacketsOfType(kPacketData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(GetU16(data[0].data() + kMessageNumberAt), static_cast<uint16_t>(n + 1))
        << "the next packet, and not the first again";
    for (const RecordingManager::Sent& sent : tcp.sent) {
        if (!sent.to_all) {
            EXPECT_EQ(sent.link, kTcp1) << "along the new path";
        }
    }
    EXPECT_EQ(LinkPacketsInFlight(), 1);
}

// A host that connects again has lost this one, as when the link between
// them went and came back. The packet in flight to it went before: delivered
// with its Ack lost on the way, or lost. It is given up at once, not sent
// again, and the host, kept, is sent its next packet. A packet the host had
// refused itself was not delivered: it goes again on the Connect instead.
TEST_F(LinkProtocol, AHostThatConnectsAgainIsSentItsNextPacketOrTheOneItRefused) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused by the host" : "delivered or lost");
        Reset();
        LinkEnable();
        Route(kHostB);
        tcp.sent.clear();
        const uint16_t n = LinkProbe::MessageCounter(ThePacketizer());
        ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
        ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(2), 1000), 0);
        if (refused) {
            LinkReceive(Received(Routed(kPacketUndeliverable, kHostB, kOwnHost, Numbers(n, 0, 1))), kTcp0);
        }
        LinkReceive(Received(Routed(kPacketConnect, kHostB, kOwnHost)), kTcp0);
        ASSERT_NE(Known(kHostB), nullptr) << "kept";
        EXPECT_EQ(tcp.PacketsOfType(kPacketConnect).size(), 1u) << "asked again";
        const std::vector<Bytes> data = tcp.PacketsOfType(kPacketData);
        ASSERT_EQ(data.size(), 2u);
        EXPECT_EQ(GetU16(data[1].data() + kMessageNumberAt), static_cast<uint16_t>(refused ? n : n + 1));
        EXPECT_EQ(LinkPacketsInFlight(), 1);
        EXPECT_EQ(QueuedPackets(), refused ? 1 : 0);
        // The first's Ack, late, answers nothing.
        if (!refused) {
            LinkReceive(Received(Routed(kPacketAck, kHostB, kOwnHost, Numbers(n, 0, 1))), kTcp0);
            EXPECT_EQ(LinkPacketsInFlight(), 1);
            LinkReceive(Received(Routed(kPacketAck, kHostB, kOwnHost, Numbers(n + 1, 0, 1))), kTcp0);
            EXPECT_EQ(LinkPacketsInFlight(), 0);
        }
    }
}

TEST_F(LinkProtocol, ARefusedPacketCostsOnlyThatPacket) {
    Route(kHostB);
    tcp.accept = false;
    ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    EXPECT_EQ(LinkPacketsInFlight(), 0);
    EXPECT_TRUE(TheRouteTable().Contains(kHostB));
    tcp.accept = true;
    tcp.sent.clear();
    ASSERT_EQ(MessagePost({kHostB, {3, 4}}, CountedNew<TestNote>(1), 1000), 0);
    EXPECT_EQ(tcp.PacketsOfType(kPacketData).size(), 1u);
    EXPECT_EQ(LinkPacketsInFlight(), 1);
}

TEST_F(LinkProtocol, PacketsForOtherHostsAreForwardedToTheNextHop) {
    Route(kHostB);
    // C is reached through E on the other link: its announcement came with E
    // as last relay.
    const HostAddress e{0x0E0E, 0x0000E0E0};
    Learn(e, 0, kTcp1);
    LearnBehind(kHostC, e, 0, kTcp1);
    // A host beyond B.
    const HostAddress far{0x0D0D, 0xD0D0};
    LearnBehind(far, kHostB);
    tcp.sent.clear();
    const Bytes data = Routed(kPacketData, far, kHostC, Numbers(1, 0, 1, {5}));
    LinkReceive(Received(data), kTcp0);
    ASSERT_EQ(tcp.sent.size(), 1u);
    EXPECT_EQ(tcp.sent[0].link, kTcp1);
    EXPECT_EQ(tcp.sent[0].frame,
              Concat({Header(HostBytes(e), static_cast<uint16_t>(data.size() + 3), kFrameRouted), data}))
        << "the same packet, framed for the next hop";

    // Nothing but a Data packet comes back when it cannot be forwarded.
    tcp.sent.clear();
    const HostAddress nowhere{0x0E0E, 1};
    LinkReceive(Received(Routed(kPacketConnect, kHostB, nowhere)), kTcp0);
    LinkReceive(Received(Routed(kPacketAck, kHostB, nowhere, Numbers(1, 0, 1))), kTcp0);
    LinkReceive(Received(Routed(kPacketData, far, nowhere, Numbers(1, 0, 1, {5}))), kTcp0);
    ASSERT_EQ(tcp.sent.size(), 1u);
    EXPECT_EQ(tcp.sent[0].frame[kFrameHeaderSize + kTypeAt], kPacketUndeliverable);
    EXPECT_EQ(tcp.sent[0].link, kTcp0);
}

// A routed packet is taken only from the link that reaches its source: the
// neighbour at its far end or a host whose announcement came through it. A
// Data packet dropped so is answered Undeliverable on the link it came over,
// so that its sender gives it up at once.
TEST_F(LinkProtocol, APacketFromASourceItsLinkDoesNotReachIsDropped) {
    Route(kHostB);
    Route(kHostC, kTcp1);
    Mailbox mailbox;
    Bytes message = U16Bytes(mailbox.address.slot);
    Append(message, U16Bytes(mailbox.address.generation));
    Append(message, {0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    const HostAddress stranger{0x0F0F, 0xF0F0};
    const struct {
        HostAddress source;
        LinkId link;
    } foreign[] = {{stranger, kTcp0}, {kHostC, kTcp0}, {kHostB, kTcp1}};
    tcp.sent.clear();
    for (const auto& f : foreign) {
        LinkReceive(Received(Routed(kPacketData, f.source, kOwnHost, Numbers(1, 0, 1, message))), f.link);
        LinkReceive(Received(Routed(kPacketConnect, f.source, kOwnHost)), f.link);
    }
    ASSERT_EQ(tcp.sent.size(), 3u) << "neither acknowledged nor confirmed";
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Bytes& frame = tcp.sent[i].frame;
        EXPECT_EQ(tcp.sent[i].link, foreign[i].link);
        EXPECT_EQ(frame[kFrameHeaderSize + kTypeAt], kPacketUndeliverable);
        EXPECT_EQ(GetHost(frame.data() + kFrameHeaderSize + kDestinationAt), foreign[i].source);
        EXPECT_EQ(Bytes(frame.begin() + kFrameHeaderSize + kMessageNumberAt, frame.end()), Numbers(1, 0, 1));
    }
    EXPECT_EQ(mailbox.queue.Count(), 0);
    EXPECT_TRUE(TheRouteTable().Contains(kHostB)) << "nothing changed for the hosts named";
    LinkReceive(Received(Routed(kPacketData, kHostC, kOwnHost, Numbers(1, 0, 1, message))), kTcp1);
    EXPECT_EQ(mailbox.queue.Count(), 1) << "the same packet over C's own link";
}

TEST_F(LinkProtocol, FloodedPacketsAreRelayedOnceAndOwnAnnouncementsStopHere) {
    Learn(kHostB);
    tcp.sent.clear();
    LinkReceive(Received(Flooded(kPacketAnnounce, 3, {kHostC, kHostB}), kFrameToAll), kTcp0);
    const std::vector<Bytes> relayed = tcp.PacketsOfType(kPacketAnnounce);
    ASSERT_EQ(relayed.size(), 2u) << "the relay and this host's own announcement";
    EXPECT_EQ(relayed[0], Flooded(kPacketAnnounce, 3, {kHostC, kHostB, kOwnHost}));
    EXPECT_EQ(Known(kHostC)->next_hop, kHostB);

    tcp.sent.clear();
    LinkReceive(Received(Flooded(kPacketAnnounce, 0, {kOwnHost, kHostB}), kFrameToAll), kTcp0);
    LinkReceive(Received(Flooded(kPacketAnnounce, 3, {kHostC, kOwnHost, kHostB}), kFrameToAll), kTcp0);
    EXPECT_TRUE(tcp.sent.empty());
    EXPECT_EQ(Known(kOwnHost), nullptr);
}

TEST_F(LinkProtocol, ALinkThatGoesDropsEveryHostBehindIt) {
    NoticeBox notices;
    Route(kHostB, kTcp0);
    LinkReceive(Received(Flooded(kPacketAnnounce, 0, {kHostC, {0x0D0D, 1}, kHostB}), kFrameToAll), kTcp0);
    const HostAddress other{0x0E0E, 0xE0E0};
    Route(other, kTcp1);
    LinkDropLink({kSocketManager, 0, 1});
    EXPECT_NE(Known(kHostB), nullptr) << "another generation of the slot";
    LinkDropLink({kSerialManager, 0, 0});
    EXPECT_NE(Known(kHostB), nullptr) << "another manager";
    LinkDropLink(kTcp0);
    EXPECT_EQ(Known(kHostB), nullptr);
    EXPECT_EQ(Known(kHostC), nullptr) << "two relays away";
    EXPECT_NE(Known(other), nullptr);
    EXPECT_EQ(notices.Take().second, std::vector<HostAddress>{kHostB}) << "C had no route";
}

TEST_F(LinkProtocol, DisconnectDropsEveryHostAndTheyAreLearnedAgain) {
    NoticeBox notices;
    Route(kHostB);
    Route(kHostC, kTcp0, &kHostB);
    Route({0x0E0E, 0xE0E0}, kTcp1);
    notices.Take();
    LinkDisconnectAll();
    EXPECT_EQ(TheLinkTable().known.Count(), 0);
    EXPECT_EQ(TheRouteTable().Copy().count, 0);
    EXPECT_EQ(notices.Take().second.size(), 3u);
    tcp.sent.clear();
    Learn(kHostB, 1);
    EXPECT_NE(Known(kHostB), nullptr);
    EXPECT_EQ(tcp.PacketsOfType(kPacketConnect).size(), 1u) << "a new handshake";
}

TEST_F(LinkProtocol, ADataPacketForThisHostIsAcknowledgedAndDelivered) {
    Route(kHostB);
    Mailbox mailbox;
    Bytes message = Concat({U16Bytes(mailbox.address.slot),
                            U16Bytes(mailbox.address.generation),
                            {0x07, 0x00},
                            {0x02, 0x00},
                            {0x78, 0x56, 0x34, 0x12}});
    tcp.sent.clear();
    LinkReceive(Received(Routed(kPacketData, kHostB, kOwnHost, Numbers(4, 0, 1, message))), kTcp0);
    EXPECT_EQ(tcp.PacketsOfType(kPacketAck).size(), 1u);
    CountedPtr<Message> m;
    ASSERT_EQ(MailboxTake(mailbox, m), 0);
    const auto* note = dynamic_cast<const TestNote*>(m.Get());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->id, 2);
    EXPECT_EQ(note->value, 0x12345678u);
}

// Packets that are dropped without a trace: nothing learned, sent or delivered.
TEST_F(LinkProtocol, MalformedAndUnknownPacketsAreDropped) {
    Route(kHostB);
    const Bytes announce = Flooded(kPacketAnnounce, 0, {kHostC});
    Bytes length_lies = announce;
    length_lies[0] = 17;  // more than arrived
    Bytes partial_entry = Flooded(kPacketAnnounce, 0, {kHostC});
    partial_entry.push_back(0x01);
    partial_entry[0] = static_cast<uint8_t>(partial_entry.size());
    Bytes short_data = Routed(kPacketData, kHostB, kOwnHost, Numbers(1, 0, 1));
    short_data.pop_back();
    short_data[0] = static_cast<uint8_t>(short_data.size());
    Bytes short_connect = Routed(kPacketConnect, kHostB, kOwnHost);
    short_connect.pop_back();
    short_connect[0] = static_cast<uint8_t>(short_connect.size());
    Bytes oversized_data = Routed(kPacketData, kHostB, kOwnHost, Numbers(1, 0, 1, Bytes(kMaxPacketData + 1, 0)));
    const struct {
        const char* name;
        Bytes packet;
    } cases[] = {
        {"length field beyond the bytes received", length_lies},
        {"path with a partial entry", partial_entry},
        {"data packet without its numbers", short_data},
        {"connect without its destination", short_connect},
        {"more than 1003 data bytes", oversized_data},
        {"type 3", Routed(3, kHostB, kOwnHost)},
        {"type 130", Flooded(130, 0, {kHostC})},
        {"announcer 0/0", Flooded(kPacketAnnounce, 0, {HostAddress{}})},
        {"announcer id 65535", Flooded(kPacketAnnounce, 0, {HostAddress{65535, 9}})},
        {"shorter than any packet", {0x04, 0x00, 0x83, 0x00}},
    };
    Mailbox mailbox;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tcp.sent.clear();
        LinkReceive(Received(c.packet), kTcp0);
        EXPECT_TRUE(tcp.sent.empty());
        EXPECT_EQ(TheLinkTable().known.Count(), 1);
    }
    // And everything while the layer is not enabled.
    TheLinkTable().enabled = 0;
    tcp.sent.clear();
    Learn(kHostC);
    EXPECT_TRUE(tcp.sent.empty());
    EXPECT_EQ(Known(kHostC), nullptr);
    EXPECT_FALSE(LinkSendPacket(Received(Routed(kPacketConnect, kOwnHost, kHostB))));
}

}  // namespace
}  // namespace qp::testing
