// The handshake of a new TCP connection to a test host, against connections
// that the test opens with plain sockets as an attacker would: connections by
// the thousand with and without hellos, hellos that name the port of a link
// that is up or a port that accepts nothing, and a host run out of
// descriptors. Meanwhile a host that links in the ordinary way is served.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/links/tests/full_port.h"
#include "control/runtime/links/tests/linked_hosts.h"
#include "control/runtime/links/tests/raw_peer.h"
#include "platform/net/tcp_socket.h"
#include "platform/net/tests/tcp_socket_probe.h"
#include "platform/timebase/timebase.h"
#include "testsupport/program_files.h"

namespace qp::hostile_peer {
namespace {

using testhost::ListeningPort;

// Plain connections to a port of this machine, each sending `hello` (when
// not empty) and then nothing, open for as long as the object lives.
class Connections {
public:
    Connections(uint16_t port, int count, const Bytes& hello) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = platform::kLoopbackAddress;
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                break;
            }
            fds_.push_back(fd);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                break;
            }
            if (!hello.empty() && send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) < 0) {
                break;
            }
            ++opened_;
        }
    }
    ~Connections() {
        for (const int fd : fds_) {
            close(fd);
        }
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    [[nodiscard]] int Opened() const { return opened_; }

private:
    std::vector<int> fds_;
    int opened_ = 0;
};

Bytes Hello(uint16_t port) {
    Bytes hello;
    Put16(hello, port);
    return hello;
}

using qp::testing::FullPort;

// Threads, descriptors and heap bytes of a test host: all -1 when it cannot
// count.
struct Resources {
    long threads = -1;
    long descriptors = -1;
    long long heap = -1;
};
Resources ResourcesOf(TestHostProcess& host) {
    const std::vector<long long> v = Numbers(host.Ask("resources"));
    return v.size() == 3 ? Resources{static_cast<long>(v[0]), static_cast<long>(v[1]), v[2]} : Resources{};
}

// Milliseconds left of `limit` since `start`, as the last word of a command.
std::string Left(uint32_t start, uint32_t limit) {
    return std::to_string(limit - std::min(limit, platform::TickDiff(platform::GetTickCount(), start)));
}

// D links to A and is routed by both within `limit_ms` of `start`; then it
// unlinks, and both forget it.
void LinksWithin(TestHostProcess& d, TestHostProcess& a, uint32_t start, uint32_t limit_ms) {
    ASSERT_TRUE(testhost::Link(d, a));
    ASSERT_EQ(a.Ask("wait-route " + d.Host() + " " + Left(start, limit_ms)), "ok") << "A routes D in time";
    ASSERT_EQ(d.Ask("wait-route " + a.Host() + " " + Left(start, limit_ms)), "ok") << "D routes A in time";
    ASSERT_TRUE(testhost::Unlink(d, a));
    ASSERT_EQ(a.Ask("wait-no-route " + d.Host() + kWait), "ok");
    ASSERT_EQ(d.Ask("wait-no-route " + a.Host() + kWait), "ok");
}

// Under the thread checker every host runs some ten times slower.
constexpr uint32_t kLinkLimitMs = kThreadChecked ? 10000 : 5000;

class Handshake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(a, b));
        ASSERT_TRUE(d.Start(QP_TEST_HOST));
        ASSERT_NE(ListeningPort(d), 0);
        a_port = ListeningPort(a);
        b_port = ListeningPort(b);
        d_port = ListeningPort(d);
    }
    void TearDown() override {
        EXPECT_EQ(a.Quit(), 0);
        EXPECT_EQ(b.Quit(), 0);
        EXPECT_EQ(d.Quit(), 0);
    }

    TestHostProcess a, b, d;
    uint16_t a_port = 0;
    uint16_t b_port = 0;
    uint16_t d_port = 0;
};

// Run out of descriptors by connections that send no hello, A's listener
// pauses and goes on, freeing the connections that waited longest: once
// the connections are closed, a host that links is served within five
// seconds, ten times of ten, with no call from the program.
TEST_F(Handshake, AListenerOutOfDescriptorsGoesOnOnceTheyAreFree) {
    ASSERT_EQ(a.Ask("limit-descriptors 128"), "ok");
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            const Connections flood(a_port, 200, {});
            ASSERT_EQ(flood.Opened(), 200);
            // A takes them until it has no descriptor left: it cannot count
            // them then, or counts nearly all.
            for (const uint32_t start = platform::GetTickCount();
                 platform::TickDiff(platform::GetTickCount(), start) < static_cast<uint32_t>(kWaitMs);) {
                const long descriptors = ResourcesOf(a).descriptors;
                if (descriptors < 0 || descriptors >= 120) {
                    break;
                }
                platform::SleepMs(20);
            }
        }
        ASSERT_NO_FATAL_FAILURE(LinksWithin(d, a, platform::GetTickCount(), kLinkLimitMs));
    }
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok") << "B was served throughout";
}

