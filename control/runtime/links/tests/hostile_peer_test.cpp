// A test host facing a peer that the test plays with plain sockets over
// loopback TCP, as an attacker would: it links like any host, then floods the
// host with requests it never waits for and sends packets in other hosts' names.
#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/runtime/links/link_table.h"
#include "control/runtime/links/tests/linked_hosts.h"
#include "control/runtime/links/tests/raw_peer.h"
#include "platform/net/tcp_socket.h"
#include "platform/net/tests/tcp_socket_probe.h"
#include "platform/timebase/timebase.h"
#include "testsupport/program_files.h"

namespace qp::hostile_peer {
namespace {

// A, linked to a well-behaved test host B and to the raw peer.
class HostilePeer : public ::testing::Test {
public:
    // The cases of the hostile table (below).
    void ForgedAnnouncementsOfANeighbour();
    void ClashClaimedForAnotherHost();
    void PeerThatStopsReading();
    void ReflectedReplyAddresses();
    void ForgedShorterPathOfAHostBehindARelay();
    void ForgedAnnouncementOfAHostTwoRelaysAway();
    void FloodThroughARelayWhileAHostBehindItIsForged();
    void FloodThroughARelayThatSharesItsProcessor();
    void ReplyPlantedBeforeTheCall();
    void ReplyToAnotherHostsRequest();
    void ConnectionsThatNeverSendTheirHello();
    void LinksThatNeverAnnounceFillTheSlots();
    void HostRefusedWhileTheSlotsWereFull();

protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(a, b));
        ASSERT_TRUE(peer.LinkTo(a));
        ASSERT_TRUE(MailboxNamed(a, "provider", stand_in));
    }
    void TearDown() override {
        EXPECT_EQ(a.Quit(), 0);
        EXPECT_EQ(b.Quit(), 0);
    }

    long long Heap() {
        const std::vector<long long> v = Numbers(a.Ask("heap"));
        return v.empty() ? -1 : v[0];
    }

    // The peer announces `host` as the paths give it, with its latest
    // sequence as the peer saw A pass it on and ahead of it, every `every_ms`,
    // while A and `served` (which reaches A through B) ask each other, and
    // afterwards sends a note in `host`'s name: `served` is answered every
    // time, A sends the peer nothing of `host`'s, and the note is dropped.
    void ForgeWhileServing(const Host& host, const std::vector<std::vector<Host>>& paths, TestHostProcess& served,
                           uint32_t every_ms = 200);
    // A flood through `relay`, linked to A, while a host behind it is forged
    // (the flood cases of the table).
    void FloodThroughARelay(TestHostProcess& relay);

    TestHostProcess a, b;
    RawPeer peer{kAttacker};
    Task stand_in;
};

// Requests the peer never waits for: each one's reply or error waits in the
// host's send queue for the peer while the peer acknowledges one packet at a
// time.
TEST_F(HostilePeer, AFloodOfRequestsItNeverWaitsForHoldsTheHostToABoundAndOthersAreStillServed) {
    const long long before = Heap();
    ASSERT_GT(before, 0);
    struct Flood {
        const char* what;
        Task to;
        int count;
    };
    // Under the thread checker the hosts run some ten times slower: a tenth of
    // the flood still overruns the link's share many times.
    const int scale = kThreadChecked ? 10 : 1;
    const Flood floods[] = {
        {"requests to a mailbox that does not exist", {99, 65000}, 200000 / scale},
        {"echo requests to the stand-in", stand_in, 100000 / scale},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.what);
        Bytes batch;
        for (int i = 0; i < 1000; ++i) {
            const Bytes r = peer.Request(kAttacker, flood.to, kStandInModule, kEchoRequest, {1, 1}, {0, 0, 0, 0});
            batch.insert(batch.end(), r.begin(), r.end());
        }
        const long answered_before = peer.DataPackets();
        for (int sent = 0; sent < flood.count; sent += 1000) {
            peer.Send(batch);
        }
        ASSERT_TRUE(peer.SendMarkerAndWait()) << "the host stopped reading";
        // Then the host works off what it queued for the peer.
        std::vector<long long> queue = Numbers(a.Ask("link-queue"));
        for (const uint32_t start = platform::GetTickCount();
             !queue.empty() && queue[0] != 0 && platform::TickDiff(platform::GetTickCount(), start) < kWaitMs;) {
            platform::SleepMs(50);
            queue = Numbers(a.Ask("link-queue"));
        }
        ASSERT_EQ(queue.size(), 1u) << "the host is gone";
        EXPECT_EQ(queue[0], 0);
        EXPECT_LT(peer.DataPackets() - answered_before, flood.count)
            << "the answers beyond the link's share are dropped";
        // Each request is answered within its time-out of one second, at the
        // first asking.
        EXPECT_EQ(b.Ask("echo " + a.Host() + " 2000"), "ok") << "a well-behaved peer is still served";
        EXPECT_EQ(a.Ask("echo " + b.Host() + " 2000"), "ok");
        EXPECT_LE(Heap(), before + (2 << 20)) << "what the peer made the host hold has gone";
    }
}

