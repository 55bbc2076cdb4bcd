// Putting received Data packets back together.
#include "control/runtime/links/reassembly.h"

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/messaging/message_router.h"

namespace qp {
namespace {

// Queues arriving Data packets per source host until a fragment with index count - 1 ends the
// message. Receive then points the stream at the first packet and calls InboundDeliver; Refill
// walks on through the packets' next links. One object with one cursor, next_fragment_, serves
// every message, so the cursor and the stream are cleared before Receive returns.
int32_t DataLength(const PacketBlock& packet) {
    return PacketLength(packet) - kDataPacketHeader;
}

}  // namespace

Reassembly& TheReassembly() {
    static Reassembly reassembly;
    return reassembly;
}

int32_t Reassembly::HeldPackets() const {
    int32_t held = 0;
    for (const ReassemblySource* s = sources_.First(); s != nullptr; s = s->next.Get()) {
        held += s->packets.Count();
    }
    return held;
}

void Reassembly::AttachNext() {
    const CountedPtr<PacketBlock> fragment = next_fragment_;
    StreamAttach(fragment->Packet() + kDataAt, DataLength(*fragment));
    next_fragment_ = fragment->next;
}

bool Reassembly::Refill() {
    if (!next_fragment_) {
        return false;
    }
    AttachNext();
    return true;
}

// What is left of the attached packet plus the data of each packet not attached yet: 100 bytes
// left here and 200 in the next make 300.
int64_t Reassembly::ReadableBytes() const {
    int64_t bytes = Capacity() - ReadPosition();
    for (const PacketBlock* p = next_fragment_.Get(); p != nullptr; p = p->next.Get()) {
        bytes += DataLength(*p);
    }
    return bytes;
}

// Compares the pointer with the listed sources before touching it, so a source unlinked earlier is
// left alone.
void Reassembly::Discard(ReassemblySource* source) {
    for (ReassemblySource* s = sources_.First(); s != nullptr; s = s->next.Get()) {
        if (s == source) {
            s->packets.Clear();
            sources_.Unlink(s);
            return;
        }
    }
}

void Reassembly::DropSource(const HostAddress& host) {
    KernelLockGuard guard;
    for (ReassemblySource* s = sources_.First(); s != nullptr; s = s->next.Get()) {
        if (s->source == host) {
            Discard(s);
            return;
        }
    }
}

void Reassembly::DropAll() {
    KernelLockGuard guard;
    while (sources_.First() != nullptr) {
        Discard(sources_.First());
    }
}

void Reassembly::Receive(const CountedPtr<PacketBlock>& packet, uint32_t link) {
    KernelLockGuard guard;
    const int32_t length = PacketLength(*packet);
    if (length < kDataPacketHeader || static_cast<uint32_t>(kBlockOverhead + length) > packet->size) {
        return;
    }
    // Makes room first: at most 4095 packets stay, so this one is the 4096th at most. The source
    // dropped may be this packet's own, which is why the lookup comes after.
    while (HeldPackets() >= kReassemblyPackets) {
        Discard(sources_.First());
    }
    const HostAddress host = PacketSource(*packet);
    CountedPtr<ReassemblySource> source;
    for (ReassemblySource* s = sources_.First(); s != nullptr && !source; s = s->next.Get()) {
        if (s->source == host) {
            source = CountedPtr<ReassemblySource>(s);
        }
    }
    if (!source) {
        while (sources_.Count() >= kReassemblySources) {
            Discard(sources_.First());
        }
        // This counted reference keeps the source alive when delivery unlinks it.
        source = CountedNew<ReassemblySource>();
        source->source = host;
        sources_.Append(source.Get());
    }
    source->packets.Append(packet.Get());

    const uint8_t* p = packet->Packet();
    const int32_t count = GetU16(p + kFragmentCountAt);
    // A count of 0 gives -1, which no index equals, so such a packet never completes a message.
    if (GetU16(p + kFragmentIndexAt) != count - 1) {
        return;
    }
    const PacketBlock* first = source->packets.First();
    // With a count of 3, a lost fragment leaves two packets held and nothing is delivered.
    if (source->packets.Count() == count &&
        GetU16(first->Packet() + kMessageNumberAt) == GetU16(p + kMessageNumberAt)) {
        next_fragment_ = CountedPtr<PacketBlock>(source->packets.First());
        // A failure from reading an earlier message would otherwise carry over to this one.
        ClearFailed();
        AttachNext();
        InboundDeliver(*this, host, link);
    }
    // Delivery can drop the source already (a reply that fails on a link drops
    // the hosts behind it).
    Discard(source.Get());
    next_fragment_ = nullptr;
    StreamAttach(nullptr, 0);
}

}  // namespace qp
