// TCP links on loopback against a peer played by the test with plain sockets:
// the hello on each connection, the connect-back, frames read whole whatever
// the pieces they arrive in, frame lengths checked, and the ends of a link.
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/links/tests/link_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "control/runtime/links/tests/full_port.h"
#include "control/runtime/links/tests/link_test_support.h"
#include "platform/net/tcp_socket.h"
#include "platform/net/tests/tcp_socket_probe.h"
#include "platform/thread/process_threads.h"
#include "platform/timebase/timebase.h"

namespace qp::testing {
namespace {

uint16_t FreePort() {
    platform::TcpSocket s;
    EXPECT_TRUE(s.Create());
    EXPECT_TRUE(s.Bind(platform::kLoopbackAddress, 0));
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_TRUE(platform::TcpSocketProbe::LocalAddress(s, address, port));
    return port;
}

// A frame as a peer sends it.
Bytes PeerFrame(const Bytes& packet, uint8_t type, uint16_t frame_length = 0) {
    Bytes f = HostBytes(kAllNeighbours);
    Append(f, HostBytes({0x0B0B, 0x0000B0B0}));
    Append(f, U16Bytes(frame_length != 0 ? frame_length : static_cast<uint16_t>(packet.size() + 3)));
    f.push_back(type);
    Append(f, U16Bytes(0));
    Append(f, packet);
    return f;
}

class SocketLinkTest : public LinkTableTest {
protected:
    SocketLinkTest() {
        LinkProbe::SetManager(kSocketManager, nullptr);
        TheSocketLinkManager().Start();
        // This host listens on a free port (taken by nobody between the two
        // steps as a rule; tried a few times).
        for (int attempt = 0; attempt < 5 && !LinkProbe::Listening(TheSocketLinkManager()); ++attempt) {
            own_port = FreePort();
            (void)NetworkStartListening(own_port);
        }
        EXPECT_TRUE(LinkProbe::Listening(TheSocketLinkManager()));
        EXPECT_TRUE(peer_listener.Create());
        EXPECT_TRUE(peer_listener.Bind(platform::kLoopbackAddress, 0));
        EXPECT_TRUE(peer_listener.Listen(4));
        uint32_t address = 0;
        EXPECT_TRUE(platform::TcpSocketProbe::LocalAddress(peer_listener, address, peer_port));
    }
    ~SocketLinkTest() override { TheSocketLinkManager().Stop(); }

