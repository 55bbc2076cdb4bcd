// The TCP link manager: listener, senders, receivers and their threads.
#include "control/runtime/links/socket_link_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include <arpa/inet.h>

#include "control/runtime/links/link_table.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/sync/kernel_lock.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"

namespace qp {
namespace {

constexpr int kListenBacklog = 0x7FFFFFFF;
// Receive threads run below normal.
constexpr int kReceivePriority = -1;
constexpr int32_t kHelloBytes = 2;
// Connections accepted in a row before the hellos awaited are read again.
constexpr int32_t kAcceptsPerRound = 16;
// A frame on the wire: the header and the packet that its frame length counts.
constexpr int32_t kFrameBytesBeyondLength = kFrameHeaderSize - kFrameLengthExtra;

// Reads what has arrived, up to a buffer at a time, so that a frame and the
// frames behind it take one receive call when they came together.
// Bytes read before the thread ran come first.
class SocketByteSource final : public FrameByteSource {
public:
    SocketByteSource(platform::TcpSocket& socket, std::vector<uint8_t> pending)
        : socket_(socket), pending_(std::move(pending)) {}
    int32_t ReceiveAll(uint8_t* data, int32_t n) override {
        int32_t got = 0;
        if (pending_at_ < pending_.size()) {
            const size_t take = std::min(static_cast<size_t>(n), pending_.size() - pending_at_);
            std::memcpy(data, pending_.data() + pending_at_, take);
            pending_at_ += take;
            got = static_cast<int32_t>(take);
        }
        while (got < n) {
            if (at_ == end_) {
                const int32_t r = socket_.Receive(buffer_, sizeof buffer_);
                if (r <= 0) {
                    return got;
                }
                at_ = 0;
                end_ = r;
            }
            const int32_t take = std::min(n - got, end_ - at_);
            std::memcpy(data + got, buffer_ + at_, static_cast<size_t>(take));
            at_ += take;
            got += take;
        }
        return got;
    }

private:
    platform::TcpSocket& socket_;
    std::vector<uint8_t> pending_;
    size_t pending_at_ = 0;
    uint8_t buffer_[4096];
    int32_t at_ = 0;
    int32_t end_ = 0;
};

void CloseReceiver(SocketReceiver& receiver) {
    RecursiveLockGuard guard(receiver.lock);
    receiver.open = 0;
    (void)receiver.socket.Shutdown();
    receiver.socket.Close();
}

// Ends the sending thread: a send it is blocked in ends too.
void CloseSender(SocketSender& sender) {
    KernelLockGuard guard;
    sender.open = 0;
    {
        std::lock_guard lock(sender.mutex);
        sender.closing = true;
    }
    sender.changed.notify_all();
    // A connect under way ends too.
    sender.socket.Close();
}

}  // namespace

bool PeerAllowed(const std::vector<PeerRange>& allowed, uint32_t address) {
    const uint32_t host_order = ntohl(address);
    for (const PeerRange& r : allowed) {
        const uint32_t mask = r.prefix == 0 ? 0 : ~uint32_t{0} << (32 - r.prefix);
        if ((host_order & mask) == (ntohl(r.address) & mask)) {
            return true;
        }
    }
    return false;
}

bool ParsePeerRanges(std::string_view text, std::vector<PeerRange>& out) {
    constexpr size_t kMaxRanges = 64;
    std::vector<PeerRange> ranges;
    // A blank text allows no peer at all.
    if (text.find_first_not_of(' ') == std::string_view::npos) {
        out.clear();
        return true;
    }
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view item = text.substr(at, end - at);
        at = end + 1;
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        uint32_t parts[4] = {};
        int part = 0;
        bool digits = false;
        size_t i = 0;
        for (; i < item.size() && item[i] != '/'; ++i) {
            const char c = item[i];
            if (c >= '0' && c <= '9') {
                parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - '0');
                if (parts[part] > 255) {
                    return false;
                }
                digits = true;
            } else if (c == '.' && digits && part < 3) {
                ++part;
                digits = false;
            } else {
                return false;
            }
        }
        if (part != 3 || !digits) {
            return false;
        }
        PeerRange range;
        if (i < item.size()) {
            const std::string_view prefix = item.substr(i + 1);
            if (prefix.empty() || prefix.size() > 2) {
                return false;
            }
            uint32_t p = 0;
            for (const char c : prefix) {
                if (c < '0' || c > '9') {
                    return false;
                }
                p = p * 10 + static_cast<uint32_t>(c - '0');
            }
            if (p > 32) {
                return false;
            }
            range.prefix = static_cast<uint8_t>(p);
        }
        range.address = htonl(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
        if (ranges.size() == kMaxRanges) {
            return false;
        }
        ranges.push_back(range);
    }
    out = std::move(ranges);
    return true;
}

SocketLinkManager& TheSocketLinkManager() {
    static SocketLinkManager manager;
    return manager;
}

bool SocketReadFrame(FrameByteSource& source, CountedPtr<PacketBlock>& frame) {
    uint8_t header[kFrameHeaderSize];
    if (source.ReceiveAll(header, kFrameHeaderSize) != kFrameHeaderSize) {
        return false;
    }
    const int32_t length = GetU16(header + kFrameLengthAt) - kFrameLengthExtra;
    if (length < kMinPacketLength || length > kMaxPacketLength) {
        return false;
    }
    frame = PacketBlockTryNew(static_cast<uint32_t>(length + kBlockOverhead));
    if (!frame || source.ReceiveAll(frame->Packet(), length) != length) {
        return false;
    }
    std::memcpy(frame->FrameHeader(), header, kFrameHeaderSize);
    return true;
}

