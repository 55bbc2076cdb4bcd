// The Reassembly: collects the Data packets that arrive for this host, per source
// host, and hands each complete message to the router as a stream that reads
// straight out of the packets. A message whose packets do not agree (a lost
// fragment, two messages mixed) is discarded. Reading past the last packet of a
// message fails instead of going on. The packets held are bounded: beyond
// 32 sources or 4096 packets the oldest incomplete messages are dropped. Used
// only under the kernel lock.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/links/link_packet.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

inline constexpr int32_t kReassemblySources = 32;
inline constexpr int32_t kReassemblyPackets = 4096;

// The packets of one source that do not form a message yet, in arrival order.
struct ReassemblySource : CountedListLinks<ReassemblySource> {
    CountedList<PacketBlock> packets;
    HostAddress source;
};

class Reassembly final : public BinaryStream {
public:
    // Moves to the next packet of the message; false after the last.
    [[nodiscard]] bool Refill() override;
    // Reads only.
    void Grow() override {}
    [[nodiscard]] int64_t ReadableBytes() const override;

    // A Data packet for this host, its Ack already sent, and the index of the
    // link it came over (LinkIndex). The last fragment of a message (index =
    // count - 1) completes it: when the source holds exactly count packets and
    // the first carries the last one's message number, the router reads the
    // message; in every case the source's packets then go.
    void Receive(const CountedPtr<PacketBlock>& packet, uint32_t link);
    // The host is gone: its incomplete message goes with it.
    void DropSource(const HostAddress& host);
    // The links are gone: every incomplete message goes.
    void DropAll();

    [[nodiscard]] int32_t HeldPackets() const;

private:
    // The link tests and fuzz targets count the sources (tests/link_probe.h).
    friend struct LinkProbe;

    void AttachNext();
    // Unlinks the source with its packets, when it is still listed.
    void Discard(ReassemblySource* source);

    CountedList<ReassemblySource> sources_;
    // The packet that the stream moves to next.
    CountedPtr<PacketBlock> next_fragment_;
};

[[nodiscard]] Reassembly& TheReassembly();

}  // namespace qp