// A peer that takes the host's packets but never acknowledges them: the host
// gives up on it after its time-out, and meanwhile every other host is served
// as before.
TEST_F(HostilePeer, APeerThatNeverAcknowledgesHoldsUpNoOtherHost) {
    peer.HoldAcks(true);
    for (const uint16_t slot : {20, 21, 22}) {
        peer.Send(peer.Request(kAttacker, stand_in, kStandInModule, kEchoRequest, {slot, 1}, {0, 0, 0, 0}));
    }
    // The packet held may be the first reply, or one of the registrations the
    // host sends every host it learns, which the peer never answers.
    ASSERT_TRUE(peer.WaitForHeldPacket()) << "a packet of the host's waits for the peer's Ack";
    EXPECT_EQ(peer.ReplySlots().count(21), 0u) << "the next reply for the peer waits behind it";
    // Each well-behaved request is answered within its own time-out of one
    // second, long before the host gives up on the peer.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(b.Ask("echo " + a.Host() + " 2000"), "ok");
        EXPECT_EQ(a.Ask("echo " + b.Host() + " 2000"), "ok");
    }
    EXPECT_EQ(peer.ReplySlots().count(21), 0u) << "the peer's packet was still unacknowledged throughout";
}

// A packet's source must be the peer at the link's far end or a host reached
// through that link: in another host's name a peer would get around every rule
// kept per host.
TEST_F(HostilePeer, APacketInTheNameOfAHostItsLinkDoesNotReachIsDropped) {
    const Host others[] = {{0x3333, 0x33333333}, HostOf(b)};
    uint16_t reply_slot = 10;
    for (const Host& other : others) {
        SCOPED_TRACE("source " + std::to_string(other.id));
        const uint16_t forged = reply_slot++;
        const uint16_t own = reply_slot++;
        peer.Send(peer.Request(other, stand_in, kStandInModule, kEchoRequest, {forged, 1}, {0, 0, 0, 0}));
        peer.Send(peer.Request(kAttacker, stand_in, kStandInModule, kEchoRequest, {own, 1}, {0, 0, 0, 0}));
        ASSERT_TRUE(peer.WaitForReplyTo(own)) << "the request in its own name is answered";
        EXPECT_EQ(peer.ReplySlots().count(forged), 0u) << "the one in another's name never reached the stand-in";
    }
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok") << "B's own packets still come through";
}

// Announcements in B's name from the peer's link, older than B's own, as new,
// and ahead of them, every 50 ms: B is heard directly on a link of its own and
// stays there, so its packets keep coming through and the peer's packets in
// its name are still the forged ones.
void HostilePeer::ForgedAnnouncementsOfANeighbour() {
    const Host host_b = HostOf(b);
    uint16_t latest = 0;
    ASSERT_TRUE(peer.LatestSequenceOf(host_b, latest)) << "A passes B's announcements on to the peer";
    std::atomic<bool> forging{true};
    std::thread forger([&] {
        while (forging) {
            for (const uint16_t sequence :
                 {uint16_t{1}, latest, static_cast<uint16_t>(latest + 1000), static_cast<uint16_t>(latest + 30000)}) {
                peer.Send(peer.Announcement({host_b, peer.Self()}, sequence));
                peer.Send(peer.Announcement({host_b}, sequence));
            }
            platform::SleepMs(50);
        }
    });
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
        EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok");
    }
    forging = false;
    forger.join();
    peer.Send(peer.Note(host_b, stand_in, kStandInModule, kBlobNote, Blob(77)));
    peer.Send(peer.Note(kAttacker, stand_in, kStandInModule, kBlobNote, Blob(78)));
    ASSERT_TRUE(peer.SendMarkerAndWait());
    const std::string blobs = a.AskUntil("blobs", "ok 78");
    EXPECT_EQ(blobs, "ok 78") << "the note in the peer's own name came, the one in B's name is dropped as forged";
}

// The peer announces a host with A's id and another instance, behind itself or
// as a second neighbour on its own link, and sends in that host's name: only a
// peer says there is a clash, so A keeps its identity, every time.
void HostilePeer::ClashClaimedForAnotherHost() {
    const std::string identity = a.Ask("host");
    for (uint32_t round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A's identity as it stands now: the claim follows A should A take
        // a new one.
        const std::vector<long long> current = Numbers(a.Ask("host"));
        ASSERT_EQ(current.size(), 2u);
        const Host twin{static_cast<uint16_t>(current[0]), static_cast<uint32_t>(current[1]) ^ round};
        const bool behind = round % 2 == 1;
        peer.Send(peer.Announcement(behind ? std::vector<Host>{twin, peer.Self()} : std::vector<Host>{twin}, 0));
        ASSERT_TRUE(peer.SendMarkerAndWait());
        peer.Send(peer.Note(twin, kNoMailbox, kStandInModule, kBlobNote, {0, 0, 0, 0}));
        ASSERT_TRUE(peer.SendMarkerAndWait());
        EXPECT_EQ(a.Ask("host"), identity);
    }
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
}