    // The peer's side of a link that this host opens: it accepts this host's
    // connection, reads its hello, connects back and sends its own, then
    // passes the two announcements that this host sent first back over its
    // own connection, as it passes on everything flooded: only then is that
    // connection the link's.
    void MakeLink() {
        LinkId link;
        ASSERT_TRUE(TheSocketLinkManager().SocketAddSendLink(platform::kLoopbackAddress, peer_port, link));
        ASSERT_TRUE(peer_listener.Accept(peer_in));
        uint8_t hello[2];
        ASSERT_EQ(platform::ReceiveAll(peer_in, hello, 2, 5000), 2);
        EXPECT_EQ(GetU16(hello), own_port);
        ASSERT_TRUE(peer_out.Create());
        ASSERT_TRUE(peer_out.Connect(platform::kLoopbackAddress, own_port, 5000));
        const Bytes peer_hello = U16Bytes(peer_port);
        ASSERT_TRUE(platform::SendAll(peer_out, peer_hello.data(), 2));
        for (int i = 0; i < 2; ++i) {
            const std::pair<Bytes, Bytes> probe = ReadFrame();
            ASSERT_EQ(probe.second.size(), static_cast<size_t>(kFloodOriginLength));
            ASSERT_EQ(probe.second[kTypeAt], kPacketAnnounce);
            EXPECT_FALSE(HasReceiver(link.slot)) << "nothing is the link's receiver before both came back";
            const Bytes relay = PeerFrame(
                Flooded(kPacketAnnounce, GetU16(probe.second.data() + kSequenceAt), {kOwnHost, kHostB}), kFrameToAll);
            ASSERT_TRUE(platform::SendAll(peer_out, relay.data(), static_cast<int32_t>(relay.size())));
            if (i == 0) {
                platform::SleepMs(50);
            }
        }
        ASSERT_TRUE(WaitUntil([&] { return HasReceiver(link.slot); }));
    }
    // B announces itself over the link, and this host learns it.
    void LearnB() {
        SendInPieces(PeerFrame(Flooded(kPacketAnnounce, 1, {kHostB}), kFrameToAll), 100);
        ASSERT_TRUE(WaitUntil([] {
            KernelLockGuard guard;
            return Known(kHostB) != nullptr;
        }));
    }
    static bool HasReceiver(int32_t slot) {
        KernelLockGuard guard;
        return static_cast<bool>(TheSocketLinkManager().Slot(slot).receiver);
    }
    static bool SlotFree(int32_t slot) {
        KernelLockGuard guard;
        return TheSocketLinkManager().Slot(slot).address == 0;
    }
    // The next frame this host sent the peer: {header, packet}.
    std::pair<Bytes, Bytes> ReadFrame() {
        Bytes header(kFrameHeaderSize);
        if (platform::ReceiveAll(peer_in, header.data(), kFrameHeaderSize, 5000) != kFrameHeaderSize) {
            return {};
        }
        Bytes packet(GetU16(header.data() + kFrameLengthAt) - 3u);
        EXPECT_EQ(platform::ReceiveAll(peer_in, packet.data(), static_cast<int32_t>(packet.size()), 5000),
                  static_cast<int32_t>(packet.size()));
        return {header, packet};
    }
    // Sends bytes in pieces with pauses, so that they arrive apart.
    void SendInPieces(const Bytes& bytes, size_t piece) {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const size_t n = std::min(piece, bytes.size() - at);
            ASSERT_TRUE(platform::SendAll(peer_out, bytes.data() + at, static_cast<int32_t>(n)));
            platform::SleepMs(5);
        }
    }

