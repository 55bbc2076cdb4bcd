// The Packetizer: the stream that the router writes an outgoing message into.
// It cuts the bytes into Data packets of at most 1003 data bytes, never
// splitting a value, and queues them on the link layer when the message ends.
// A message begun while another is being written or queued (a post made by a
// codec writer or by the link layer) is cut and queued whole; the interrupted
// message then goes on in the packet where it stopped, under its own number.
// Used only under the kernel lock.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/links/link_packet.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// One message being cut.
struct PacketizerRecord {
    // In the order they were opened; the last is the one being written.
    CountedList<PacketBlock> packets;
    // The write position in the current packet while the record waits under a
    // nested message.
    uint16_t saved_write_position = 0;
    CountedPtr<PacketBlock> current;
    uint16_t packet_count = 0;
    HostAddress destination;
    // Every packet of the message carries it.
    uint16_t message_number = 0;
    // The record under this one on the stack of interrupted messages.
    CountedPtr<PacketizerRecord> next;
};

class Packetizer final : public BinaryStream {
public:
    // Writes only.
    [[nodiscard]] bool Refill() override { return false; }
    // Closes the current packet and opens the next; nothing between messages.
    void Grow() override;
    [[nodiscard]] int64_t ReadableBytes() const override { return 0; }

    // Starts a message for the host (0/0: this host's own address is written).
    void BeginMessage(const HostAddress& destination);
    // Queues every packet of the message with LinkQueuePacket (none when
    // LinkMayQueue refuses the message) and goes back to the interrupted
    // message, if any.
    void EndMessage();

private:
    // The link tests read the message counter and the stack of interrupted
    // messages (tests/link_probe.h).
    friend struct LinkProbe;

    void StartPacket();
    void CloseCurrentPacket();

    int16_t stack_count_ = 0;
    CountedPtr<PacketizerRecord> stack_top_;
    CountedPtr<PacketizerRecord> current_;
    uint16_t counter_ = 0;
};

[[nodiscard]] Packetizer& ThePacketizer();

}  // namespace qp