// A frame as a claimant sends it, in the name of `sender`.
Bytes ClaimFrame(const Host& sender, const Bytes& packet, uint8_t frame_type) {
    Bytes frame;
    PutHost(frame, {});
    PutHost(frame, sender);
    Put16(frame, static_cast<uint32_t>(packet.size() + 3));
    frame.push_back(frame_type);
    Put16(frame, 0);
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

// An announcement of `host` by itself, as a frame.
Bytes AnnouncementFrame(const Host& host, uint16_t sequence) {
    Bytes packet;
    Put16(packet, kOneHostAnnouncement);
    packet.push_back(kAnnounce);
    Put16(packet, sequence);
    PutHost(packet, host);
    return ClaimFrame(host, packet, kFrameToAll);
}

// A Confirm of `source` to `destination`, as a frame.
Bytes ConfirmFrame(const Host& source, const Host& destination) {
    Bytes packet;
    Put16(packet, 15);
    packet.push_back(kConfirm);
    PutHost(packet, source);
    PutHost(packet, destination);
    return ClaimFrame(source, packet, kFrameRouted);
}

// A connection to `port` whose hello names `claimed` and that sends the
// frames after it; null when it cannot be opened.
std::unique_ptr<platform::TcpSocket> Claim(uint16_t port, uint16_t claimed, const Bytes& frames) {
    auto c = std::make_unique<platform::TcpSocket>();
    Bytes bytes = Hello(claimed);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    if (!c->Create() || !c->Connect(platform::kLoopbackAddress, port, kWaitMs) ||
        !platform::SendAll(*c, bytes.data(), static_cast<int32_t>(bytes.size()))) {
        return nullptr;
    }
    return c;
}

// Connections to `port` whose hellos name `claimed`, one every `every_ms`,
// each sending the frames that `frames` makes of a running count, the latest
// 64 kept open; for as long as the object lives.
class ClaimsAtAPort {
public:
    ClaimsAtAPort(uint16_t port, uint16_t claimed, uint32_t every_ms, std::function<Bytes(uint16_t&)> frames)
        : thread_([=, this] {
              std::deque<std::unique_ptr<platform::TcpSocket>> open;
              uint16_t count = 1;
              while (claiming_) {
                  if (std::unique_ptr<platform::TcpSocket> c = Claim(port, claimed, frames(count))) {
                      open.push_back(std::move(c));
                  }
                  if (open.size() > 64) {
                      open.pop_front();
                  }
                  platform::SleepMs(every_ms);
              }
          }) {}
    ~ClaimsAtAPort() { Stop(); }
    ClaimsAtAPort(const ClaimsAtAPort&) = delete;
    ClaimsAtAPort& operator=(const ClaimsAtAPort&) = delete;

    void Stop() {
        claiming_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::atomic<bool> claiming_{true};
    std::thread thread_;
};

// Whether the host has closed the connection (within `ms`).
bool ClosedWithin(platform::TcpSocket& c, uint32_t ms) {
    for (const uint32_t start = platform::GetTickCount(); platform::TickDiff(platform::GetTickCount(), start) < ms;) {
        uint8_t byte = 0;
        const int32_t got = c.Receive(&byte, 1, 50);
        if (got == 0 || (got < 0 && c.LastError() != ETIMEDOUT)) {
            return true;
        }
    }
    return false;
}

std::string Text(const Host& h) {
    return std::to_string(h.id) + ":" + std::to_string(h.instance) + ":";
}

// While B is linked, a process on B's address opens connections whose hello
// names B's port, and announces a host of its own invention on each: each is
// refused at once, and none is kept waiting. When B unlinks and links again, at once or after a
// second, B is served within five seconds, ten times of ten, and the
// claimant's host is never the far end of a link of A's.
TEST_F(Handshake, AClaimOnTheLinkedPortOfAHostNeverBecomesItsLink) {
    const Host invented{0x5252, 0x52525252};
    Bytes claim = Hello(b_port);
    {
        const Bytes frame = AnnouncementFrame(invented, 1);
        claim.insert(claim.end(), frame.begin(), frame.end());
    }
    const std::string invented_text = std::to_string(invented.id) + ":" + std::to_string(invented.instance) + ":";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<platform::TcpSocket>> claims;
        for (int i = 0; i < 3; ++i) {
            claims.push_back(std::make_unique<platform::TcpSocket>());
            platform::TcpSocket& c = *claims.back();
            ASSERT_TRUE(c.Create() && c.Connect(platform::kLoopbackAddress, a_port, kWaitMs));
            ASSERT_TRUE(platform::SendAll(c, claim.data(), static_cast<int32_t>(claim.size())));
        }
        // Until A has answered the claims: closed them, or kept them waiting
        // (each on a thread of its own).
        const long threads = ResourcesOf(a).threads;
        const auto answered = [&] {
            for (const std::unique_ptr<platform::TcpSocket>& c : claims) {
                uint8_t byte = 0;
                if (c->Receive(&byte, 1, 0) < 0 && c->LastError() == ETIMEDOUT) {
                    return ResourcesOf(a).threads >= threads + 3;
                }
            }
            return true;
        };
        for (const uint32_t start = platform::GetTickCount();
             !answered() && platform::TickDiff(platform::GetTickCount(), start) < static_cast<uint32_t>(kWaitMs);) {
            platform::SleepMs(10);
        }
        ASSERT_TRUE(testhost::Unlink(b, a));
        if (round % 2 == 1) {
            ASSERT_EQ(a.Ask("wait-no-route " + b.Host() + kWait), "ok");
            platform::SleepMs(1000);
        }
        const uint32_t start = platform::GetTickCount();
        ASSERT_TRUE(testhost::Link(b, a));
        ASSERT_EQ(a.Ask("wait-route " + b.Host() + " " + Left(start, kLinkLimitMs)), "ok")
            << "A routes B in time; " << testhost::WhatItKnows(a);
        ASSERT_EQ(b.Ask("wait-route " + a.Host() + " " + Left(start, kLinkLimitMs)), "ok")
            << "B routes A in time; " << testhost::WhatItKnows(b);
        EXPECT_EQ(a.Ask("known").find(invented_text), std::string::npos) << testhost::WhatItKnows(a);
        EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok");
    }
}

// D links to B while B is stopped (its connect answered by the system, its
// hello not read). Half a second in, a process on B's address opens a
// connection whose hello names B's port and announces a host of its own
// invention (or 64 of them), or B itself (once, or twice) and then confirms
// in B's name. D's link to B takes nothing from that connection: its connect
// does not answer while B is stopped, the claimant's hosts are never known,
// and once B goes on D and B serve each other within five seconds (what D
// passes back of B's own announcement over its connection to B comes, however
// much the claimant made D pass back before); the claimant's connection is
// closed.
struct HalfMadeClaim {
    const char* name;
    bool in_bs_name;
    int announcements;
};

class ClaimOnAHalfMadeLink : public Handshake, public ::testing::WithParamInterface<HalfMadeClaim> {};

TEST_P(ClaimOnAHalfMadeLink, TakesNothingFromTheClaimant) {
    const Host b_host = HostOf(b);
    const Host d_host = HostOf(d);
    std::vector<Host> invented;
    for (int i = 0; i < GetParam().announcements; ++i) {
        invented.push_back({static_cast<uint16_t>(0x5300 + i), 0x53535353});
    }
    const Host claimed = GetParam().in_bs_name ? b_host : invented.front();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        b.Process().Signal(SIGSTOP);
        ASSERT_TRUE(d.Send("connect " + std::to_string(b_port)));
        platform::SleepMs(500);
        Bytes announcements;
        for (int i = 0; i < GetParam().announcements; ++i) {
            const Bytes frame = AnnouncementFrame(GetParam().in_bs_name ? b_host : invented[static_cast<size_t>(i)],
                                                  static_cast<uint16_t>(7000 + round * 100 + i));
            announcements.insert(announcements.end(), frame.begin(), frame.end());
        }
        std::unique_ptr<platform::TcpSocket> claim = Claim(d_port, b_port, announcements);
        ASSERT_NE(claim, nullptr);
        for (int i = 0; i < 5; ++i) {
            platform::SleepMs(200);
            const Bytes confirm = ConfirmFrame(claimed, d_host);
            (void)platform::SendAll(*claim, confirm.data(), static_cast<int32_t>(confirm.size()));
        }
        EXPECT_EQ(d.Reply(100), "") << "D's connect is not answered while B is stopped";
        b.Process().Signal(SIGCONT);
        const uint32_t start = platform::GetTickCount();
        const std::string connected = d.Reply(kWaitMs);
        EXPECT_EQ(connected, "ok") << "D links to B once B goes on";
        ASSERT_EQ(d.Ask("wait-route " + b.Host() + " " + Left(start, kLinkLimitMs)), "ok")
            << "D routes B in time; " << testhost::WhatItKnows(d);
        ASSERT_EQ(b.Ask("wait-route " + d.Host() + " " + Left(start, kLinkLimitMs)), "ok")
            << "B routes D in time; " << testhost::WhatItKnows(b);
        EXPECT_EQ(d.Ask("echo " + b.Host() + " 10"), "ok");
        EXPECT_EQ(b.Ask("echo " + d.Host() + " 10"), "ok");
        for (const Host& host : invented) {
            EXPECT_EQ(d.Ask("known").find(Text(host)), std::string::npos) << testhost::WhatItKnows(d);
        }
        EXPECT_TRUE(ClosedWithin(*claim, 5000)) << "the claimant's connection is closed";
        ASSERT_TRUE(testhost::Unlink(d, b));
        ASSERT_EQ(d.Ask("wait-no-route " + b.Host() + kWait), "ok");
        ASSERT_EQ(b.Ask("wait-no-route " + d.Host() + kWait), "ok");
    }
}

