// Test hosts and raw peers over loopback TCP: the rows of the route table when
// one link brings as many hosts as it may, when a network holds more hosts
// than there are rows, and when a unit links again and again; and a neighbour
// that stalls, with another peer saying meanwhile that it is behind itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/runtime/directory/link_hooks.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/tests/linked_hosts.h"
#include "control/runtime/links/tests/raw_peer.h"
#include "platform/timebase/timebase.h"
#include "testsupport/program_files.h"

namespace qp::hostile_peer {
namespace {

using testhost::ServedWithin;

// How soon after a change the hosts concerned serve each other again.
constexpr long kServedAgainMs = 10000;
// How soon after a host leaves every host has a row again: the others drop it
// once they have not heard of it for a host's life.
constexpr long kRowsFreeMs = static_cast<long>(kHostLifeTicks) * 100 + kServedAgainMs;

long MsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The number of hosts that `host` routes; -1 when it does not answer.
int Routes(TestHostProcess& host) {
    const std::vector<long long> v = Numbers(host.Ask("routes"));
    return v.empty() ? -1 : static_cast<int>(v[0]);
}

// Until `host` routes `count` hosts: false when that has not happened within
// `ms`.
bool RoutesWithin(TestHostProcess& host, int count, long ms) {
    const auto start = std::chrono::steady_clock::now();
    while (Routes(host) != count) {
        if (MsSince(start) >= ms) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// While it lives, the peer says every 200 ms that `count` hosts it made up are
// behind itself (ids from `first_id` on); it answers the host's Connects and
// Data packets in their names. Hosts can be let go, and others brought.
class MadeUpHosts {
public:
    MadeUpHosts(RawPeer& peer, uint16_t first_id, int count) {
        for (int i = 0; i < count; ++i) {
            ids_.push_back(static_cast<uint16_t>(first_id + i));
        }
        thread_ = std::thread([this, &peer] {
            for (uint16_t round = 0; !stop_; ++round) {
                Bytes all;
                for (const uint16_t id : Ids()) {
                    const Bytes one = peer.Announcement({MadeUp(id), peer.Self()}, round);
                    all.insert(all.end(), one.begin(), one.end());
                }
                peer.Send(all);
                platform::SleepMs(200);
            }
        });
    }
    ~MadeUpHosts() {
        stop_ = true;
        thread_.join();
    }
    MadeUpHosts(const MadeUpHosts&) = delete;
    MadeUpHosts& operator=(const MadeUpHosts&) = delete;

    static Host MadeUp(uint16_t id) { return {id, 0x61616161}; }
    // The host is announced no more, or from now on.
    void LetGo(uint16_t id) {
        std::lock_guard lock(mutex_);
        std::erase(ids_, id);
    }
    void Bring(uint16_t id) {
        std::lock_guard lock(mutex_);
        ids_.push_back(id);
    }

private:
    std::vector<uint16_t> Ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

    std::mutex mutex_;
    std::vector<uint16_t> ids_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A peer on one link of A says that as many hosts as a link may bring are
// behind it, answers for each and holds every row they can get; B was linked
// to A before it. C links to A afterwards and is served, and B still is. Once
// the peer is gone with its hosts, every host left has its row within ten
// seconds.
TEST(SharedRows, APeerThatBringsAsManyHostsAsItMayLeavesRowsForTheHostsThatLinkAfterIt) {
    TestHostProcess a, b, c;
    ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(a, b));
    auto peer = std::make_unique<RawPeer>(kAttacker);
    ASSERT_TRUE(peer->LinkTo(a));
    {
        const MadeUpHosts made_up(*peer, 0x6100, kHostsPerLink - 1);
        ASSERT_TRUE(RoutesWithin(a, kRouteTableRows, kWaitMs)) << "every row taken: " << a.Ask("routes");
        ASSERT_TRUE(c.Start(QP_TEST_HOST));
        ASSERT_TRUE(testhost::Link(c, a));
        EXPECT_GE(ServedWithin(a, c, kServedAgainMs), 0) << "C is served: " << a.Ask("routes");
        EXPECT_GE(ServedWithin(a, b, kServedAgainMs), 0) << "B is served";
        EXPECT_EQ(Routes(a), kRouteTableRows);
    }
    const auto gone = std::chrono::steady_clock::now();
    peer.reset();
    EXPECT_TRUE(RoutesWithin(a, 2, kServedAgainMs)) << a.Ask("known");
    EXPECT_GE(ServedWithin(a, c, kServedAgainMs - MsSince(gone)), 0);
    EXPECT_GE(ServedWithin(a, b, kServedAgainMs - MsSince(gone)), 0);
}

// A peer holds every row it can get for hosts it says are behind it, then
// sends a Connect in the name of each and never confirms. The rows kept for
// those handshakes count as the peer's, and end at their deadline: C, linking
// to A afterwards, is served, and B still is.
TEST(SharedRows, APeerThatConnectsInTheNameOfItsHostsAndNeverConfirmsKeepsNoRows) {
    TestHostProcess a, b, c;
    ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(a, b));
    RawPeer peer(kAttacker);
    ASSERT_TRUE(peer.LinkTo(a));
    const MadeUpHosts made_up(peer, 0x6100, kHostsPerLink - 1);
    ASSERT_TRUE(RoutesWithin(a, kRouteTableRows, kWaitMs)) << "every row taken: " << a.Ask("routes");
    peer.WithholdConfirms(true);
    Bytes connects;
    for (int i = 0; i < kHostsPerLink - 1; ++i) {
        const Bytes one = peer.Connect(MadeUpHosts::MadeUp(static_cast<uint16_t>(0x6100 + i)));
        connects.insert(connects.end(), one.begin(), one.end());
    }
    peer.Send(connects);
    ASSERT_TRUE(peer.SendMarkerAndWait());
    ASSERT_TRUE(c.Start(QP_TEST_HOST));
    ASSERT_TRUE(testhost::Link(c, a));
    EXPECT_GE(ServedWithin(a, c, kServedAgainMs), 0) << "C is served: A knows " << a.Ask("known");
    EXPECT_GE(ServedWithin(a, b, kServedAgainMs), 0) << "B is served";
}

// The hosts with ids from `first` to `last` that `host` routes now.
int RoutedAmong(TestHostProcess& host, uint16_t first, uint16_t last) {
    std::istringstream routes(host.Ask("routes"));
    std::string word;
    int routed = 0;
    routes >> word >> word;
    while (routes >> word) {
        const long id = std::stol(word.substr(0, word.find(':')));
        routed += id >= first && id <= last ? 1 : 0;
    }
    return routed;
}

constexpr int kRouted = static_cast<int>(HostState::kRouted);
constexpr int kWaiting = static_cast<int>(HostState::kAwaitingRow);

// The state in which `host` holds the host with the id (-1: not known).
int StateOf(TestHostProcess& host, uint16_t id) {
    std::istringstream known(host.Ask("known"));
    std::string entry;
    while (known >> entry) {
        if (entry.starts_with(std::to_string(id) + ":")) {
            std::istringstream fields(entry);
            std::string field;
            for (int i = 0; i < 5; ++i) {
                std::getline(fields, field, ':');
            }
            return std::stoi(field);
        }
    }
    return -1;
}

// Each of the hosts with ids from `first` to `last` has a row at `host` or
// waits for one.
bool EachRoutedOrWaiting(TestHostProcess& host, uint16_t first, uint16_t last) {
    for (uint16_t id = first; id <= last; ++id) {
        const int state = StateOf(host, id);
        if (state != kWaiting && state != kRouted) {
            return false;
        }
    }
    return true;
}

// Polls `done` every 50 ms: false when it has not held within `ms`.
template <typename Done>
bool Within(long ms, Done&& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (MsSince(start) >= ms) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Two peers on links of A: P holds ten rows with the hosts it says are behind
// it, Q as many, two more of Q's waiting. P lets one of its hosts go: once A
// drops it, a host of Q's takes the row freed. P brings a new host in its
// place: it waits for a row, and Q's hosts keep theirs, so that P cannot take
// a row from Q's link, round after round, by letting its hosts go.
TEST(SharedRows, APeerThatLetsAHostGoAndBringsAnotherTakesNoRowBackAtOnce) {
    constexpr uint16_t kP = 0x6100;
    constexpr uint16_t kQ = 0x6200;
    TestHostProcess a;
    ASSERT_TRUE(a.Start(QP_TEST_HOST));
    RawPeer p({0x5252, 0x52525252});
    ASSERT_TRUE(p.LinkTo(a));
    MadeUpHosts p_hosts(p, kP, 9);
    ASSERT_TRUE(RoutesWithin(a, 10, kWaitMs)) << a.Ask("known");
    RawPeer q({0x5353, 0x53535353});
    ASSERT_TRUE(q.LinkTo(a));
    const MadeUpHosts q_hosts(q, kQ, 11);
    ASSERT_TRUE(Within(kWaitMs, [&] { return StateOf(a, kQ + 10) == kWaiting && StateOf(a, kQ + 9) == kWaiting; }))
        << "two of Q's hosts wait for a row: " << a.Ask("known");
    ASSERT_EQ(RoutedAmong(a, kQ, kQ + 10), 9);

    p_hosts.LetGo(kP + 8);
    EXPECT_TRUE(Within(kRowsFreeMs, [&] { return RoutedAmong(a, kQ, kQ + 10) == 10; }))
        << "a host of Q's takes the row freed: " << a.Ask("known");
    p_hosts.Bring(kP + 20);
    EXPECT_TRUE(Within(kWaitMs, [&] { return StateOf(a, kP + 20) == kWaiting || StateOf(a, kP + 20) == kRouted; }));
    EXPECT_EQ(StateOf(a, kP + 20), kWaiting) << "P's new host waits for a row";
    EXPECT_EQ(RoutedAmong(a, kQ, kQ + 10), 10) << "Q's hosts keep their rows: " << a.Ask("known");
}

// As above, with the rows P gives up in one of two other ways. P falls
// silent (it announces itself only once 1.5 s after letting its host go, and
// again once A has dropped that host, 2.5 s silent by then) while its host
// expires, then brings a new host; or P closes its link, and 2 s later links
// again, with the same identity on another port, bringing nine new hosts.
// Either way Q's waiting hosts take the rows freed, and P's hosts that find
// no row free wait: within a host's life of P letting its rows go, Q's
// hosts keep theirs.
TEST(SharedRows, APeerThatLetsRowsGoWhileSilentOrByRelinkingTakesNoRowBackAtOnce) {
    constexpr uint16_t kP = 0x6300;
    constexpr uint16_t kQ = 0x6400;
    const Host p_host{0x5454, 0x54545454};
    for (const bool relinks : {false, true}) {
        SCOPED_TRACE(relinks ? "P links again" : "P falls silent");
        TestHostProcess a;
        ASSERT_TRUE(a.Start(QP_TEST_HOST));
        auto p = std::make_unique<RawPeer>(p_host);
        ASSERT_TRUE(p->LinkTo(a));
        auto p_hosts = std::make_unique<MadeUpHosts>(*p, kP, 9);
        ASSERT_TRUE(RoutesWithin(a, 10, kWaitMs)) << a.Ask("known");
        RawPeer q({0x5555, 0x55555555});
        ASSERT_TRUE(q.LinkTo(a));
        const MadeUpHosts q_hosts(q, kQ, 11);
        ASSERT_TRUE(
            Within(kWaitMs, [&] { return StateOf(a, kQ + 10) == kWaiting && StateOf(a, kQ + 9) == kWaiting; }))
            << "two of Q's hosts wait for a row: " << a.Ask("known");
        int q_rows = 0;
        int p_rows = 0;
        uint16_t first = 0;
        uint16_t last = 0;
        if (relinks) {
            p_hosts.reset();
            p.reset();
            ASSERT_TRUE(Within(kWaitMs, [&] { return RoutedAmong(a, kQ, kQ + 10) == 11; }))
                << "Q's waiting hosts take rows freed: " << a.Ask("known");
            platform::SleepMs(2000);
            p = std::make_unique<RawPeer>(p_host);
            ASSERT_TRUE(p->LinkTo(a));
            first = kP + 20;
            last = kP + 28;
            p_hosts = std::make_unique<MadeUpHosts>(*p, first, 9);
            // The eight rows left free: P's own and seven for its hosts.
            q_rows = 11;
            p_rows = 7;
        } else {
            p->AnswerAnnouncements(false);
            p_hosts->LetGo(kP + 8);
            platform::SleepMs(1500);
            p->AnnounceNow();
            ASSERT_TRUE(Within(kWaitMs, [&] { return StateOf(a, kP + 8) < 0; })) << a.Ask("known");
            p->AnnounceNow();
            ASSERT_TRUE(Within(kRowsFreeMs, [&] { return RoutedAmong(a, kQ, kQ + 10) == 10; }))
                << "a host of Q's takes the row freed: " << a.Ask("known");
            p->AnswerAnnouncements(true);
            first = kP + 20;
            last = kP + 20;
            p_hosts->Bring(last);
            q_rows = 10;
        }
        EXPECT_TRUE(Within(kWaitMs, [&] { return EachRoutedOrWaiting(a, first, last); })) << a.Ask("known");
        EXPECT_EQ(RoutedAmong(a, first, last), p_rows) << "those beyond the rows free wait: " << a.Ask("known");
        EXPECT_EQ(RoutedAmong(a, kQ, kQ + 10), q_rows) << "Q's hosts keep their rows: " << a.Ask("known");
        platform::SleepMs(500);
        EXPECT_EQ(RoutedAmong(a, kQ, kQ + 10), q_rows) << "and keep them: " << a.Ask("known");
    }
}

// Q, with nineteen hosts behind it, and P, with nine, share A's rows ten
// and ten, nine of Q's hosts waiting. P gives rows up in one of three ways:
// it falls silent (it announces itself only once 1.5 s after, and again once
// A has dropped them) while it lets eight of its hosts expire, then brings
// eight new ones; or it closes its link and links again at once, as itself
// or with a new identity and on another port, bringing nine new hosts. Q's
// waiting hosts take every row freed, and within a host's life of taking them
// keep them, whatever P does next: P's new hosts find no row they may take
// (the relinked P itself takes one from Q's other hosts, as a neighbour
// always may). Counted with P's identity or address, a peer that let many
// rows go, or came back under another name, took rows from Q's hosts again
// at once.
struct RowsGiveUp {
    const char* name;
    bool relinks;
    bool new_identity;
};

class RowsLetGo : public ::testing::TestWithParam<RowsGiveUp> {};

TEST_P(RowsLetGo, StayWithTheHostsThatTookThemForAHostsLife) {
    constexpr uint16_t kP = 0x6500;
    constexpr uint16_t kQ = 0x6600;
    const Host p_host{0x5656, 0x56565656};
    TestHostProcess a;
    ASSERT_TRUE(a.Start(QP_TEST_HOST));
    RawPeer q({0x5757, 0x57575757});
    ASSERT_TRUE(q.LinkTo(a));
    const MadeUpHosts q_hosts(q, kQ, 19);
    ASSERT_TRUE(Within(kWaitMs, [&] { return RoutedAmong(a, kQ, kQ + 18) == 19; })) << a.Ask("known");
    auto p = std::make_unique<RawPeer>(p_host);
    ASSERT_TRUE(p->LinkTo(a));
    auto p_hosts = std::make_unique<MadeUpHosts>(*p, kP, 9);
    ASSERT_TRUE(Within(kWaitMs, [&] { return RoutedAmong(a, kP, kP + 8) == 9 && RoutedAmong(a, kQ, kQ + 18) == 9; }))
        << "P and Q hold ten rows each: " << a.Ask("known");
    int q_rows = 0;
    uint16_t first = 0;
    uint16_t last = 0;
    if (GetParam().relinks) {
        p_hosts.reset();
        p.reset();
        ASSERT_TRUE(Within(kWaitMs, [&] { return RoutedAmong(a, kQ, kQ + 18) == 19; }))
            << "Q's waiting hosts take every row freed: " << a.Ask("known");
        p = std::make_unique<RawPeer>(GetParam().new_identity ? Host{0x5858, 0x58585858} : p_host);
        ASSERT_TRUE(p->LinkTo(a));
        first = kP + 20;
        last = kP + 28;
        p_hosts = std::make_unique<MadeUpHosts>(*p, first, 9);
        // P took its own row from one of Q's hosts.
        q_rows = 18;
    } else {
        p->AnswerAnnouncements(false);
        for (uint16_t id = kP; id < kP + 8; ++id) {
            p_hosts->LetGo(id);
        }
        platform::SleepMs(1500);
        p->AnnounceNow();
        ASSERT_TRUE(Within(kWaitMs, [&] { return StateOf(a, kP) < 0 && StateOf(a, kP + 7) < 0; })) << a.Ask("known");
        p->AnnounceNow();
        ASSERT_TRUE(Within(kRowsFreeMs, [&] { return RoutedAmong(a, kQ, kQ + 18) == 17; }))
            << "Q's waiting hosts take the eight rows freed: " << a.Ask("known");
        p->AnswerAnnouncements(true);
        first = kP + 20;
        last = kP + 27;
        for (uint16_t id = first; id <= last; ++id) {
            p_hosts->Bring(id);
        }
        q_rows = 17;
    }
    EXPECT_TRUE(Within(kWaitMs, [&] { return EachRoutedOrWaiting(a, first, last); })) << a.Ask("known");
    EXPECT_EQ(RoutedAmong(a, kQ, kQ + 18), q_rows) << "Q's hosts keep their rows: " << a.Ask("known");
    EXPECT_EQ(RoutedAmong(a, first, last), 0) << "P's new hosts wait: " << a.Ask("known");
    platform::SleepMs(500);
    EXPECT_EQ(RoutedAmong(a, kQ, kQ + 18), q_rows) << "and keep them: " << a.Ask("known");
}

INSTANTIATE_TEST_SUITE_P(SharedRows, RowsLetGo,
                         ::testing::Values(RowsGiveUp{"ABigLetGoWhileSilent", false, false},
                                           RowsGiveUp{"ARelinkAsItself", true, false},
                                           RowsGiveUp{"ARelinkWithANewIdentityAndPort", true, true}),
                         [](const ::testing::TestParamInfo<RowsGiveUp>& info) { return info.param.name; });

// Whether `host` routes `other` now.
bool RoutesHost(TestHostProcess& host, TestHostProcess& other) {
    const std::string routes = host.Ask("routes") + " ";
    return routes.find(" " + other.HostText() + " ") != std::string::npos;
}

// `count` hosts in one network, more than a host has rows for: two relays
// linked to each other (the first two), the others linked to them in turn;
// returns once each host routes twenty.
void StartTwoRelays(int count, std::vector<std::unique_ptr<TestHostProcess>>& hosts) {
    for (int i = 0; i < count; ++i) {
        hosts.push_back(std::make_unique<TestHostProcess>());
        ASSERT_TRUE(hosts.back()->Start(QP_TEST_HOST)) << i;
        ASSERT_NE(testhost::ListeningPort(*hosts.back()), 0) << i;
    }
    ASSERT_TRUE(testhost::Link(*hosts[1], *hosts[0]));
    for (size_t i = 2; i < hosts.size(); ++i) {
        ASSERT_TRUE(testhost::Link(*hosts[i], *hosts[i % 2])) << i;
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        ASSERT_TRUE(RoutesWithin(*hosts[i], kRouteTableRows, kWaitMs)) << i << ": " << hosts[i]->Ask("known");
    }
}

// 24 hosts in one network, more than a host has rows for: two relays linked
// to each other, each with eleven hosts linked to it. Each host routes twenty
// of the others. A host X asks every other: one it routes, and that routes X,
// serves it; one it has no row for is refused at once (10200, the host cannot
// be reached), and one that has no row for X sends no reply (10002), the same
// every time. Once four hosts leave and rows free, every host routes every
// host left within ten seconds (of the rows freeing: the others drop the four
// when they have not heard of them for a host's life), and X is served by
// every one.
TEST(SharedRows, MoreHostsThanRowsAreEachServedOrRefusedTheSameWayUntilRowsFree) {
    constexpr int kHosts = 24;
    constexpr int kLeaving = 4;
    std::vector<std::unique_ptr<TestHostProcess>> hosts;
    ASSERT_NO_FATAL_FAILURE(StartTwoRelays(kHosts, hosts));
    TestHostProcess& x = *hosts[3];
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kHosts; ++i) {
            TestHostProcess& y = *hosts[static_cast<size_t>(i)];
            if (&y == &x) {
                continue;
            }
            SCOPED_TRACE("round " + std::to_string(round) + ", host " + std::to_string(i));
            const bool x_routes_y = RoutesHost(x, y);
            const bool y_routes_x = RoutesHost(y, x);
            SCOPED_TRACE(std::string("X routes it: ") + (x_routes_y ? "yes" : "no") +
                         ", it routes X: " + (y_routes_x ? "yes" : "no"));
            if (x_routes_y && y_routes_x) {
                // Asked again should a request meet a busy machine.
                EXPECT_EQ(x.AskUntil("echo " + y.Host() + " 10", "ok", static_cast<int>(kServedAgainMs)), "ok");
            } else {
                EXPECT_EQ(x.Ask("echo " + y.Host() + " 10"), x_routes_y ? "fail find 10002" : "fail find 10200");
            }
        }
    }

    for (int i = kHosts - kLeaving; i < kHosts; ++i) {
        hosts[static_cast<size_t>(i)]->Process().Kill();
    }
    hosts.resize(kHosts - kLeaving);
    for (size_t i = 0; i < hosts.size(); ++i) {
        EXPECT_TRUE(RoutesWithin(*hosts[i], kHosts - kLeaving - 1, kRowsFreeMs))
            << i << ": " << hosts[i]->Ask("routes");
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (hosts[i].get() != &x) {
            EXPECT_EQ(x.AskUntil("echo " + hosts[i]->Host() + " 10", "ok", static_cast<int>(kServedAgainMs)), "ok")
                << i;
        }
    }
}

// 22 hosts, two relays linked to each other with ten hosts linked to each:
// each of the twenty routes 20 of the others and waits for a row for the
// last. H routes Y, Y has no row for H, and H waits for Y to answer a
// request. A host Y routes leaves: once Y drops it, Y routes H with the row it
// freed, and H's route to Y stays as it was: H's wait goes on, and Y's
// requests to H are served. Asked again for the row, H withdrew Y's route
// until the handshake was done, ending its wait with 10004; and every host
// asked so withdraws a route in turn, freeing a row that its own waiting host
// is asked for, so that on a loaded machine the rows went round the network
// and requests ended at random.
TEST(SharedRows, AHostThatTakesAFreedRowLeavesTheOtherSideAsItWas) {
    constexpr int kHosts = 22;
    std::vector<std::unique_ptr<TestHostProcess>> hosts;
    ASSERT_NO_FATAL_FAILURE(StartTwoRelays(kHosts, hosts));
    // H and Y among the hosts linked to the relays, and Z, which Y routes.
    TestHostProcess* h = nullptr;
    TestHostProcess* y = nullptr;
    for (int i = 2; i < kHosts && y == nullptr; ++i) {
        for (int j = 2; j < kHosts && y == nullptr; ++j) {
            TestHostProcess& first = *hosts[static_cast<size_t>(i)];
            TestHostProcess& second = *hosts[static_cast<size_t>(j)];
            if (i != j && RoutesHost(first, second) && !RoutesHost(second, first)) {
                h = &first;
                y = &second;
            }
        }
    }
    ASSERT_NE(y, nullptr) << "a host that routes one that has no row for it";
    TestHostProcess* z = nullptr;
    for (int i = 2; i < kHosts && z == nullptr; ++i) {
        TestHostProcess* other = hosts[static_cast<size_t>(i)].get();
        z = other != h && other != y && RoutesHost(*y, *other) ? other : nullptr;
    }
    ASSERT_NE(z, nullptr);
    // Requests to a mailbox of Y's that nobody reads. A handshake that was
    // still under way as the rows filled (a Connect of Y's that H had taken
    // for Y having lost it) may end a wait at first: H routes Y again once the
    // handshake is done. So H asks with a short limit until a request ends
    // with its limit, nothing having ended it before, then with a minute's.
    const std::string unread = y->Ask("unread");
    ASSERT_TRUE(unread.starts_with("ok ")) << unread;
    const std::string ask = "ask " + y->Host() + " " + unread.substr(3) + " ";
    for (int asked = 1;; ++asked) {
        ASSERT_LE(asked, 3) << "H's wait for Y ends while nothing changes";
        ASSERT_EQ(h->Ask("wait-route " + y->Host() + testhost::kWait), "ok") << "H routes Y again";
        const std::string probe = h->Ask(ask + "1000");
        if (probe.starts_with("result 10002 ")) {
            break;
        }
        std::cout << "H's wait ended before its limit: " << probe << "\n";
    }
    const std::string before = y->Ask("unread-count");
    ASSERT_TRUE(before.starts_with("ok ")) << before;
    ASSERT_TRUE(h->Send(ask + "60000"));
    const std::string arrived = "ok " + std::to_string(std::stoi(before.substr(3)) + 1);
    ASSERT_EQ(y->AskUntil("unread-count", arrived), arrived) << "Y " << testhost::WhatItKnows(*y);
    // H's wait began before Y counted its request.
    const uint32_t waiting_since = platform::GetTickCount();
    z->Process().Kill();
    EXPECT_EQ(y->Ask("wait-route " + h->Host() + " " + std::to_string(kRowsFreeMs)), "ok") << y->Ask("known");
    EXPECT_EQ(y->AskUntil("echo " + h->Host() + " 10", "ok", static_cast<int>(kServedAgainMs)), "ok");
    const std::string y_knew = testhost::WhatItKnows(*y);
    // H's wait goes on until Y goes, which ends it (Y lost, or its limit):
    // it lasted at least as long as Y stayed after it began.
    const uint32_t y_stayed = platform::TickDiff(platform::GetTickCount(), waiting_since);
    y->Process().Kill();
    std::istringstream ended(h->Reply());
    std::string word;
    int code = 0;
    long ms = -1;
    ended >> word >> code >> ms;
    EXPECT_GE(ms, static_cast<long>(y_stayed)) << "H's wait for Y went on until Y went: " << word << " " << code;
    if (HasFailure()) {
        ADD_FAILURE() << "H " << testhost::WhatItKnows(*h) << "\nY " << y_knew << "\nZ " << z->HostText();
    }
}

// A unit linked to V goes and links again, ten times in quick succession, as
// soon as V has seen it go or at once: each time V and the unit serve each
// other again within ten seconds.
void LinksAgainTenTimes(bool wait_until_v_sees_it_go) {
    TestHostProcess v, unit;
    ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(v, unit));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(testhost::Unlink(unit, v));
        if (wait_until_v_sees_it_go) {
            ASSERT_EQ(v.Ask("wait-no-route " + unit.Host() + testhost::kWait), "ok");
        }
        ASSERT_TRUE(testhost::Link(unit, v));
        EXPECT_GE(ServedWithin(v, unit, kServedAgainMs), 0)
            << "V knows " << v.Ask("known") << ", the unit knows " << unit.Ask("known");
    }
}

