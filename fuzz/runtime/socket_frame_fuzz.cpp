// A TCP connection's bytes after the hello, handed out in pieces whose sizes
// the first byte sets: frames are read whole or the connection ends, a frame
// length no link carries ends it, and each frame read goes to the link layer.
#include "control/runtime/links/socket_link_manager.h"
#include "fuzz/runtime/link_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    linkfuzz::TheSetup();
    const int32_t usage_before = qp::HeapUsage();
    {
        linkfuzz::PieceSource source(data + 1, size - 1, data[0] % 64 + 1);
        qp::CountedPtr<qp::PacketBlock> frame;
        while (qp::SocketReadFrame(source, frame)) {
            const int32_t packet = qp::FrameLength(*frame) - 3;
            linkfuzz::Check(packet >= qp::kMinPacketLength && packet <= qp::kMaxPacketLength);
            linkfuzz::Check(frame->size == static_cast<uint32_t>(packet + qp::kBlockOverhead));
            qp::LinkReceive(frame, {qp::kSocketManager, 0, 0});
            frame = nullptr;
        }
        frame = nullptr;
        linkfuzz::ResetLinks();
    }
    linkfuzz::Check(qp::HeapUsage() == usage_before);
    return 0;
}
