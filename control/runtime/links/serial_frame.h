// Serial frames: the sync word 0xAA57, the frame header, the payload and a
// ByteSum32 checksum of everything before it. A frame is its frame length + 20
// bytes on the line; the frame length is at most 1045. The frame receiver finds
// good frames in the bytes that a port delivers, skipping whatever is not one.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/links/link_packet.h"

namespace qp {

inline constexpr uint16_t kSyncWord = 0xAA57;
// On the line: sync word, frame header up to the frame length, checksum.
inline constexpr int32_t kSerialFrameExtra = 20;
// The bytes the checksum covers beyond the frame length.
inline constexpr int32_t kChecksummedExtra = 16;
// Frame length, and block size, of the frames the serial link makes itself.
inline constexpr uint16_t kSerialAckFrameLength = 5;
inline constexpr uint16_t kRateFrameLength = 7;
inline constexpr uint32_t kSerialAckBlockSize = 31;
inline constexpr uint32_t kRateBlockSize = 33;
// The receive block: bytes from offset 6 (the sync word of a frame), room for
// 2142 of them.
inline constexpr uint32_t kReceiveBlockSize = 2148;
inline constexpr int32_t kReceiveRoom = kReceiveBlockSize - kSyncAt;

// The bytes of the frame in a block on the line, from offset 6.
[[nodiscard]] inline int32_t SerialFrameBytes(const PacketBlock& block) {
    return FrameLength(block) + kSerialFrameExtra;
}
// Completes the frame in a block: sync word, counter, checksum.
void SerialCompleteFrame(PacketBlock& block, uint16_t counter);

class SerialFrameReceiver {
public:
    SerialFrameReceiver();

    // Back to the start with nothing held.
    void Reset();
    // Bytes from the port; what does not fit in the room left is dropped.
    void Append(const uint8_t* bytes, int32_t n);
    // The next good frame among the bytes held, in a block of its own with the
    // frame from offset 6; false while none is complete.
    [[nodiscard]] bool NextFrame(CountedPtr<PacketBlock>& frame);

private:
    // The link tests read the state and the bytes held (tests/link_probe.h).
    friend struct LinkProbe;

    void Drop(int32_t n);

    // 0 looking for a sync word, 1 for the frame length, 2 for the whole frame.
    int32_t state_ = 0;
    uint16_t frame_length_ = 0;
    int32_t held_ = 0;
    CountedPtr<PacketBlock> block_;
};

}  // namespace qp