TEST(SharedRows, AUnitThatLinksAgainAndAgainQuicklyIsServedEachTime) {
    LinksAgainTenTimes(true);
}

// The unit's new connection reaches V before V has seen the old one end.
TEST(SharedRows, AUnitThatLinksAgainAtOnceAfterUnlinkingIsServedEachTime) {
    LinksAgainTenTimes(false);
}

// While the unit is linked to V, a process connects to V with a hello that
// names the unit's listening port, as the unit's own new connection would. It
// takes nothing over: V gives the connection up, and once it is closed V and
// the unit still serve each other on their link.
TEST(SharedRows, AConnectionThatNamesALinkedUnitsPortTakesNothingOver) {
    TestHostProcess v, unit;
    ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(v, unit));
    platform::TcpSocket claim;
    ASSERT_TRUE(claim.Create());
    ASSERT_TRUE(claim.Connect(platform::kLoopbackAddress, testhost::ListeningPort(v), kWaitMs));
    Bytes hello;
    Put16(hello, testhost::ListeningPort(unit));
    ASSERT_TRUE(platform::SendAll(claim, hello.data(), static_cast<int32_t>(hello.size())));
    uint8_t byte = 0;
    EXPECT_EQ(platform::ReceiveAll(claim, &byte, 1, kWaitMs), 0) << "V gives the connection up";
    claim.Close();
    EXPECT_GE(ServedWithin(v, unit, kServedAgainMs), 0)
        << "V knows " << v.Ask("known") << ", the unit knows " << unit.Ask("known");
}