    uint16_t own_port = 0;
    uint16_t peer_port = 0;
    platform::TcpSocket peer_listener;
    platform::TcpSocket peer_in;   // this host sends on it
    platform::TcpSocket peer_out;  // the peer sends on it
};

TEST_F(SocketLinkTest, FramesArriveWholeFromPiecesAndTheAnswersComeBackOverTheLink) {
    MakeLink();
    SendInPieces(PeerFrame(Flooded(kPacketAnnounce, 1, {kHostB}), kFrameToAll), 4);
    // The relay, this host's own announcement and the Connect, with one counter
    // for all frames.
    const std::pair<Bytes, Bytes> relay = ReadFrame();
    const std::pair<Bytes, Bytes> own = ReadFrame();
    const std::pair<Bytes, Bytes> connect = ReadFrame();
    EXPECT_EQ(relay.second, Flooded(kPacketAnnounce, 1, {kHostB, kOwnHost}));
    EXPECT_EQ(relay.first[kFrameTypeAt], kFrameToAll);
    EXPECT_EQ(own.second, Flooded(kPacketAnnounce, 0, {kOwnHost}));
    EXPECT_EQ(connect.second, Routed(kPacketConnect, kOwnHost, kHostB));
    EXPECT_EQ(connect.first[kFrameTypeAt], kFrameRouted);
    EXPECT_EQ(GetHost(connect.first.data() + kNextHopAt), kHostB);
    const uint16_t counter = GetU16(relay.first.data() + kFrameCounterAt);
    EXPECT_EQ(GetU16(own.first.data() + kFrameCounterAt), static_cast<uint16_t>(counter + 1));
    EXPECT_EQ(GetU16(connect.first.data() + kFrameCounterAt), static_cast<uint16_t>(counter + 2));

    // A frame of length 1030 is read as a header and a 1027-byte packet (one no
    // host accepts); the frame after it is read in step.
    Bytes big = Routed(kPacketData, kHostB, kOwnHost, Numbers(1, 0, 1, Bytes(1006, 0x33)));
    ASSERT_EQ(big.size(), 1027u);
    SendInPieces(PeerFrame(big, kFrameRouted), 300);
    SendInPieces(PeerFrame(Flooded(kPacketAnnounce, 0, {kHostC, kHostB}), kFrameToAll), 1000);
    ASSERT_TRUE(WaitUntil([] {
        KernelLockGuard guard;
        return Known(kHostC) != nullptr;
    }));
}

TEST_F(SocketLinkTest, AFrameLengthNoLinkCarriesEndsTheLink) {
    for (const uint16_t length :
         {uint16_t{2}, uint16_t{3 + kMinPacketLength - 1}, uint16_t{3 + kMaxPacketLength + 1}, uint16_t{65535}}) {
        SCOPED_TRACE(length);
        MakeLink();
        ASSERT_NO_FATAL_FAILURE(LearnB());
        SendInPieces(PeerFrame(Bytes(20, 0), kFrameRouted, length), 100);
        ASSERT_TRUE(WaitUntil([] { return SlotFree(0); }));
        KernelLockGuard guard;
        EXPECT_EQ(Known(kHostB), nullptr) << "the hosts behind the link go with it";
        peer_in.Close();
        peer_out.Close();
    }
}

TEST_F(SocketLinkTest, APeerThatClosesItsConnectionEndsTheLink) {
    MakeLink();
    ASSERT_NO_FATAL_FAILURE(LearnB());
    peer_out.Close();
    ASSERT_TRUE(WaitUntil([] { return SlotFree(0); }));
    {
        KernelLockGuard guard;
        EXPECT_EQ(Known(kHostB), nullptr);
    }
    // This host's own connection is closed too.
    uint8_t byte;
    int32_t r = 1;
    while (r > 0) {
        r = peer_in.Receive(&byte, 1, 5000);
    }
    EXPECT_EQ(r, 0);
}

// The peer reads nothing: what this host sends waits in its own queue once
// the system takes no more, frames beyond the queue's bound are refused one by
// one while the link stays, and the link goes when bytes have waited at every
// tick for the link time-out, with the hosts behind it.
TEST_F(SocketLinkTest, BytesThatWaitForTheLinkTimeOutEndTheLink) {
    MakeLink();
    ASSERT_NO_FATAL_FAILURE(LearnB());
    LinkId link;
    ASSERT_TRUE(TheSocketLinkManager().SocketFindLink(platform::kLoopbackAddress, peer_port, link));
    const Bytes packet = Routed(kPacketData, kOwnHost, kHostB, Numbers(1, 0, 1, Bytes(kMaxPacketData, 0x44)));
    // Frames until one is refused: the queue is at its bound. A system that
    // grows its buffers may take more later, so the host goes on sending.
    const auto fill = [&] {
        for (int i = 0; i < 100000; ++i) {
            const CountedPtr<PacketBlock> block = Received(packet);
            FillFrameHeader(*block, kHostB, kOwnHost, kFrameRouted);
            if (!TheSocketLinkManager().SendOnLink(block, link)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(fill()) << "a frame beyond the bound is refused";
    EXPECT_FALSE(SlotFree(link.slot)) << "and the link stays";
    uint32_t ticks = 0;
    while (!SlotFree(link.slot) && ticks < 4 * kSocketStallTicks) {
        (void)fill();
        LinkTick();
        ++ticks;
        platform::SleepMs(10);
    }
    EXPECT_TRUE(SlotFree(link.slot));
    EXPECT_GE(ticks, kSocketStallTicks);
    KernelLockGuard guard;
    EXPECT_EQ(Known(kHostB), nullptr);
}

TEST_F(SocketLinkTest, LinksAreFoundAgainRefusedBeyondTwentyAndRemovedByName) {
    LinkId first;
    ASSERT_TRUE(TheSocketLinkManager().SocketAddSendLink(platform::kLoopbackAddress, peer_port, first));
    LinkId again;
    ASSERT_TRUE(TheSocketLinkManager().SocketAddSendLink(platform::kLoopbackAddress, peer_port, again));
    EXPECT_EQ(again, first) << "nothing new is opened";
    platform::TcpSocket quiet;  // bound, not listening
    ASSERT_TRUE(quiet.Create());
    ASSERT_TRUE(quiet.Bind(platform::kLoopbackAddress, 0));
    uint32_t address = 0;
    uint16_t quiet_port = 0;
    ASSERT_TRUE(platform::TcpSocketProbe::LocalAddress(quiet, address, quiet_port));
    EXPECT_FALSE(NetworkAddSendSocketConnection(platform::kLoopbackAddress, quiet_port)) << "nothing listens";
    EXPECT_FALSE(NetworkAddSendSocketConnection(platform::kAnyAddress, peer_port));

    // Nineteen more peers that accept nothing: their connections wait in the
    // system's backlog, which is all a sender needs.
    std::vector<std::unique_ptr<platform::TcpSocket>> peers;
    for (int i = 0; i < kSocketLinkSlots; ++i) {
        auto p = std::make_unique<platform::TcpSocket>();
        ASSERT_TRUE(p->Create());
        ASSERT_TRUE(p->Bind(platform::kLoopbackAddress, 0));
        ASSERT_TRUE(p->Listen(4));
        peers.push_back(std::move(p));
    }
    for (int i = 0; i < kSocketLinkSlots; ++i) {
        uint32_t address = 0;
        uint16_t port = 0;
        ASSERT_TRUE(platform::TcpSocketProbe::LocalAddress(*peers[static_cast<size_t>(i)], address, port));
        EXPECT_EQ(NetworkAddSendSocketConnection(platform::kLoopbackAddress, port), i < kSocketLinkSlots - 1) << i;
    }
    NetworkRemoveSocketConnection(platform::kLoopbackAddress, peer_port);
    EXPECT_TRUE(SlotFree(first.slot));
    TheSocketLinkManager().SocketRemoveLink(first);  // stale: nothing happens
    NetworkRemoveSocketConnection(platform::kLoopbackAddress, peer_port);
    LinkId reused;
    ASSERT_TRUE(TheSocketLinkManager().SocketAddSendLink(platform::kLoopbackAddress, peer_port, reused));
    EXPECT_EQ(reused.slot, first.slot);
    EXPECT_NE(reused.generation, first.generation);
}

TEST_F(SocketLinkTest, ListeningAgainClosesTheFirstListenerAndLaterHellosCarryTheNewPort) {
    const uint16_t first_port = own_port;
    uint16_t second_port = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        second_port = FreePort();
        (void)NetworkStartListening(second_port);
        if (LinkProbe::Listening(TheSocketLinkManager())) {
            break;
        }
    }
    ASSERT_TRUE(LinkProbe::Listening(TheSocketLinkManager()));
    EXPECT_EQ(LinkProbe::OwnListeningPort(TheSocketLinkManager()), second_port);
    platform::TcpSocket probe;
    ASSERT_TRUE(probe.Create());
    EXPECT_FALSE(probe.Connect(platform::kLoopbackAddress, first_port, 5000));
    own_port = second_port;
    MakeLink();
}

TEST_F(SocketLinkTest, AStopEndsAndJoinsEveryLinkThread) {
    MakeLink();
    const auto link_threads = [] {
        int count = 0;
        for (const std::string& name : platform::OtherThreadNames()) {
            count +=
                name.starts_with("ListenSocket") || name.starts_with("ReceiveSocket") || name.starts_with("SendSocket")
                    ? 1
                    : 0;
        }
        return count;
    };
    // The sender names its thread once the thread runs, which can be after the
    // link is made.
    EXPECT_TRUE(WaitUntil([&] { return link_threads() == 3; })) << "the listener and the link's receiver and sender";
    TheSocketLinkManager().Stop();
    // Joined: none is left on its way out when the stop returns.
    EXPECT_EQ(link_threads(), 0);
}

// While a connect of this host's waits for an address whose listener takes
// no more connections (it would wait until the system gives up, 21 s), a
// connect to the peer is made at once, and the peer's link with it.
TEST_F(SocketLinkTest, AConnectThatWaitsHoldsUpNoOtherConnect) {
    const FullPort full;
    const uint16_t full_port = full.port;
    std::atomic<bool> waiting_done{false};
    std::thread waiting([&] {
        LinkId link;
        (void)TheSocketLinkManager().SocketAddSendLink(platform::kLoopbackAddress, full_port, link);
        waiting_done = true;
    });
    platform::SleepMs(200);
    const uint32_t start = platform::GetTickCount();
    ASSERT_NO_FATAL_FAILURE(MakeLink());
    EXPECT_LT(platform::TickDiff(platform::GetTickCount(), start), 3000u);
    EXPECT_FALSE(waiting_done) << "the other connect still waits";
    TheSocketLinkManager().Stop();
    waiting.join();
}

TEST_F(SocketLinkTest, AConnectionWhosePeerCannotBeConnectedBackGetsNoSlot) {
    platform::TcpSocket stranger;
    ASSERT_TRUE(stranger.Create());
    ASSERT_TRUE(stranger.Connect(platform::kLoopbackAddress, own_port, 5000));
    const Bytes hello = U16Bytes(0);  // never listened
    ASSERT_TRUE(platform::SendAll(stranger, hello.data(), 2));
    uint8_t byte;
    EXPECT_EQ(stranger.Receive(&byte, 1, 5000), 0) << "the connection is given up";
    for (int32_t slot = 0; slot < kSocketLinkSlots; ++slot) {
        EXPECT_TRUE(SlotFree(slot));
    }
}

TEST_F(SocketLinkTest, APeerOutsideTheAllowedAddressesIsClosedBeforeItsHello) {
    ASSERT_TRUE(TheSocketLinkManager().IsAllowedPeer(platform::kLoopbackAddress));
    std::vector<PeerRange> only_elsewhere;
    ASSERT_TRUE(ParsePeerRanges("192.0.2.7", only_elsewhere));
    TheSocketLinkManager().SetAllowedPeers(only_elsewhere);
    platform::TcpSocket stranger;
    ASSERT_TRUE(stranger.Create());
    ASSERT_TRUE(stranger.Connect(platform::kLoopbackAddress, own_port, 5000));
    uint8_t byte;
    EXPECT_EQ(stranger.Receive(&byte, 1, 5000), 0) << "closed without waiting for a hello";
    for (int32_t slot = 0; slot < kSocketLinkSlots; ++slot) {
        EXPECT_TRUE(SlotFree(slot));
    }
    TheSocketLinkManager().SetAllowedPeers({kLoopbackPeers});
    MakeLink();
}

TEST(PeerRanges, TheSettingsTextAndTheAddressesItAllows) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t address;  // network byte order
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.0/8", true, 0x0100007F, true},
        {"127.0.0.0/8", true, 0x0501A8C0, false},  // 192.168.1.5
        {" 10.0.0.0/8 , 192.168.1.5", true, 0x0501A8C0, true},
        {"192.168.1.0/24", true, 0x0501A8C0, true},
        {"192.168.2.0/24", true, 0x0501A8C0, false},
        {"0.0.0.0/0", true, 0x0501A8C0, true},
        {"", true, 0x0100007F, false},  // nobody
        {"   ", true, 0x0100007F, false},
        {"127.0.0.1/33", false, 0, false},
        {"127.0.0/8", false, 0, false},
        {"127.0.0.256", false, 0, false},
        {"127..0.1", false, 0, false},
        {"127.0.0.1/", false, 0, false},
        {"127.0.0.1,", false, 0, false},
        {"localhost", false, 0, false},
        {"1.2.3.4.5", false, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<PeerRange> ranges{kLoopbackPeers};
        EXPECT_EQ(ParsePeerRanges(c.text, ranges), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(PeerAllowed(ranges, c.address), c.allowed) << c.text;
        } else {
            EXPECT_EQ(ranges.size(), 1u) << "left as it was: " << c.text;
        }
    }
    std::string many;
    for (int i = 0; i < 65; ++i) {
        many += (i != 0 ? "," : "") + std::string("10.0.0.1");
    }
    std::vector<PeerRange> ranges;
    EXPECT_FALSE(ParsePeerRanges(many, ranges));
}

}  // namespace
}  // namespace qp::testing
