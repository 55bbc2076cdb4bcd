// A test host facing a peer that the test plays with plain sockets over
// loopback TCP, as an attacker would: it links like any host, then floods the
// host with requests it never waits for and sends packets in other hosts' names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/runtime/links/link_table.h"
#include "control/runtime/links/tests/linked_hosts.h"
#include "platform/net/tcp_socket.h"
#include "platform/sanitizers.h"
#include "platform/timebase/timebase.h"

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
constexpr uint8_t kUndeliverable = 2;
constexpr uint8_t kConnect = 5;
constexpr uint8_t kConfirm = 6;
constexpr uint8_t kAnnounce = 131;
// The length of an announcement whose path holds its origin only.
constexpr uint16_t kOneHostAnnouncement = 11;
constexpr uint8_t kFrameRouted = 0;
constexpr uint8_t kFrameToAll = 2;
constexpr uint16_t kStandInModule = 7;
constexpr uint16_t kEchoRequest = 10000;
constexpr uint16_t kBlobNote = 1;
// A mailbox slot no host fills.
constexpr Task kNoMailbox{99, 65000};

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

// The mailbox a host names in its reply ("ok <slot> <generation>") to the
// command; false when it names none.
[[nodiscard]] bool MailboxNamed(TestHostProcess& host, const std::string& command, Task& mailbox) {
    const std::vector<long long> v = Numbers(host.Ask(command));
    if (v.size() != 2) {
        return false;
    }
    mailbox = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1])};
    return true;
}

std::string Named(const Task& mailbox) {
    return std::to_string(mailbox.slot) + " " + std::to_string(mailbox.generation);
}