INSTANTIATE_TEST_SUITE_P(Handshake, ClaimOnAHalfMadeLink,
                         ::testing::Values(HalfMadeClaim{"AnInventedHost", false, 1},
                                           HalfMadeClaim{"SixtyFourInventedHosts", false, 64},
                                           HalfMadeClaim{"TheUnitItself", true, 1},
                                           HalfMadeClaim{"TheUnitItselfTwice", true, 2}),
                         [](const ::testing::TestParamInfo<HalfMadeClaim>& info) { return info.param.name; });

// While B unlinks from A and links again, a process on B's address opens a
// connection whose hello names B's port every 2 ms, each announcing three of
// eight hosts of its own invention in turn, or B itself three times: A and B
// serve each other within ten seconds, six times of six, and no invented
// host is ever known to A. (The claims make A connect back to B's port, so
// that A and B may be linked again that way before B's own connect: a link
// between them all the same.)
class ClaimsEveryTwoMilliseconds : public Handshake, public ::testing::WithParamInterface<bool> {};

TEST_P(ClaimsEveryTwoMilliseconds, WhileAUnitRelinksTakeNothingOver) {
    std::vector<Host> invented;
    for (uint16_t i = 0; i < 8; ++i) {
        invented.push_back({static_cast<uint16_t>(0x5450 + i), 0x54545454u + i});
    }
    const bool in_bs_name = GetParam();
    const Host b_host = HostOf(b);
    ClaimsAtAPort claims(a_port, b_port, 2, [&](uint16_t& sequence) {
        Bytes frames;
        for (int i = 0; i < 3; ++i, ++sequence) {
            const Bytes frame = AnnouncementFrame(in_bs_name ? b_host : invented[sequence % invented.size()], sequence);
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        return frames;
    });
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(testhost::Unlink(b, a));
        const uint32_t start = platform::GetTickCount();
        const std::string linked = b.Ask("connect " + std::to_string(a_port));
        const bool served = a.Ask("wait-route " + b.Host() + " " + Left(start, 10000)) == "ok" &&
                            b.Ask("wait-route " + a.Host() + " " + Left(start, 10000)) == "ok" &&
                            a.Ask("echo " + b.Host() + " 10") == "ok" && b.Ask("echo " + a.Host() + " 10") == "ok";
        EXPECT_TRUE(served) << "B links (" << linked << ") and is served in time; " << testhost::WhatItKnows(a)
                            << "; " << testhost::WhatItKnows(b);
        const std::string known = a.Ask("known");
        for (const Host& host : invented) {
            EXPECT_EQ(known.find(Text(host)), std::string::npos) << testhost::WhatItKnows(a);
        }
        if (!served) {
            break;
        }
    }
    claims.Stop();
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Handshake, ClaimsEveryTwoMilliseconds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InTheUnitsName" : "InventedHosts";
                         });

