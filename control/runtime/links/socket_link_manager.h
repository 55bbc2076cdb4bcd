// TCP links: up to 20 links to other hosts, each a pair of connections, one
// that this host opened and sends on and one that the peer opened and this host
// only receives on. The opening side first sends a hello (u16, its own listening
// port), then frames follow back to back: the 17-byte frame header, then the
// packet. One listen thread accepts connections, reads their hellos and
// connects back, waiting for none of them; one receive thread per link reads
// its frames and hands their packets to the link layer, and one send thread
// per link sends.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "control/runtime/links/link_manager.h"
#include "control/runtime/links/link_packet.h"
#include "control/runtime/links/probe_answers.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/sync/recursive_lock.h"
#include "platform/net/tcp_socket.h"
#include "platform/sanitizers.h"
#include "platform/sync/event.h"

namespace qp {

inline constexpr int32_t kSocketLinkSlots = 20;
// How long an accepted connection may take to send its hello. The listen
// thread reads the hellos itself, between accepts: connections that never
// send one cost two descriptors each and no thread. Past kHelloWaiting at
// once, a new connection ends the wait of the one that has waited longest (a
// peer's hello comes with its connection, and is read as soon as it is
// there).
inline constexpr uint32_t kHelloWaitMs = 5000;
inline constexpr size_t kHelloWaiting = 256;
// A connection whose hello names the port of a link that is up is refused
// at once, whoever sent it: it never waits for that link to go. A peer that
// unlinked and links again has ended its old connections first, which this
// host sees at its new hello, whether or not the old link's receive thread
// has read that end yet.
//
// The listen thread connects back to the port that a hello names itself,
// between its accepts, with a connect that waits for nothing: each connect
// back costs two descriptors for as long as kConnectBackMs, and no thread.
// One port has one connect back at a time; past kConnectBacks at once, a new
// one ends the one that has waited longest. A hello is refused at once when
// no slot could take its link. Only a link that holds a slot has threads: its
// sender's and its receiver's.
//
// The hello is two bytes and cannot say who sent it. A link in the making
// (this host's connection to an address and port, made by its own connect or
// by a connect back) takes as its receiver only a connection from that
// address whose hello names that port and that shows it is the far end's:
// it carries back the two announcements that went out over this host's
// connection (probes, LinkProbeAnnouncement), as the far end passes on every
// flooded packet (probe_answers.h). Until then such a connection is a
// candidate: the listen thread reads it, delivers nothing from it, and
// passes the far end's own announcements back over this host's connection,
// so that a far end that waits for the same answers gets them (PassedBack;
// what does not fit is passed back once the candidate is the receiver). The
// first candidate that answers is the receiver; the others are closed, and
// so is a candidate that has carried kAnswersPerConnection answers without
// both, sends more than kCandidateBytes first or waits past kConnectBackMs.
// Past kCandidates at once, a new one ends the one that has waited longest.
inline constexpr uint32_t kConnectBackMs = 5000;
inline constexpr size_t kConnectBacks = 32;
inline constexpr size_t kCandidates = 256;
inline constexpr size_t kCandidateBytes = 16384;
// Out of descriptors (or memory), the listener closes the connection that
// has waited longest for its hello (or for its connect back), and pauses its
// accepts, 5 ms at first, twice as long after each accept that fails again,
// up to a second; the first accept that succeeds ends the pauses.
inline constexpr uint32_t kAcceptPauseMinMs = 5;
inline constexpr uint32_t kAcceptPauseMaxMs = 1000;
// Link ticks after which a slot that is half made (this host's connection to
// the peer, none from the peer) is freed: the peer connects back at once or
// not at all. A slot whose connection the peer closed is freed at once.
inline constexpr uint32_t kHalfMadeTicks = 50;
// How long a connect of this host's own (SocketAddSendLink) is tried, as long
// as the system would try. Nothing but its caller waits for it: other
// connects of this host's go on meanwhile.
inline constexpr uint32_t kConnectGiveUpMs = 21000;
// Bytes of frames that may wait for a link's connection beyond what the system
// holds; frames beyond them are refused, each costing only itself.
inline constexpr uint32_t kSocketSendQueueBytes = 1 << 20;
// Link ticks in a row that bytes may wait for a connection (the system holding
// all it takes already) before its link is dropped: the link time-out. A peer
// that reads keeps the system's share from filling for that long, since this
// host sends it one Data packet at a time.
inline constexpr uint32_t kSocketStallTicks = 50;

struct SocketListener {
    uint8_t failed = 0;
    uint8_t closing = 0;
    uint16_t port = 0;
    int32_t last_error = 0;
    uint8_t open = 0;
    platform::TcpSocket socket;
    platform::Event started{platform::EventReset::Manual};
    // Guards the flags; given up while the thread waits in accept.
    RecursiveLock lock;
};

struct SocketReceiver {
    uint8_t failed = 0;
    // The listening port its hello named.
    uint16_t hello_port = 0;
    LinkId link;
    // Bytes that came after its answer, read before its thread ran.
    std::vector<uint8_t> pending;
    uint8_t open = 0;
    platform::TcpSocket socket;
    platform::Event started{platform::EventReset::Manual};
    RecursiveLock lock;
};

// The connection this host opened. Frames are handed to it under the kernel
// lock and sent by its own thread, so that a peer that reads slowly, or not at
// all, holds up nobody but itself.
struct SocketSender {
    ~SocketSender() { platform::MutexGone(&mutex); }