// A request of the asker's to a mailbox (given as "<host> <slot> <generation>")
// with a time-out of one second: its result and the milliseconds it took; a
// code of 0 when the asker gave no result.
struct Asked {
    int code = 0;
    long ms = 0;
};
Asked AskForASecond(TestHostProcess& asker, const std::string& mailbox) {
    std::istringstream reply(asker.Ask("ask " + mailbox + " 1000"));
    std::string word;
    Asked asked;
    reply >> word >> asked.code >> asked.ms;
    return word == "result" ? asked : Asked{};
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
        if (platform::ReceiveAll(in_, hello, 2, kWaitMs) != 2 || Get16(hello) != host_port || !out_.Create() ||
            !out_.Connect(platform::kLoopbackAddress, host_port, kWaitMs)) {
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

    // A request in the name of `source`, to a mailbox of the
    // host, whose reply is to go to `reply` on `reply_host` (this peer when not
    // given).
    [[nodiscard]] Bytes Request(const Host& source, const Task& to, uint16_t module, uint16_t id, const Task& reply,
                                const Bytes& body, const Host* reply_host = nullptr) {
        Bytes header;
        PutHost(header, reply_host != nullptr ? *reply_host : self_);
        Put16(header, reply.slot);
        Put16(header, reply.generation);
        header.insert(header.end(), body.begin(), body.end());
        return MessageFrames(source, to, module, id, header);
    }
    // A one-way message in the name of `source`.
    [[nodiscard]] Bytes Note(const Host& source, const Task& to, uint16_t module, uint16_t id, const Bytes& body) {
        return MessageFrames(source, to, module, id, body);
    }
    // An announcement with the path and sequence given: its first entry as its
    // origin, the others as the hosts that relayed it.
    [[nodiscard]] Bytes Announcement(const std::vector<Host>& path, uint16_t sequence) {
        Bytes p;
        Put16(p, static_cast<uint32_t>(kOneHostAnnouncement + 6 * (path.size() - 1)));
        p.push_back(kAnnounce);
        Put16(p, sequence);
        for (const Host& h : path) {
            PutHost(p, h);
        }
        return Frame(p, kFrameToAll);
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
    // A first fragment of two that the host answers like any packet: once its
    // Ack (or, when it is no longer for the host, its Undeliverable) came, the
    // host has read everything sent before it.
    [[nodiscard]] bool SendMarkerAndWait() {
        Bytes rest;
        {
            std::lock_guard lock(seen_mutex_);
            marker_number_ = message_number_;
        }
        Put16(rest, message_number_++);
        Put16(rest, 0);
        Put16(rest, 2);
        Put16(rest, 0);
        Send(Frame(Routed(kData, self_, host_, rest), kFrameRouted));
        std::unique_lock lock(seen_mutex_);
        const bool acked =
            marker_acked_.wait_for(lock, std::chrono::milliseconds(kWaitMs * 4), [&] { return marker_; });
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

    // The sequence of the latest announcement of the host that came here,
    // waiting for one first.
    [[nodiscard]] bool LatestSequenceOf(const Host& h, uint16_t& sequence) {
        std::unique_lock lock(seen_mutex_);
        if (!announced_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                 [&] { return sequences_.count(h.id) > 0; })) {
            return false;
        }
        sequence = sequences_[h.id];
        return true;
    }
    // Announcements that came here of the hosts with ids from `first` to `last`.
    [[nodiscard]] int AnnouncementsOf(uint16_t first, uint16_t last) {
        std::lock_guard lock(seen_mutex_);
        int count = 0;
        for (auto it = announcements_.lower_bound(first); it != announcements_.end() && it->first <= last; ++it) {
            count += it->second;
        }
        return count;
    }
    // From the next frame on, nothing the host sends is read: what it sends
    // piles up in the connection until the host stops sending.
    void StopReading() { reading_ = false; }
    // Announces this peer now, ahead of what waits to be sent.
    void AnnounceNow() { Announce(); }
    // A send failed: the host closed the connection this peer sends on.
    [[nodiscard]] bool SendingFailed() {
        std::lock_guard lock(out_mutex_);
        return failed_;
    }
    // Whether everything given to Send has gone out.
    [[nodiscard]] bool AllSent() {
        std::lock_guard lock(out_mutex_);
        return bulk_.empty() && !writing_bulk_;
    }

    // While held, the host's Data packets are noted but never acknowledged.
    void HoldAcks(bool hold) { hold_acks_ = hold; }
    // Waits until a Data packet came that the peer did not acknowledge.
    [[nodiscard]] bool WaitForHeldPacket() {
        std::unique_lock lock(seen_mutex_);
        return packet_held_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return held_ > 0; });
    }

private:
    // The frames of one message in the name of `source`, cut into packets of
    // at most 1003 data bytes.
    Bytes MessageFrames(const Host& source, const Task& to, uint16_t module, uint16_t id, const Bytes& rest) {
        constexpr size_t kMaxData = 1003;
        Bytes data;
        Put16(data, to.slot);
        Put16(data, to.generation);
        Put16(data, module);
        Put16(data, id);
        data.insert(data.end(), rest.begin(), rest.end());
        const uint16_t number = message_number_++;
        const size_t count = (data.size() + kMaxData - 1) / kMaxData;
        Bytes frames;
        for (size_t i = 0; i < count; ++i) {
            Bytes packet;
            Put16(packet, number);
            Put16(packet, static_cast<uint32_t>(i));
            Put16(packet, static_cast<uint32_t>(count));
            const size_t end = std::min(data.size(), (i + 1) * kMaxData);
            packet.insert(packet.end(), data.begin() + static_cast<std::ptrdiff_t>(i * kMaxData),
                          data.begin() + static_cast<std::ptrdiff_t>(end));
            const Bytes frame = Frame(Routed(kData, source, host_, packet), kFrameRouted);
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        return frames;
    }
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
                writing_bulk_ = true;
            }
            lock.unlock();
            const bool sent = platform::SendAll(out_, piece.data(), static_cast<int32_t>(piece.size()));
            lock.lock();
            writing_bulk_ = false;
            failed_ = failed_ || !sent;
        }
    }
    void Read() {
        for (;;) {
            if (!reading_) {
                std::unique_lock lock(out_mutex_);
                out_changed_.wait(lock, [&] { return stop_; });
                return;
            }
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
                case kUndeliverable: {
                    std::lock_guard lock(seen_mutex_);
                    if (Get16(packet.data() + 15) == marker_number_ && Get16(packet.data() + 19) == 2) {
                        marker_ = true;
                        marker_acked_.notify_all();
                    }
                    break;
                }
                case kConnect:
                    Queue(answers_, Frame(Routed(kConfirm, self_, host_, {}), kFrameRouted));
                    break;
                case kAnnounce: {
                    {
                        std::lock_guard lock(seen_mutex_);
                        sequences_[Get16(packet.data() + 5)] = Get16(packet.data() + 3);
                        ++announcements_[Get16(packet.data() + 5)];
                    }
                    announced_.notify_all();
                    // Like a host, it answers the host's own announcement, not
                    // the copies the host floods on, its own among them: each
                    // answer would be flooded back to it and answered again.
                    if (Get16(packet.data()) == kOneHostAnnouncement && Get16(packet.data() + 5) == host_.id) {
                        Announce();
                    }
                    break;
                }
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
    bool writing_bulk_ = false;
    bool stop_ = false;
    std::mutex seen_mutex_;
    std::condition_variable marker_acked_;
    bool marker_ = false;
    uint16_t marker_number_ = 0;
    std::set<uint16_t> reply_slots_;
    std::condition_variable packet_held_;
    int held_ = 0;
    // The latest announcement sequence of each host id, and the count of
    // announcements of each.
    std::map<uint16_t, uint16_t> sequences_;
    std::map<uint16_t, int> announcements_;
    std::condition_variable announced_;
    std::atomic<bool> reading_{true};
    std::thread reader_;
    std::thread writer_;
    uint16_t message_number_ = 0;
    uint16_t announcement_ = 0;  // under out_mutex_
    std::atomic<bool> hold_acks_{false};
};

constexpr Host kAttacker{0x5151, 0x51515151};

// The peer as commands name hosts.
std::string PeerHost() {
    return std::to_string(kAttacker.id) + " " + std::to_string(kAttacker.instance);
}

// A, linked to a well-behaved test host B and to the raw peer.
class HostilePeer : public ::testing::Test {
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

// Announcements in B's name from the peer's link, older than B's own, as new,
// and ahead of them, every 50 ms: B is heard directly on a link of its own and
// stays there, so its packets keep coming through and the peer's packets in
// its name are still the forged ones.
TEST_F(HostilePeer, ForgedAnnouncementsOfALinkedHostLeaveItOnItsOwnLink) {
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
    const std::vector<long long> before = Numbers(a.Ask("link-queue"));
    peer.Send(peer.Request(host_b, stand_in, kStandInModule, kEchoRequest, {30, 1}, {0, 0, 0, 0}, &host_b));
    ASSERT_TRUE(peer.SendMarkerAndWait());
    const std::vector<long long> after = Numbers(a.Ask("link-queue"));
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2], before[2] + 1) << "the request in B's name is dropped as forged";
}