void SocketLinkManager::Start() {
    LinkManager::Start();
    closed_ = false;
}

void SocketLinkManager::SetAllowedPeers(std::vector<PeerRange> allowed) {
    KernelLockGuard guard;
    allowed_peers_ = std::move(allowed);
}

bool SocketLinkManager::IsAllowedPeer(uint32_t address) const {
    KernelLockGuard guard;
    return PeerAllowed(allowed_peers_, address);
}

void SocketLinkManager::CloseListener(SocketListener& listener) {
    RecursiveLockGuard guard(listener.lock);
    listener.closing = 1;
    if (listener.open != 0) {
        listener.open = 0;
        (void)listener.socket.Shutdown();
        listener.socket.Close();
    }
}

CountedPtr<SocketListener> SocketLinkManager::OpenListener(uint16_t port) {
    CountedPtr<SocketListener> listener = CountedNew<SocketListener>();
    listener->port = port;
    {
        KernelLockGuard guard;
        platform::TcpSocket& s = listener->socket;
        if (s.Create() && s.Bind(platform::kAnyAddress, port) && s.Listen(kListenBacklog)) {
            listener->open = 1;
        } else {
            listener->failed = 1;
            listener->last_error = s.LastError();
        }
    }
    if (listener->failed != 0) {
        return listener;
    }
    if (!LinkManagerThreadEnter()) {
        listener->failed = 1;
        return listener;
    }
    if (!StartLinkThread("ListenSocket " + std::to_string(port), platform::kPriorityNormal,
                         [this, listener]() mutable { ListenThread(std::move(listener)); })) {
        listener->failed = 1;
        LinkManagerThreadLeave();
        return listener;
    }
    (void)listener->started.Wait();
    return listener;
}

int32_t SocketLinkManager::SocketStartListening(uint16_t port) {
    CountedPtr<SocketListener> old;
    {
        KernelLockGuard guard;
        listen_port_ = port;
        old = listener_;
        listener_ = nullptr;
    }
    if (old) {
        CloseListener(*old);
    }
    CountedPtr<SocketListener> listener = OpenListener(port);
    KernelLockGuard guard;
    if (listener->failed != 0) {
        CloseListener(*listener);
        // No socket error: the manager stops.
        listen_error_ = listener->last_error != 0 ? listener->last_error : ECANCELED;
        return listen_error_;
    }
    listener_ = listener;
    listen_error_ = 0;
    return 0;
}

uint32_t SocketLinkManager::LinksRefused() const {
    KernelLockGuard guard;
    return links_refused_;
}

int32_t SocketLinkManager::ListenError() const {
    KernelLockGuard guard;
    return listen_error_;
}

// An accepted connection whose hello has not come whole yet.
struct SocketLinkManager::HelloWait {
    CountedPtr<SocketReceiver> receiver;
    uint8_t hello[kHelloBytes] = {};
    int32_t got = 0;
    // The tick count at its accept.
    uint32_t since = 0;
};

// This host's connection back to the address and port that a hello named,
// under way, with the announcements queued on it that a receiver must
// answer.
struct SocketLinkManager::ConnectBack {
    CountedPtr<SocketSender> sender;
    uint32_t address = 0;
    uint16_t port = 0;
    // The tick count at the connect's start.
    uint32_t since = 0;
    ProbeAnswers answers;
    PassedBack passed_back;
};

// A connection whose hello named the port of a link in the making, and the
// bytes it sent since, until it has shown it is the far end's.
struct SocketLinkManager::Candidate {
    CountedPtr<SocketReceiver> receiver;
    uint32_t address = 0;
    uint16_t port = 0;
    // The tick count at its hello.
    uint32_t since = 0;
    std::vector<uint8_t> bytes;
    size_t read = 0;
    // Its answers, and its own announcements not passed back when they
    // came.
    CandidateAnswers answers;
};

// What the listen thread holds: the connections whose hello is awaited, the
// candidates and the connects back under way, oldest first. Only that thread
// reads or closes them.
struct SocketLinkManager::Handshakes {
    std::deque<HelloWait> waiting;
    std::deque<Candidate> candidates;
    std::deque<ConnectBack> connecting;
};

