// A test host facing a peer that the test plays with plain sockets over
// loopback TCP, as an attacker would: it links like any host, then floods the
// host with requests it never waits for and sends packets in other hosts' names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "platform/sanitizers.h"
#include "platform/timebase/timebase.h"
#include "control/runtime/links/tests/linked_hosts.h"

namespace qp::hostile_peer {
namespace {

using testhost::kWait;
using testhost::kWaitMs;
using testhost::TestHostProcess;

#ifdef QP_THREAD_SANITIZER
constexpr bool kThreadChecked = true;
#else
constexpr bool kThreadChecked = false;
#endif
using Bytes = std::vector<uint8_t>;

struct Host {
    uint16_t id = 0;
    uint32_t instance = 0;
};
struct Task {
    uint16_t slot = 0;
    uint16_t generation = 0;
};

void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
void PutHost(Bytes& b, const Host& h) {
    Put16(b, h.id);
    Put32(b, h.instance);
}
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Packet and frame layout as the link protocol has it.
constexpr size_t kFrameHeader = 17;
constexpr uint8_t kData = 0;
constexpr uint8_t kAck = 1;
constexpr uint8_t kConnect = 5;
constexpr uint8_t kConfirm = 6;
constexpr uint8_t kAnnounce = 131;
// The length of an announcement whose path holds its origin only.
constexpr uint16_t kOneHostAnnouncement = 11;
constexpr uint8_t kFrameRouted = 0;
constexpr uint8_t kFrameToAll = 2;
constexpr uint16_t kStandInModule = 7;
constexpr uint16_t kEchoRequest = 10000;

// "<id> <instance>" of a test host → its address.
Host HostOf(const TestHostProcess& p) {
    std::istringstream in(p.Host());
    unsigned long id = 0, instance = 0;
    in >> id >> instance;
    return {static_cast<uint16_t>(id), static_cast<uint32_t>(instance)};
}

std::vector<long long> Numbers(const std::string& reply) {
    std::istringstream in(reply);
    std::string ok;
    in >> ok;
    std::vector<long long> values;
    for (long long v; in >> v;) {
        values.push_back(v);
    }
    return ok == "ok" ? values : std::vector<long long>{};
}

// The peer: one connection it sends on, one the host sends on, and a thread
// that reads what the host sends, acknowledges its Data packets, confirms its
// Connect, answers its announcements with its own and notes the mailbox each
// message is for.
class RawPeer {
public:
    explicit RawPeer(Host self) : self_(self) {}
    ~RawPeer() {
        {
            std::lock_guard lock(out_mutex_);
            stop_ = true;
        }
        out_changed_.notify_all();
        (void)in_.Shutdown();
        (void)out_.Shutdown();
        for (std::thread* t : {&reader_, &writer_}) {
            if (t->joinable()) {
                t->join();
            }
        }
    }

    // Has the host link to this peer and waits until the host routes it.
    [[nodiscard]] bool LinkTo(TestHostProcess& host) {
        host_ = HostOf(host);
        uint32_t address = 0;
        uint16_t own_port = 0;
        if (!listener_.Create() || !listener_.Bind(platform::kLoopbackAddress, 0) || !listener_.Listen(2) ||
            !listener_.LocalAddress(address, own_port)) {
            return false;
        }
        const uint16_t host_port = host.Listen();
        if (host_port == 0 || !host.Send("connect " + std::to_string(own_port)) || !listener_.Accept(in_)) {
            return false;
        }
        uint8_t hello[2];
        if (platform::ReceiveAll(in_, hello, 2, kWaitMs) != 2 || Get16(hello) != host_port ||
            !out_.Create() || !out_.Connect(platform::kLoopbackAddress, host_port, kWaitMs)) {
            return false;
        }
        Bytes peer_hello;
        Put16(peer_hello, own_port);
        if (!platform::SendAll(out_, peer_hello.data(), 2) || host.Reply() != "ok") {
            return false;
        }
        reader_ = std::thread([this] { Read(); });
        writer_ = std::thread([this] { Write(); });
        Announce();
        return host.Ask("wait-route " + std::to_string(self_.id) + " " + std::to_string(self_.instance) + kWait) ==
               "ok";
    }