// The peer floods A with messages and then reads nothing A sends: the Acks
// pile up in the connection. Meanwhile B is answered within its second, and A
// drops the peer's link once the peer has read nothing for the link's time-out
// (or the Acks waiting for it pass their bound). The time-out counts only once
// the connection's buffers in the kernel are full, megabytes on loopback,
// which the Acks fill as fast as A takes the peer's messages: beside other
// tests on two loaded cores that took a minute, so the peer is given two.
void HostilePeer::PeerThatStopsReading() {
    const int scale = kThreadChecked ? 4 : 1;
    Bytes batch;
    for (int i = 0; i < 1000; ++i) {
        const Bytes note = peer.Note(kAttacker, kNoMailbox, kStandInModule, kBlobNote, {0, 0, 0, 0});
        batch.insert(batch.end(), note.begin(), note.end());
    }
    peer.StopReading();
    for (int sent = 0; sent < 200000 / scale; sent += 1000) {
        peer.Send(batch);
    }
    int rounds = 0;
    const uint32_t start = platform::GetTickCount();
    while (!peer.SendingFailed() && platform::TickDiff(platform::GetTickCount(), start) < 4u * kWaitMs) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        // Until its link goes, only the link's own trouble can drop the peer.
        peer.AnnounceNow();
        if (peer.AllSent()) {
            peer.Send(batch);
        }
        ASSERT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok") << "B is answered within its second";
        ASSERT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok");
        // A request to a mailbox of the peer, which reads nothing, ends with
        // its time-out (or, once the peer's link is going or gone, with the
        // loss of its host).
        const Asked asked = AskForASecond(a, PeerHost() + " 5 5");
        ASSERT_TRUE(asked.code == 10002 || asked.code == 10004 || asked.code == 10200) << asked.code;
        ASSERT_LE(asked.ms, 5000);
        ++rounds;
    }
    EXPECT_TRUE(peer.SendingFailed()) << "the link of the peer that reads nothing is dropped (after "
                                      << platform::TickDiff(platform::GetTickCount(), start) << " ms, " << rounds
                                      << " rounds, " << a.Ask("link-queue") << " packets queued)";
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(a.Ask("wait-no-route " + PeerHost() + kWait), "ok");
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
}

// Requests whose reply address names a mailbox of B's, to a mailbox that does
// not exist and to the stand-in: A answers none of them to B, and B's own
// requests are answered within their second throughout.
void HostilePeer::ReflectedReplyAddresses() {
    const Host host_b = HostOf(b);
    Task to_b;
    ASSERT_TRUE(MailboxNamed(b, "unread", to_b));
    Bytes echo_body;
    Put32(echo_body, 900);
    echo_body.resize(echo_body.size() + 900, 0x5A);
    Bytes batch;
    for (int i = 0; i < 500; ++i) {
        for (const Bytes& r :
             {peer.Request(kAttacker, kNoMailbox, kStandInModule, kEchoRequest, to_b, {0, 0, 0, 0}, &host_b),
              peer.Request(kAttacker, stand_in, kStandInModule, kEchoRequest, to_b, echo_body, &host_b)}) {
            batch.insert(batch.end(), r.begin(), r.end());
        }
    }
    for (int i = 0; i < 20; ++i) {
        peer.Send(batch);
    }
    for (int round = 0; round < 21; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
    }
    ASSERT_TRUE(peer.SendMarkerAndWait());
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
    EXPECT_EQ(b.Ask("unread-count"), "ok 0") << "nothing reached the mailbox of B's the requests named";
}