namespace {

// A connection of this host's that became no link.
void GiveUp(SocketSender& sender) {
    sender.socket.Close();
}

// While candidates wait, the listen thread looks this often whether their
// link is still in the making.
constexpr uint32_t kCandidateSweepMs = 100;

// Errors of an accept that a later accept may not have: the process or the
// system is out of descriptors, or of memory.
bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

void SocketLinkManager::ListenThread(CountedPtr<SocketListener> l) {
    const platform::WindowHandle window = CreateTaskWindow("ListenSocket " + std::to_string(l->port));
    l->started.Set();
    Handshakes h;
    std::vector<platform::TcpSocket*> reading;
    std::vector<platform::TcpSocket*> opening;
    std::vector<uint8_t> ready;
    // After an accept failed, accepts pause for `pause` ms from `paused_at`:
    // the pause doubles while they go on failing and ends at the first
    // accept that succeeds. The listener never ends on an error of its own;
    // only its closing ends it.
    uint32_t pause = 0;
    uint32_t paused_at = 0;
    const auto pause_longer = [&](uint32_t now, int error) {
        {
            RecursiveLockGuard guard(l->lock);
            l->last_error = error;
        }
        pause = pause == 0 ? kAcceptPauseMinMs : std::min(pause * 2, kAcceptPauseMaxMs);
        paused_at = now;
    };
    for (;;) {
        {
            RecursiveLockGuard guard(l->lock);
            if (l->closing != 0) {
                break;
            }
        }
        reading.clear();
        opening.clear();
        for (const HelloWait& w : h.waiting) {
            reading.push_back(&w.receiver->socket);
        }
        for (const Candidate& c : h.candidates) {
            reading.push_back(&c.receiver->socket);
        }
        for (const ConnectBack& c : h.connecting) {
            opening.push_back(&c.sender->socket);
        }
        const uint32_t now = platform::GetTickCount();
        uint32_t timeout = platform::kNoTimeout;
        const auto wait_until = [&](uint32_t since, uint32_t limit) {
            timeout = std::min(timeout, limit - std::min(platform::TickDiff(now, since), limit));
        };
        if (!h.waiting.empty()) {
            wait_until(h.waiting.front().since, kHelloWaitMs);
        }
        if (!h.candidates.empty()) {
            // A candidate whose link went meanwhile is closed within a tick.
            wait_until(h.candidates.front().since, kConnectBackMs);
            timeout = std::min(timeout, kCandidateSweepMs);
        }
        if (!h.connecting.empty()) {
            wait_until(h.connecting.front().since, kConnectBackMs);
        }
        const bool paused = pause != 0 && platform::TickDiff(now, paused_at) < pause;
        if (paused) {
            wait_until(paused_at, pause);
        }
        if (!l->socket.WaitForConnectionOrBytes(reading, opening, !paused, ready, timeout)) {
            // Closed (the loop ends), or the system could not wait: tried
            // again after a pause.
            const int error = l->socket.LastError();
            pause_longer(now, error);
            if (error != ECANCELED && error != EBADF) {
                platform::SleepMs(pause);
            }
            continue;
        }
        const uint32_t at = platform::GetTickCount();
        // The connects back that are done, failed or out of time first: a
        // hello read below may add one.
        const size_t hellos = h.waiting.size();
        const size_t candidates = h.candidates.size();
        std::deque<ConnectBack> still_connecting;
        for (size_t i = 0; i < h.connecting.size(); ++i) {
            ConnectBack& c = h.connecting[i];
            if (ready[hellos + candidates + i] != 0) {
                ConnectedBack(c);
            } else if (platform::TickDiff(at, c.since) >= kConnectBackMs) {
                GiveUp(*c.sender);
            } else {
                still_connecting.push_back(std::move(c));
            }
        }
        h.connecting.swap(still_connecting);
        // What came on the candidates, and those whose link is made, gone
        // or out of time.
        std::deque<Candidate> still_candidates;
        for (size_t i = 0; i < candidates; ++i) {
            Candidate& c = h.candidates[i];
            if (ready[hellos + i] != 0 && ReadCandidate(c, h)) {
                continue;
            }
            if (platform::TickDiff(at, c.since) >= kConnectBackMs || !StillCandidate(c, h)) {
                CloseReceiver(*c.receiver);
                continue;
            }
            still_candidates.push_back(std::move(c));
        }
        h.candidates.swap(still_candidates);
        // What came of the hellos awaited, and the waits that ran out.
        std::deque<HelloWait> still_waiting;
        for (size_t i = 0; i < hellos; ++i) {
            HelloWait& w = h.waiting[i];
            if (ready[i] != 0 && ReadHello(w, h)) {
                continue;
            }
            if (platform::TickDiff(at, w.since) >= kHelloWaitMs) {
                CloseReceiver(*w.receiver);
                continue;
            }
            still_waiting.push_back(std::move(w));
        }
        h.waiting.swap(still_waiting);
        if (paused) {
            continue;
        }
        // Then the connections that came meanwhile, a round of them before the
        // hellos are looked at again. A hello that came with its connection is
        // read at once.
        for (int32_t n = 0; n < kAcceptsPerRound; ++n) {
            HelloWait w;
            w.receiver = CountedNew<SocketReceiver>();
            platform::TcpSocket& s = w.receiver->socket;
            if (!l->socket.Accept(s, 0)) {
                const int error = l->socket.LastError();
                if (error != ETIMEDOUT) {
                    // Out of descriptors, the connection waits in the
                    // system's queue: what has waited here longest makes
                    // room for it.
                    if (OutOfResources(error)) {
                        FreeOldest(h);
                    }
                    pause_longer(at, error);
                }
                break;
            }
            pause = 0;
            uint32_t address = 0;
            uint16_t port = 0;
            if (!s.PeerAddress(address, port) || !IsAllowedPeer(address)) {
                s.Close();
                continue;
            }
            w.since = platform::GetTickCount();
            if (ReadHello(w, h)) {
                continue;
            }
            if (h.waiting.size() >= kHelloWaiting) {
                CloseReceiver(*h.waiting.front().receiver);
                h.waiting.pop_front();
            }
            h.waiting.push_back(std::move(w));
        }
    }
    for (HelloWait& w : h.waiting) {
        CloseReceiver(*w.receiver);
    }
    for (Candidate& c : h.candidates) {
        CloseReceiver(*c.receiver);
    }
    for (ConnectBack& c : h.connecting) {
        GiveUp(*c.sender);
    }
    h = Handshakes{};
    (void)platform::DestroyWindow(window);
    KernelLockGuard guard;
    l = nullptr;
    LinkManagerThreadLeave();
}

void SocketLinkManager::FreeOldest(Handshakes& h) {
    if (!h.waiting.empty()) {
        CloseReceiver(*h.waiting.front().receiver);
        h.waiting.pop_front();
    } else if (!h.candidates.empty()) {
        CloseReceiver(*h.candidates.front().receiver);
        h.candidates.pop_front();
    } else if (!h.connecting.empty()) {
        GiveUp(*h.connecting.front().sender);
        h.connecting.pop_front();
    }
}

bool SocketLinkManager::ReadHello(HelloWait& w, Handshakes& h) {
    SocketReceiver& r = *w.receiver;
    const int32_t got = r.socket.Receive(w.hello + w.got, kHelloBytes - w.got, 0);
    if (got < 0 && r.socket.LastError() == ETIMEDOUT) {
        return false;
    }
    if (got <= 0) {
        CloseReceiver(r);
        return true;
    }
    w.got += got;
    if (w.got < kHelloBytes) {
        return false;
    }
    r.hello_port = GetU16(w.hello);
    TakeHello(w.receiver, h);
    return true;
}

void SocketLinkManager::TakeHello(const CountedPtr<SocketReceiver>& receiver, Handshakes& h) {
    SocketReceiver& r = *receiver;
    uint32_t address = 0;
    uint16_t from_port = 0;
    if (!r.socket.PeerAddress(address, from_port) || !r.socket.SetNoDelay(true)) {
        CloseReceiver(r);
        return;
    }
    const uint16_t port = r.hello_port;
    // One connect back to a port at a time: a connection that names it
    // meanwhile is that connect back's candidate.
    const bool connecting = std::any_of(h.connecting.begin(), h.connecting.end(), [&](const ConnectBack& c) {
        return c.address == address && c.port == port;
    });
    switch (SocketAcceptLink(address, port, connecting)) {
        case Accepted::kRefused:
            CloseReceiver(r);
            return;
        case Accepted::kCandidate:
            break;
        case Accepted::kConnectBack: {
            ConnectBack c;
            c.sender = CountedNew<SocketSender>();
            c.address = address;
            c.port = port;
            c.since = platform::GetTickCount();
            if (address == platform::kAnyAddress || !c.sender->socket.Create() ||
                !c.sender->socket.BeginConnect(address, port)) {
                GiveUp(*c.sender);
                CloseReceiver(r);
                return;
            }
            SendProbes(*c.sender, c.answers);
            if (h.connecting.size() >= kConnectBacks) {
                GiveUp(*h.connecting.front().sender);
                h.connecting.pop_front();
            }
            h.connecting.push_back(std::move(c));
            break;
        }
    }
    if (h.candidates.size() >= kCandidates) {
        CloseReceiver(*h.candidates.front().receiver);
        h.candidates.pop_front();
    }
    Candidate& c = h.candidates.emplace_back();
    c.receiver = receiver;
    c.address = address;
    c.port = port;
    c.since = platform::GetTickCount();
    // What came with the hello is read at once.
    if (ReadCandidate(h.candidates.back(), h)) {
        h.candidates.pop_back();
    }
}

SocketLinkManager::Accepted SocketLinkManager::SocketAcceptLink(uint32_t address, uint16_t port,
                                                                bool connecting_back) {
    KernelLockGuard guard;
    if (closed_) {
        return Accepted::kRefused;
    }
    LinkId named;
    if (SocketFindLink(address, port, named)) {
        SocketLinkSlot& slot = slots_[named.slot];
        if (!slot.receiver) {
            // Half made: this host's connection to the peer waits for the
            // peer's, which this may be.
            if (!GivenUp(slot)) {
                return Accepted::kCandidate;
            }
            SocketRemoveLink(named);
        } else if (Ended(slot)) {
            // A peer that unlinked and links again at once: its old
            // connections have ended, though the old link's receive thread
            // may not have read that yet. The old link goes now.
            SocketRemoveLink(named);
        } else {
            // The link is up. A claim on its port takes nothing over, now or
            // once the link goes: it is refused at once.
            return Accepted::kRefused;
        }
    }
    if (connecting_back) {
        return Accepted::kCandidate;
    }
    // Nobody to connect back to without a slot for the link: the peer is
    // refused, and sees its connection closed.
    if (FreeSlot() < 0 && IdleSlot() < 0) {
        ++links_refused_;
        return Accepted::kRefused;
    }
    return Accepted::kConnectBack;
}

void SocketLinkManager::SendProbes(SocketSender& sender, ProbeAnswers& answers) {
    KernelLockGuard guard;
    std::array<Probe, kProbesPerLink> probes;
    for (size_t i = 0; i < probes.size(); ++i) {
        CountedPtr<PacketBlock> announcement;
        do {
            announcement = LinkProbeAnnouncement(probes[i].sequence);
        } while (i == 1 && probes[1].sequence == probes[0].sequence);
        probes[i].as = TheLinkTable().own;
        (void)SocketSendPacket(sender, *announcement);
    }
    answers.Start(probes[0], probes[1]);
}

void SocketLinkManager::ConnectedBack(ConnectBack& c) {
    platform::TcpSocket& s = c.sender->socket;
    uint8_t hello[kHelloBytes];
    {
        KernelLockGuard guard;
        PutU16(hello, listen_port_);
    }
    // The hello goes into the new connection's empty buffer at once; the
    // announcement queued follows it.
    if (!s.Connected() || !s.SetNoDelay(true) || !platform::SendAll(s, hello, kHelloBytes)) {
        GiveUp(*c.sender);
        return;
    }
    {
        KernelLockGuard guard;
        LinkId link;
        if (closed_ || SocketFindLink(c.address, c.port, link)) {
            // This host connected to the peer meanwhile: the candidates
            // answer that link's connection.
            GiveUp(*c.sender);
            return;
        }
        const int32_t free = SlotForLink();
        if (free < 0) {
            ++links_refused_;
            GiveUp(*c.sender);
            return;
        }
        SocketLinkSlot& slot = slots_[static_cast<size_t>(free)];
        slot.address = c.address;
        slot.port = c.port;
        slot.made = TheLinkTable().tick;
        slot.generation = generation++;
        slot.sender = c.sender;
        slot.receiver = nullptr;
        slot.answers = c.answers;
        slot.passed_back = c.passed_back;
        c.sender->open = 1;
        link = {kSocketManager, static_cast<uint16_t>(free), slot.generation};
    }
    if (!StartSendThread(c.sender)) {
        KernelLockGuard guard;
        LinkId link;
        if (SocketFindLink(c.address, c.port, link)) {
            SocketRemoveLink(link);
        }
    }
}

bool SocketLinkManager::StillCandidate(const Candidate& c, const Handshakes& h) {
    KernelLockGuard guard;
    LinkId link;
    if (SocketFindLink(c.address, c.port, link)) {
        return !slots_[link.slot].receiver;
    }
    return std::any_of(h.connecting.begin(), h.connecting.end(),
                       [&](const ConnectBack& b) { return b.address == c.address && b.port == c.port; });
}

bool SocketLinkManager::ReadCandidate(Candidate& c, Handshakes& h) {
    SocketReceiver& r = *c.receiver;
    uint8_t buffer[4096];
    const int32_t got = r.socket.Receive(buffer, sizeof buffer, 0);
    if (got < 0 && r.socket.LastError() == ETIMEDOUT) {
        return false;
    }
    if (got <= 0) {
        CloseReceiver(r);
        return true;
    }
    c.bytes.insert(c.bytes.end(), buffer, buffer + got);
    size_t at = 0;
    while (c.bytes.size() - at >= static_cast<size_t>(kFrameHeaderSize)) {
        const uint8_t* header = c.bytes.data() + at;
        const int32_t length = GetU16(header + kFrameLengthAt) - kFrameLengthExtra;
        if (length < kMinPacketLength || length > kMaxPacketLength) {
            CloseReceiver(r);
            return true;
        }
        if (c.bytes.size() - at < static_cast<size_t>(kFrameHeaderSize + length)) {
            break;
        }
        CountedPtr<PacketBlock> frame = PacketBlockTryNew(static_cast<uint32_t>(length + kBlockOverhead));
        if (!frame) {
            CloseReceiver(r);
            return true;
        }
        std::memcpy(frame->FrameHeader(), header, static_cast<size_t>(kFrameHeaderSize + length));
        at += static_cast<size_t>(kFrameHeaderSize + length);
        Answer answer = Answer::kWaiting;
        {
            KernelLockGuard guard;
            answer = TakeCandidateFrame(c, frame, h);
            if (answer == Answer::kReceiver) {
                r.pending.assign(c.bytes.begin() + static_cast<std::ptrdiff_t>(at), c.bytes.end());
            }
        }
        if (answer == Answer::kClosed) {
            CloseReceiver(r);
            return true;
        }
        if (answer == Answer::kReceiver) {
            if (!StartReceiver(c.receiver)) {
                SocketRemoveLink(r.link);
            }
            return true;
        }
    }
    c.read += at;
    c.bytes.erase(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    if (c.read + c.bytes.size() > kCandidateBytes) {
        CloseReceiver(r);
        return true;
    }
    return false;
}

SocketLinkManager::Answer SocketLinkManager::TakeCandidateFrame(Candidate& c, const CountedPtr<PacketBlock>& frame,
                                                                Handshakes& h) {
    if (closed_) {
        return Answer::kClosed;
    }
    SocketSender* sender = nullptr;
    ProbeAnswers* probes = nullptr;
    PassedBack* passed_back = nullptr;
    LinkId link;
    if (SocketFindLink(c.address, c.port, link)) {
        SocketLinkSlot& slot = slots_[link.slot];
        if (slot.receiver || GivenUp(slot)) {
            return Answer::kClosed;
        }
        sender = slot.sender.Get();
        probes = &slot.answers;
        passed_back = &slot.passed_back;
    } else {
        const auto b = std::find_if(h.connecting.begin(), h.connecting.end(), [&](const ConnectBack& b) {
            return b.address == c.address && b.port == c.port;
        });
        if (b == h.connecting.end()) {
            return Answer::kClosed;
        }
        sender = b->sender.Get();
        passed_back = &b->passed_back;
    }
    ToPassBack pass_back;
    const CandidateStep step = StepCandidate(probes, *passed_back, c.answers, frame, pass_back);
    // As a relay's copies.
    for (const CountedPtr<PacketBlock>& announcement : pass_back) {
        if (const CountedPtr<PacketBlock> copy = LinkRelayOf(*announcement)) {
            (void)SocketSendPacket(*sender, *copy);
        }
    }
    switch (step) {
        case CandidateStep::kReceiver:
            slots_[link.slot].receiver = c.receiver;
            c.receiver->link = link;
            return Answer::kReceiver;
        case CandidateStep::kClosed:
            return Answer::kClosed;
        case CandidateStep::kWaiting:
            break;
    }
    return Answer::kWaiting;
}

bool SocketLinkManager::StartReceiver(const CountedPtr<SocketReceiver>& receiver) {
    {
        KernelLockGuard guard;
        if (!LinkManagerThreadEnter()) {
            return false;
        }
    }
    if (!StartLinkThread(
            "ReceiveSocket", kReceivePriority,
            [this, held = CountedPtr<SocketReceiver>(receiver)]() mutable { ReceiveThread(std::move(held)); })) {
        KernelLockGuard guard;
        LinkManagerThreadLeave();
        return false;
    }
    (void)receiver->started.Wait();
    return true;
}

bool SocketLinkManager::Attach(const CountedPtr<SocketReceiver>& receiver) {
    KernelLockGuard guard;
    // The link may have gone since the receiver was attached.
    const LinkId& link = receiver->link;
    const SocketLinkSlot& slot = slots_[link.slot % kSocketLinkSlots];
    if (slot.receiver.Get() != receiver.Get() || slot.generation != link.generation) {
        return false;
    }
    receiver->open = 1;
    return true;
}

void SocketLinkManager::ReceiveThread(CountedPtr<SocketReceiver> receiver) {
    const platform::WindowHandle window = CreateTaskWindow("ReceiveSocket");
    receiver->started.Set();
    const bool linked = Attach(receiver);
    SocketByteSource source(receiver->socket, std::move(receiver->pending));
    while (linked) {
        {
            RecursiveLockGuard guard(receiver->lock);
            if (receiver->failed != 0) {
                break;
            }
        }
        CountedPtr<PacketBlock> frame;
        if (!SocketReadFrame(source, frame)) {
            break;
        }
        {
            KernelLockGuard guard;
            SocketDeliver(frame, receiver->link);
        }
        // A peer that sends without pause would have this thread take the
        // kernel lock back at once, frame after frame, while the clock, the
        // tasks and the other links wait for it: they get their turn first.
        // Only they: giving the processor up after every frame, on a busy
        // machine, made each link take one frame for each round of every
        // other program's turns, and a flood that a relay passes on within
        // its bounds then held the requests behind it on every link for
        // seconds.
        KernelLockLetWaitersIn();
    }
    (void)platform::DestroyWindow(window);
    KernelLockGuard guard;
    if (linked) {
        SocketRemoveLink(receiver->link);
    } else {
        // A connection given up is closed, so that its peer sees the end.
        CloseReceiver(*receiver);
    }
    receiver = nullptr;
    LinkManagerThreadLeave();
}

bool SocketLinkManager::ConnectSender(SocketSender& sender, uint32_t address, uint16_t port) {
    uint8_t hello[kHelloBytes];
    {
        KernelLockGuard guard;
        PutU16(hello, listen_port_);
    }
    platform::TcpSocket& s = sender.socket;
    if (!s.Create()) {
        return false;
    }
    {
        // Closed while the socket was made: its close found nothing to end.
        std::lock_guard lock(sender.mutex);
        if (sender.closing) {
            s.Close();
            return false;
        }
    }
    return s.Connect(address, port, kConnectGiveUpMs) && s.SetNoDelay(true) &&
           platform::SendAll(s, hello, kHelloBytes);
}

bool SocketLinkManager::StartSendThread(CountedPtr<SocketSender> sender) {
    if (!LinkManagerThreadEnter()) {
        return false;
    }
    if (!StartLinkThread("SendSocket", kReceivePriority,
                         [this, sender = std::move(sender)]() mutable { SendThread(std::move(sender)); })) {
        LinkManagerThreadLeave();
        return false;
    }
    return true;
}

void SocketLinkManager::SendThread(CountedPtr<SocketSender> sender) {
    SocketSender& s = *sender;
    std::vector<uint8_t> piece;
    bool broken = false;
    while (!broken) {
        {
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&] { return s.closing || !s.waiting.empty(); });
            if (s.closing) {
                break;
            }
            piece.swap(s.waiting);
        }
        for (size_t at = 0; at < piece.size();) {
            const int32_t n = s.socket.Send(piece.data() + at, static_cast<int32_t>(piece.size() - at));
            std::lock_guard lock(s.mutex);
            if (n < 0) {
                s.broken = true;
                broken = true;
                break;
            }
            at += static_cast<size_t>(n);
            s.unsent -= static_cast<uint32_t>(n);
        }
        piece.clear();
    }
    KernelLockGuard guard;
    sender = nullptr;
    LinkManagerThreadLeave();
}

