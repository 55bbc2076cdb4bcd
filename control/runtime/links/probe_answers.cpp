// The answers that a link in the making's probes take, and what it passes
// back.
#include "control/runtime/links/probe_answers.h"

#include <algorithm>

namespace qp {

void ProbeAnswers::Start(const Probe& first, const Probe& second) {
    sent_ = {first, second};
    looked_at_ = 0;
}

ProbeAnswers::Verdict ProbeAnswers::Judge(const PacketBlock& frame, CandidateAnswers& candidate) {
    if (PacketType(frame) != kPacketAnnounce || PacketLength(frame) != kPathAt + 2 * kHostAddressBytes ||
        GetHost(frame.Packet() + kPathAt) != sent_[0].as) {
        return Verdict::kNotAnAnswer;
    }
    if (Spent()) {
        return Verdict::kSpent;
    }
    ++looked_at_;
    ++candidate.answers;
    const uint16_t sequence = GetU16(frame.Packet() + kSequenceAt);
    for (size_t i = 0; i < sent_.size(); ++i) {
        if (sequence == sent_[i].sequence) {
            candidate.carried = static_cast<uint8_t>(candidate.carried | 1u << i);
        }
    }
    return candidate.carried == (1u << kProbesPerLink) - 1 ? Verdict::kTaken : Verdict::kCounted;
}

bool PassedBack::Take(const HostAddress& host) {
    for (size_t i = 0; i < count_; ++i) {
        if (hosts_[i] == host) {
            if (times_[i] >= kPassedBack) {
                return false;
            }
            ++times_[i];
            return true;
        }
    }
    if (count_ == kPassedBackHosts) {
        return false;
    }
    hosts_[count_] = host;
    times_[count_] = 1;
    ++count_;
    return true;
}

void Owed::Keep(const CountedPtr<PacketBlock>& announcement) {
    if (count_ == kept_.size()) {
        std::move(kept_.begin() + 1, kept_.end(), kept_.begin());
        --count_;
    }
    kept_[count_++] = announcement;
}

CandidateStep StepCandidate(ProbeAnswers* probes, PassedBack& passed_back, CandidateAnswers& candidate,
                            const CountedPtr<PacketBlock>& frame, ToPassBack& pass_back) {
    switch (probes != nullptr ? probes->Judge(*frame, candidate) : ProbeAnswers::Verdict::kNotAnAnswer) {
        case ProbeAnswers::Verdict::kTaken:
            // What the far end's connection is owed: its announcements that
            // claimants left no room for, so that its own link in the making
            // gets its answer too.
            for (const CountedPtr<PacketBlock>& owed : candidate.owed) {
                pass_back.Add(owed);
            }
            return CandidateStep::kReceiver;
        case ProbeAnswers::Verdict::kCounted:
            // Guesses, unless the far end passed back what a claimant there
            // sent in this host's name (at most kPassedBack, before this
            // host's own two).
            return candidate.answers >= kAnswersPerConnection ? CandidateStep::kClosed : CandidateStep::kWaiting;
        case ProbeAnswers::Verdict::kSpent:
            return CandidateStep::kClosed;
        case ProbeAnswers::Verdict::kNotAnAnswer:
            break;
    }
    // The far end's own announcement goes back to it over this host's
    // connection: a far end whose link waits for the same answer gets it
    // there. What does not fit is owed to the candidate.
    if (PacketType(*frame) == kPacketAnnounce && PacketLength(*frame) == kFloodOriginLength) {
        if (passed_back.Take(GetHost(frame->Packet() + kPathAt))) {
            pass_back.Add(frame);
        } else {
            candidate.owed.Keep(frame);
        }
    }
    return CandidateStep::kWaiting;
}

}  // namespace qp