// A request with a time-out of one second to a mailbox that nobody reads ends
// with 10002 after about that second, wherever the mailbox is.
TEST_F(HostilePeer, ARequestToAMailboxNobodyReadsEndsAfterItsTimeOut) {
    Task on_a;
    Task on_b;
    ASSERT_TRUE(MailboxNamed(a, "unread", on_a));
    ASSERT_TRUE(MailboxNamed(b, "unread", on_b));
    struct Case {
        const char* what;
        TestHostProcess& asker;
        std::string to;
    };
    const Case cases[] = {
        {"on the asking host", a, "0 0 " + Named(on_a)},
        {"on a linked host", a, b.Host() + " " + Named(on_b)},
        {"on the host linked to", b, a.Host() + " " + Named(on_a)},
        {"on the peer", a, PeerHost() + " 5 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Asked asked = AskForASecond(c.asker, c.to);
        EXPECT_EQ(asked.code, 10002);
        EXPECT_GE(asked.ms, 900);
        EXPECT_LE(asked.ms, 5000);
    }
}

// The peer fills a mailbox of A's that nobody reads as far as it can: twenty
// megabytes of notes, then more notes than the mailbox holds. It gets half the
// mailbox and a megabyte of A's memory; B's request still gets in (and,
// unanswered, ends with its time-out).
TEST_F(HostilePeer, OnePeerFillsNoMoreThanItsShareOfAMailboxNobodyReads) {
    const long long before = Heap();
    ASSERT_GT(before, 0);
    Task box;
    ASSERT_TRUE(MailboxNamed(a, "unread", box));
    Bytes big;
    Put32(big, 50000);
    big.resize(big.size() + 50000, 0x33);
    for (int i = 0; i < 400; ++i) {
        peer.Send(peer.Note(kAttacker, box, kStandInModule, kBlobNote, big));
    }
    Bytes notes;
    for (int i = 0; i < 600; ++i) {
        const Bytes note = peer.Note(kAttacker, box, kStandInModule, kBlobNote, {0, 0, 0, 0});
        notes.insert(notes.end(), note.begin(), note.end());
    }
    peer.Send(notes);
    peer.Send(peer.Request(kAttacker, box, kStandInModule, kEchoRequest, {40, 1}, {0, 0, 0, 0}));
    ASSERT_TRUE(peer.WaitForReplyTo(40)) << "the peer's own request is refused";
    ASSERT_TRUE(peer.SendMarkerAndWait());
    EXPECT_LE(Heap(), before + (4 << 20)) << "the peer's messages hold a megabyte and one message more";
    EXPECT_EQ(AskForASecond(b, a.Host() + " " + Named(box)).code, 10002) << "B's request got in, and nobody answers it";
}

// Announcements of made-up hosts behind the peer as fast as it can send them:
// A passes on no more of them a second than its bound, and B is served
// meanwhile.
TEST_F(HostilePeer, AnnouncementsBeyondTheRelayBoundAreNotPassedOn) {
    constexpr uint16_t kFirst = 0x6000;
    constexpr uint16_t kLast = kFirst + 3000;
    const uint32_t start = platform::GetTickCount();
    Bytes flood;
    for (uint16_t id = kFirst; id < kLast; ++id) {
        const Bytes announcement = peer.Announcement({{id, 0x66666666}, peer.Self()}, 0);
        flood.insert(flood.end(), announcement.begin(), announcement.end());
    }
    peer.Send(flood);
    // A sends its copies before the marker's Ack, on the same connection.
    ASSERT_TRUE(peer.SendMarkerAndWait());
    const uint32_t windows = platform::TickDiff(platform::GetTickCount(), start) / 1000 + 2;
    // Not A's own announcements, one for each host it learns, nor B's, should
    // either have drawn an id among the peer's.
    int relayed = peer.AnnouncementsOf(kFirst, kLast);
    for (const Host& h : {HostOf(a), HostOf(b)}) {
        relayed -= h.id >= kFirst && h.id <= kLast ? peer.AnnouncementsOf(h.id, h.id) : 0;
    }
    EXPECT_GT(relayed, 0);
    EXPECT_LE(relayed, static_cast<int>(windows * kFloodedPerLink)) << "at most its bound each second";
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok");
}

// The peer connects to A with a hello naming a port whose listener takes no
// more connections, so that A's connect back waits for the system to give
// up: meanwhile A serves B as before.
TEST_F(HostilePeer, AConnectBackThatHangsHoldsUpNoOtherHost) {
    platform::TcpSocket full;
    ASSERT_TRUE(full.Create());
    ASSERT_TRUE(full.Bind(platform::kLoopbackAddress, 0));
    ASSERT_TRUE(full.Listen(1));
    uint32_t address = 0;
    uint16_t full_port = 0;
    ASSERT_TRUE(platform::TcpSocketProbe::LocalAddress(full, address, full_port));
    // Connections until one is no longer taken: the listener's queue is full.
    std::vector<std::unique_ptr<platform::TcpSocket>> waiting;
    for (bool taken = true; taken && waiting.size() < 16;) {
        waiting.push_back(std::make_unique<platform::TcpSocket>());
        taken = waiting.back()->Create() && waiting.back()->Connect(platform::kLoopbackAddress, full_port, 300);
    }
    ASSERT_LT(waiting.size(), 16u);
    const uint16_t a_port = a.Listen();
    ASSERT_NE(a_port, 0);
    platform::TcpSocket stranger;
    ASSERT_TRUE(stranger.Create());
    ASSERT_TRUE(stranger.Connect(platform::kLoopbackAddress, a_port, kWaitMs));
    Bytes hello;
    Put16(hello, full_port);
    ASSERT_TRUE(platform::SendAll(stranger, hello.data(), 2));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok") << "B is answered within its second";
        EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok");
        platform::SleepMs(200);
    }
}