int32_t SocketLinkManager::FreeSlot() const {
    KernelLockGuard guard;
    for (int32_t i = 0; i < kSocketLinkSlots; ++i) {
        if (slots_[static_cast<size_t>(i)].address == 0) {
            return i;
        }
    }
    return -1;
}

bool SocketLinkManager::GivenUp(const SocketLinkSlot& slot) {
    KernelLockGuard guard;
    if (slot.address == 0 || !slot.sender || slot.receiver) {
        return false;
    }
    SocketSender& s = *slot.sender;
    {
        std::lock_guard lock(s.mutex);
        if (s.broken || s.closing) {
            return true;
        }
    }
    if (s.open == 0) {
        // This host's connect is under way, and ends within its time.
        return false;
    }
    // Past the answers it may look at, a link in the making is given up as
    // one that waited its time: the far end links again.
    if (TheLinkTable().tick - slot.made >= kHalfMadeTicks || slot.answers.Spent()) {
        return true;
    }
    // The peer never sends on this host's connection: it ends it or
    // nothing. Looked at without reading, while the sending thread sends.
    return s.socket.PeerEnded();
}

bool SocketLinkManager::Ended(const SocketLinkSlot& slot) {
    KernelLockGuard guard;
    // A link whose sender still connects has not ended.
    return slot.address != 0 && slot.sender && slot.receiver && slot.sender->open != 0 &&
           (slot.sender->socket.PeerEnded() || slot.receiver->socket.PeerEnded());
}