// An announcement of `origin` passed on by `relay`, as a frame: what a far
// end passes back of this host's announcement.
Bytes PassedBackFrame(const Host& origin, const Host& relay, uint16_t sequence) {
    Bytes packet;
    Put16(packet, kOneHostAnnouncement + 6);
    packet.push_back(kAnnounce);
    Put16(packet, sequence);
    PutHost(packet, origin);
    PutHost(packet, relay);
    return ClaimFrame(relay, packet, kFrameToAll);
}

// D links to a unit U that reads D's hello and D's first announcement and then
// answers late. Meanwhile a process on U's address passes back D's
// announcements with sequences of its guessing, four on each connection whose
// hello names U's port: on two connections, each closed by D before the
// next, on 64 more as fast as it can, then the first one's right sequence
// (half of what D asks for) on a connection of its own, followed by a host
// of its invention that announces itself. D takes nothing from the claimant:
// the invented host is never known to D. Then U answers: it connects back
// and passes back what came over D's connection, D's two announcements; D's
// link to U is made with U's own connection, and D routes U.
TEST_F(Handshake, GuessesOverManyConnectionsPassForNoUnit) {
    const Host d_host = HostOf(d);
    const Host unit{0x5656, 0x56565656};
    const Host invented{0x5757, 0x57575757};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RawPeer u(unit);
        uint16_t right = 0;
        ASSERT_TRUE(u.BeginSlowLink(d, right));
        uint16_t wrong = static_cast<uint16_t>(right + 1);
        const auto guesses = [&](int count) {
            Bytes frames;
            for (int i = 0; i < count; ++i) {
                const Bytes frame = PassedBackFrame(d_host, invented, wrong++);
                frames.insert(frames.end(), frame.begin(), frame.end());
            }
            return frames;
        };
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<platform::TcpSocket> claim = Claim(d_port, u.OwnPort(), guesses(4));
            ASSERT_NE(claim, nullptr);
            EXPECT_TRUE(ClosedWithin(*claim, kWaitMs)) << "D closes a connection that passed back wrong answers";
        }
        std::vector<std::unique_ptr<platform::TcpSocket>> claims;
        for (int i = 0; i < 64; ++i) {
            claims.push_back(Claim(d_port, u.OwnPort(), guesses(4)));
            ASSERT_NE(claims.back(), nullptr);
        }
        claims.push_back(Claim(d_port, u.OwnPort(), PassedBackFrame(d_host, invented, right)));
        ASSERT_NE(claims.back(), nullptr);
        // The invented host announces itself on that connection until U has
        // linked: known to D all along, had D taken it.
        std::atomic<bool> announcing{true};
        std::thread announcer([&, hit = claims.back().get()] {
            for (uint16_t sequence = 1; announcing; ++sequence) {
                const Bytes frame = AnnouncementFrame(invented, sequence);
                (void)platform::SendAll(*hit, frame.data(), static_cast<int32_t>(frame.size()));
                platform::SleepMs(100);
            }
        });
        // D answers no command before its connect is done.
        const bool linked = u.FinishLink(d);
        const std::string known = d.Ask("known");
        announcing = false;
        announcer.join();
        EXPECT_EQ(known.find(Text(invented)), std::string::npos) << "D took the claimant's connection: " << known;
        ASSERT_TRUE(linked) << "U links with its own connection; " << testhost::WhatItKnows(d);
        ASSERT_EQ(d.Ask("disconnect " + std::to_string(u.OwnPort())), "ok");
        ASSERT_EQ(d.Ask("wait-no-route " + std::to_string(unit.id) + " " + std::to_string(unit.instance) + kWait),
                  "ok");
    }
}

