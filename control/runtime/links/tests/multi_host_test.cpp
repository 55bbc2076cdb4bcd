// Hosts as real processes, each a test host with its own firmware: three in a
// line over loopback TCP, and two over a pseudo-terminal pair that stands in for
// a null-modem cable; and a host facing a peer that misbehaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <set>
#include <sstream>
#include <vector>

#include "platform/sanitizers.h"
#include "platform/timebase/timebase.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"
#include "testsupport/pty_pair.h"
#include "testsupport/temp_dir.h"
#include "control/runtime/links/tests/linked_hosts.h"

namespace qp::testhost {
namespace {

// "ok <n>" → n.
std::string Value(const std::string& reply) {
    std::istringstream in(reply);
    std::string ok, value;
    in >> ok >> value;
    return ok == "ok" ? value : "";
}

// A message of module 7 that carries n data bytes is 12 + n bytes long: the
// mailbox, module and id, then the data's u32 length.
constexpr int kOneWayOverhead = 12;

TEST(MultiHost, ThreeHostsInALineReachEachOtherThroughTheMiddleOne) {
    TestHostProcess a, b, c;
    ASSERT_TRUE(a.Start(QP_TEST_HOST));
    ASSERT_TRUE(b.Start(QP_TEST_HOST));
    ASSERT_TRUE(c.Start(QP_TEST_HOST));
    // Every host listens: a link's far end connects back to the port in its hello.
    ASSERT_NE(a.Listen(), 0);
    const uint16_t b_port = b.Listen();
    const uint16_t c_port = c.Listen();
    ASSERT_NE(b_port, 0);
    ASSERT_NE(c_port, 0);
    ASSERT_EQ(a.Ask("connect " + std::to_string(b_port)), "ok");
    ASSERT_EQ(b.Ask("connect " + std::to_string(c_port)), "ok");

    // The ends learn each other through B and confirm each other.
    ASSERT_EQ(a.Ask("wait-route " + c.Host() + kWait), "ok");
    ASSERT_EQ(c.Ask("wait-route " + a.Host() + kWait), "ok");
    EXPECT_EQ(a.Ask("routes").substr(0, 4), "ok 2");
    // Each directory lists the stand-in of the other end, forwarded to it.
    ASSERT_EQ(a.Ask("wait-provider " + c.Host() + kWait), "ok");
    ASSERT_EQ(c.Ask("wait-provider " + a.Host() + kWait), "ok");

    // Requests through B, in one packet and in several.
    EXPECT_EQ(a.Ask("echo " + c.Host() + " 10"), "ok");
    EXPECT_EQ(a.Ask("echo " + c.Host() + " 4000"), "ok");
    EXPECT_EQ(c.Ask("echo " + a.Host() + " 2500"), "ok");
    // 1003 bytes go in one packet, 1004 in two; both arrive whole.
    EXPECT_EQ(a.Ask("blob " + c.Host() + " " + std::to_string(1003 - kOneWayOverhead)), "ok");
    EXPECT_EQ(a.Ask("blob " + c.Host() + " " + std::to_string(1004 - kOneWayOverhead)), "ok");
    EXPECT_EQ(c.AskUntil("blobs", "ok 991 992"), "ok 991 992");

    // A resource of C held by A: its hold goes when A releases its handle.
    const std::string c_slot = Value(c.Ask("share " + a.Host()));
    ASSERT_FALSE(c_slot.empty());
    EXPECT_EQ(c.AskUntil("holders " + c_slot, "ok used " + a.HostText() + ":1"), "ok used " + a.HostText() + ":1");
    ASSERT_EQ(a.AskUntil("handles", "ok 1"), "ok 1");
    EXPECT_EQ(a.Ask("drop-handles"), "ok");
    EXPECT_EQ(c.AskUntil("holders " + c_slot, "ok free"), "ok free");

    // A resource of A held by C, and a request of A that C never answers.
    const std::string a_slot = Value(a.Ask("share " + c.Host()));
    ASSERT_FALSE(a_slot.empty());
    EXPECT_EQ(a.AskUntil("holders " + a_slot, "ok used " + c.HostText() + ":1"), "ok used " + c.HostText() + ":1");
    ASSERT_EQ(c.AskUntil("handles", "ok 1"), "ok 1");
    ASSERT_TRUE(a.Send("hold " + c.Host()));
    ASSERT_EQ(c.AskUntil("held", "ok 1"), "ok 1");

    // C is killed: B loses its link at once, A stops hearing C. The waiting
    // request ends with 10004 and C's holds go with it.
    c.Process().Kill();
    EXPECT_EQ(a.Reply(kWaitMs), "result 10004");
    EXPECT_EQ(b.Ask("wait-no-route " + c.Host() + kWait), "ok");
    EXPECT_EQ(a.Ask("wait-no-route " + c.Host() + kWait), "ok");
    EXPECT_EQ(a.AskUntil("holders " + a_slot, "ok free"), "ok free");
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok") << "the rest of the network goes on";

    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}

// Nothing closes the link to a host that is stopped: only the silence of the
// host tells, and it is learned again once it goes on.
TEST(MultiHost, AHostThatFallsSilentOnAnOpenLinkIsDroppedAfterItsTimeOutAndLearnedAgain) {
    TestHostProcess a, b;
    ASSERT_NO_FATAL_FAILURE(StartLinkedPair(a, b));

    ASSERT_TRUE(a.Send("hold " + b.Host()));
    ASSERT_EQ(b.AskUntil("held", "ok 1"), "ok 1");
    ASSERT_TRUE(b.Process().Stop(kWaitMs)) << "B stopped";
    const uint32_t stopped = platform::GetTickCount();
    EXPECT_EQ(a.Reply(kWaitMs), "result 10004");
    // B's last announcement came at most one announcement period (about a
    // second, more on a loaded machine) before it stopped, and A keeps a host
    // for 50 ticks of at least 100 ms after that.
    EXPECT_GE(platform::TickDiff(platform::GetTickCount(), stopped), 2000u) << "dropped by its time-out, not at once";
    EXPECT_EQ(a.Ask("wait-no-route " + b.Host() + " 0"), "ok");

    // B still holds A as confirmed: A's new Connect makes it withdraw A's route
    // and shake hands again. A's Confirm left before B's reached A, so B has
    // A's route back before it sees A's request.
    b.Process().Signal(SIGCONT);
    ASSERT_EQ(a.Ask("wait-route " + b.Host() + kWait), "ok");
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 1500"), "ok");
    EXPECT_EQ(b.Ask("wait-route " + a.Host() + " 0"), "ok");
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}

// A call to a host that has stopped ends when its limit is up: the limit
// counts the host's 100 ms clock ticks, so the call may end up to a tick
// early, and ends at its 40th tick however late the clock wakes for each (a
// tick comes 100 ms after the last one ran, so lateness adds up over the
// call, and bounding it in milliseconds bounds the machine's load). The
// caller reads the tick count once it runs again, a tick later at most on a
// loaded machine. B may also be dropped first, its last announcement more
// than a host's life ago.
TEST(MultiHost, ACallToAStoppedHostEndsWithinItsLimit) {
    constexpr long kLimitMs = 4000;
    constexpr long kLimitTicks = kLimitMs / 100;
    TestHostProcess a, b;
    ASSERT_NO_FATAL_FAILURE(StartLinkedPair(a, b));
    ASSERT_EQ(a.Ask("caller " + b.Host()).substr(0, 2), "ok");
    ASSERT_TRUE(b.Process().Stop(kWaitMs)) << "B stopped";
    const std::string line = a.Ask("call 10 " + std::to_string(kLimitMs));
    std::istringstream result(line);
    std::string word;
    int code = 0;
    long ms = 0;
    long size = 0;
    long ticks = -1;
    result >> word >> code >> ms >> size >> ticks;
    ASSERT_TRUE(code == 10002 || code == 10004) << line;
    if (code == 10002) {
        EXPECT_GE(ms, kLimitMs - 150) << "not before its limit, but for the tick it began in";
    }
    EXPECT_GE(ticks, 0) << line;
    EXPECT_LE(ticks, kLimitTicks + 2) << "within its limit's ticks: " << line;
    b.Process().Signal(SIGCONT);
    EXPECT_GE(ServedWithin(a, b, 10000), 0) << "B is served again once it goes on";
    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}

TEST(MultiHost, TwoHostsOnAPseudoTerminalPairNegotiateTheirRateAndExchangeRequests) {
    QP_REQUIRE_PROGRAM("socat");
    testsupport::PtyPair cable;
    ASSERT_TRUE(cable.Start(kWaitMs));

    TestHostProcess a, b;
    ASSERT_TRUE(a.Start(QP_TEST_HOST, {"QP_COM1=" + cable.end_a}));
    ASSERT_TRUE(b.Start(QP_TEST_HOST, {"QP_COM2=" + cable.end_b, "QP_COM3=" + cable.dir.File("no-such-device")}));
    ASSERT_EQ(a.Ask("com 1"), "ok");
    ASSERT_EQ(b.Ask("com 2"), "ok");
    EXPECT_EQ(b.Ask("com 2"), "fail") << "in use";
    EXPECT_EQ(b.Ask("com 3"), "fail") << "no device";
    EXPECT_EQ(b.Ask("com 0"), "fail");
    EXPECT_EQ(b.Ask("com 5"), "fail");
    EXPECT_EQ(b.Ask("com 3"), "fail") << "the failed slot is free again, and fails again";

    ASSERT_EQ(a.Ask("wait-route " + b.Host() + kWait), "ok");
    ASSERT_EQ(b.Ask("wait-route " + a.Host() + kWait), "ok");
    for (TestHostProcess* h : {&a, &b}) {
        const std::string state = h->Ask(h == &a ? "serial 1" : "serial 2");
        EXPECT_TRUE(state == "ok 3 115200" || state == "ok 4 115200") << state;
    }
    ASSERT_EQ(a.Ask("wait-provider " + b.Host() + kWait), "ok");
    ASSERT_EQ(b.Ask("wait-provider " + a.Host() + kWait), "ok");
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok");
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 3000"), "ok");
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 2000"), "ok");

    // The port that goes takes the host behind it.
    EXPECT_EQ(b.Ask("uncom 2"), "ok");
    EXPECT_EQ(b.Ask("wait-no-route " + a.Host() + kWait), "ok");
    EXPECT_EQ(b.Ask("serial 2"), "fail");
    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}

// The end of a pseudo-terminal cable that the test drives itself, speaking
// serial frames: sync word, 12 header bytes, frame length, type, counter,
// payload, byte sum.
class CableEnd {
public:
    explicit CableEnd(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~CableEnd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

    void WriteRateFrame(uint8_t type, uint32_t rate) {
        std::vector<uint8_t> f{0x57, 0xAA};
        f.resize(14, 0);
        f.insert(f.end(), {7, 0, type, 0, 0});
        for (int i = 0; i < 4; ++i) {
            f.push_back(static_cast<uint8_t>(rate >> (8 * i)));
        }
        uint32_t sum = 0;
        for (uint8_t b : f) {
            sum += b;
        }
        for (int i = 0; i < 4; ++i) {
            f.push_back(static_cast<uint8_t>(sum >> (8 * i)));
        }
        ASSERT_EQ(write(fd_, f.data(), f.size()), static_cast<ssize_t>(f.size()));
    }

    // The types of the frames that arrive within `ms`, or until one of type
    // `until` has.
    std::vector<uint8_t> ReadFrames(int ms, int until = -1) {
        std::vector<uint8_t> types;
        const uint32_t start = platform::GetTickCount();
        while (platform::TickDiff(platform::GetTickCount(), start) < static_cast<uint32_t>(ms)) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                uint8_t buffer[512];
                const ssize_t n = read(fd_, buffer, sizeof buffer);
                if (n > 0) {
                    held_.insert(held_.end(), buffer, buffer + n);
                }
            }
            while (true) {
                size_t at = 0;
                while (at + 1 < held_.size() && !(held_[at] == 0x57 && held_[at + 1] == 0xAA)) {
                    ++at;
                }
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
                if (held_.size() < 17) {
                    break;
                }
                const size_t length = held_[14] | held_[15] << 8;
                if (held_.size() < length + 20) {
                    break;
                }
                types.push_back(held_[16]);
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(length + 20));
                if (types.back() == until) {
                    return types;
                }
            }
        }
        return types;
    }

private:
    int fd_;
    std::vector<uint8_t> held_;
};