int32_t SocketLinkManager::IdleSlot() {
    KernelLockGuard guard;
    const uint32_t tick = TheLinkTable().tick;
    int32_t idle = -1;
    for (int32_t i = 0; i < kSocketLinkSlots; ++i) {
        const SocketLinkSlot& slot = slots_[static_cast<size_t>(i)];
        if (slot.address == 0) {
            continue;
        }
        const bool unused = slot.receiver
                                ? tick - slot.made >= kHostLifeTicks &&
                                      !LinkHasNeighbour({kSocketManager, static_cast<uint16_t>(i), slot.generation})
                                : GivenUp(slot);
        if (unused && (idle < 0 || slot.made < slots_[static_cast<size_t>(idle)].made)) {
            idle = i;
        }
    }
    return idle;
}

bool SocketLinkManager::SocketFindLink(uint32_t address, uint16_t port, LinkId& link) {
    KernelLockGuard guard;
    for (int32_t i = 0; i < kSocketLinkSlots; ++i) {
        const SocketLinkSlot& slot = slots_[static_cast<size_t>(i)];
        if (slot.address != 0 && slot.address == address && slot.port == port) {
            link = {kSocketManager, static_cast<uint16_t>(i), slot.generation};
            return true;
        }
    }
    return false;
}

int32_t SocketLinkManager::SlotForLink() {
    KernelLockGuard guard;
    int32_t free = FreeSlot();
    if (free < 0) {
        const int32_t idle = IdleSlot();
        if (idle >= 0) {
            SocketRemoveLink({kSocketManager, static_cast<uint16_t>(idle), slots_[static_cast<size_t>(idle)].generation});
            free = idle;
        }
    }
    return free;
}

