// Packet blocks and frame headers.
#include "control/runtime/links/link_packet.h"

#include <cstring>

namespace qp {

namespace {

// A null allocation is passed on as null before any byte is touched, which is how
// PacketBlockTryNew reports a full heap.
CountedPtr<PacketBlock> Zeroed(CountedPtr<uint8_t> bytes, uint32_t n) {
    if (!bytes) {
        return nullptr;
    }
    std::memset(bytes.Get(), 0, n);
    return CountedNew<PacketBlock>(std::move(bytes), n);
}

}  // namespace

CountedPtr<PacketBlock> PacketBlockNew(uint32_t n) {
    return Zeroed(CountedArrayNew<uint8_t>(n), n);
}

CountedPtr<PacketBlock> PacketBlockTryNew(uint32_t n) {
    return Zeroed(CountedArrayTryNew<uint8_t>(n), n);
}

void FillFrameHeader(PacketBlock& block, const HostAddress& next_hop, const HostAddress& sender, uint8_t type) {
    uint8_t* header = block.FrameHeader();
    PutHost(header + kNextHopAt, next_hop);
    PutHost(header + kSenderAt, sender);
    // Read from the packet itself, so its length field must be set before this call. A 21-byte
    // packet gives a frame length of 24.
    PutU16(header + kFrameLengthAt, static_cast<uint16_t>(PacketLength(block) + kFrameLengthExtra));
    header[kFrameTypeAt] = type;
}

}  // namespace qp
