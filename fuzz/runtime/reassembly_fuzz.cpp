// Data packets for this host in any order and number: records of {source,
// message number, fragment index, fragment count, data length, data}. Whatever
// arrives, messages are read only from within their packets, every message
// delivered is whole, the packets held stay within bounds, and dropping them
// all leaves no counted block behind.
#include "control/runtime/links/tests/link_probe.h"
#include "fuzz/runtime/link_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    linkfuzz::TheSetup();
    const int32_t usage_before = qp::HeapUsage();
    {
        linkfuzz::Input in(data, size);
        while (in.More()) {
            const qp::HostAddress source{static_cast<uint16_t>(in.U8() % 40 + 1), 7};
            const uint16_t number = in.U8();
            const uint16_t index = in.U8() % 8;
            const uint16_t count = in.U8() % 8;
            size_t length = 0;
            const uint8_t* bytes = in.Take(in.U16() % (qp::kMaxPacketData + 1), length);
            qp::CountedPtr<qp::PacketBlock> block = qp::PacketBlockNew(qp::kDataBlockSize);
            uint8_t* p = block->Packet();
            qp::PutU16(p + qp::kLengthAt, static_cast<uint16_t>(qp::kDataPacketHeader + length));
            p[qp::kTypeAt] = qp::kPacketData;
            qp::PutHost(p + qp::kSourceAt, source);
            qp::PutHost(p + qp::kDestinationAt, linkfuzz::kOwnHost);
            qp::PutU16(p + qp::kMessageNumberAt, number);
            qp::PutU16(p + qp::kFragmentIndexAt, index);
            qp::PutU16(p + qp::kFragmentCountAt, count);
            std::memcpy(p + qp::kDataAt, bytes, length);
            qp::TheReassembly().Receive(block, 0);
            linkfuzz::Check(qp::TheReassembly().HeldPackets() <= qp::kReassemblyPackets);
            linkfuzz::Check(qp::LinkProbe::SourceCount(qp::TheReassembly()) <= qp::kReassemblySources);
            linkfuzz::Check(qp::TheLinkTable().own == linkfuzz::kOwnHost);
        }
        linkfuzz::ResetLinks();
    }
    linkfuzz::Check(qp::HeapUsage() == usage_before);
    return 0;
}