void HostilePeer::ForgeWhileServing(const Host& host, const std::vector<std::vector<Host>>& paths,
                                    TestHostProcess& served, uint32_t every_ms) {
    uint16_t latest = 0;
    ASSERT_TRUE(peer.LatestSequenceOf(host, latest)) << "A passes the host's announcements on to the peer";
    const long for_others = peer.DataPacketsForOthers();
    std::atomic<bool> forging{true};
    std::thread forger([&] {
        for (uint16_t round = 0; forging; ++round) {
            for (const uint16_t ahead : {0, 1, 1000}) {
                for (const std::vector<Host>& path : paths) {
                    peer.Send(peer.Announcement(path, static_cast<uint16_t>(latest + round + ahead)));
                }
            }
            platform::SleepMs(every_ms);
        }
    });
    // Longer than a path takes to fall silent.
    int asked = 0;
    int unanswered = 0;
    // Which side failed, when, and how.
    std::string failures;
    const uint32_t start = platform::GetTickCount();
    const auto echo = [&](TestHostProcess& from, TestHostProcess& to, const char* side) {
        const std::string reply = from.Ask("echo " + to.Host() + " 10");
        if (reply != "ok") {
            ++unanswered;
            failures += std::string(" ") + side + " at " +
                        std::to_string(platform::TickDiff(platform::GetTickCount(), start)) + " ms: " + reply + ";";
        }
        ++asked;
    };
    while (platform::TickDiff(platform::GetTickCount(), start) < 6000) {
        echo(served, a, "to A");
        echo(a, served, "from A");
    }
    EXPECT_EQ(unanswered, 0) << "of " << asked << failures;
    forging = false;
    forger.join();
    EXPECT_EQ(peer.DataPacketsForOthers(), for_others) << "A sent the peer nothing meant for the host";
    const std::vector<long long> blobs_before = Numbers(a.Ask("blobs"));
    peer.Send(peer.Note(host, stand_in, kStandInModule, kBlobNote, Blob(79)));
    ASSERT_TRUE(peer.SendMarkerAndWait());
    ASSERT_EQ(served.Ask("blob " + a.Host() + " 80"), "ok");
    ASSERT_EQ(a.AskUntil("blobs", "ok 80"), "ok 80") << "the note in the host's name is dropped as forged";
    EXPECT_TRUE(blobs_before.empty());
}

// C behind B, the relay: the peer says C is its neighbour (a path of one entry)
// or behind itself, with C's latest sequence and ahead of it. A keeps reaching
// C through B, and C is served throughout.
void HostilePeer::ForgedShorterPathOfAHostBehindARelay() {
    TestHostProcess c;
    ASSERT_TRUE(c.Start(QP_TEST_HOST));
    ASSERT_TRUE(testhost::Link(c, b));
    ASSERT_NO_FATAL_FAILURE(testhost::WaitUntilServed(a, c));
    const Host host_c = HostOf(c);
    ForgeWhileServing(host_c, {{host_c}, {host_c, peer.Self()}}, c);
    EXPECT_EQ(c.Quit(), 0);
}

// The same for C two relays away, behind B and R.
void HostilePeer::ForgedAnnouncementOfAHostTwoRelaysAway() {
    TestHostProcess r, c;
    ASSERT_TRUE(r.Start(QP_TEST_HOST));
    ASSERT_TRUE(c.Start(QP_TEST_HOST));
    ASSERT_TRUE(testhost::Link(r, b));
    ASSERT_TRUE(testhost::Link(c, r));
    ASSERT_NO_FATAL_FAILURE(testhost::WaitUntilServed(a, c));
    const Host host_c = HostOf(c);
    ForgeWhileServing(host_c, {{host_c}, {host_c, peer.Self()}, {host_c, HostOf(r), peer.Self()}}, c);
    EXPECT_EQ(r.Quit(), 0);
    EXPECT_EQ(c.Quit(), 0);
}

// One processor kept busy by threads of the test for as long as the object
// lives, as other programs keep it on a loaded machine; a host started
// through it runs on that processor only, every thread of it.
class BusyProcessor {
public:
    BusyProcessor() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cpu_ < 0; --cpu) {
                cpu_ = CPU_ISSET(cpu, &allowed) ? cpu : -1;
            }
        }
        for (std::thread& spinner : spinners_) {
            spinner = std::thread([this] {
                if (OnlyOnTheProcessor()) {
                    while (!stop_.load(std::memory_order_relaxed)) {
                    }
                }
            });
        }
    }
    ~BusyProcessor() {
        stop_ = true;
        for (std::thread& spinner : spinners_) {
            spinner.join();
        }
    }
    BusyProcessor(const BusyProcessor&) = delete;
    BusyProcessor& operator=(const BusyProcessor&) = delete;

    // The host, started on the busy processor (a new process keeps the
    // processors of the thread that starts it).
    [[nodiscard]] bool Start(TestHostProcess& host) {
        cpu_set_t own;
        if (sched_getaffinity(0, sizeof own, &own) != 0 || !OnlyOnTheProcessor()) {
            return false;
        }
        const bool started = host.Start(QP_TEST_HOST);
        return sched_setaffinity(0, sizeof own, &own) == 0 && started;
    }

private:
    // The calling thread runs on the busy processor only.
    [[nodiscard]] bool OnlyOnTheProcessor() const {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu_, &one);
        return cpu_ >= 0 && sched_setaffinity(0, sizeof one, &one) == 0;
    }

    int cpu_ = -1;
    std::atomic<bool> stop_{false};
    // Two, as a processor shared by a few programs.
    std::array<std::thread, 2> spinners_;
};

