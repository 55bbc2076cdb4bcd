// A candidate connection's bytes after the hello, handed out in pieces whose
// sizes the first byte sets, read as frames whole: each goes through what a
// link in the making does with a candidate's frame (StepCandidate), against
// two probes whose sequences the next four bytes set. Only a candidate that
// has carried both probes back, among its first four answers, is the
// receiver; it is closed at its fourth otherwise; only the far end's own
// announcements are passed back; and every counted block is gone after.
#include "control/runtime/links/probe_answers.h"
#include "control/runtime/links/socket_link_manager.h"
#include "fuzz/runtime/link_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    linkfuzz::TheSetup();
    const int32_t usage_before = qp::HeapUsage();
    {
        qp::ProbeAnswers probes;
        const uint16_t first = qp::GetU16(data + 1);
        const uint16_t second = qp::GetU16(data + 3);
        probes.Start({linkfuzz::kOwnHost, first}, {linkfuzz::kOwnHost, second});
        qp::PassedBack passed_back;
        qp::CandidateAnswers candidate;
        linkfuzz::PieceSource source(data + 5, size - 5, data[0] % 64 + 1);
        // Which probes the answers so far carried, and how many there were.
        bool carried_first = false;
        bool carried_second = false;
        int answers = 0;
        qp::CountedPtr<qp::PacketBlock> frame;
        while (qp::SocketReadFrame(source, frame)) {
            const bool answer = qp::PacketType(*frame) == qp::kPacketAnnounce &&
                                qp::PacketLength(*frame) == qp::kPathAt + 2 * qp::kHostAddressBytes &&
                                qp::GetHost(frame->Packet() + qp::kPathAt) == linkfuzz::kOwnHost;
            if (answer) {
                const uint16_t sequence = qp::GetU16(frame->Packet() + qp::kSequenceAt);
                carried_first = carried_first || sequence == first;
                carried_second = carried_second || sequence == second;
                ++answers;
            }
            qp::ToPassBack pass_back;
            const qp::CandidateStep step = qp::StepCandidate(&probes, passed_back, candidate, frame, pass_back);
            linkfuzz::Check((step == qp::CandidateStep::kReceiver) == (answer && carried_first && carried_second));
            linkfuzz::Check((step == qp::CandidateStep::kClosed) ==
                            (answer && !(carried_first && carried_second) && answers >= qp::kAnswersPerConnection));
            for (const qp::CountedPtr<qp::PacketBlock>& announcement : pass_back) {
                linkfuzz::Check(qp::PacketType(*announcement) == qp::kPacketAnnounce &&
                                qp::PacketLength(*announcement) == qp::kFloodOriginLength);
                linkfuzz::Check(qp::LinkRelayOf(*announcement) != nullptr);
            }
            if (step != qp::CandidateStep::kWaiting) {
                break;
            }
            frame = nullptr;
        }
        frame = nullptr;
        linkfuzz::ResetLinks();
    }
    linkfuzz::Check(qp::HeapUsage() == usage_before);
    return 0;
}
