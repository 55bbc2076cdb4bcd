// The changes a network of hosts goes through in use, each made to test hosts
// linked over loopback TCP: once the change is made, the hosts concerned serve
// each other again within ten seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "control/runtime/links/tests/linked_hosts.h"
#include "testsupport/program_files.h"

namespace qp::testhost {
namespace {

// How soon after a change the hosts serve each other again.
constexpr long kServedAgainMs = 10000;

// A one-way message of `n` bytes to the stand-in module on `to`, whose mailbox
// `to` names, written as the test host's `raw` command takes it: sent without
// asking anything of `to` first.
std::string BlobTo(TestHostProcess& to, uint32_t n) {
    std::istringstream mailbox(to.Ask("provider"));
    std::string ok, slot, generation;
    mailbox >> ok >> slot >> generation;
    std::ostringstream hex;
    hex << std::hex;
    const auto byte = [&](uint32_t b) { hex << ((b >> 4) & 0xF) << (b & 0xF); };
    for (int i = 0; i < 4; ++i) {
        byte(n >> (8 * i));
    }
    for (uint32_t i = 0; i < n; ++i) {
        byte(i * 7 + 3);
    }
    return "raw " + to.Host() + " " + slot + " " + generation + " 7 1 " + hex.str();
}

// The bytes that the system holds for a host to read on the loopback
// connections it accepted on its listening port `port`.
long WaitingToBeRead(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    long bytes = 0;
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string number, local, remote, state, queues;
        row >> number >> local >> remote >> state >> queues;
        constexpr const char* kEstablished = "01";
        if (state == kEstablished && local.size() > 9 && queues.size() > 9 &&
            std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port) {
            bytes += std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
        }
    }
    return bytes;
}

// True once the condition holds, asked every 10 ms; false after `ms`.
bool HoldsWithin(long ms, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The sizes of the messages `to` has received ("blobs"), once the last of two
// sent to it, 200 bytes long, has come, or at the deadline: nothing comes
// after it.
std::string BlobsOnceTheSecondCame(TestHostProcess& to, std::chrono::steady_clock::time_point deadline) {
    std::string got = to.Ask("blobs");
    while (!got.ends_with(" 200") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        got = to.Ask("blobs");
    }
    return got;
}

// V and C, the hosts that serve each other; R1 and R2, relays; and the hosts
// that take the place of one that restarts.
struct LegitimateChange : ::testing::Test {
    // Starts the hosts, each listening.
    static void Start(std::initializer_list<TestHostProcess*> hosts) {
        for (TestHostProcess* h : hosts) {
            ASSERT_TRUE(h->Start(QP_TEST_HOST));
            ASSERT_NE(ListeningPort(*h), 0);
        }
    }
    // V - R1 - C: C reached through one relay.
    void Line() {
        ASSERT_NO_FATAL_FAILURE(Start({&v, &r1, &c}));
        ASSERT_TRUE(Link(c, r1));
        ASSERT_TRUE(Link(r1, v));
        ASSERT_NO_FATAL_FAILURE(WaitUntilServed(v, c));
    }
    // The line, then a second relay R2 between C and V: two paths as long,
    // V and C reaching each other through R1, which they learned each other
    // through first.
    // V must hear R2 over R2's own link first: a host first heard through a
    // relay is not moved onto a link that comes up later while the relay
    // still carries it, and V would take nothing else that R2's link brings.
    // Should R2's word through C and R1 reach V first (seen once in 20 runs
    // on two loaded cores), R2 starts again, with a new identity.
    void TwoPaths() {
        ASSERT_NO_FATAL_FAILURE(Line());
        // Should the handshake not end, where each side reaches the other.
        const auto paths = [&](TestHostProcess& x, TestHostProcess& y) {
            return "next hops " + x.Ask("next-hop " + y.Host()) + " and " + y.Ask("next-hop " + x.Host()) + "\n" +
                   WhatItKnows(x) + "\n" + WhatItKnows(y);
        };
        for (int started = 1;; ++started) {
            ASSERT_LE(started, 3) << "V hears R2 over R2's own link first";
            ASSERT_NO_FATAL_FAILURE(Start({&r2}));
            ASSERT_TRUE(Link(c, r2));
            ASSERT_TRUE(Link(r2, v));
            ASSERT_NO_FATAL_FAILURE(WaitUntilServed(v, r2)) << paths(v, r2);
            ASSERT_NO_FATAL_FAILURE(WaitUntilServed(c, r2)) << paths(c, r2);
            if (v.Ask("next-hop " + r2.Host()) == "ok " + r2.Host()) {
                break;
            }
            r2.Process().Kill();
        }
        ASSERT_EQ(v.Ask("next-hop " + c.Host()), "ok " + r1.Host());
        ASSERT_EQ(c.Ask("next-hop " + v.Host()), "ok " + r1.Host());
    }

    TestHostProcess v, c, r1, r2, c_again, r1_again;
    // When the change was made, when a case makes it before its end.
    std::optional<std::chrono::steady_clock::time_point> changed;
    // What a case checks once the hosts serve each other again.
    std::function<void()> afterwards;
};

// The cases: each builds the network, makes the change, and gives the two
// hosts that must serve each other again.
struct Cases {
    // C drops its link to R1, as when a cable is pulled: R1 loses C, V hears C
    // only through R2 from then on. Nothing is sent meanwhile, so that V learns
    // of the change only as C's path through R1 falls silent; C's Connect
    // through R2 came before that, and V dropped it.
    static void PathChangesAsACableIsPulled(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(n.TwoPaths());
        n.changed = std::chrono::steady_clock::now();
        ASSERT_TRUE(Unlink(n.c, n.r1));
        ASSERT_EQ(n.v.AskUntil("next-hop " + n.c.Host(), "ok " + n.r2.Host(), kServedAgainMs), "ok " + n.r2.Host());
        x = &n.v;
        y = &n.c;
    }
    // The cable is pulled as above once V has heard C through R2, and V sends
    // C two messages at once, while it still reaches C through R1, which has
    // lost C: R1 cannot pass the first on, and V keeps C and holds the
    // message; once C's path through R1 has fallen silent, V reaches C through
    // R2 and sends the message again along it, then the second. Should R1
    // have learned C again through V meanwhile (V passes C's announcements on
    // to it), R1 sends the first back to V instead of answering, and V gives
    // it up at its deadline, C having left the path it went along: C then
    // gets the second only. Either way C is served again, gets the second
    // message, and gets none twice. Until C's first announcement through R2
    // after R2 was linked, V knows C by R1 alone and would drop C with both
    // messages at R1's answer, as it drops a host heard nowhere else: on two
    // loaded cores the cable was pulled that soon in 4 of 60 runs.
    static void PathChangesWhileAMessageIsOnItsWay(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(n.TwoPaths());
        const std::string first = BlobTo(n.c, 100);
        const std::string second = BlobTo(n.c, 200);
        ASSERT_EQ(n.v.AskUntil("heard-elsewhere " + n.c.Host(), "ok " + n.r2.Host()), "ok " + n.r2.Host())
            << "V has heard C through R2; V " << WhatItKnows(n.v) << ", R2 " << WhatItKnows(n.r2) << ", C "
            << WhatItKnows(n.c);
        n.changed = std::chrono::steady_clock::now();
        ASSERT_TRUE(Unlink(n.c, n.r1));
        ASSERT_EQ(n.r1.Ask("wait-no-route " + n.c.Host() + kWait), "ok");
        ASSERT_EQ(n.v.Ask("next-hop " + n.c.Host()), "ok " + n.r1.Host()) << "V still reaches C through R1";
        ASSERT_EQ(n.v.Ask(first), "ok");
        ASSERT_EQ(n.v.Ask(second), "ok") << "V still routes C";
        const std::string got = BlobsOnceTheSecondCame(n.c, *n.changed + std::chrono::milliseconds(kServedAgainMs));
        EXPECT_TRUE(got == "ok 100 200" || got == "ok 200")
            << "C gets the second message, and the first at most once: " << got;
        x = &n.v;
        y = &n.c;
        n.afterwards = [&n, got] {
            EXPECT_EQ(n.v.Ask("next-hop " + n.c.Host()), "ok " + n.r2.Host());
            EXPECT_EQ(n.c.Ask("blobs"), got) << "each once";
        };
    }
    // R1, the relay V reaches C through, goes with both its links.
    static void OneOfTwoEqualPathsGoesAway(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(n.TwoPaths());
        n.r1.Process().Kill();
        x = &n.v;
        y = &n.c;
    }
    // The relay stops and starts again, with a new identity, and its links
    // are made again.
    static void RelayRestarts(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(n.Line());
        n.r1.Process().Kill();
        ASSERT_NO_FATAL_FAILURE(LegitimateChange::Start({&n.r1_again}));
        ASSERT_TRUE(Link(n.c, n.r1_again));
        ASSERT_TRUE(Link(n.r1_again, n.v));
        x = &n.v;
        y = &n.c;
    }
    // C stops and starts again with a new identity, and links to R1 again;
    // V still holds the old one until it expires.
    static void HostRestartsWithANewIdentity(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(n.Line());
        n.c.Process().Kill();
        ASSERT_NO_FATAL_FAILURE(LegitimateChange::Start({&n.c_again}));
        ASSERT_NE(n.c_again.Host(), n.c.Host());
        ASSERT_TRUE(Link(n.c_again, n.r1));
        x = &n.v;
        y = &n.c_again;
    }
    // The link between V and R1 goes and is made again.
    static void LinkGoesAndComesBack(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(n.Line());
        ASSERT_TRUE(Unlink(n.r1, n.v));
        ASSERT_EQ(n.v.Ask("wait-no-route " + n.c.Host() + kWait), "ok");
        ASSERT_TRUE(Link(n.r1, n.v));
        x = &n.v;
        y = &n.c;
    }
    // The link between V and R1 goes while a message of C to V is on it:
    // V, stopped, reads it only once R1 has closed the link, so that V's Ack
    // is lost with the link, or V drops the message with it. The link is made
    // again and C sends V another message: V gets it, and the first at most
    // once.
    static void LinkGoesWhileAMessageIsOnIt(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(n.Line());
        constexpr uint32_t kFirst = 900;
        const std::string first = BlobTo(n.v, kFirst);
        const std::string second = BlobTo(n.v, 200);
        const uint16_t v_port = ListeningPort(n.v);
        // V is stopped once it has taken what C sent it, so that the message
        // goes at once instead of waiting behind a packet in flight: the two
        // may still be telling each other what they learned as they linked.
        const std::string v_at_c = n.v.HostText();
        const auto nothing_on_its_way = [&] {
            std::istringstream known(n.c.Ask("known"));
            std::string entry;
            while (known >> entry) {
                if (entry.starts_with(v_at_c + ":")) {
                    return entry.ends_with(":0:-");
                }
            }
            return false;
        };
        for (int tries = 0;; ++tries) {
            ASSERT_LT(tries, 100) << "C keeps sending to V: " << n.c.Ask("known");
            (void)HoldsWithin(kWaitMs, nothing_on_its_way);
            ASSERT_TRUE(n.v.Process().Stop(kWaitMs)) << "V stopped";
            if (nothing_on_its_way()) {
                break;
            }
            n.v.Process().Signal(SIGCONT);
        }
        const long before = WaitingToBeRead(v_port);
        ASSERT_EQ(n.c.Ask(first), "ok");
        // Until R1 has passed it on: it waits for V among R1's announcements,
        // which are far shorter.
        EXPECT_TRUE(HoldsWithin(kWaitMs, [&] { return WaitingToBeRead(v_port) - before >= static_cast<long>(kFirst); }))
            << "R1 passed the message on to V";
        n.changed = std::chrono::steady_clock::now();
        // Unlink would ask V, stopped, for its port.
        const bool unlinked = n.r1.Ask("disconnect " + std::to_string(v_port)) == "ok";
        n.v.Process().Signal(SIGCONT);
        ASSERT_TRUE(unlinked);
        ASSERT_EQ(n.v.Ask("wait-no-route " + n.c.Host() + kWait), "ok");
        ASSERT_TRUE(Link(n.r1, n.v));
        // V routes C once C has confirmed V's Connect, having withdrawn its
        // route to V until V confirms C's in turn.
        ASSERT_EQ(n.v.Ask("wait-route " + n.c.Host() + kWait), "ok");
        ASSERT_EQ(n.c.Ask("wait-route " + n.v.Host() + kWait), "ok");
        ASSERT_EQ(n.c.Ask(second), "ok");
        const std::string got = BlobsOnceTheSecondCame(n.v, *n.changed + std::chrono::milliseconds(kServedAgainMs));
        EXPECT_TRUE(got == "ok 900 200" || got == "ok 200")
            << "V gets the second message, and the first at most once: " << got;
        x = &n.v;
        y = &n.c;
        n.afterwards = [&n, got] { EXPECT_EQ(n.v.Ask("blobs"), got) << "each once"; };
    }
    // C is V's neighbour and is reached through R1 too; their own link goes.
    static void NeighbourAlsoReachedThroughARelayLosesItsLink(LegitimateChange& n, TestHostProcess*& x,
                                                              TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(LegitimateChange::Start({&n.v, &n.r1, &n.c}));
        ASSERT_TRUE(Link(n.c, n.v));
        ASSERT_NO_FATAL_FAILURE(WaitUntilServed(n.v, n.c));
        ASSERT_TRUE(Link(n.c, n.r1));
        ASSERT_TRUE(Link(n.r1, n.v));
        ASSERT_NO_FATAL_FAILURE(WaitUntilServed(n.v, n.r1));
        ASSERT_NO_FATAL_FAILURE(WaitUntilServed(n.c, n.r1));
        ASSERT_GE(ServedWithin(n.v, n.c, kServedAgainMs), 0) << "served while both paths are there";
        ASSERT_TRUE(Unlink(n.c, n.v));
        x = &n.v;
        y = &n.c;
    }
    // C drew V's id (with another instance) and is reached through R1: a
    // clash between hosts that are not neighbours stays, and harms neither.
    static void TwoHostsThatDrewOneIdServeEachOther(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(LegitimateChange::Start({&n.v, &n.r1}));
        std::istringstream v_host(n.v.Host());
        unsigned long id = 0, instance = 0;
        v_host >> id >> instance;
        const std::string twin = std::to_string(id) + " " + std::to_string(instance ^ 1);
        ASSERT_TRUE(n.c_again.Start(QP_TEST_HOST));
        ASSERT_TRUE(n.c_again.TakeIdentity(twin));
        ASSERT_NE(ListeningPort(n.c_again), 0);
        ASSERT_TRUE(Link(n.c_again, n.r1));
        ASSERT_TRUE(Link(n.r1, n.v));
        const std::string v_before = n.v.Ask("host");
        ASSERT_EQ(n.v.Ask("wait-route " + twin + kWait), "ok");
        ASSERT_EQ(n.c_again.Ask("wait-route " + n.v.Host() + kWait), "ok");
        EXPECT_EQ(n.v.Ask("host"), v_before) << "V keeps its identity";
        EXPECT_EQ(n.c_again.Ask("host"), "ok " + twin) << "and so does the other";
        x = &n.v;
        y = &n.c_again;
    }
    // V and C drew one id, with other instances, and are neighbours: one
    // takes the other's first packet for a clash and takes a new identity,
    // or both do, and the two serve each other under the identities they
    // end with.
    static void NeighboursThatDrewOneIdTakeNewIdentities(LegitimateChange& n, TestHostProcess*& x,
                                                         TestHostProcess*& y) {
        ASSERT_NO_FATAL_FAILURE(LegitimateChange::Start({&n.v}));
        std::istringstream v_host(n.v.Host());
        unsigned long id = 0, instance = 0;
        v_host >> id >> instance;
        ASSERT_TRUE(n.c.Start(QP_TEST_HOST));
        ASSERT_TRUE(n.c.TakeIdentity(std::to_string(id) + " " + std::to_string(instance ^ 1)));
        ASSERT_NE(ListeningPort(n.c), 0);
        n.changed = std::chrono::steady_clock::now();
        ASSERT_TRUE(Link(n.c, n.v));
        const auto id_of = [](const TestHostProcess& h) { return h.Host().substr(0, h.Host().find(' ')); };
        const auto settled = [&] {
            return n.v.ReadIdentity() && n.c.ReadIdentity() && id_of(n.v) != id_of(n.c) &&
                   n.v.Ask("wait-route " + n.c.Host() + " 0") == "ok" &&
                   n.c.Ask("wait-route " + n.v.Host() + " 0") == "ok";
        };
        ASSERT_TRUE(HoldsWithin(kServedAgainMs, settled))
            << "the two take ids apart and route each other; V " << WhatItKnows(n.v) << ", C " << WhatItKnows(n.c);
        x = &n.v;
        y = &n.c;
    }
};

struct ChangeCase {
    const char* name;
    void (*run)(LegitimateChange& n, TestHostProcess*& x, TestHostProcess*& y);
};

struct Change : LegitimateChange, ::testing::WithParamInterface<ChangeCase> {};

TEST_P(Change, IsServedAgainWithinTenSeconds) {
    TestHostProcess* x = nullptr;
    TestHostProcess* y = nullptr;
    ASSERT_NO_FATAL_FAILURE(GetParam().run(*this, x, y));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    const long since_change = changed ? static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              std::chrono::steady_clock::now() - *changed)
                                                              .count())
                                      : 0;
    const long ms = ServedWithin(*x, *y, kServedAgainMs - since_change);
    EXPECT_GE(ms, 0) << "not served again within " << kServedAgainMs << " ms";
    if (afterwards) {
        afterwards();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Change,
    ::testing::Values(ChangeCase{"PathChangesAsACableIsPulled", Cases::PathChangesAsACableIsPulled},
                      ChangeCase{"PathChangesWhileAMessageIsOnItsWay", Cases::PathChangesWhileAMessageIsOnItsWay},
                      ChangeCase{"OneOfTwoEqualPathsGoesAway", Cases::OneOfTwoEqualPathsGoesAway},
                      ChangeCase{"RelayRestarts", Cases::RelayRestarts},
                      ChangeCase{"HostRestartsWithANewIdentity", Cases::HostRestartsWithANewIdentity},
                      ChangeCase{"LinkGoesAndComesBack", Cases::LinkGoesAndComesBack},
                      ChangeCase{"LinkGoesWhileAMessageIsOnIt", Cases::LinkGoesWhileAMessageIsOnIt},
                      ChangeCase{"NeighbourAlsoReachedThroughARelayLosesItsLink",
                                 Cases::NeighbourAlsoReachedThroughARelayLosesItsLink},
                      ChangeCase{"TwoHostsThatDrewOneIdServeEachOther", Cases::TwoHostsThatDrewOneIdServeEachOther},
                      ChangeCase{"NeighboursThatDrewOneIdTakeNewIdentities",
                                 Cases::NeighboursThatDrewOneIdTakeNewIdentities}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qp::testhost
