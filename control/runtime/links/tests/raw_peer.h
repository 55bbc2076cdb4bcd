// A peer that the tests play with plain sockets over loopback TCP, as an
// attacker would: it links to a test host like any host, answers what a host
// answers, and sends whatever packets a test gives it, in any host's name.
#pragma once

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

#include "platform/net/tcp_socket.h"
#include "platform/net/tests/tcp_socket_probe.h"
#include "platform/sanitizers.h"
#include "platform/timebase/timebase.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::hostile_peer {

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

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
inline void PutHost(Bytes& b, const Host& h) {
    Put16(b, h.id);
    Put32(b, h.instance);
}
inline uint16_t Get16(const uint8_t* p) {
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
inline Host HostOf(const TestHostProcess& p) {
    std::istringstream in(p.Host());
    unsigned long id = 0, instance = 0;
    in >> id >> instance;
    return {static_cast<uint16_t>(id), static_cast<uint32_t>(instance)};
}

inline std::vector<long long> Numbers(const std::string& reply) {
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
[[nodiscard]] inline bool MailboxNamed(TestHostProcess& host, const std::string& command, Task& mailbox) {
    const std::vector<long long> v = Numbers(host.Ask(command));
    if (v.size() != 2) {
        return false;
    }
    mailbox = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1])};
    return true;
}

// The payload of a note of module 7 that carries n data bytes, as the test
// host writes them.
inline Bytes Blob(uint32_t n) {
    Bytes body;
    Put32(body, n);
    for (uint32_t i = 0; i < n; ++i) {
        body.push_back(static_cast<uint8_t>(i * 7 + 3));
    }
    return body;
}

inline std::string Named(const Task& mailbox) {
    return std::to_string(mailbox.slot) + " " + std::to_string(mailbox.generation);
}

// A request of the asker's to a mailbox (given as "<host> <slot> <generation>")
// with a time-out of one second: its result and the milliseconds it took; a
// code of 0 when the asker gave no result.
struct Asked {
    int code = 0;
    long ms = 0;
};
inline Asked AskForASecond(TestHostProcess& asker, const std::string& mailbox) {
    std::istringstream reply(asker.Ask("ask " + mailbox + " 1000"));
    std::string word;
    Asked asked;
    reply >> word >> asked.code >> asked.ms;
    return word == "result" ? asked : Asked{};
}

