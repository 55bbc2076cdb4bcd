// A candidate connection's bytes after the hello, handed out in pieces whose
// sizes the first byte sets, read as frames whole: each goes through what a
// link in the making does with a candidate's frame (StepCandidate), against
// a probe whose sequence the next two bytes set, and each frame's counter
// (which no receiver looks at) moves the link ticks on, so that guesses,
// passed-over answers and new probes meet. Only the latest probe passed back
// makes the candidate the receiver; only the far end's own announcements are
// passed back; and every counted block is gone after.
#include "control/runtime/links/probe_answers.h"
#include "control/runtime/links/socket_link_manager.h"
#include "fuzz/runtime/link_fuzz_support.h"

namespace {

constexpr uint32_t kAddress = 0x0100007F;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    linkfuzz::TheSetup();
    const int32_t usage_before = qp::HeapUsage();
    {
        qp::AddressGuesses guesses;
        qp::ProbeAnswers probes;
        uint16_t sequence = qp::GetU16(data + 1);
        probes.Start({linkfuzz::kOwnHost, sequence});
        qp::PassedBack passed_back;
        qp::CandidateAnswers candidate;
        linkfuzz::PieceSource source(data + 3, size - 3, data[0] % 64 + 1);
        uint32_t tick = 0;
        qp::CountedPtr<qp::PacketBlock> frame;
        while (qp::SocketReadFrame(source, frame)) {
            const bool right = qp::PacketType(*frame) == qp::kPacketAnnounce &&
                               qp::PacketLength(*frame) == qp::kPathAt + 2 * qp::kHostAddressBytes &&
                               qp::GetHost(frame->Packet() + qp::kPathAt) == linkfuzz::kOwnHost &&
                               qp::GetU16(frame->Packet() + qp::kSequenceAt) == probes.Latest().sequence;
            qp::ToPassBack pass_back;
            const qp::CandidateStep step =
                qp::StepCandidate(&probes, passed_back, candidate, guesses, kAddress, tick, frame, pass_back);
            linkfuzz::Check(step != qp::CandidateStep::kReceiver || right);
            for (const qp::CountedPtr<qp::PacketBlock>& announcement : pass_back) {
                linkfuzz::Check(qp::PacketType(*announcement) == qp::kPacketAnnounce &&
                                qp::PacketLength(*announcement) == qp::kFloodOriginLength);
                linkfuzz::Check(qp::LinkRelayOf(*announcement) != nullptr);
            }
            if (step != qp::CandidateStep::kWaiting) {
                break;
            }
            tick += qp::GetU16(frame->FrameHeader() + qp::kFrameCounterAt) % 32;
            if (probes.WantsAnother(kAddress, tick, guesses)) {
                sequence = static_cast<uint16_t>(sequence + 1);
                probes.Another({linkfuzz::kOwnHost, sequence});
            }
            frame = nullptr;
        }
        frame = nullptr;
        linkfuzz::ResetLinks();
    }
    linkfuzz::Check(qp::HeapUsage() == usage_before);
    return 0;
}