// A peer says every 100 ms that B, A's neighbour, is behind itself, with
// sequences ahead of B's own; B stalls, as a busy or suspended machine does,
// until A has taken it onto the peer's link. Once B goes on and announces
// itself, it is back on its own link, served within ten seconds, and the
// peer's note in B's name is dropped.
TEST(StalledNeighbour, TakenOntoAPeersLinkWhileStalledItGetsItsOwnLinkBack) {
    TestHostProcess a, b;
    ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(a, b));
    RawPeer peer(kAttacker);
    ASSERT_TRUE(peer.LinkTo(a));
    Task stand_in;
    ASSERT_TRUE(MailboxNamed(a, "provider", stand_in));
    const Host host_b = HostOf(b);
    uint16_t latest = 0;
    ASSERT_TRUE(peer.LatestSequenceOf(host_b, latest)) << "A passes B's announcements on to the peer";
    std::atomic<bool> forging{true};
    std::thread forger([&] {
        for (uint16_t round = 0; forging; ++round) {
            peer.Send(peer.Announcement({host_b, peer.Self()}, static_cast<uint16_t>(latest + round)));
            platform::SleepMs(100);
        }
    });
    ASSERT_TRUE(b.Process().Stop(kWaitMs)) << "B stalled";
    const std::string taken = a.AskUntil("next-hop " + b.Host(), "ok " + PeerHost(), kWaitMs);
    b.Process().Signal(SIGCONT);
    EXPECT_EQ(taken, "ok " + PeerHost()) << "A took B onto the peer's link while B stalled";
    EXPECT_EQ(a.AskUntil("next-hop " + b.Host(), "ok " + b.Host(), kWaitMs), "ok " + b.Host())
        << "B is back on its own link once it announces itself there";
    EXPECT_GE(ServedWithin(a, b, kServedAgainMs), 0) << "B is served again; A knows " << a.Ask("known") << ", B knows "
                                                     << b.Ask("known") << ", B routes " << b.Ask("routes");
    peer.Send(peer.Note(host_b, stand_in, kStandInModule, kBlobNote, Blob(79)));
    EXPECT_TRUE(peer.SendMarkerAndWait());
    forging = false;
    forger.join();
    ASSERT_EQ(b.Ask("blob " + a.Host() + " 80"), "ok");
    EXPECT_EQ(a.AskUntil("blobs", "ok 80"), "ok 80") << "the peer's note in B's name is dropped";
}

