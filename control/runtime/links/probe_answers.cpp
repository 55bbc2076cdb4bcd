// The guesses at a link in the making's probe, and what it passes back.
#include "control/runtime/links/probe_answers.h"

#include <algorithm>

namespace qp {

bool AddressGuesses::Idle(const Record& r, uint32_t tick) {
    if (r.count == 0) {
        return true;
    }
    const uint32_t newest = r.at[(r.next + kGuessesPerAddress - 1) % kGuessesPerAddress];
    return tick - newest >= kGuessTicks;
}

size_t AddressGuesses::Find(uint32_t address, uint32_t tick) const {
    for (size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].address == address && !Idle(records_[i], tick)) {
            return i;
        }
    }
    return records_.size();
}

bool AddressGuesses::MayGuess(uint32_t address, uint32_t tick) const {
    const size_t found = Find(address, tick);
    if (found == records_.size()) {
        // A new record must be had for it.
        return std::any_of(records_.begin(), records_.end(), [&](const Record& e) { return Idle(e, tick); });
    }
    const Record& r = records_[found];
    return r.count < kGuessesPerAddress || tick - r.at[r.next] >= kGuessTicks;
}

void AddressGuesses::Count(uint32_t address, uint32_t tick) {
    const size_t found = Find(address, tick);
    Record* r = found < records_.size() ? &records_[found] : nullptr;
    if (r == nullptr) {
        const auto idle =
            std::find_if(records_.begin(), records_.end(), [&](const Record& e) { return Idle(e, tick); });
        if (idle == records_.end()) {
            return;
        }
        r = &*idle;
        *r = {};
        r->address = address;
    }
    r->at[r->next] = tick;
    r->next = static_cast<uint8_t>((r->next + 1) % kGuessesPerAddress);
    r->count = static_cast<uint8_t>(std::min<size_t>(r->count + 1u, kGuessesPerAddress));
}

void ProbeAnswers::Start(const Probe& probe) {
    *this = {};
    Another(probe);
}

ProbeAnswers::Verdict ProbeAnswers::Judge(const PacketBlock& frame, uint32_t address, uint32_t tick,
                                          AddressGuesses& guesses) {
    if (PacketType(frame) != kPacketAnnounce || PacketLength(frame) != kPathAt + 2 * kHostAddressBytes) {
        return Verdict::kNotAnAnswer;
    }
    const HostAddress origin = GetHost(frame.Packet() + kPathAt);
    const uint16_t sequence = GetU16(frame.Packet() + kSequenceAt);
    if (std::none_of(sent_.begin(), sent_.begin() + probes_, [&](const Probe& p) { return p.as == origin; })) {
        return Verdict::kNotAnAnswer;
    }
    // Beyond the guesses allowed, an answer is not even looked at: the
    // right one among them would pass for the far end.
    if (wrong_ >= kGuessesPerProbe || !guesses.MayGuess(address, tick)) {
        passed_over_ = 1;
        return Verdict::kPassedOver;
    }
    const Probe& latest = Latest();
    if (origin == latest.as && sequence == latest.sequence) {
        return Verdict::kTaken;
    }
    if (std::any_of(sent_.begin(), sent_.begin() + probes_,
                    [&](const Probe& p) { return p.as == origin && p.sequence == sequence; })) {
        return Verdict::kStale;
    }
    guesses.Count(address, tick);
    ++wrong_;
    return Verdict::kWrong;
}

bool ProbeAnswers::WantsAnother(uint32_t address, uint32_t tick, const AddressGuesses& guesses) const {
    return probes_ != 0 && probes_ < kProbesPerLink && (passed_over_ != 0 || wrong_ >= kGuessesPerProbe) &&
           guesses.MayGuess(address, tick);
}

void ProbeAnswers::Another(const Probe& probe) {
    if (probes_ >= kProbesPerLink) {
        return;
    }
    sent_[probes_++] = probe;
    wrong_ = 0;
    passed_over_ = 0;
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
                            AddressGuesses& guesses, uint32_t address, uint32_t tick,
                            const CountedPtr<PacketBlock>& frame, ToPassBack& pass_back) {
    switch (probes != nullptr ? probes->Judge(*frame, address, tick, guesses) : ProbeAnswers::Verdict::kNotAnAnswer) {
        case ProbeAnswers::Verdict::kTaken:
            // What the far end's connection is owed: its announcements that
            // claimants left no room for, so that its own link in the making
            // gets its answer too.
            for (const CountedPtr<PacketBlock>& owed : candidate.owed) {
                pass_back.Add(owed);
            }
            return CandidateStep::kReceiver;
        case ProbeAnswers::Verdict::kWrong:
            // A guess, unless the far end passed back what a claimant there
            // sent in this host's name (at most kPassedBack).
            return ++candidate.wrong >= kGuessesPerConnection ? CandidateStep::kClosed : CandidateStep::kWaiting;
        case ProbeAnswers::Verdict::kStale:
        case ProbeAnswers::Verdict::kPassedOver:
            return CandidateStep::kWaiting;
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
