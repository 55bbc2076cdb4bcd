// The link on one COM port: what a serial line lacks beside the frames. Every
// data frame is acknowledged by the peer and sent up to four times, five link
// ticks apart, before the link restarts; a restart negotiates the baud rate
// from 9600 up to at most 115200 (each side switches to the rate the other
// proposed). Only a link that is up (state 3 or 4) carries packets. Runs under
// the kernel lock: the receiver on the port thread, the poll on the clock task.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/links/link_packet.h"
#include "control/runtime/links/serial_frame.h"
#include "control/runtime/links/serial_port.h"

namespace qp {

enum SerialLinkState : int32_t {
    kSerialNegotiating = 0,  // a RateProposal is out, the peer's is awaited
    kSerialSwitching = 1,    // proposals exchanged, RateSwitch sent
    kSerialConfirming = 2,   // switched, RateConfirm sent
    kSerialUp = 3,
    kSerialAwaitingAck = 4,  // up, a data frame awaits its Ack
};

inline constexpr uint32_t kMaxBaudRate = 115200;
// The rates a link runs at. A peer's proposal above the highest is taken as the
// highest; any other rate outside the list is refused, because a port that
// cannot run at it would stay at its old rate while the link went on as if it
// had switched.
inline constexpr uint32_t kSerialLinkRates[] = {9600, 19200, 38400, 57600, kMaxBaudRate};
// Link ticks before a frame is sent again, and before a step of the
// negotiation is given up.
inline constexpr uint32_t kSerialResendTicks = 5;
inline constexpr uint32_t kNegotiationStepTicks = 10;
// Sendings of a data frame after the first.
inline constexpr uint16_t kSerialResends = 3;
// The last delivered counter after a restart: none.
inline constexpr uint16_t kNoCounter = 0xFFFF;
// Packets that may wait behind the frame in flight.
inline constexpr int32_t kSerialQueueLimit = 256;

class SerialLink {
public:
    // SerialLinkOpen: sequence 0, nothing received, then a restart.
    void SerialLinkOpen(CountedPtr<SerialLine> line, const LinkId& id);
    // A packet with its frame header filled: queued while the link is up
    // (false when the line refuses it at once), dropped (false) otherwise or
    // when kSerialQueueLimit packets wait already.
    [[nodiscard]] bool SerialLinkSend(const CountedPtr<PacketBlock>& packet);
    // Each link tick: resends, restarts and the negotiation's repeats.
    void SerialLinkPoll();
    // Bytes from the port: every good frame among them goes to the state machine.
    void SerialLinkReceive(const uint8_t* bytes, int32_t n);
    // As a port callback with the link as context.
    static void ReceiveFromPort(const uint8_t* bytes, int32_t n, void* link);
    void SerialLinkRestart();

    [[nodiscard]] const LinkId& Id() const { return id_; }

private:
    // The link tests read the state, the sequences and the queue
    // (tests/link_probe.h).
    friend struct LinkProbe;

    void SerialLinkStateMachine(const CountedPtr<PacketBlock>& frame);
    // True when the line took the next packet (or none was queued).
    bool SerialSendNext();
    [[nodiscard]] bool SerialSendFrame(const CountedPtr<PacketBlock>& block);
    void SerialResend();
    void SendAck(uint16_t counter);
    void SendRateFrame(uint8_t type, uint32_t rate);

    LinkId id_;
    CountedPtr<SerialLine> line_;
    CountedList<PacketBlock> packets_;
    int32_t state_ = kSerialNegotiating;
    uint16_t send_sequence_ = 0;
    uint32_t deadline_ = 0;
    uint32_t link_ticks_ = 0;
    uint16_t resends_ = 0;
    SerialFrameReceiver receiver_;
    CountedPtr<PacketBlock> in_flight_;
    uint32_t proposed_rate_ = kMaxBaudRate;
    uint16_t last_delivered_ = kNoCounter;
};

}  // namespace qp