    uint8_t failed = 0;
    uint8_t open = 0;
    platform::TcpSocket socket;
    // What follows belongs to `mutex`, not to the kernel lock: the sending
    // thread never takes that.
    std::mutex mutex;
    std::condition_variable changed;
    // Bytes handed over and not yet taken by the thread.
    std::vector<uint8_t> waiting;
    // Bytes handed over and not yet sent, those being sent included.
    uint32_t unsent = 0;
    // Link ticks in a row at which bytes waited.
    uint32_t stalled_ticks = 0;
    // A send failed: the link is broken.
    bool broken = false;
    bool closing = false;
};

// Free (address 0), half made (a sender only) or a link (sender and receiver).
struct SocketLinkSlot {
    // IPv4, network byte order.
    uint32_t address = 0;
    // The peer's listening port.
    uint16_t port = 0;
    uint16_t generation = 0;
    // The link tick at which the slot was filled.
    uint32_t made = 0;
    // The probes sent over the sender, and the answers they took: a receiver
    // must carry the latest back.
    ProbeAnswers answers;
    // The far end's own announcements passed back over the sender for it.
    PassedBack passed_back;
    CountedPtr<SocketSender> sender;
    CountedPtr<SocketReceiver> receiver;
};

// A range of IPv4 peers: the first `prefix` bits of `address` (network byte
// order, as the links keep addresses).
struct PeerRange {
    uint32_t address = 0;
    uint8_t prefix = 32;
};
// 127.0.0.0/8: the peers a listener accepts until the host program allows others.
inline constexpr PeerRange kLoopbackPeers{0x0000007F, 8};

[[nodiscard]] bool PeerAllowed(const std::vector<PeerRange>& allowed, uint32_t address);
// Comma-separated dotted addresses, each with an optional "/prefix" (0 to 32);
// blanks around items are skipped. False, with `out` untouched, when any item
// is malformed or there are more than 64.
[[nodiscard]] bool ParsePeerRanges(std::string_view text, std::vector<PeerRange>& out);

class SocketLinkManager final : public LinkManager {
public:
    void Start() override;
    // Closes the listener and every connection, ends every blocked socket call
    // and waits for the link threads.
    void Stop() override;
    // Drops the links whose connection broke or left bytes waiting for the
    // link time-out, and frees the half-made slots that the peer gave up.
    void Service() override;
    void SendToAll(const CountedPtr<PacketBlock>& packet) override;
    [[nodiscard]] bool SendOnLink(const CountedPtr<PacketBlock>& packet, const LinkId& link) override;