// The link slot on which `host` knows `other` ("" when it does not).
std::string SlotOf(TestHostProcess& host, TestHostProcess& other) {
    std::istringstream known(host.Ask("known"));
    std::string entry;
    while (known >> entry) {
        if (entry.starts_with(other.HostText() + ":")) {
            const std::string rest = entry.substr(other.HostText().size() + 1);
            return rest.substr(0, rest.find(':'));
        }
    }
    return "";
}

// B stalls, and a peer links to A naming B's identity as its own: once B's
// link falls silent, A takes the peer's link for B's. Once B goes on and
// announces itself, it is back on its own link and served within ten
// seconds, while the peer goes on announcing itself as B.
TEST(StalledNeighbour, TakenForTheFarEndOfANewLinkWhileStalledItGetsItsOwnLinkBack) {
    TestHostProcess a, b;
    ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(a, b));
    const std::string own_slot = SlotOf(a, b);
    ASSERT_NE(own_slot, "");
    ASSERT_TRUE(b.Process().Stop(kWaitMs)) << "B stalled";
    RawPeer claimant(HostOf(b));
    ASSERT_TRUE(claimant.LinkTo(a));
    const uint32_t start = platform::GetTickCount();
    std::string slot = own_slot;
    while (slot == own_slot && platform::TickDiff(platform::GetTickCount(), start) < static_cast<uint32_t>(kWaitMs)) {
        claimant.AnnounceNow();
        platform::SleepMs(100);
        slot = SlotOf(a, b);
    }
    b.Process().Signal(SIGCONT);
    ASSERT_NE(slot, own_slot) << "A took the claimant's link for B's while B stalled";
    EXPECT_GE(ServedWithin(a, b, kServedAgainMs), 0) << "B is served again; A knows " << a.Ask("known");
    EXPECT_EQ(SlotOf(a, b), own_slot) << "B is back on its own link";
}