// A second peer linked to the relay floods it with announcements of made-up
// hosts, which the relay passes on to A up to its bound, while the first peer
// forges C, which is behind the relay, every 20 ms: A passes the forgeries on
// to the relay, and the relay passes them back to A as it passes on
// everything, over the link that C's own announcements come over. C's own
// announcements still get through to A, so C stays where it is.
void HostilePeer::FloodThroughARelay(TestHostProcess& relay) {
    TestHostProcess c;
    ASSERT_TRUE(c.Start(QP_TEST_HOST));
    ASSERT_TRUE(testhost::Link(c, relay));
    ASSERT_NO_FATAL_FAILURE(testhost::WaitUntilServed(a, c));
    RawPeer flooder{{0x5252, 0x52525252}};
    ASSERT_TRUE(flooder.LinkTo(relay));
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        for (uint16_t round = 0; flooding; ++round) {
            Bytes many;
            for (uint16_t id = 0x7000; id < 0x7000 + 300; ++id) {
                const Bytes one = flooder.Announcement({{id, 0x77777777}, flooder.Self()}, round);
                many.insert(many.end(), one.begin(), one.end());
            }
            flooder.Send(many);
            platform::SleepMs(100);
        }
    });
    const Host host_c = HostOf(c);
    ForgeWhileServing(host_c, {{host_c}, {host_c, peer.Self()}}, c, 20);
    flooding = false;
    flood.join();
    EXPECT_EQ(c.Quit(), 0);
}

// The relay is B.
void HostilePeer::FloodThroughARelayWhileAHostBehindItIsForged() {
    FloodThroughARelay(b);
}

// The same through a relay R that shares its processor with a busy program.
// The flood keeps every link of the relay busy, the flooder's with 3000
// frames a second and A's and C's with what it passes on within its bounds
// and what they pass back; each frame costs the relay little, but one that
// gave its processor up after every frame took one frame for each of the
// other program's turns, and C's requests waited behind the flood on their
// link for seconds.
void HostilePeer::FloodThroughARelayThatSharesItsProcessor() {
    BusyProcessor busy;
    TestHostProcess r;
    ASSERT_TRUE(busy.Start(r));
    ASSERT_TRUE(testhost::Link(r, a));
    ASSERT_NO_FATAL_FAILURE(testhost::WaitUntilServed(a, r));
    FloodThroughARelay(r);
    EXPECT_EQ(r.Quit(), 0);
}

// The peer plants a reply in the mailbox of A's that A's next calls go
// through, before each call to B: each call returns B's own reply to it.
void HostilePeer::ReplyPlantedBeforeTheCall() {
    Task caller;
    ASSERT_TRUE(MailboxNamed(a, "caller " + b.Host(), caller));
    for (const int size : {11, 12, 13}) {
        SCOPED_TRACE(size);
        peer.Send(peer.Note(kAttacker, caller, kStandInModule, 0, Blob(5)));
        ASSERT_TRUE(peer.SendMarkerAndWait());
        std::istringstream result(a.Ask("call " + std::to_string(size) + " 1000"));
        std::string word;
        int code = -1;
        long ms = 0;
        long got = 0;
        result >> word >> code >> ms >> got;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, size) << "B's reply to this call";
    }
}

// B is stopped while A calls it with a limit of eight seconds; the peer
// answers in B's stead, again and again: the call never takes the peer's
// answer, and ends as a call to a host that does not answer.
void HostilePeer::ReplyToAnotherHostsRequest() {
    Task caller;
    ASSERT_TRUE(MailboxNamed(a, "caller " + b.Host(), caller));
    // Only once every thread of B has stopped: until then B may still take
    // the call and answer it.
    ASSERT_TRUE(b.Process().Stop(kWaitMs)) << "B stopped";
    ASSERT_TRUE(a.Send("call 10 8000"));
    for (int i = 0; i < 40; ++i) {
        peer.Send(peer.Note(kAttacker, caller, kStandInModule, 0, Blob(5)));
        platform::SleepMs(50);
    }
    const std::string line = a.Reply(kWaitMs);
    b.Process().Signal(SIGCONT);
    std::istringstream result(line);
    std::string word;
    int code = 0;
    long ms = 0;
    long got = 0;
    result >> word >> code >> ms >> got;
    EXPECT_EQ(word, "result");
    EXPECT_TRUE(code == 10002 || code == 10004) << line;
    EXPECT_GE(ms, 2000) << "not ended by the peer's answer: " << line;
    EXPECT_EQ(got, -1);
    EXPECT_GE(testhost::ServedWithin(a, b, 10000), 0) << "B is served again once it goes on";
}