    // A single-packet request in the name of `source`, to a mailbox of the
    // host, whose reply is to go to `reply` on this peer.
    [[nodiscard]] Bytes Request(const Host& source, const Task& to, uint16_t module, uint16_t id, const Task& reply,
                                const Bytes& body) {
        Bytes data;
        Put16(data, to.slot);
        Put16(data, to.generation);
        Put16(data, module);
        Put16(data, id);
        PutHost(data, self_);
        Put16(data, reply.slot);
        Put16(data, reply.generation);
        data.insert(data.end(), body.begin(), body.end());
        Bytes rest;
        Put16(rest, message_number_++);
        Put16(rest, 0);
        Put16(rest, 1);
        rest.insert(rest.end(), data.begin(), data.end());
        return Frame(Routed(kData, source, host_, rest), kFrameRouted);
    }
    // Frames to send after those given before. The peer's own answers go ahead
    // of them, so that the host's packets are acknowledged at once however
    // much is still to be sent.
    void Send(const Bytes& frames) {
        {
            std::lock_guard lock(out_mutex_);
            bulk_.push_back(frames);
        }
        out_changed_.notify_all();
    }
    // A first fragment of two that the host acknowledges like any packet: once
    // its Ack came, the host has read everything sent before it.
    [[nodiscard]] bool SendMarkerAndWait() {
        Bytes rest;
        Put16(rest, message_number_++);
        Put16(rest, 0);
        Put16(rest, 2);
        Put16(rest, 0);
        Send(Frame(Routed(kData, self_, host_, rest), kFrameRouted));
        std::unique_lock lock(seen_mutex_);
        const bool acked = marker_acked_.wait_for(lock, std::chrono::milliseconds(kWaitMs * 4), [&] { return marker_; });
        marker_ = false;
        return acked;
    }
    // The mailboxes of this peer that the host's messages were for.
    [[nodiscard]] std::set<uint16_t> ReplySlots() {
        std::lock_guard lock(seen_mutex_);
        return reply_slots_;
    }
    // Waits until a message for the slot came.
    [[nodiscard]] bool WaitForReplyTo(uint16_t slot) {
        const uint32_t start = platform::GetTickCount();
        while (ReplySlots().count(slot) == 0) {
            if (platform::TickDiff(platform::GetTickCount(), start) > static_cast<uint32_t>(kWaitMs)) {
                return false;
            }
            platform::SleepMs(10);
        }
        return true;
    }

    [[nodiscard]] const Host& Self() const { return self_; }