constexpr uint8_t kProposal = 3;
constexpr uint8_t kSwitch = 4;
constexpr uint8_t kConfirm = 5;

TEST(PeerHardening, AProposedRateTheLinkDoesNotListIsRefusedAndTheLinkStillComesUp) {
    QP_REQUIRE_PROGRAM("socat");
    testsupport::PtyPair cable;
    ASSERT_TRUE(cable.Start(kWaitMs));
    TestHostProcess a;
    ASSERT_TRUE(a.Start(QP_TEST_HOST, {"QP_COM1=" + cable.end_a}));
    CableEnd peer(cable.end_b);
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_EQ(a.Ask("com 1"), "ok");
    ASSERT_EQ(peer.ReadFrames(kWaitMs, kProposal).back(), kProposal);

    // A rate no port of this system is set to: the host stays negotiating at
    // 9600, repeating its own proposal, and never switches. Two proposals
    // come, and nothing else before them.
    peer.WriteRateFrame(kProposal, 14400);
    std::vector<uint8_t> after = peer.ReadFrames(kWaitMs, kProposal);
    const std::vector<uint8_t> second = peer.ReadFrames(kWaitMs, kProposal);
    after.insert(after.end(), second.begin(), second.end());
    EXPECT_EQ(after, (std::vector<uint8_t>{kProposal, kProposal}));
    EXPECT_EQ(a.Ask("serial 1"), "ok 0 9600");

    // A listed rate is then taken, and the link comes up at it and carries packets.
    peer.WriteRateFrame(kProposal, 115200);
    ASSERT_EQ(peer.ReadFrames(kWaitMs, kSwitch).back(), kSwitch);
    peer.WriteRateFrame(kSwitch, 115200);
    ASSERT_EQ(peer.ReadFrames(kWaitMs, kConfirm).back(), kConfirm);
    peer.WriteRateFrame(kConfirm, 115200);
    std::string state = a.Ask("serial 1");
    for (const uint32_t asked = platform::GetTickCount();
         state == "ok 2 115200" && platform::TickDiff(platform::GetTickCount(), asked) < kWaitMs;) {
        state = a.Ask("serial 1");
    }
    EXPECT_TRUE(state == "ok 3 115200" || state == "ok 4 115200") << state;
    const std::vector<uint8_t> data = peer.ReadFrames(kWaitMs, 2);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.back(), 2) << "the host's announcement, sent to all";
    EXPECT_EQ(a.Quit(), 0);
}