// 24 connections to A's port that never send their hello: a host that links
// to A just after them is linked at once, not after them.
void HostilePeer::ConnectionsThatNeverSendTheirHello() {
    const uint16_t a_port = testhost::ListeningPort(a);
    std::vector<std::unique_ptr<platform::TcpSocket>> idle;
    for (int i = 0; i < 24; ++i) {
        idle.push_back(std::make_unique<platform::TcpSocket>());
        ASSERT_TRUE(idle.back()->Create());
        ASSERT_TRUE(idle.back()->Connect(platform::kLoopbackAddress, a_port, kWaitMs));
    }
    TestHostProcess d;
    ASSERT_TRUE(d.Start(QP_TEST_HOST));
    ASSERT_TRUE(testhost::Link(d, a));
    EXPECT_GE(testhost::ServedWithin(a, d, 10000), 0);
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
    EXPECT_EQ(d.Quit(), 0);
}

// Connections to a port opened at 600 a second from this machine, none of
// which sends its hello, for as long as the object lives. The latest 256 stay
// open on this side, as many as the host keeps waiting, within the
// descriptors that a process may have on any system.
class ConnectionFlood {
public:
    static constexpr int kPerSecond = 600;

    explicit ConnectionFlood(uint16_t port) : thread_([this, port] { Run(port); }) {}
    ~ConnectionFlood() {
        stop_ = true;
        thread_.join();
    }
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // Connections opened.
    [[nodiscard]] long Opened() const { return opened_; }

private:
    void Run(uint16_t port) {
        std::deque<std::unique_ptr<platform::TcpSocket>> open;
        for (long n = 0; !stop_; ++n) {
            std::this_thread::sleep_until(start_ + std::chrono::microseconds(n * 1000000L / kPerSecond));
            auto connection = std::make_unique<platform::TcpSocket>();
            if (connection->Create() && connection->Connect(platform::kLoopbackAddress, port, 1000)) {
                ++opened_;
            }
            open.push_back(std::move(connection));
            if (open.size() > 256) {
                open.pop_front();
            }
        }
    }

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<bool> stop_{false};
    std::atomic<long> opened_{0};
    std::thread thread_;
};

// A flood of connections that never send their hello, at 600 a second: a
// host that links to A meanwhile is linked within five seconds (ten under the
// thread checker, where every host runs some ten times slower), ten times out
// of ten, and B is served throughout.
TEST_F(HostilePeer, AFloodOfConnectionsWithoutHellosHoldsUpNoHostThatLinks) {
    const uint32_t limit_ms = kThreadChecked ? 10000 : 5000;
    TestHostProcess d;
    ASSERT_TRUE(d.Start(QP_TEST_HOST));
    ASSERT_NE(testhost::ListeningPort(d), 0);
    ConnectionFlood flood(testhost::ListeningPort(a));
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const uint32_t start = platform::GetTickCount();
        ASSERT_TRUE(testhost::Link(d, a));
        const auto left = [&] {
            return std::to_string(limit_ms - std::min(limit_ms, platform::TickDiff(platform::GetTickCount(), start)));
        };
        EXPECT_EQ(a.Ask("wait-route " + d.Host() + " " + left()), "ok") << "A routes D in time";
        EXPECT_EQ(d.Ask("wait-route " + a.Host() + " " + left()), "ok") << "D routes A in time";
        EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok") << "B is served meanwhile";
        ASSERT_TRUE(testhost::Unlink(d, a));
        ASSERT_EQ(a.Ask("wait-no-route " + d.Host() + kWait), "ok");
        ASSERT_EQ(d.Ask("wait-no-route " + a.Host() + kWait), "ok");
    }
    // The flood went on while D linked, beyond the connections the host keeps
    // waiting: a count, since the rate a machine reaches is its own.
    EXPECT_GT(flood.Opened(), 256);
    EXPECT_EQ(d.Quit(), 0);
}

// `from` links to `to` again and again, as a user tries again when told that
// `to` refused the link, until `to` routes it: false when that has not
// happened within `ms`.
bool LinksWithin(TestHostProcess& from, TestHostProcess& to, uint32_t ms) {
    const uint32_t start = platform::GetTickCount();
    const std::string connect = "connect " + std::to_string(testhost::ListeningPort(to));
    if (testhost::ListeningPort(from) == 0) {
        return false;
    }
    while (platform::TickDiff(platform::GetTickCount(), start) < ms) {
        const std::string reply = from.Ask(connect);
        if (reply == "fail refused") {
            continue;
        }
        if (reply != "ok") {
            return false;
        }
        if (to.Ask("wait-route " + from.Host() + " 500") == "ok") {
            return true;
        }
    }
    return false;
}

// A link made with plain sockets that carries nothing: a connection to the
// host with a hello, and the host's connection back.
struct IdleLink {
    platform::TcpSocket listener;
    platform::TcpSocket out;
    platform::TcpSocket in;

