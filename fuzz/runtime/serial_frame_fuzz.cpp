// Bytes off a serial line in reads of any size: records of {read length, bytes}.
// The frame receiver holds at most its room and hands out only frames whose
// length and checksum are good; each goes to a serial link on a line that takes
// every write, whose state machine must stay within its five states.
#include "control/runtime/streams/checksum.h"
#include "control/runtime/links/serial_frame.h"
#include "control/runtime/links/serial_link.h"
#include "control/runtime/links/tests/link_probe.h"
#include "fuzz/runtime/link_fuzz_support.h"

namespace {

class OpenLine final : public qp::SerialLine {
public:
    bool SerialQueueWrite(const qp::CountedPtr<qp::PacketBlock>& block, int32_t offset, int32_t length,
                          uint16_t) override {
        linkfuzz::Check(offset >= 0 && length > 0 && static_cast<uint32_t>(offset + length) <= block->size);
        return true;
    }
    void SerialSwitchRate(uint32_t rate) override { linkfuzz::Check(rate <= qp::kMaxBaudRate); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    linkfuzz::TheSetup();
    const int32_t usage_before = qp::HeapUsage();
    {
        qp::SerialFrameReceiver receiver;
        qp::SerialLink link;
        link.SerialLinkOpen(qp::CountedNew<OpenLine>(), {qp::kSerialManager, 0, 0});
        linkfuzz::Input in(data, size);
        while (in.More()) {
            size_t length = 0;
            const uint8_t* bytes = in.Take(in.U8() * 16 + 1, length);
            receiver.Append(bytes, static_cast<int32_t>(length));
            linkfuzz::Check(qp::LinkProbe::Held(receiver) <= qp::kReceiveRoom);
            qp::CountedPtr<qp::PacketBlock> frame;
            while (receiver.NextFrame(frame)) {
                const int32_t frame_length = qp::FrameLength(*frame);
                linkfuzz::Check(frame_length >= 3 && frame_length <= qp::kMaxFrameLength);
                const int32_t covered = frame_length + qp::kChecksummedExtra;
                linkfuzz::Check(qp::ByteSum32(frame->At(qp::kSyncAt), covered) ==
                                qp::GetU32(frame->At(qp::kSyncAt + covered)));
            }
            link.SerialLinkReceive(bytes, static_cast<int32_t>(length));
            link.SerialLinkPoll();
            linkfuzz::Check(qp::LinkProbe::State(link) >= qp::kSerialNegotiating && qp::LinkProbe::State(link) <= qp::kSerialAwaitingAck);
        }
        linkfuzz::ResetLinks();
    }
    linkfuzz::Check(qp::HeapUsage() == usage_before);
    return 0;
}