TEST(PeerHardening, APeersKernelResultAtTheDirectoryEndsNothingThere) {
    TestHostProcess a, b;
    ASSERT_NO_FATAL_FAILURE(StartLinkedPair(a, b));
    // -1 is what a wait returns when the firmware stops.
    EXPECT_EQ(b.Ask("kernel-result " + a.Host() + " -1"), "ok");
    EXPECT_EQ(b.Ask("kernel-result " + a.Host() + " 10000"), "ok");
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok") << "a query of A's directory is answered";
    EXPECT_EQ(a.Ask("echo " + b.Host() + " 10"), "ok");
    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}

TEST(PeerHardening, TenThousandRegistrationsFromOnePeerAreRefusedPastItsShare) {
    TestHostProcess a, b;
    ASSERT_NO_FATAL_FAILURE(StartLinkedPair(a, b));
    std::istringstream counts(b.Ask("register-flood " + a.Host() + " 10000", 600000));
    std::string ok;
    int accepted = -1;
    int refused = -1;
    int other = -1;
    counts >> ok >> accepted >> refused >> other;
    ASSERT_EQ(ok, "ok");
    EXPECT_GT(accepted, 0);
    EXPECT_LE(accepted, 100) << "B's own providers and these share one host's entries";
    EXPECT_EQ(accepted + refused, 10000);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok") << "A still serves";
    EXPECT_EQ(a.Ask("wait-provider " + b.Host() + " 0"), "ok") << "B's real providers are still listed";
    EXPECT_EQ(a.Quit(), 0);
    EXPECT_EQ(b.Quit(), 0);
}

}  // namespace
}  // namespace qp::testhost
