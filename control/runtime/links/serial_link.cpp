// The serial link's state machine, acknowledged sending and rate negotiation.
#include "control/runtime/links/serial_link.h"

#include <algorithm>
#include <iterator>

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/links/link_table.h"

namespace qp {
namespace {

// Runs one end of a serial line: the two ends first agree on a baud rate, then send packets one at
// a time, each repeated until its Ack comes. Received bytes pass through receiver_ to the state
// machine, which answers frames and starts the negotiation over on those that do not fit the
// state. Polls are the clock, and one deadline_ serves whichever state the link is in. Each
// restart loses the packets queued and in flight.
uint8_t FrameType(const PacketBlock& frame) {
    return frame.FrameHeader()[kFrameTypeAt];
}

uint16_t FrameCounter(const PacketBlock& frame) {
    return GetU16(frame.FrameHeader() + kFrameCounterAt);
}

// A frame of the serial link's own, with only frame length and type set.
CountedPtr<PacketBlock> OwnFrame(uint32_t block_size, uint16_t frame_length, uint8_t type) {
    CountedPtr<PacketBlock> block = PacketBlockNew(block_size);
    PutU16(block->FrameHeader() + kFrameLengthAt, frame_length);
    block->FrameHeader()[kFrameTypeAt] = type;
    return block;
}

}  // namespace

void SerialLink::SerialLinkOpen(CountedPtr<SerialLine> line, const LinkId& id) {
    KernelLockGuard guard;
    id_ = id;
    line_ = std::move(line);
    // Set back only here: a restart goes on with the counter it has reached.
    send_sequence_ = 0;
    deadline_ = 1;
    link_ticks_ = 0;
    receiver_.Reset();
    last_delivered_ = kNoCounter;
    SerialLinkRestart();
}

void SerialLink::SerialLinkRestart() {
    KernelLockGuard guard;
    state_ = kSerialNegotiating;
    proposed_rate_ = kMaxBaudRate;
    // The rate changes before the proposal is queued, since negotiation begins at the initial
    // rate.
    line_->SerialSwitchRate(kInitialBaudRate);
    packets_.Clear();
    in_flight_ = nullptr;
    SendRateFrame(kFrameRateProposal, proposed_rate_);
    // A counter remembered from before the restart could make a new frame look like a repeat.
    last_delivered_ = kNoCounter;
    deadline_ = link_ticks_ + kSerialResendTicks;
}

// Stamps the frame with the current send_sequence_, which does not move until the Ack, so a resent
// packet keeps its counter. Acks and rate frames carry the same counter without advancing it.
bool SerialLink::SerialSendFrame(const CountedPtr<PacketBlock>& block) {
    SerialCompleteFrame(*block, send_sequence_);
    return line_->SerialQueueWrite(block, kSyncAt, SerialFrameBytes(*block), 0);
}

void SerialLink::SendAck(uint16_t counter) {
    CountedPtr<PacketBlock> ack = OwnFrame(kSerialAckBlockSize, kSerialAckFrameLength, kFrameSerialAck);
    PutU16(ack->Packet(), counter);
    (void)SerialSendFrame(ack);
}

void SerialLink::SendRateFrame(uint8_t type, uint32_t rate) {
    CountedPtr<PacketBlock> frame = OwnFrame(kRateBlockSize, kRateFrameLength, type);
    PutU32(frame->Packet(), rate);
    (void)SerialSendFrame(frame);
}

// Expects the link to be up with nothing awaiting an Ack. An empty queue leaves it up and returns
// true; false means that the write failed and the link has already restarted.
bool SerialLink::SerialSendNext() {
    resends_ = 0;
    CountedPtr<PacketBlock> packet;
    packets_.TakeFirst(packet);
    if (!packet) {
        return true;
    }
    in_flight_ = packet;
    if (!SerialSendFrame(packet)) {
        SerialLinkRestart();
        return false;
    }
    state_ = kSerialAwaitingAck;
    deadline_ = link_ticks_ + kSerialResendTicks;
    return true;
}

void SerialLink::SerialResend() {
    ++resends_;
    if (!SerialSendFrame(in_flight_)) {
        SerialLinkRestart();
        return;
    }
    state_ = kSerialAwaitingAck;
    deadline_ = link_ticks_ + kSerialResendTicks;
}

bool SerialLink::SerialLinkSend(const CountedPtr<PacketBlock>& packet) {
    KernelLockGuard guard;
    // The limit is on waiting packets; the one in flight has left the queue and does not count.
    if ((state_ != kSerialUp && state_ != kSerialAwaitingAck) || packets_.Count() >= kSerialQueueLimit) {
        return false;
    }
    packets_.Append(packet.Get());
    // While an Ack is awaited, true means only that the packet is queued; the Ack sends the next
    // one.
    return state_ == kSerialUp ? SerialSendNext() : true;
}

void SerialLink::SerialLinkPoll() {
    KernelLockGuard guard;
    // The test is for equality after the increment, so a deadline fires once, and one set to the
    // current tick does not fire: at tick 40 with deadline 40, the next poll compares 41.
    if (++link_ticks_ != deadline_) {
        return;
    }
    switch (state_) {
        case kSerialNegotiating:
            SendRateFrame(kFrameRateProposal, proposed_rate_);
            deadline_ = link_ticks_ + kSerialResendTicks;
            break;
        case kSerialSwitching:
        case kSerialConfirming:
            // The ends may be at different rates by now, so both steps fall back to the initial
            // one.
            SerialLinkRestart();
            break;
        case kSerialAwaitingAck:
            // A packet goes out once and then up to kSerialResends times more before the link
            // gives up on it.
            if (resends_ < kSerialResends) {
                SerialResend();
            } else {
                SerialLinkRestart();
            }
            break;
        // A link that is up times nothing: the deadline set on confirming passes here without
        // effect.
        default:
            break;
    }
}

void SerialLink::ReceiveFromPort(const uint8_t* bytes, int32_t n, void* link) {
    static_cast<SerialLink*>(link)->SerialLinkReceive(bytes, n);
}

void SerialLink::SerialLinkReceive(const uint8_t* bytes, int32_t n) {
    KernelLockGuard guard;
    receiver_.Append(bytes, n);
    CountedPtr<PacketBlock> frame;
    // One delivery of bytes can complete several frames, so all of them are taken before
    // returning.
    while (receiver_.NextFrame(frame)) {
        SerialLinkStateMachine(frame);
    }
}

void SerialLink::SerialLinkStateMachine(const CountedPtr<PacketBlock>& frame) {
    const uint16_t length = FrameLength(*frame);
    const bool up = state_ == kSerialUp || state_ == kSerialAwaitingAck;
    switch (FrameType(*frame)) {
        case kFrameRouted:
        case kFrameToAll:
            if (!up) {
                SerialLinkRestart();
                return;
            }
            // A repeated frame (its Ack was lost) is acknowledged again but
            // delivered once.
            SendAck(FrameCounter(*frame));
            // One remembered counter is enough, because the sender moves to a new one only after
            // its Ack.
            if (FrameCounter(*frame) != last_delivered_) {
                last_delivered_ = FrameCounter(*frame);
                LinkReceive(frame, id_);
            }
            return;
        case kFrameSerialAck:
            if (!up) {
                SerialLinkRestart();
            } else if (state_ == kSerialAwaitingAck && length >= kSerialAckFrameLength &&
                       GetU16(frame->Packet()) == send_sequence_) {
                // Advances before the next packet is sent. After Ack 7 the counter is 8, so a
                // second Ack 7 no longer matches.
                ++send_sequence_;
                state_ = kSerialUp;
                // Disarms the resend timer; SerialSendNext arms it again if a packet is waiting.
                deadline_ = link_ticks_;
                (void)SerialSendNext();
            }
            return;
        case kFrameRateProposal:
            if (state_ == kSerialNegotiating) {
                // A refused proposal leaves the link negotiating; its own
                // proposal goes on being repeated.
                const uint32_t rate = length == kRateFrameLength ? std::min(GetU32(frame->Packet()), kMaxBaudRate) : 0;
                if (std::ranges::find(kSerialLinkRates, rate) != std::end(kSerialLinkRates)) {
                    proposed_rate_ = rate;
                    // The proposal has to go before the switch: an end still negotiating moves to
                    // switching on the proposal, but would restart on a switch frame.
                    SendRateFrame(kFrameRateProposal, proposed_rate_);
                    SendRateFrame(kFrameRateSwitch, proposed_rate_);
                    state_ = kSerialSwitching;
                    deadline_ = link_ticks_ + kNegotiationStepTicks;
                }
            } else if (state_ != kSerialSwitching) {
                // Proposals that arrive while switching are ignored, as each end answers with one
                // of its own. In a later state, one shows that the other end is negotiating again.
                SerialLinkRestart();
            }
            return;
        case kFrameRateSwitch:
            if (state_ != kSerialSwitching) {
                SerialLinkRestart();
                return;
            }
            // The line changes first, so that the confirmation goes out after the switch to the
            // agreed rate.
            line_->SerialSwitchRate(proposed_rate_);
            SendRateFrame(kFrameRateConfirm, proposed_rate_);
            state_ = kSerialConfirming;
            deadline_ = link_ticks_ + kNegotiationStepTicks;
            return;
        case kFrameRateConfirm:
            if (state_ == kSerialNegotiating || state_ == kSerialSwitching) {
                SerialLinkRestart();
            } else if (state_ == kSerialConfirming) {
                // Confirms once more for an end that missed the first one. A confirmation that
                // finds the link up gets no answer, so the exchange ends.
                SendRateFrame(kFrameRateConfirm, proposed_rate_);
                state_ = kSerialUp;
                deadline_ = link_ticks_ + kNegotiationStepTicks;
                // The other end keeps the confirmation's counter as last_delivered_. If that was
                // 0, the first packet must carry 1, or it would be acknowledged as a repeat and
                // not delivered.
                ++send_sequence_;
                last_delivered_ = FrameCounter(*frame);
            }
            return;
        default:
            return;
    }
}

}  // namespace qp
