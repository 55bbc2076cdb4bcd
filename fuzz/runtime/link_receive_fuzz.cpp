// Packets from a peer as the link layer receives them: records of {control
// byte, u16 length, bytes}. The control byte picks the link the packet came on
// and whether a link tick comes first; the frame length is the bytes given.
// Nothing may crash or read outside a packet, the route table keeps at most 20
// rows, and once the hosts are dropped no counted block is left.
#include "control/runtime/links/tests/link_probe.h"
#include "fuzz/runtime/link_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    linkfuzz::TheSetup();
    const int32_t usage_before = qp::HeapUsage();
    {
        linkfuzz::Input in(data, size);
        while (in.More()) {
            const uint8_t control = in.U8();
            size_t length = 0;
            const uint8_t* bytes = in.Take(in.U16() % 1100, length);
            if ((control & 1) != 0) {
                qp::LinkTick();
            }
            qp::CountedPtr<qp::PacketBlock> block =
                qp::PacketBlockNew(static_cast<uint32_t>(length + qp::kBlockOverhead));
            std::memcpy(block->Packet(), bytes, length);
            qp::PutU16(block->FrameHeader() + qp::kFrameLengthAt, static_cast<uint16_t>(length + 3));
            const qp::LinkId link{static_cast<uint32_t>(control >> 1 & 1), static_cast<uint16_t>(control >> 2 & 3), 0};
            qp::LinkReceive(block, link);
            linkfuzz::Check(qp::TheRouteTable().Copy().count <= qp::kRouteTableRows);
            linkfuzz::Check(qp::LinkProbe::SourceCount(qp::TheReassembly()) <= qp::kReassemblySources);
        }
        linkfuzz::ResetLinks();
    }
    linkfuzz::Check(qp::HeapUsage() == usage_before);
    return 0;
}
