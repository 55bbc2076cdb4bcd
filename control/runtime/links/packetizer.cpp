// Cutting messages into Data packets.
#include "control/runtime/links/packetizer.h"

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/links/link_table.h"

namespace qp {

Packetizer& ThePacketizer() {
    static Packetizer packetizer;
    return packetizer;
}

// Takes the fragment index before counting the packet, so a three-packet message carries indices
// 0, 1, 2 and ends with packet_count 3. Length and fragment count stay open until later.
void Packetizer::StartPacket() {
    PacketizerRecord& r = *current_;
    CountedPtr<PacketBlock> b = PacketBlockNew(kDataBlockSize);
    uint8_t* p = b->Packet();
    p[kTypeAt] = kPacketData;
    PutU16(p + kMessageNumberAt, r.message_number);
    PutU16(p + kFragmentIndexAt, r.packet_count);
    PutHost(p + kSourceAt, TheLinkTable().own);
    PutHost(p + kDestinationAt, r.destination);
    StreamAttach(p + kDataAt, kMaxPacketData);
    r.saved_write_position = 0;
    r.packets.Append(b.Get());
    r.current = b;
    ++r.packet_count;
}

void Packetizer::CloseCurrentPacket() {
    // The write position counts data bytes only, so this must run before the stream is attached to
    // another packet.
    PutU16(current_->current->Packet() + kLengthAt, static_cast<uint16_t>(WritePosition() + kDataPacketHeader));
}

void Packetizer::Grow() {
    if (!current_) {
        return;
    }
    CloseCurrentPacket();
    StartPacket();
}

void Packetizer::BeginMessage(const HostAddress& destination) {
    KernelLockGuard guard;
    if (current_) {
        // The position has to be saved before StartPacket moves the stream to the nested message's
        // packet.
        current_->saved_write_position = static_cast<uint16_t>(WritePosition());
        current_->next = stack_top_;
        stack_top_ = current_;
        ++stack_count_;
    }
    current_ = CountedNew<PacketizerRecord>();
    current_->destination = HostAddressIsLocal(destination) ? TheLinkTable().own : destination;
    // The number wraps from 65535 to 0.
    current_->message_number = counter_++;
    ClearFailed();
    StartPacket();
}

void Packetizer::EndMessage() {
    KernelLockGuard guard;
    if (!current_) {
        return;
    }
    const CountedPtr<PacketizerRecord> ended = current_;
    CloseCurrentPacket();
    // Decided once for the whole message, so a refusal never leaves some of its fragments queued.
    if (!LinkMayQueue(ended->destination)) {
        ended->packets.Clear();
    }
    // One at a time: queuing a packet may post a message of its own, which is
    // cut and queued whole before the rest of this one.
    for (;;) {
        CountedPtr<PacketBlock> packet;
        ended->packets.TakeFirst(packet);
        if (!packet) {
            break;
        }
        // The total is known only now, so it is written into each packet just before queuing.
        PutU16(packet->Packet() + kFragmentCountAt, ended->packet_count);
        LinkQueuePacket(packet);
    }
    current_ = stack_top_;
    if (!current_) {
        StreamAttach(nullptr, 0);
        return;
    }
    // Pop the stack before clearing the link: the other way round, the records further down would
    // be lost.
    stack_top_ = current_->next;
    current_->next = nullptr;
    --stack_count_;
    StreamAttach(current_->current->Packet() + kDataAt, kMaxPacketData);
    SetWritePosition(current_->saved_write_position);
}

}  // namespace qp
