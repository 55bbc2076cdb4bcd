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
class SocketByteSource final : public FrameByteSource {
public:
    explicit SocketByteSource(platform::TcpSocket& socket) : socket_(socket) {}
    int32_t ReceiveAll(uint8_t* data, int32_t n) override {
        int32_t got = 0;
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
    if (sender.open != 0) {
        sender.open = 0;
        {
            std::lock_guard lock(sender.mutex);
            sender.closing = true;
        }
        sender.changed.notify_all();
        sender.socket.Close();
    }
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

void SocketLinkManager::SocketStartListening(uint16_t port) {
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
    if (listener->failed != 0) {
        CloseListener(*listener);
        return;
    }
    KernelLockGuard guard;
    listener_ = listener;
}

// An accepted connection whose hello has not come whole yet.
struct SocketLinkManager::HelloWait {
    CountedPtr<SocketReceiver> receiver;
    uint8_t hello[kHelloBytes] = {};
    int32_t got = 0;
    // The tick count at its accept.
    uint32_t since = 0;
};

void SocketLinkManager::ListenThread(CountedPtr<SocketListener> l) {
    const platform::WindowHandle window = CreateTaskWindow("ListenSocket " + std::to_string(l->port));
    l->started.Set();
    const auto fail = [&l] {
        RecursiveLockGuard guard(l->lock);
        if (l->closing == 0) {
            l->last_error = l->socket.LastError();
        }
        l->failed = 1;
    };
    // Oldest first; only this thread reads or closes them.
    std::deque<HelloWait> waiting;
    std::vector<platform::TcpSocket*> sockets;
    std::vector<uint8_t> readable;
    for (;;) {
        {
            RecursiveLockGuard guard(l->lock);
            if (l->failed != 0 || l->closing != 0) {
                break;
            }
        }
        sockets.clear();
        for (const HelloWait& w : waiting) {
            sockets.push_back(&w.receiver->socket);
        }
        const uint32_t waited =
            waiting.empty() ? 0 : platform::TickDiff(platform::GetTickCount(), waiting.front().since);
        const uint32_t timeout = waiting.empty() ? platform::kNoTimeout : kHelloWaitMs - std::min(waited, kHelloWaitMs);
        if (!l->socket.WaitForConnectionOrBytes(sockets, readable, timeout)) {
            fail();
            continue;
        }
        // What came of the hellos awaited, and the waits that ran out.
        const uint32_t now = platform::GetTickCount();
        std::deque<HelloWait> still;
        for (size_t i = 0; i < waiting.size(); ++i) {
            HelloWait& w = waiting[i];
            if (readable[i] != 0 && ReadHello(w)) {
                continue;
            }
            if (platform::TickDiff(now, w.since) >= kHelloWaitMs) {
                CloseReceiver(*w.receiver);
                continue;
            }
            still.push_back(std::move(w));
        }
        waiting.swap(still);
        // Then the connections that came meanwhile, a round of them before the
        // hellos are looked at again. A hello that came with its connection is
        // read at once.
        for (int32_t n = 0; n < kAcceptsPerRound; ++n) {
            HelloWait w;
            w.receiver = CountedNew<SocketReceiver>();
            platform::TcpSocket& s = w.receiver->socket;
            if (!l->socket.Accept(s, 0)) {
                if (l->socket.LastError() != ETIMEDOUT) {
                    fail();
                }
                break;
            }
            uint32_t address = 0;
            uint16_t port = 0;
            if (!s.PeerAddress(address, port) || !IsAllowedPeer(address)) {
                s.Close();
                continue;
            }
            w.since = platform::GetTickCount();
            if (ReadHello(w)) {
                continue;
            }
            if (waiting.size() >= kHelloWaiting) {
                CloseReceiver(*waiting.front().receiver);
                waiting.pop_front();
            }
            waiting.push_back(std::move(w));
        }
    }
    for (HelloWait& w : waiting) {
        CloseReceiver(*w.receiver);
    }
    waiting.clear();
    (void)platform::DestroyWindow(window);
    KernelLockGuard guard;
    l = nullptr;
    LinkManagerThreadLeave();
}

bool SocketLinkManager::ReadHello(HelloWait& w) {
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
    StartReceiver(w.receiver);
    return true;
}

void SocketLinkManager::StartReceiver(const CountedPtr<SocketReceiver>& receiver) {
    {
        KernelLockGuard guard;
        if (!LinkManagerThreadEnter()) {
            CloseReceiver(*receiver);
            return;
        }
    }
    if (!StartLinkThread(
            "ReceiveSocket", kReceivePriority,
            [this, held = CountedPtr<SocketReceiver>(receiver)]() mutable { ReceiveThread(std::move(held)); })) {
        KernelLockGuard guard;
        CloseReceiver(*receiver);
        LinkManagerThreadLeave();
        return;
    }
    (void)receiver->started.Wait();
}

bool SocketLinkManager::Attach(const CountedPtr<SocketReceiver>& receiver) {
    SocketReceiver& r = *receiver;
    uint32_t address = 0;
    uint16_t port = 0;
    LinkId link;
    if (!r.socket.PeerAddress(address, port) || !r.socket.SetNoDelay(true) ||
        !SocketAcceptLink(address, r.hello_port, link, receiver)) {
        return false;
    }
    KernelLockGuard guard;
    // The link may have gone since the receiver was attached.
    const SocketLinkSlot& slot = slots_[link.slot];
    if (slot.receiver.Get() != receiver.Get() || slot.generation != link.generation) {
        return false;
    }
    r.open = 1;
    return true;
}

void SocketLinkManager::ReceiveThread(CountedPtr<SocketReceiver> receiver) {
    const platform::WindowHandle window = CreateTaskWindow("ReceiveSocket");
    receiver->started.Set();
    const bool linked = Attach(receiver);
    SocketByteSource source(receiver->socket);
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

CountedPtr<SocketSender> SocketLinkManager::OpenSender(uint32_t address, uint16_t port) {
    uint8_t hello[kHelloBytes];
    {
        KernelLockGuard guard;
        PutU16(hello, listen_port_);
    }
    CountedPtr<SocketSender> sender = CountedNew<SocketSender>();
    platform::TcpSocket& s = sender->socket;
    if (!s.Create() || !s.Connect(address, port, kConnectGiveUpMs) || !s.SetNoDelay(true) ||
        !platform::SendAll(s, hello, kHelloBytes)) {
        sender->failed = 1;
        return nullptr;
    }
    sender->open = 1;
    return sender;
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
    if (TheLinkTable().tick - slot.made >= kHalfMadeTicks) {
        return true;
    }
    // Nothing is sent on a half-made link, so that nothing else uses the
    // socket; the peer never sends on it, so that a read finds its end or
    // nothing.
    uint8_t byte = 0;
    const int32_t got = s.socket.Receive(&byte, 1, 0);
    return got == 0 || (got < 0 && s.socket.LastError() != ETIMEDOUT);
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

bool SocketLinkManager::SocketAddSendLink(uint32_t address, uint16_t port, LinkId& link) {
    // Address 0 marks a free slot; nobody is reached there.
    if (address == platform::kAnyAddress) {
        return false;
    }
    std::lock_guard linking(linking_);
    if (closed_) {
        return false;
    }
    // A slot for the link: a free one, or one whose link carries nobody.
    const auto slot_for_link = [this]() {
        int32_t free = FreeSlot();
        if (free < 0) {
            const int32_t idle = IdleSlot();
            if (idle >= 0) {
                SocketRemoveLink(
                    {kSocketManager, static_cast<uint16_t>(idle), slots_[static_cast<size_t>(idle)].generation});
                free = idle;
            }
        }
        return free;
    };
    {
        KernelLockGuard guard;
        if (SocketFindLink(address, port, link)) {
            // A half-made link that the peer gave up is made anew.
            if (!GivenUp(slots_[link.slot])) {
                return true;
            }
            SocketRemoveLink(link);
        }
        if (slot_for_link() < 0) {
            return false;
        }
    }
    CountedPtr<SocketSender> sender = OpenSender(address, port);
    if (!sender || !StartSendThread(sender)) {
        return false;
    }
    KernelLockGuard guard;
    const int32_t free = slot_for_link();
    if (free < 0) {
        CloseSender(*sender);
        return false;
    }
    SocketLinkSlot& slot = slots_[static_cast<size_t>(free)];
    slot.address = address;
    slot.port = port;
    slot.made = TheLinkTable().tick;
    slot.generation = generation++;
    slot.sender = sender;
    slot.receiver = nullptr;
    link = {kSocketManager, static_cast<uint16_t>(free), slot.generation};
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

bool SocketLinkManager::WaitUntilUnlinked(uint32_t address, uint16_t port) {
    constexpr uint32_t kPollMs = 5;
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        {
            KernelLockGuard guard;
            const bool linked = std::any_of(slots_.begin(), slots_.end(), [&](const SocketLinkSlot& slot) {
                return slot.address == address && slot.port == port && slot.receiver;
            });
            if (!linked) {
                return true;
            }
        }
        if (closed_ || platform::GetTickCount() - start >= kRelinkWaitMs) {
            return false;
        }
        platform::SleepMs(kPollMs);
    }
}

bool SocketLinkManager::SocketAcceptLink(uint32_t address, uint16_t port, LinkId& link,
                                         const CountedPtr<SocketReceiver>& receiver) {
    // A peer that unlinked and links again at once: its old connections have
    // ended, and the old link goes as soon as its receive thread reads that.
    // Joined to the old slot, the new connection went down with it, and the
    // peer, waiting for this host to connect back, was left with no link at
    // all. A connection that names the port of a peer still linked (its own or
    // another's) takes nothing over: it is given up once the wait is over.
    if (!WaitUntilUnlinked(address, port)) {
        return false;
    }
    std::lock_guard linking(linking_);
    if (closed_) {
        return false;
    }
    LinkId sending;
    bool found = false;
    {
        KernelLockGuard guard;
        for (int32_t i = 0; i < kSocketLinkSlots && !found; ++i) {
            const SocketLinkSlot& slot = slots_[static_cast<size_t>(i)];
            if (slot.address != 0 && slot.address == address && slot.port == port && slot.sender) {
                sending = {kSocketManager, static_cast<uint16_t>(i), slot.generation};
                found = true;
            }
        }
    }
    if (!found && !SocketAddSendLink(address, port, sending)) {
        return false;
    }
    KernelLockGuard guard;
    SocketLinkSlot& slot = slots_[sending.slot];
    // The link may have gone since, or another connection may have come first.
    if (slot.address != address || slot.port != port || slot.generation != sending.generation || !slot.sender ||
        slot.receiver) {
        return false;
    }
    slot.receiver = receiver;
    link = sending;
    receiver->link = link;
    return true;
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
        const SocketLinkSlot& slot = slots_[static_cast<size_t>(i)];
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
    {
        // A link made meanwhile goes too; none is made after.
        std::lock_guard linking(linking_);
        CloseSlots();
    }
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