    [[nodiscard]] bool Make(uint16_t host_port) {
        uint32_t address = 0;
        uint16_t own_port = 0;
        if (!listener.Create() || !listener.Bind(platform::kLoopbackAddress, 0) || !listener.Listen(2) ||
            !platform::TcpSocketProbe::LocalAddress(listener, address, own_port) || !out.Create() ||
            !out.Connect(platform::kLoopbackAddress, host_port, kWaitMs)) {
            return false;
        }
        Bytes hello;
        Put16(hello, own_port);
        if (!platform::SendAll(out, hello.data(), 2)) {
            return false;
        }
        // The host connects back, unless it refuses the link.
        std::atomic<bool> accepted{false};
        std::thread watchdog([&] {
            for (int waited = 0; waited < kWaitMs && !accepted; waited += 10) {
                platform::SleepMs(10);
            }
            if (!accepted) {
                listener.Close();
            }
        });
        accepted = listener.Accept(in);
        watchdog.join();
        uint8_t host_hello[2];
        return accepted && platform::ReceiveAll(in, host_hello, 2, kWaitMs) == 2;
    }
};

// 18 links that never announce anything fill A's slots with B's and the
// peer's: a host that links to A then gets a slot once they have carried
// nothing for a host's life (50 link ticks, which come every 100 to 200 ms:
// up to ten seconds after the first of them was made).
void HostilePeer::LinksThatNeverAnnounceFillTheSlots() {
    const uint16_t a_port = testhost::ListeningPort(a);
    std::vector<std::unique_ptr<IdleLink>> idle;
    for (int i = 0; i < 18; ++i) {
        idle.push_back(std::make_unique<IdleLink>());
        ASSERT_TRUE(idle.back()->Make(a_port)) << i;
    }
    TestHostProcess d;
    ASSERT_TRUE(d.Start(QP_TEST_HOST));
    EXPECT_TRUE(LinksWithin(d, a, 20000)) << "linked within twenty seconds";
    EXPECT_GE(testhost::ServedWithin(a, d, 10000), 0);
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
    EXPECT_EQ(d.Quit(), 0);
}

// 18 more peers that announce themselves fill A's slots; a host that links to
// A is refused, and told so. Once the peers are gone, its next attempt links
// it.
void HostilePeer::HostRefusedWhileTheSlotsWereFull() {
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (uint16_t i = 0; i < 18; ++i) {
        peers.push_back(std::make_unique<RawPeer>(Host{static_cast<uint16_t>(0x5300 + i), 0x53535353}));
        ASSERT_TRUE(peers.back()->LinkTo(a)) << i;
    }
    TestHostProcess d;
    ASSERT_TRUE(d.Start(QP_TEST_HOST));
    ASSERT_NE(testhost::ListeningPort(d), 0);
    EXPECT_EQ(d.Ask("connect " + std::to_string(testhost::ListeningPort(a))), "fail refused")
        << "D is told that A has no slot for it";
    EXPECT_EQ(a.Ask("wait-route " + d.Host() + " 2000"), "fail") << "no slot for D";
    peers.clear();
    EXPECT_TRUE(LinksWithin(d, a, 10000)) << "linked within ten seconds of the slots freeing";
    EXPECT_GE(testhost::ServedWithin(a, d, 10000), 0);
    EXPECT_EQ(d.Quit(), 0);
}

// The hostile table: each attack leaves every other host served.
struct HostileRow {
    const char* name;
    void (HostilePeer::*run)();
};

class HostileCase : public HostilePeer, public ::testing::WithParamInterface<HostileRow> {};

TEST_P(HostileCase, LeavesEveryOtherHostServed) {
    (this->*GetParam().run)();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileCase,
    ::testing::Values(
        HostileRow{"ForgedAnnouncementsOfANeighbour", &HostilePeer::ForgedAnnouncementsOfANeighbour},
        HostileRow{"ClashClaimedForAnotherHost", &HostilePeer::ClashClaimedForAnotherHost},
        HostileRow{"PeerThatStopsReading", &HostilePeer::PeerThatStopsReading},
        HostileRow{"ReflectedReplyAddresses", &HostilePeer::ReflectedReplyAddresses},
        HostileRow{"ForgedShorterPathOfAHostBehindARelay", &HostilePeer::ForgedShorterPathOfAHostBehindARelay},
        HostileRow{"ForgedAnnouncementOfAHostTwoRelaysAway", &HostilePeer::ForgedAnnouncementOfAHostTwoRelaysAway},
        HostileRow{"FloodThroughARelayWhileAHostBehindItIsForged",
                   &HostilePeer::FloodThroughARelayWhileAHostBehindItIsForged},
        HostileRow{"FloodThroughARelayThatSharesItsProcessor", &HostilePeer::FloodThroughARelayThatSharesItsProcessor},
        HostileRow{"ReplyPlantedBeforeTheCall", &HostilePeer::ReplyPlantedBeforeTheCall},
        HostileRow{"ReplyToAnotherHostsRequest", &HostilePeer::ReplyToAnotherHostsRequest},
        HostileRow{"ConnectionsThatNeverSendTheirHello", &HostilePeer::ConnectionsThatNeverSendTheirHello},
        HostileRow{"LinksThatNeverAnnounceFillTheSlots", &HostilePeer::LinksThatNeverAnnounceFillTheSlots},
        HostileRow{"HostRefusedWhileTheSlotsWereFull", &HostilePeer::HostRefusedWhileTheSlotsWereFull}),
    [](const ::testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qp::hostile_peer