    // While held, the host's Data packets are noted but never acknowledged.
    void HoldAcks(bool hold) { hold_acks_ = hold; }
    // Waits until a Data packet came that the peer did not acknowledge.
    [[nodiscard]] bool WaitForHeldPacket() {
        std::unique_lock lock(seen_mutex_);
        return packet_held_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return held_ > 0; });
    }

private:
    Bytes Routed(uint8_t type, const Host& source, const Host& destination, const Bytes& rest) {
        Bytes p;
        Put16(p, static_cast<uint32_t>(15 + rest.size()));
        p.push_back(type);
        PutHost(p, source);
        PutHost(p, destination);
        p.insert(p.end(), rest.begin(), rest.end());
        return p;
    }
    Bytes Frame(const Bytes& packet, uint8_t frame_type) {
        Bytes f;
        PutHost(f, host_);
        PutHost(f, self_);
        Put16(f, static_cast<uint32_t>(packet.size() + 3));
        f.push_back(frame_type);
        Put16(f, 0);
        f.insert(f.end(), packet.begin(), packet.end());
        return f;
    }
    // From the test's thread and the reader's.
    void Announce() {
        {
            std::lock_guard lock(out_mutex_);
            Bytes p;
            Put16(p, kOneHostAnnouncement);
            p.push_back(kAnnounce);
            Put16(p, announcement_++);
            PutHost(p, self_);
            const Bytes frame = Frame(p, kFrameToAll);
            answers_.insert(answers_.end(), frame.begin(), frame.end());
        }
        out_changed_.notify_all();
    }
    void Queue(Bytes& to, const Bytes& frames) {
        {
            std::lock_guard lock(out_mutex_);
            to.insert(to.end(), frames.begin(), frames.end());
        }
        out_changed_.notify_all();
    }
    // Sends what was given, the answers first.
    void Write() {
        std::unique_lock lock(out_mutex_);
        for (;;) {
            out_changed_.wait(lock, [&] { return stop_ || !answers_.empty() || !bulk_.empty(); });
            if (stop_ || failed_) {
                return;
            }
            Bytes piece;
            if (!answers_.empty()) {
                piece.swap(answers_);
            } else {
                piece.swap(bulk_.front());
                bulk_.pop_front();
            }
            lock.unlock();
            const bool sent = platform::SendAll(out_, piece.data(), static_cast<int32_t>(piece.size()));
            lock.lock();
            failed_ = failed_ || !sent;
        }
    }
    void Read() {
        for (;;) {
            uint8_t header[kFrameHeader];
            if (platform::ReceiveAll(in_, header, kFrameHeader) != static_cast<int32_t>(kFrameHeader)) {
                return;
            }
            Bytes packet(Get16(header + 12) - 3u);
            if (platform::ReceiveAll(in_, packet.data(), static_cast<int32_t>(packet.size())) !=
                static_cast<int32_t>(packet.size())) {
                return;
            }
            switch (packet[2]) {
                case kData: {
                    {
                        std::lock_guard lock(seen_mutex_);
                        reply_slots_.insert(Get16(packet.data() + 21));
                        if (hold_acks_) {
                            ++held_;
                            packet_held_.notify_all();
                            break;
                        }
                    }
                    Queue(answers_, Frame(Routed(kAck, self_, host_, Bytes(packet.begin() + 15, packet.begin() + 21)),
                                          kFrameRouted));
                    break;
                }
                case kAck:
                    if (Get16(packet.data() + 19) == 2) {
                        std::lock_guard lock(seen_mutex_);
                        marker_ = true;
                        marker_acked_.notify_all();
                    }
                    break;
                case kConnect:
                    Queue(answers_, Frame(Routed(kConfirm, self_, host_, {}), kFrameRouted));
                    break;
                case kAnnounce:
                    // Like a host, it answers the host's own announcement, not
                    // the copies the host floods on, its own among them: each
                    // answer would be flooded back to it and answered again.
                    if (Get16(packet.data()) == kOneHostAnnouncement && Get16(packet.data() + 5) == host_.id) {
                        Announce();
                    }
                    break;
                default:
                    break;
            }
        }
    }

    Host self_;
    Host host_;
    platform::TcpSocket listener_;
    platform::TcpSocket in_;   // the host sends on it
    platform::TcpSocket out_;  // this peer sends on it
    std::mutex out_mutex_;
    std::condition_variable out_changed_;
    Bytes answers_;
    std::deque<Bytes> bulk_;
    bool failed_ = false;
    bool stop_ = false;
    std::mutex seen_mutex_;
    std::condition_variable marker_acked_;
    bool marker_ = false;
    std::set<uint16_t> reply_slots_;
    std::condition_variable packet_held_;
    int held_ = 0;
    std::thread reader_;
    std::thread writer_;
    uint16_t message_number_ = 0;
    uint16_t announcement_ = 0;  // under out_mutex_
    std::atomic<bool> hold_acks_{false};
};

constexpr Host kAttacker{0x5151, 0x51515151};

// A, linked to a well-behaved test host B and to the raw peer.
class HostilePeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testhost::StartLinkedPair(a, b));
        ASSERT_TRUE(peer.LinkTo(a));
        const std::vector<long long> provider = Numbers(a.Ask("provider"));
        ASSERT_EQ(provider.size(), 2u);
        stand_in = {static_cast<uint16_t>(provider[0]), static_cast<uint16_t>(provider[1])};
    }
    void TearDown() override {
        EXPECT_EQ(a.Quit(), 0);
        EXPECT_EQ(b.Quit(), 0);
    }

    long long Heap() {
        const std::vector<long long> v = Numbers(a.Ask("heap"));
        return v.empty() ? -1 : v[0];
    }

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
        ASSERT_EQ(queue.size(), 3u) << "the host is gone";
        EXPECT_EQ(queue[0], 0);
        EXPECT_GT(queue[1], 0) << "the messages beyond the link's share are counted";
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
    const std::vector<long long> queue = Numbers(a.Ask("link-queue"));
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[2], 2) << "each dropped packet is counted";
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok") << "B's own packets still come through";
}

}  // namespace
}  // namespace qp::hostile_peer