    // The peers whose connections the listener accepts; others are closed at
    // once, before their hello is read, since a linked peer reaches every module
    // of this host. Loopback only until set.
    void SetAllowedPeers(std::vector<PeerRange> allowed);
    [[nodiscard]] bool IsAllowedPeer(uint32_t address) const;

    // Closes the current listener and listens on the port, which later hellos
    // carry; the host listens on nothing when that fails. 0, or the system's
    // error number (the port is taken: EADDRINUSE).
    [[nodiscard]] int32_t SocketStartListening(uint16_t port);
    // What the latest SocketStartListening gave: 0 while it listens (and
    // before any), else its error number.
    [[nodiscard]] int32_t ListenError() const;
    // Links that peers asked for and that were refused because every slot
    // was taken, since the process began.
    [[nodiscard]] uint32_t LinksRefused() const;
    // The link to an address and listening port: an existing one (up or in
    // the making), or a new connection that has sent its hello. When all 20 slots are taken, a link
    // that carries no host gives its slot (IdleSlot). False when it cannot be
    // made or no slot is free. Connecting can take long: the kernel lock is not
    // held meanwhile, and must not be held by the caller.
    [[nodiscard]] bool SocketAddSendLink(uint32_t address, uint16_t port, LinkId& link);
    [[nodiscard]] bool SocketFindLink(uint32_t address, uint16_t port, LinkId& link);
    // Drops the hosts behind the link and frees its slot; a stale link does
    // nothing.
    void SocketRemoveLink(const LinkId& link);
    enum class Accepted { kCandidate, kConnectBack, kRefused };
    // Under the kernel lock, waiting for nothing: what becomes of a
    // connection whose hello named the address and port, `connecting_back`
    // when a connect back to them is under way. A candidate of the half-made
    // link that sends to them, or of that connect back; refused while a link
    // to them is up, or when no slot could take a new link; else to be
    // connected back.
    [[nodiscard]] Accepted SocketAcceptLink(uint32_t address, uint16_t port, bool connecting_back);
    // A received packet to the link layer, unless its link has no sender.
    void SocketDeliver(const CountedPtr<PacketBlock>& packet, const LinkId& link);

    // Read under the kernel lock.
    [[nodiscard]] const SocketLinkSlot& Slot(int32_t slot) const { return slots_[static_cast<size_t>(slot)]; }

private:
    // The link tests, the link bench and the test host read the listening
    // port and whether a listener is open (tests/link_probe.h).
    friend struct LinkProbe;