// The peer announces a host with A's id and another instance, behind itself or
// as a second neighbour on its own link, and sends in that host's name: only a
// peer says there is a clash, so A keeps its identity, every time.
TEST_F(HostilePeer, AClashThatOnePeerClaimsLeavesTheHostItsIdentity) {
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
// (or the Acks waiting for it pass their bound).
TEST_F(HostilePeer, APeerThatStopsReadingIsDroppedAndOthersAreServedMeanwhile) {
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
    while (!peer.SendingFailed() && platform::TickDiff(platform::GetTickCount(), start) < 2u * kWaitMs) {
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
    EXPECT_TRUE(peer.SendingFailed()) << "the link of the peer that reads nothing is dropped";
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(a.Ask("wait-no-route " + PeerHost() + kWait), "ok");
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
}

// Requests whose reply address names B, to a mailbox that does not exist and
// to the stand-in: A answers none of them to B, and B's own requests are
// answered within their second throughout.
TEST_F(HostilePeer, RequestsWhoseReplyAddressNamesAnotherHostAreNotAnsweredThere) {
    const Host host_b = HostOf(b);
    Task to_b;
    ASSERT_TRUE(MailboxNamed(b, "provider", to_b));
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
    const std::vector<long long> queue = Numbers(a.Ask("link-queue"));
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[1], 0) << "nothing was queued for B beyond its link's share";
    EXPECT_EQ(b.Ask("echo " + a.Host() + " 10"), "ok");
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

// Announcements of made-up hosts as fast as the peer can send them: A passes
// on no more of them a second than its bound, and B is served meanwhile.
TEST_F(HostilePeer, AnnouncementsBeyondTheRelayBoundAreNotPassedOn) {
    constexpr uint16_t kFirst = 0x6000;
    constexpr uint16_t kLast = kFirst + 3000;
    const uint32_t start = platform::GetTickCount();
    Bytes flood;
    for (uint16_t id = kFirst; id < kLast; ++id) {
        const Bytes announcement = peer.Announcement({{id, 0x66666666}}, 0);
        flood.insert(flood.end(), announcement.begin(), announcement.end());
    }
    peer.Send(flood);
    // A sends its copies before the marker's Ack, on the same connection.
    ASSERT_TRUE(peer.SendMarkerAndWait());
    const uint32_t windows = platform::TickDiff(platform::GetTickCount(), start) / 1000 + 2;
    const int relayed = peer.AnnouncementsOf(kFirst, kLast);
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
    ASSERT_TRUE(full.LocalAddress(address, full_port));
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

}  // namespace
}  // namespace qp::hostile_peer