// The loopback address 127.0.0.n, in network byte order.
uint32_t Loopback(int n) {
    return platform::kLoopbackAddress + (static_cast<uint32_t>(n - 1) << 24);
}

// How a process answers its own links in the making with a host wrongly:
// from the loopback addresses given, in turn, a new link in the making every
// `link_every_ms` while fewer than `at_once` are open; on each, a wrong
// answer every `answer_every_ms`, `answers_each` in all (0: until the host
// closes the connection), each link let go a fifth of a second after its
// last answer, or a second after it began.
struct OwnLinksPace {
    std::vector<uint32_t> addresses;
    size_t at_once = 1;
    int answers_each = 0;
    uint32_t answer_every_ms = 0;
    uint32_t link_every_ms = 0;
};

// A process's links in the making of its own with a host: from an address,
// it listens on a port there and opens a connection whose hello names it,
// takes the host's connection back and reads the host's first announcement
// on it (the link in the making is then the host's), announces a host of its
// invention, and passes back announcements of the host's with sequences of
// its guessing at the pace given. For as long as the object lives.
class OwnLinksThatGuess {
public:
    OwnLinksThatGuess(uint16_t host_port, const Host& host, OwnLinksPace pace, const Host& invented)
        : thread_([=, this] { Run(host_port, host, pace, invented); }) {}
    ~OwnLinksThatGuess() {
        stop_ = true;
        thread_.join();
    }
    OwnLinksThatGuess(const OwnLinksThatGuess&) = delete;
    OwnLinksThatGuess& operator=(const OwnLinksThatGuess&) = delete;