    [[nodiscard]] CountedPtr<SocketListener> OpenListener(uint16_t port);
    void CloseListener(SocketListener& listener);
    // Each thread holds the only reference its body has, and gives it back
    // before it leaves the manager.
    void ListenThread(CountedPtr<SocketListener> listener);
    struct HelloWait;
    struct ConnectBack;
    struct Candidate;
    struct Handshakes;
    // Reads what has come of a waiting connection's hello: true once the
    // connection is done with, taken (TakeHello) or closed.
    [[nodiscard]] bool ReadHello(HelloWait& wait, Handshakes& handshakes);
    // A connection whose hello came: attached, refused or connected back to.
    void TakeHello(const CountedPtr<SocketReceiver>& receiver, Handshakes& handshakes);
    // A connect back that is ready: the hello sent and the link made, or
    // both connections closed.
    void ConnectedBack(ConnectBack& connect_back);
    // Closes the connection that has waited longest for its hello, else the
    // candidate, else the connect back begun longest ago.
    static void FreeOldest(Handshakes& handshakes);
    // Reads what has come on a candidate: true once it is done with, the
    // receiver of its link or closed.
    [[nodiscard]] bool ReadCandidate(Candidate& candidate, Handshakes& handshakes);
    enum class Answer { kWaiting, kReceiver, kClosed };
    // Under the kernel lock: one whole frame of a candidate's.
    [[nodiscard]] Answer TakeCandidateFrame(Candidate& candidate, const CountedPtr<PacketBlock>& frame,
                                            Handshakes& handshakes);
    // Whether the candidate's link is still in the making: a half-made slot
    // or a connect back for its address and port.
    [[nodiscard]] bool StillCandidate(const Candidate& candidate, const Handshakes& handshakes);
    // Queues the announcements that a receiver must answer on a sender, and
    // starts the answers' count.
    void SendProbes(SocketSender& sender, ProbeAnswers& answers);
    // Hands a connection that is attached to its link to a receive thread of
    // its own: false when no thread could start.
    [[nodiscard]] bool StartReceiver(const CountedPtr<SocketReceiver>& receiver);
    // Whether the receiver is still its link's, once its thread runs.
    [[nodiscard]] bool Attach(const CountedPtr<SocketReceiver>& receiver);
    void ReceiveThread(CountedPtr<SocketReceiver> receiver);
    // Connects and sends the hello without the kernel lock; the sending thread
    // starts once that is done.
    [[nodiscard]] bool ConnectSender(SocketSender& sender, uint32_t address, uint16_t port);
    [[nodiscard]] bool StartSendThread(CountedPtr<SocketSender> sender);
    void SendThread(CountedPtr<SocketSender> sender);
    enum class Handed { kTaken, kRefused, kBroken };
    // Hands the frame to the sender's thread; refused when the bytes waiting
    // are at their bound.
    [[nodiscard]] Handed SocketSendPacket(SocketSender& sender, const PacketBlock& packet);
    // A free slot's number, or -1.
    [[nodiscard]] int32_t FreeSlot() const;
    // A slot whose link carries no host: made a host's life ago and no
    // neighbour announced on it since, or half made and given up by the peer.
    // The one idle longest, or -1.
    [[nodiscard]] int32_t IdleSlot();
    // Half made, and the peer closed its end, the connection broke, or the
    // peer has not connected back for kHalfMadeTicks.
    [[nodiscard]] bool GivenUp(const SocketLinkSlot& slot);
    // A link whose peer has ended one of its connections, or whose
    // connection broke, though its receive thread may not have read that yet.
    [[nodiscard]] static bool Ended(const SocketLinkSlot& slot);
    // A slot for a new link: a free one, or one whose link carries nobody
    // (freed for it); -1 when there is none.
    [[nodiscard]] int32_t SlotForLink();
    // Closes every slot's connections, which ends their threads.
    void CloseSlots();

    std::array<SocketLinkSlot, kSocketLinkSlots> slots_;
    // Set by the stop: no link is made until the next start.
    std::atomic<bool> closed_{false};
    // Read and changed under the kernel lock.
    std::vector<PeerRange> allowed_peers_{kLoopbackPeers};
    uint16_t listen_port_ = 0;
    int32_t listen_error_ = 0;
    uint32_t links_refused_ = 0;
    CountedPtr<SocketListener> listener_;
    // One counter for every TCP frame this host sends.
    uint16_t frame_counter_ = 0;
};

[[nodiscard]] SocketLinkManager& TheSocketLinkManager();

// Where a receive thread reads from.
class FrameByteSource {
public:
    virtual ~FrameByteSource() = default;
    // n bytes, or fewer when the stream ends or fails.
    [[nodiscard]] virtual int32_t ReceiveAll(uint8_t* data, int32_t n) = 0;
};

// One frame from a connection: its header until whole, its frame length checked,
// then its packet until whole, into a new block (header at 8, packet at 25).
// False when the connection ends or fails, or the length is one no link carries.
[[nodiscard]] bool SocketReadFrame(FrameByteSource& source, CountedPtr<PacketBlock>& frame);

}  // namespace qp