// A neighbour stalls for 3 to 5 s, with and without a second path to it
// through a relay: within ten seconds of going on it is served again, on its
// own link.
struct StallCase {
    const char* name;
    int stall_ms;
    bool second_path;
};

class Stall : public ::testing::TestWithParam<StallCase> {};

TEST_P(Stall, TheNeighbourIsServedAgainOnItsOwnLink) {
    TestHostProcess v, b, r;
    ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(v, b));
    if (GetParam().second_path) {
        // V learns R over R's own link before R is linked to B: a host first
        // heard through a relay is not moved onto a link that comes up later
        // while the relay still carries it, and V would take nothing else
        // that R's link brings.
        ASSERT_TRUE(r.Start(QP_TEST_HOST));
        ASSERT_TRUE(testhost::Link(r, v));
        ASSERT_NO_FATAL_FAILURE(testhost::WaitUntilServed(v, r));
        ASSERT_TRUE(testhost::Link(b, r));
        ASSERT_NO_FATAL_FAILURE(testhost::WaitUntilServed(b, r));
        ASSERT_EQ(v.AskUntil("heard-elsewhere " + b.Host(), "ok " + r.Host()), "ok " + r.Host())
            << "V hears B through R too; V " << testhost::WhatItKnows(v) << ", R " << testhost::WhatItKnows(r)
            << ", B " << testhost::WhatItKnows(b);
    }
    ASSERT_TRUE(b.Process().Stop(kWaitMs)) << "B stalled";
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().stall_ms));
    b.Process().Signal(SIGCONT);
    const auto resumed = std::chrono::steady_clock::now();
    EXPECT_GE(ServedWithin(v, b, kServedAgainMs), 0) << "B is served again";
    EXPECT_EQ(v.AskUntil("next-hop " + b.Host(), "ok " + b.Host(), static_cast<int>(kServedAgainMs - MsSince(resumed))),
              "ok " + b.Host())
        << "on its own link";
}

INSTANTIATE_TEST_SUITE_P(Table, Stall,
                         ::testing::Values(StallCase{"ThreeSeconds", 3000, false},
                                           StallCase{"FiveSeconds", 5000, false},
                                           StallCase{"ThreeSecondsWithASecondPath", 3000, true},
                                           StallCase{"FiveSecondsWithASecondPath", 5000, true}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qp::hostile_peer