// The peer: one connection it sends on, one the host sends on, and a thread
// that reads what the host sends, acknowledges its Data packets and confirms
// its Connects in the name of the host each is for (itself, or a host it says
// is behind it), answers its announcements with its own and notes the mailbox
// each message is for.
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
        uint16_t first = 0;
        return BeginSlowLink(host, first) && FinishLink(host);
    }
    // As LinkTo, as a unit slow to answer: the host connects to this peer,
    // which reads the host's hello and the host's first frame (its
    // announcement, whose sequence is `first`) and then nothing more until
    // FinishLink.
    [[nodiscard]] bool BeginSlowLink(TestHostProcess& host, uint16_t& first) {
        host_ = HostOf(host);
        uint32_t address = 0;
        if (!listener_.Create() || !listener_.Bind(platform::kLoopbackAddress, 0) || !listener_.Listen(2) ||
            !platform::TcpSocketProbe::LocalAddress(listener_, address, own_port_)) {
            return false;
        }
        // The port the host listens on, or a new one.
        const std::vector<long long> listening = Numbers(host.Ask("port"));
        host_port_ = !listening.empty() && listening[0] != 0 ? static_cast<uint16_t>(listening[0]) : host.Listen();
        if (host_port_ == 0 || !host.Send("connect " + std::to_string(own_port_)) || !listener_.Accept(in_)) {
            return false;
        }
        uint8_t hello[2];
        if (platform::ReceiveAll(in_, hello, 2, kWaitMs) != 2 || Get16(hello) != host_port_) {
            return false;
        }
        // The host's first frame is its announcement: passed back, as every
        // host passes on what is flooded, it shows the host that this
        // peer's connection is the far end's.
        uint8_t header[kFrameHeader];
        if (platform::ReceiveAll(in_, header, kFrameHeader, kWaitMs) != static_cast<int32_t>(kFrameHeader)) {
            return false;
        }
        Bytes announcement(Get16(header + 12) - 3u);
        if (platform::ReceiveAll(in_, announcement.data(), static_cast<int32_t>(announcement.size()), kWaitMs) !=
                static_cast<int32_t>(announcement.size()) ||
            announcement.size() != kOneHostAnnouncement || announcement[2] != kAnnounce) {
            return false;
        }
        first = Get16(announcement.data() + 3);
        first_ = announcement;
        return true;
    }
    // Connects back, passes back the host's first announcement, and each
    // announcement of the host's own that comes until the host routes this
    // peer (as a host that has not linked yet does), and waits for that.
    [[nodiscard]] bool FinishLink(TestHostProcess& host) {
        Bytes peer_hello;
        Put16(peer_hello, own_port_);
        if (!out_.Create() || !out_.Connect(platform::kLoopbackAddress, host_port_, kWaitMs) ||
            !platform::SendAll(out_, peer_hello.data(), 2)) {
            return false;
        }
        const Bytes relay = PassedBack(first_);
        if (!platform::SendAll(out_, relay.data(), static_cast<int32_t>(relay.size()))) {
            return false;
        }
        passing_back_ = true;
        reader_ = std::thread([this] { Read(); });
        writer_ = std::thread([this] { Write(); });
        const bool linked = host.Reply() == "ok";
        Announce();
        const bool routed = linked && host.Ask("wait-route " + std::to_string(self_.id) + " " +
                                               std::to_string(self_.instance) + kWait) == "ok";
        passing_back_ = false;
        return routed;
    }
    // The port this peer listens on.
    [[nodiscard]] uint16_t OwnPort() const { return own_port_; }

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
    // host has read everything sent before it. The host refuses an answer, as
    // any packet, while the frames waiting for its connection to this peer are
    // at their bound, which the Acks of a flood that this peer sent without
    // waiting can fill: as a host sends again what went unanswered, the marker
    // goes again while no answer came for a second after everything before it
    // had gone out.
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
        const Bytes marker = Frame(Routed(kData, self_, host_, rest), kFrameRouted);
        Send(marker);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs * 4);
        std::unique_lock lock(seen_mutex_);
        while (!marker_acked_.wait_for(lock, std::chrono::seconds(1), [&] { return marker_; })) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            lock.unlock();
            if (AllSent()) {
                Send(marker);
            }
            lock.lock();
        }
        marker_ = false;
        return true;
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
    // Data packets the host has sent this peer, and those among them meant
    // for other hosts.
    [[nodiscard]] long DataPackets() {
        std::lock_guard lock(seen_mutex_);
        return data_packets_;
    }
    [[nodiscard]] long DataPacketsForOthers() {
        std::lock_guard lock(seen_mutex_);
        return data_for_others_;
    }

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
    // While off, the peer announces itself only when told to (AnnounceNow),
    // not in answer to the host's announcements: it falls silent.
    void AnswerAnnouncements(bool answer) { answer_announcements_ = answer; }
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
    // While withheld, the host's Connects are never confirmed.
    void WithholdConfirms(bool withhold) { withhold_confirms_ = withhold; }
    // A Connect in the name of `source`, as a host that lost the host sends.
    [[nodiscard]] Bytes Connect(const Host& source) { return Frame(Routed(kConnect, source, host_, {}), kFrameRouted); }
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
    // The host a routed packet of the host's is for.
    static Host DestinationOf(const Bytes& packet) {
        return {Get16(packet.data() + 9), static_cast<uint32_t>(Get16(packet.data() + 11)) |
                                              static_cast<uint32_t>(Get16(packet.data() + 13)) << 16};
    }
    // The host's own announcement as this peer passes it on: this peer
    // appended to its path.
    Bytes PassedBack(Bytes announcement) {
        PutHost(announcement, self_);
        announcement[0] = static_cast<uint8_t>(announcement.size());
        return Frame(announcement, kFrameToAll);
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
                        ++data_packets_;
                        if (Get16(packet.data() + 9) != self_.id) {
                            ++data_for_others_;
                        }
                        reply_slots_.insert(Get16(packet.data() + 21));
                        if (hold_acks_) {
                            ++held_;
                            packet_held_.notify_all();
                            break;
                        }
                    }
                    Queue(answers_, Frame(Routed(kAck, DestinationOf(packet), host_,
                                                 Bytes(packet.begin() + 15, packet.begin() + 21)),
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
                    if (!withhold_confirms_) {
                        Queue(answers_, Frame(Routed(kConfirm, DestinationOf(packet), host_, {}), kFrameRouted));
                    }
                    break;
                case kAnnounce: {
                    {
                        std::lock_guard lock(seen_mutex_);
                        sequences_[Get16(packet.data() + 5)] = Get16(packet.data() + 3);
                        ++announcements_[Get16(packet.data() + 5)];
                    }
                    announced_.notify_all();
                    const bool own =
                        Get16(packet.data()) == kOneHostAnnouncement && Get16(packet.data() + 5) == host_.id;
                    if (own && passing_back_) {
                        Queue(answers_, PassedBack(packet));
                    }
                    // Like a host, it answers the host's own announcement, not
                    // the copies the host floods on, its own among them: each
                    // answer would be flooded back to it and answered again.
                    if (answer_announcements_ && own) {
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
    long data_packets_ = 0;
    long data_for_others_ = 0;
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
    std::atomic<bool> withhold_confirms_{false};
    std::atomic<bool> answer_announcements_{true};
    std::atomic<bool> passing_back_{false};
    uint16_t own_port_ = 0;
    uint16_t host_port_ = 0;
    // The host's first announcement.
    Bytes first_;
};

inline constexpr Host kAttacker{0x5151, 0x51515151};

// The peer as commands name hosts.
inline std::string PeerHost() {
    return std::to_string(kAttacker.id) + " " + std::to_string(kAttacker.instance);
}

}  // namespace qp::hostile_peer
