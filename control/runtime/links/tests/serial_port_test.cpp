// A COM port on the slave of a pseudo-terminal whose master the test reads and
// writes as the peer: the port thread, its write queue with the delayed write
// of a rate switch, the countdown that the clock's timer calls run, and the
// ends of a port.
#include "control/runtime/links/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "control/runtime/streams/checksum.h"
#include "control/runtime/links/serial_link_manager.h"
#include "control/runtime/links/tests/link_probe.h"
#include "control/runtime/links/tests/link_test_support.h"
#include "testsupport/scoped_env.h"

namespace qp::testing {
namespace {

class SerialPortTest : public LinkTableTest {
protected:
    SerialPortTest() {
        LinkProbe::SetManager(kSerialManager, nullptr);
        TheSerialLinkManager().Start();
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        env.emplace("QP_COM3", ptsname(master));
    }
    ~SerialPortTest() override {
        TheSerialLinkManager().Stop();
        if (master >= 0) {
            close(master);
        }
    }

    // What the port has written by `ms` from now that Written has not taken:
    // for what it must not write yet. It stays for Written.
    const Bytes& WrittenWithin(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{master, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1 || !ReadSome()) {
                return line_;
            }
        }
    }
    // The frame types and the zero bytes outside frames (Parse) that the port
    // writes, read until it has written `frames` whole frames and at least
    // `zeros` zero bytes, or for 30 s at most: a port thread that a loaded
    // machine holds up writes late, not otherwise.
    std::pair<std::vector<uint8_t>, int> Written(size_t frames, int zeros = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const auto parsed = Parse(line_);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if ((parsed.first.size() >= frames && parsed.second >= zeros) || left.count() <= 0) {
                line_.clear();
                return parsed;
            }
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) == 1 && !ReadSome()) {
                return Parse(line_);
            }
        }
    }
    // What has come on the line, to line_: false when the line ended.
    bool ReadSome() {
        uint8_t buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        line_.insert(line_.end(), buffer, buffer + n);
        return true;
    }
    void Peer(uint8_t type, uint32_t rate) {
        Bytes f{0x57, 0xAA};
        Append(f, Bytes(12, 0));
        Append(f, {0x07, 0x00, type, 0x00, 0x00});
        Bytes r(4);
        PutU32(r.data(), rate);
        Append(f, r);
        Bytes sum(4);
        PutU32(sum.data(), ByteSum32(f.data(), static_cast<int32_t>(f.size())));
        Append(f, sum);
        ASSERT_EQ(write(master, f.data(), f.size()), static_cast<ssize_t>(f.size()));
    }
    // The types of the whole frames among the bytes, and the zero bytes
    // outside frames before a frame not yet whole.
    static std::pair<std::vector<uint8_t>, int> Parse(const Bytes& line) {
        std::vector<uint8_t> types;
        int zeros = 0;
        for (size_t at = 0; at < line.size();) {
            if (at + 1 < line.size() && line[at] == 0x57 && line[at + 1] == 0xAA) {
                if (at + 17 > line.size() || at + GetU16(line.data() + at + 14) + 20u > line.size()) {
                    break;
                }
                types.push_back(line[at + 16]);
                at += GetU16(line.data() + at + 14) + 20u;
            } else {
                zeros += line[at] == 0 ? 1 : 0;
                ++at;
            }
        }
        return {types, zeros};
    }
    static void Service(int n) {
        for (int i = 0; i < n; ++i) {
            TheSerialLinkManager().Service();
        }
    }
    static int32_t LinkState() {
        KernelLockGuard guard;
        const CountedPtr<SerialLink>& link = LinkProbe::Link(TheSerialLinkManager(), 2);
        return link ? LinkProbe::State(*link) : -1;
    }

    int master = -1;
    std::optional<testsupport::ScopedEnv> env;
    // Read from the line and not yet taken by Written.
    Bytes line_;
};