bool SocketLinkManager::SocketAddSendLink(uint32_t address, uint16_t port, LinkId& link) {
    // Address 0 marks a free slot; nobody is reached there.
    if (address == platform::kAnyAddress) {
        return false;
    }
    // Nothing is held across the connect but the slot, filled before it:
    // a connect to an address that does not answer holds up no other.
    CountedPtr<SocketSender> sender;
    {
        KernelLockGuard guard;
        if (closed_) {
            return false;
        }
        if (SocketFindLink(address, port, link)) {
            // A link whose peer went, or a half-made one that the peer gave
            // up, is made anew. A link in the making is this host's own
            // connection to the address and port: its receiver is only ever
            // one that shows it is the far end's.
            if (!GivenUp(slots_[link.slot]) && !Ended(slots_[link.slot])) {
                return true;
            }
            SocketRemoveLink(link);
        }
        // The slot is the link's from before its connect: the peer's
        // connection back, which may come before the connect has returned
        // here, finds it half made and is its candidate.
        const int32_t free = SlotForLink();
        if (free < 0) {
            return false;
        }
        sender = CountedNew<SocketSender>();
        SocketLinkSlot& slot = slots_[static_cast<size_t>(free)];
        slot.address = address;
        slot.port = port;
        slot.made = TheLinkTable().tick;
        slot.generation = generation++;
        slot.sender = sender;
        slot.receiver = nullptr;
        slot.passed_back = {};
        SendProbes(*sender, slot.answers);
        link = {kSocketManager, static_cast<uint16_t>(free), slot.generation};
    }
    if (!ConnectSender(*sender, address, port)) {
        SocketRemoveLink(link);
        return false;
    }
    {
        KernelLockGuard guard;
        const SocketLinkSlot& slot = slots_[link.slot];
        if (closed_ || slot.sender.Get() != sender.Get() || slot.generation != link.generation) {
            // Removed meanwhile, or a stop under way, whose close of the
            // slots may have come before the sender was open.
            CloseSender(*sender);
            return false;
        }
        sender->open = 1;
    }
    if (!StartSendThread(sender)) {
        SocketRemoveLink(link);
        return false;
    }
    return true;
}