    // Links in the making it made, and wrong answers it sent, so far.
    [[nodiscard]] long Made() const { return made_; }
    [[nodiscard]] long Answers() const { return answers_; }

private:
    struct Link {
        platform::TcpSocket listener;
        platform::TcpSocket out;
        platform::TcpSocket in;
        uint32_t began = 0;
        uint32_t last = 0;
        int answers = 0;
    };
    // One link in the making from `address`; false when the host did not
    // connect back.
    static bool MakeOne(Link& l, uint16_t host_port, uint32_t address, const Host& invented) {
        uint32_t bound = 0;
        uint16_t port = 0;
        if (!l.listener.Create() || !l.listener.Bind(address, 0) || !l.listener.Listen(4) ||
            !platform::TcpSocketProbe::LocalAddress(l.listener, bound, port) || !l.out.Create() ||
            !l.out.Bind(address, 0) || !l.out.Connect(platform::kLoopbackAddress, host_port, 1000) ||
            !l.out.SetNoDelay(true)) {
            return false;
        }
        Bytes bytes = Hello(port);
        uint8_t header[kFrameHeader];
        if (!platform::SendAll(l.out, bytes.data(), 2) || !l.listener.Accept(l.in, 1000) ||
            platform::ReceiveAll(l.in, header, 2, 1000) != 2 ||
            platform::ReceiveAll(l.in, header, static_cast<int32_t>(kFrameHeader), 1000) !=
                static_cast<int32_t>(kFrameHeader)) {
            return false;
        }
        Bytes probe(Get16(header + 12) - 3u);
        if (platform::ReceiveAll(l.in, probe.data(), static_cast<int32_t>(probe.size()), 1000) !=
            static_cast<int32_t>(probe.size())) {
            return false;
        }
        bytes = AnnouncementFrame(invented, 1);
        return platform::SendAll(l.out, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    void Run(uint16_t host_port, Host host, OwnLinksPace pace, Host invented) {
        std::deque<std::unique_ptr<Link>> open;
        uint16_t sequence = 1;
        size_t next = 0;
        uint32_t last_made = platform::GetTickCount() - pace.link_every_ms;
        while (!stop_) {
            const uint32_t now = platform::GetTickCount();
            std::erase_if(open, [&](const std::unique_ptr<Link>& l) {
                const bool done = pace.answers_each != 0 && l->answers >= pace.answers_each;
                return platform::TickDiff(now, l->began) >= 1000 || (done && platform::TickDiff(now, l->last) >= 200) ||
                       l->out.PeerEnded();
            });
            for (const std::unique_ptr<Link>& l : open) {
                if ((pace.answers_each == 0 || l->answers < pace.answers_each) &&
                    platform::TickDiff(now, l->last) >= pace.answer_every_ms) {
                    const Bytes frame = PassedBackFrame(host, invented, sequence++);
                    if (platform::SendAll(l->out, frame.data(), static_cast<int32_t>(frame.size()))) {
                        ++answers_;
                    }
                    ++l->answers;
                    l->last = now;
                }
            }
            if (open.size() < pace.at_once && platform::TickDiff(now, last_made) >= pace.link_every_ms) {
                last_made = now;
                auto l = std::make_unique<Link>();
                if (MakeOne(*l, host_port, pace.addresses[next], invented)) {
                    ++made_;
                    l->began = l->last = platform::GetTickCount() - pace.answer_every_ms;
                    open.push_back(std::move(l));
                }
                next = (next + 1) % pace.addresses.size();
            }
            platform::SleepMs(1);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<long> made_{0};
    std::atomic<long> answers_{0};
    std::thread thread_;
};

// While a process answers its own links in the making with A wrongly, from
// 66 addresses of loopback (127.0.0.2 to 127.0.0.67), one wrong answer from
// each every 1.5 s, or from the address of every unit on this machine
// (127.0.0.1), four links at once that pass back a wrong answer every 2 ms
// each until A closes them: a unit that links to A, and one that A links
// to, are served within five seconds, ten times of ten each; the process's
// invented host is never known to A; B is served throughout.
struct OwnLinksCase {
    const char* name;
    int first_address;
    int addresses;
    size_t at_once;
    int answers_each;
    uint32_t answer_every_ms;
    uint32_t link_every_ms;
};

class WrongAnswersOnOwnLinks : public Handshake, public ::testing::WithParamInterface<OwnLinksCase> {};

TEST_P(WrongAnswersOnOwnLinks, KeepNoUnitOut) {
    const OwnLinksCase& c = GetParam();
    const Host invented{0x5858, 0x58585858};
    OwnLinksPace pace{{}, c.at_once, c.answers_each, c.answer_every_ms, c.link_every_ms};
    for (int i = 0; i < c.addresses; ++i) {
        pace.addresses.push_back(Loopback(c.first_address + i));
    }
    const OwnLinksThatGuess guesser(a_port, HostOf(a), pace, invented);
    // Until each address has answered: with many, some 1.5 s.
    for (const uint32_t start = platform::GetTickCount();
         guesser.Made() < c.addresses && platform::TickDiff(platform::GetTickCount(), start) < 3000u;) {
        platform::SleepMs(20);
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(LinksWithin(d, a, platform::GetTickCount(), kLinkLimitMs)) << "D links to A";
        ASSERT_NO_FATAL_FAILURE(LinksWithin(a, d, platform::GetTickCount(), kLinkLimitMs)) << "A links to D";
        EXPECT_EQ(a.Ask("known").find(Text(invented)), std::string::npos) << testhost::WhatItKnows(a);
    }
    EXPECT_GT(guesser.Made(), c.addresses * 2L) << "its links in the making went on meanwhile";
    EXPECT_GE(guesser.Answers(), guesser.Made()) << "and were answered";
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok") << "B was served throughout";
}

INSTANTIATE_TEST_SUITE_P(Handshake, WrongAnswersOnOwnLinks,
                         ::testing::Values(OwnLinksCase{"FromManyAddresses", 2, 66, 12, 1, 0, 1500 / 66},
                                           OwnLinksCase{"AtTheUnitsAddress", 1, 1, 4, 0, 2, 0}),
                         [](const ::testing::TestParamInfo<OwnLinksCase>& info) { return info.param.name; });

// Connections to A whose hellos name D's port, one every millisecond, each
// passing back three announcements of A's with sequences of its guessing
// and then announcing a host of its invention, while D stalls 0.3, 0.8 or
// 1.5 s as it links to A, or as A links to it: D and A serve each other
// within five seconds of D going on, ten times of ten each way, and the
// invented host is never known to A.
class WrongAnswersAtASlowUnitsPort : public Handshake, public ::testing::WithParamInterface<bool> {};

TEST_P(WrongAnswersAtASlowUnitsPort, KeepItNotOut) {
    const bool unit_links = GetParam();
    const Host a_host = HostOf(a);
    const Host invented{0x5959, 0x59595959};
    for (int round = 0; round < 10; ++round) {
        const uint32_t stall = std::vector<uint32_t>{300, 800, 1500}[static_cast<size_t>(round % 3)];
        SCOPED_TRACE("round " + std::to_string(round) + ", D stalled " + std::to_string(stall) + " ms");
        ClaimsAtAPort claims(a_port, d_port, 1, [&](uint16_t& sequence) {
            Bytes frames;
            for (int i = 0; i < 3; ++i) {
                const Bytes frame = PassedBackFrame(a_host, invented, sequence++);
                frames.insert(frames.end(), frame.begin(), frame.end());
            }
            const Bytes announcement = AnnouncementFrame(invented, sequence);
            frames.insert(frames.end(), announcement.begin(), announcement.end());
            return frames;
        });
        TestHostProcess& from = unit_links ? d : a;
        const uint16_t to_port = unit_links ? a_port : d_port;
        if (unit_links) {
            ASSERT_TRUE(d.Send("connect " + std::to_string(to_port)));
            platform::SleepMs(20);
            d.Process().Signal(SIGSTOP);
        } else {
            d.Process().Signal(SIGSTOP);
            ASSERT_TRUE(a.Send("connect " + std::to_string(to_port)));
        }
        platform::SleepMs(stall);
        d.Process().Signal(SIGCONT);
        const uint32_t start = platform::GetTickCount();
        EXPECT_EQ(from.Reply(kWaitMs), "ok");
        const bool served = a.Ask("wait-route " + d.Host() + " " + Left(start, kLinkLimitMs)) == "ok" &&
                            d.Ask("wait-route " + a.Host() + " " + Left(start, kLinkLimitMs)) == "ok" &&
                            a.Ask("echo " + d.Host() + " 10") == "ok" && d.Ask("echo " + a.Host() + " 10") == "ok";
        claims.Stop();
        EXPECT_TRUE(served) << "D and A serve each other in time; " << testhost::WhatItKnows(a) << "; "
                            << testhost::WhatItKnows(d);
        EXPECT_EQ(a.Ask("known").find(Text(invented)), std::string::npos) << testhost::WhatItKnows(a);
        ASSERT_TRUE(testhost::Unlink(from, unit_links ? a : d));
        ASSERT_EQ(a.Ask("wait-no-route " + d.Host() + kWait), "ok");
        ASSERT_EQ(d.Ask("wait-no-route " + a.Host() + kWait), "ok");
    }
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok") << "B was served throughout";
}

INSTANTIATE_TEST_SUITE_P(Handshake, WrongAnswersAtASlowUnitsPort, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AsItLinks" : "AsItIsLinkedTo";
                         });

// Three connections whose hellos name a port that accepts nothing, so that
// A's connects back to it wait for the system to give up: a host that links
// to A meanwhile is served within five seconds, ten times of ten.
TEST_F(Handshake, ConnectsBackThatHangHoldUpNoHostThatLinks) {
    const FullPort full;
    const Connections claims(a_port, 3, Hello(full.port));
    ASSERT_EQ(claims.Opened(), 3);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(LinksWithin(d, a, platform::GetTickCount(), kLinkLimitMs));
    }
}

// Bursts of 1,000 connections that each send a hello naming B's port, while
// B is linked: a host that links during each burst is served within five
// seconds, ten times of ten; A has no thread more than two for each slot, and
// its descriptors and heap come back once the connections are closed.
TEST_F(Handshake, ABurstOfHelloedConnectionsCostsNoThreadAndHoldsUpNoHostThatLinks) {
    const Resources before = ResourcesOf(a);
    ASSERT_GT(before.threads, 0);
    long most_threads = 0;
    long long most_heap = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::unique_ptr<Connections> burst;
        std::thread opener([&] { burst = std::make_unique<Connections>(a_port, 1000, Hello(b_port)); });
        const uint32_t start = platform::GetTickCount();
        ASSERT_NO_FATAL_FAILURE(LinksWithin(d, a, start, kLinkLimitMs));
        const Resources during = ResourcesOf(a);
        most_threads = std::max(most_threads, during.threads);
        most_heap = std::max(most_heap, during.heap);
        opener.join();
        ASSERT_EQ(burst->Opened(), 1000);
        const Resources all_open = ResourcesOf(a);
        most_threads = std::max(most_threads, all_open.threads);
        most_heap = std::max(most_heap, all_open.heap);
        burst.reset();
    }
    EXPECT_LE(most_threads, before.threads + 2 * kSocketLinkSlots);
    Resources after = ResourcesOf(a);
    for (const uint32_t start = platform::GetTickCount();
         after.descriptors > before.descriptors && platform::TickDiff(platform::GetTickCount(), start) < 10000;) {
        platform::SleepMs(50);
        after = ResourcesOf(a);
    }
    EXPECT_LE(after.descriptors, before.descriptors) << "the connections' descriptors are given back";
    // What a waiting connection holds is a few hundred bytes, and at most 256
    // wait: well under a mebibyte at the peak, and nothing kept once they go
    // but what a round's own host leaves in the tables for a while.
    EXPECT_LE(most_heap - before.heap, 1 << 20) << "the burst's heap is bounded";
    EXPECT_LE(after.heap - before.heap, 64 << 10) << "the burst's heap is given back";
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok") << "B was served throughout";
}

}  // namespace
}  // namespace qp::hostile_peer
