// What a TCP link in the making takes as the answer that shows a connection
// to be its far end's, and what it passes back to the far end meanwhile.
//
// The first things this host sends over its own connection are two of its
// announcements, each with a sequence drawn among kProbeSpread (a pair of
// probes); the far end passes them back over its connection, as every host
// passes on what is flooded. A connection from the far end's address whose
// hello names its port is only a candidate until it has carried both back.
// A claimant at that address cannot read this host's connection: it can only
// guess. Each candidate is judged on its own answers alone, kAnswersPerConnection
// of them at most, so that nothing a claimant sends on its connections (or
// on links in the making of its own, from any address) counts against the
// far end's: the far end's answers are looked at whatever came before them.
// Four answers carry both sequences of a pair with one chance in 22 million
// (12 among 16,384 × 16,383 pairs); a link in the making looks at
// kAnswersPerLink answers at most, over all its candidates (one chance in
// 1,365 however many connections they come on), and is given up past them,
// as it is after kHalfMadeTicks: the far end links again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "control/runtime/links/link_packet.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// The probes a link in the making sends, both at once.
inline constexpr uint8_t kProbesPerLink = 2;
// Answers a candidate may carry: the far end passes back at most two that a
// claimant at its side made it take in this host's name (kPassedBack), then
// this host's two. A candidate is closed at its fourth that did not make it
// the receiver, whichever of them were right: how far a claimant's guesses
// got never shows.
inline constexpr uint8_t kAnswersPerConnection = 4;
// Answers that one link in the making looks at, over all its candidates.
inline constexpr uint32_t kAnswersPerLink = 65536;

// An announcement a link in the making sent, and the identity it went out
// in.
struct Probe {
    HostAddress as;
    uint16_t sequence = 0;
};

// A candidate's answers so far, and its own announcements not passed back
// when they came (Owed, below).
struct CandidateAnswers;

// The probes of one link in the making and the answers it looked at.
class ProbeAnswers {
public:
    enum class Verdict : uint8_t {
        // Not this host's announcement passed back with a path of two entries.
        kNotAnAnswer,
        // The candidate has carried both probes back: it is the far end's.
        kTaken,
        // An answer counted against the candidate and the link in the making,
        // right or not.
        kCounted,
        // Not looked at: the link in the making has looked at all it may.
        kSpent,
    };

    // The pair sent; sequences that differ.
    void Start(const Probe& first, const Probe& second);
    // A frame of a candidate.
    [[nodiscard]] Verdict Judge(const PacketBlock& frame, CandidateAnswers& candidate);
    // The link in the making has looked at kAnswersPerLink answers: it is
    // given up.
    [[nodiscard]] bool Spent() const { return looked_at_ >= kAnswersPerLink; }
    [[nodiscard]] const std::array<Probe, kProbesPerLink>& Sent() const { return sent_; }

private:
    std::array<Probe, kProbesPerLink> sent_{};
    uint32_t looked_at_ = 0;
};

// The far end's own announcements that candidates passed back over one
// connection of this host's, counted by the host each announced: two each,
// as many as a link in the making sends probes, for up to kPassedBackHosts
// hosts. Only those in the far end's own name are answers there, and with
// the far end's two they fit in kAnswersPerConnection. What does not fit is
// owed to the candidate it came on, and passed back once that candidate is
// the receiver.
inline constexpr uint8_t kPassedBack = kProbesPerLink;
inline constexpr size_t kPassedBackHosts = 64;
class PassedBack {
public:
    // Counts one more for `host`; false when that host has had its share, or
    // the hosts their room.
    [[nodiscard]] bool Take(const HostAddress& host);

private:
    std::array<HostAddress, kPassedBackHosts> hosts_{};
    std::array<uint8_t, kPassedBackHosts> times_{};
    size_t count_ = 0;
};

// A candidate's own announcements that were not passed back when they came,
// the latest kPassedBack: what the far end's own connection is owed, however
// much its claimants had passed back before.
class Owed {
public:
    void Keep(const CountedPtr<PacketBlock>& announcement);
    [[nodiscard]] const CountedPtr<PacketBlock>* begin() const { return kept_.data(); }
    [[nodiscard]] const CountedPtr<PacketBlock>* end() const { return kept_.data() + count_; }

private:
    std::array<CountedPtr<PacketBlock>, kPassedBack> kept_{};
    size_t count_ = 0;
};

struct CandidateAnswers {
    // Answers it carried, and which probes were among them (a bit each).
    uint8_t answers = 0;
    uint8_t carried = 0;
    Owed owed;
};

// The far end's own announcements to pass back over this host's connection
// after a candidate's frame: the frame itself, or what the candidate was
// owed once it is the receiver.
struct ToPassBack {
    std::array<CountedPtr<PacketBlock>, kPassedBack> announcements{};
    size_t count = 0;
    void Add(const CountedPtr<PacketBlock>& announcement) { announcements[count++] = announcement; }
    [[nodiscard]] const CountedPtr<PacketBlock>* begin() const { return announcements.data(); }
    [[nodiscard]] const CountedPtr<PacketBlock>* end() const { return announcements.data() + count; }
};

enum class CandidateStep : uint8_t { kWaiting, kReceiver, kClosed };
// One whole frame of a candidate, under the kernel lock. `probes` is null
// while the link in the making is a connect back under way, which has sent
// nothing yet that could be answered.
[[nodiscard]] CandidateStep StepCandidate(ProbeAnswers* probes, PassedBack& passed_back, CandidateAnswers& candidate,
                                          const CountedPtr<PacketBlock>& frame, ToPassBack& pass_back);

}  // namespace qp