void SocketLinkManager::SocketRemoveLink(const LinkId& link) {
    KernelLockGuard guard;
    if (link.manager != kSocketManager || link.slot >= kSocketLinkSlots) {
        return;
    }
    SocketLinkSlot& slot = slots_[link.slot];
    if (slot.address == 0 || slot.generation != link.generation) {
        return;
    }
    LinkDropLink(link);
    --slot.generation;
    slot.address = 0;
    slot.port = 0;
    const CountedPtr<SocketSender> sender = std::move(slot.sender);
    const CountedPtr<SocketReceiver> receiver = std::move(slot.receiver);
    if (sender) {
        CloseSender(*sender);
    }
    if (receiver) {
        CloseReceiver(*receiver);
    }
}

void SocketLinkManager::SocketDeliver(const CountedPtr<PacketBlock>& packet, const LinkId& link) {
    KernelLockGuard guard;
    const SocketLinkSlot& slot = slots_[link.slot % kSocketLinkSlots];
    if (!slot.sender || slot.generation != link.generation) {
        return;
    }
    LinkReceive(packet, link);
}

SocketLinkManager::Handed SocketLinkManager::SocketSendPacket(SocketSender& sender, const PacketBlock& packet) {
    KernelLockGuard guard;
    const uint32_t n = static_cast<uint32_t>(FrameLength(packet) + kFrameBytesBeyondLength);
    std::lock_guard lock(sender.mutex);
    if (sender.broken || sender.closing) {
        return Handed::kBroken;
    }
    if (sender.unsent + n > kSocketSendQueueBytes) {
        return Handed::kRefused;
    }
    PutU16(packet.FrameHeader() + kFrameCounterAt, frame_counter_);
    ++frame_counter_;
    const uint8_t* frame = packet.FrameHeader();
    sender.waiting.insert(sender.waiting.end(), frame, frame + n);
    sender.unsent += n;
    sender.changed.notify_one();
    return Handed::kTaken;
}

