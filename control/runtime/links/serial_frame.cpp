// Completing and finding serial frames.
#include "control/runtime/links/serial_frame.h"

#include <algorithm>
#include <cstring>

#include "control/runtime/streams/checksum.h"

namespace qp {

// Completes outgoing frames and cuts incoming bytes into frames. Append gathers bytes in one block
// from kSyncAt on, and NextFrame steps through its states over them, keeping its place between
// calls when bytes run short. A good frame leaves in the block it was gathered in, and the bytes
// behind it move to a new one.
void SerialCompleteFrame(PacketBlock& block, uint16_t counter) {
    PutU16(block.At(kSyncAt), kSyncWord);
    PutU16(block.FrameHeader() + kFrameCounterAt, counter);
    // The sum comes last because it covers the sync word and the counter. A frame length of 5
    // covers 21 bytes, and the 4 of the sum make 25.
    const int32_t covered = FrameLength(block) + kChecksummedExtra;
    PutU32(block.At(kSyncAt + covered), ByteSum32(block.At(kSyncAt), covered));
}

SerialFrameReceiver::SerialFrameReceiver() {
    Reset();
}

void SerialFrameReceiver::Reset() {
    state_ = 0;
    frame_length_ = 0;
    held_ = 0;
    block_ = PacketBlockNew(kReceiveBlockSize);
}

void SerialFrameReceiver::Append(const uint8_t* bytes, int32_t n) {
    // With 2100 bytes held, 42 of 100 new ones fit in the 2142.
    const int32_t taken = std::min(n, kReceiveRoom - held_);
    if (taken > 0) {
        std::memcpy(block_->At(kSyncAt + held_), bytes, static_cast<size_t>(taken));
        held_ += taken;
    }
}

void SerialFrameReceiver::Drop(int32_t n) {
    held_ -= n;
    std::memmove(block_->At(kSyncAt), block_->At(kSyncAt + n), static_cast<size_t>(held_));
}

bool SerialFrameReceiver::NextFrame(CountedPtr<PacketBlock>& frame) {
    const uint8_t* line = block_->At(kSyncAt);
    for (;;) {
        if (state_ == 0) {
            if (held_ < 2) {
                return false;
            }
            if (GetU16(line) == kSyncWord) {
                state_ = 1;
            } else {
                // Only one byte goes, as a sync word may start at the very next one.
                Drop(1);
            }
        } else if (state_ == 1) {
            if (held_ < kChecksummedExtra) {
                return false;
            }
            frame_length_ = GetU16(line + 2 + kFrameLengthAt);
            // Too short to hold its own type and counter, or longer than any
            // frame: not a frame.
            if (frame_length_ < kFrameLengthExtra || frame_length_ > kMaxFrameLength) {
                Drop(2);
                state_ = 0;
            } else {
                state_ = 2;
            }
        } else {
            const int32_t size = frame_length_ + kSerialFrameExtra;
            // The longest frame, 1045 + 20 = 1065 bytes, fits in the room, so the wait cannot
            // stall on a full block.
            if (held_ < size) {
                return false;
            }
            const int32_t covered = frame_length_ + kChecksummedExtra;
            state_ = 0;
            if (ByteSum32(line, covered) != GetU32(line + covered)) {
                // Only the sync word is skipped: a good frame may start inside the bytes that
                // failed the sum.
                Drop(2);
                continue;
            }
            frame = block_;
            block_ = PacketBlockNew(kReceiveBlockSize);
            held_ -= size;
            std::memcpy(block_->At(kSyncAt), frame->At(kSyncAt + size), static_cast<size_t>(held_));
            return true;
        }
    }
}

}  // namespace qp
