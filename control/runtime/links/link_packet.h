// Link packets and frames: the counted blocks that carry a packet with room for
// a transport's header in front and its checksum behind, the offsets of the
// packet and frame fields, and the little-endian field access.
//
// Block layout: bytes 6 and 7 hold a serial sync word, 8 to 24 the frame header,
// the packet starts at 25, and at least 4 bytes follow it.
#pragma once

#include <cstdint>
#include <utility>

#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// The name of one link of one link manager.
struct LinkId {
    uint32_t manager = 0;  // 0 serial, 1 TCP
    uint16_t slot = 0;
    uint16_t generation = 0;
    friend bool operator==(const LinkId&, const LinkId&) = default;
};

inline constexpr uint32_t kSerialManager = 0;
inline constexpr uint32_t kSocketManager = 1;

enum LinkPacketType : uint8_t {
    kPacketData = 0,
    kPacketAck = 1,
    kPacketUndeliverable = 2,
    kPacketConnect = 5,
    kPacketConfirm = 6,
    kPacketAnnounce = 131,
    kPacketReset = 132,
};
inline constexpr uint8_t kFloodedBit = 0x80;

enum LinkFrameType : uint8_t {
    kFrameRouted = 0,
    kFrameSerialAck = 1,
    kFrameToAll = 2,
    kFrameRateProposal = 3,
    kFrameRateSwitch = 4,
    kFrameRateConfirm = 5,
};

// Block offsets.
inline constexpr int32_t kSyncAt = 6;
inline constexpr int32_t kFrameHeaderAt = 8;
inline constexpr int32_t kPacketAt = 25;
// Bytes a block keeps behind its packet, and in all beside the packet.
inline constexpr int32_t kBlockTrailer = 4;
inline constexpr int32_t kBlockOverhead = kPacketAt + kBlockTrailer;

// Frame header fields, from the start of the header.
inline constexpr int32_t kFrameHeaderSize = 17;
inline constexpr int32_t kNextHopAt = 0;
inline constexpr int32_t kSenderAt = 6;
inline constexpr int32_t kFrameLengthAt = 12;
inline constexpr int32_t kFrameTypeAt = 14;
inline constexpr int32_t kFrameCounterAt = 15;
// The frame length counts frame type, counter and packet.
inline constexpr int32_t kFrameLengthExtra = 3;
// The next hop of a frame to every neighbour.
inline constexpr HostAddress kAllNeighbours{65535, 0};

// Packet fields, from the start of the packet.
inline constexpr int32_t kLengthAt = 0;
inline constexpr int32_t kTypeAt = 2;
inline constexpr int32_t kSourceAt = 3;
inline constexpr int32_t kDestinationAt = 9;
inline constexpr int32_t kMessageNumberAt = 15;
inline constexpr int32_t kFragmentIndexAt = 17;
inline constexpr int32_t kFragmentCountAt = 19;
inline constexpr int32_t kDataAt = 21;
// Flooded packets: the sequence number, then the path of host addresses.
inline constexpr int32_t kSequenceAt = 3;
inline constexpr int32_t kPathAt = 5;

inline constexpr int32_t kHostAddressBytes = 6;
inline constexpr int32_t kMaxPacketData = 1003;
inline constexpr int32_t kDataPacketHeader = 21;
inline constexpr int32_t kAckPacketLength = 21;
inline constexpr int32_t kControlPacketLength = 15;
inline constexpr int32_t kFloodOriginLength = kPathAt + kHostAddressBytes;
// The shortest packet: an announcement with its originator only.
inline constexpr int32_t kMinPacketLength = kFloodOriginLength;
// The longest packet any link carries: what a serial frame of the longest
// length holds.
inline constexpr int32_t kMaxFrameLength = 1045;
inline constexpr int32_t kMaxPacketLength = kMaxFrameLength - kFrameLengthExtra;

// Block sizes.
inline constexpr uint32_t kDataBlockSize = 1074;
inline constexpr uint32_t kAckBlockSize = 50;
inline constexpr uint32_t kControlBlockSize = 44;
inline constexpr uint32_t kFloodBlockSize = 40;
// A relayed flooded packet grows by one path entry.
inline constexpr uint32_t kRelayBlockExtra = 35;

// A counted, zero-filled block of bytes that holds one packet or frame; a block
// is in at most one list at a time.
struct PacketBlock : CountedListLinks<PacketBlock> {
    PacketBlock(CountedPtr<uint8_t> b, uint32_t n) : bytes(std::move(b)), size(n) {}

    [[nodiscard]] uint8_t* At(int32_t offset) const { return bytes.Get() + offset; }
    [[nodiscard]] uint8_t* Packet() const { return At(kPacketAt); }
    [[nodiscard]] uint8_t* FrameHeader() const { return At(kFrameHeaderAt); }

    CountedPtr<uint8_t> bytes;
    uint32_t size;
    // While the block waits in a host's send queue or is in flight to it: the
    // link whose share it takes.
    LinkId queued_on;
};

// A new zero-filled block of n bytes, for the blocks of this host's own sizes.
[[nodiscard]] CountedPtr<PacketBlock> PacketBlockNew(uint32_t n);
// The same for a size that comes from a peer: null when the heap cannot hold it.
[[nodiscard]] CountedPtr<PacketBlock> PacketBlockTryNew(uint32_t n);

[[nodiscard]] inline uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
[[nodiscard]] inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, static_cast<uint16_t>(v));
    PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}
// A host address as it stands in packets and frame headers: u16 id, u32
// instance, with no translation of this host's own address.
[[nodiscard]] inline HostAddress GetHost(const uint8_t* p) {
    return {GetU16(p), GetU32(p + 2)};
}
inline void PutHost(uint8_t* p, const HostAddress& host) {
    PutU16(p, host.id);
    PutU32(p + 2, host.instance);
}

// The packet's own length field, type, source and destination.
[[nodiscard]] inline uint16_t PacketLength(const PacketBlock& b) {
    return GetU16(b.Packet() + kLengthAt);
}
[[nodiscard]] inline uint8_t PacketType(const PacketBlock& b) {
    return b.Packet()[kTypeAt];
}
[[nodiscard]] inline HostAddress PacketSource(const PacketBlock& b) {
    return GetHost(b.Packet() + kSourceAt);
}
[[nodiscard]] inline HostAddress PacketDestination(const PacketBlock& b) {
    return GetHost(b.Packet() + kDestinationAt);
}
[[nodiscard]] inline uint16_t FrameLength(const PacketBlock& b) {
    return GetU16(b.FrameHeader() + kFrameLengthAt);
}

// Fills the frame header in front of the packet: next hop, sender, frame length
// from the packet's length, frame type. The counter is the transport's.
void FillFrameHeader(PacketBlock& block, const HostAddress& next_hop, const HostAddress& sender, uint8_t type);

}  // namespace qp