bool SocketLinkManager::SendOnLink(const CountedPtr<PacketBlock>& packet, const LinkId& link) {
    KernelLockGuard guard;
    if (link.slot >= kSocketLinkSlots) {
        return false;
    }
    const SocketLinkSlot& slot = slots_[link.slot];
    if (!slot.sender || !slot.receiver) {
        return false;
    }
    switch (SocketSendPacket(*slot.sender, *packet)) {
        case Handed::kTaken:
            return true;
        case Handed::kRefused:
            return false;
        case Handed::kBroken:
            break;
    }
    SocketRemoveLink(link);
    return false;
}

void SocketLinkManager::SendToAll(const CountedPtr<PacketBlock>& packet) {
    KernelLockGuard guard;
    for (int32_t i = 0; i < kSocketLinkSlots; ++i) {
        const SocketLinkSlot& slot = slots_[static_cast<size_t>(i)];
        if (slot.sender && slot.receiver && SocketSendPacket(*slot.sender, *packet) == Handed::kBroken) {
            SocketRemoveLink({kSocketManager, static_cast<uint16_t>(i), slot.generation});
        }
    }
}

void SocketLinkManager::Service() {
    KernelLockGuard guard;
    for (int32_t i = 0; i < kSocketLinkSlots; ++i) {
        SocketLinkSlot& slot = slots_[static_cast<size_t>(i)];
        if (!slot.sender) {
            continue;
        }
        if (GivenUp(slot)) {
            SocketRemoveLink({kSocketManager, static_cast<uint16_t>(i), slot.generation});
            continue;
        }
        SocketSender& s = *slot.sender;
        bool drop = false;
        {
            std::lock_guard lock(s.mutex);
            s.stalled_ticks = s.unsent == 0 ? 0 : s.stalled_ticks + 1;
            drop = s.broken || s.stalled_ticks >= kSocketStallTicks;
        }
        if (drop) {
            SocketRemoveLink({kSocketManager, static_cast<uint16_t>(i), slot.generation});
        }
    }
}

void SocketLinkManager::CloseSlots() {
    KernelLockGuard guard;
    for (SocketLinkSlot& slot : slots_) {
        if (slot.sender) {
            CloseSender(*slot.sender);
        }
        if (slot.receiver) {
            CloseReceiver(*slot.receiver);
        }
    }
}

void SocketLinkManager::Stop() {
    closed_ = true;
    {
        KernelLockGuard guard;
        if (listener_) {
            CloseListener(*listener_);
            listener_ = nullptr;
        }
        CloseSlots();
        // A connect under way ends. The listen thread closes the connections
        // still waiting for their hello as it ends.
        platform::CancelBlockingCalls();
    }
    // A link made meanwhile goes too (its connect, ended, finds its slot
    // gone); none is made after.
    CloseSlots();
    LinkManager::Stop();
    // Each receive thread freed its own slot; half-made links are freed here,
    // so that a later start finds every slot free.
    KernelLockGuard guard;
    for (int32_t i = 0; i < kSocketLinkSlots; ++i) {
        const SocketLinkSlot& slot = slots_[static_cast<size_t>(i)];
        SocketRemoveLink({kSocketManager, static_cast<uint16_t>(i), slot.generation});
    }
}

}  // namespace qp