TEST_F(SerialPortTest, TheRateSwitchWaitsForItsCountdownAndLaterWritesFollowIt) {
    ASSERT_TRUE(NetworkAddComPort(3));
    // The proposal made at the open met a port not yet running; it goes out at
    // the first deadline, five link ticks later, after the zero byte that
    // follows the line's first rate.
    Service(4);
    EXPECT_EQ(Parse(WrittenWithin(200)).first, std::vector<uint8_t>{}) << "no proposal before the deadline";
    Service(1);
    EXPECT_EQ(Written(1).first, std::vector<uint8_t>{kFrameRateProposal});

    Peer(kFrameRateProposal, 19200);
    Peer(kFrameRateSwitch, 19200);
    const auto [types, zeros] = Written(2, 17);
    EXPECT_EQ(types, (std::vector<uint8_t>{kFrameRateProposal, kFrameRateSwitch}));
    EXPECT_EQ(zeros, 17) << "the old rate's parting bytes";
    EXPECT_EQ(LinkState(), kSerialConfirming);
    // The byte at the new rate waits for its countdown of 20 ms, which starts
    // once the port thread has seen the parting bytes go: two timer calls
    // count it down, the third lets it go, and the confirm behind it.
    ASSERT_TRUE(WaitUntil([] {
        KernelLockGuard guard;
        return LinkProbe::Countdown(*LinkProbe::Port(TheSerialLinkManager(), 2)) != kNoCountdown;
    }));
    TheSerialLinkManager().SerialTimers();
    TheSerialLinkManager().SerialTimers();
    EXPECT_TRUE(WrittenWithin(200).empty());
    TheSerialLinkManager().SerialTimers();
    const auto [confirmed, settle_zeros] = Written(1, 2);
    EXPECT_EQ(confirmed, std::vector<uint8_t>{kFrameRateConfirm});
    EXPECT_EQ(settle_zeros, 2) << "the line's new rate, then the queued byte";
    {
        KernelLockGuard guard;
        EXPECT_EQ(LinkProbe::LineRate(*LinkProbe::Port(TheSerialLinkManager(), 2)), 19200u);
    }

    Peer(kFrameRateConfirm, 19200);
    ASSERT_TRUE(WaitUntil([] { return LinkState() == kSerialUp; }));
    EXPECT_EQ(Written(1).first, std::vector<uint8_t>{kFrameRateConfirm});
    CountedPtr<PacketBlock> packet = Received(Routed(kPacketConnect, kOwnHost, kHostB));
    FillFrameHeader(*packet, kHostB, kOwnHost, kFrameRouted);
    EXPECT_TRUE(TheSerialLinkManager().SendOnLink(packet, {kSerialManager, 2, 0}));
    EXPECT_EQ(Written(1).first, std::vector<uint8_t>{kFrameRouted});
    EXPECT_EQ(LinkState(), kSerialAwaitingAck);

    NetworkRemoveComPort(3);
    KernelLockGuard guard;
    EXPECT_FALSE(LinkProbe::Port(TheSerialLinkManager(), 2)) << "the slot is free once the port thread has ended";
    EXPECT_FALSE(TheSerialLinkManager().SendOnLink(packet, {kSerialManager, 2, 0}));
}

TEST_F(SerialPortTest, APortWhoseOtherEndGoesEndsAndFreesItsSlot) {
    ASSERT_TRUE(NetworkAddComPort(3));
    EXPECT_FALSE(NetworkAddComPort(3)) << "in use";
    close(master);
    master = -1;
    ASSERT_TRUE(WaitUntil([] {
        KernelLockGuard guard;
        return !LinkProbe::Port(TheSerialLinkManager(), 2);
    }));
    testsupport::ScopedEnv none("QP_COM4", "/nonexistent/com4");
    EXPECT_FALSE(NetworkAddComPort(4));
    KernelLockGuard guard;
    EXPECT_FALSE(LinkProbe::Port(TheSerialLinkManager(), 3)) << "a port that failed to open leaves its slot free";
}

}  // namespace
}  // namespace qp::testing
