// What a TCP link in the making takes as the answer that shows a connection
// to be its far end's, and what it passes back to the far end meanwhile.
//
// The first thing this host sends over its own connection is its
// announcement with a sequence drawn among kProbeSpread (a probe); the far
// end passes it back over its connection, as every host passes on what is
// flooded. A connection from the far end's address whose hello names its
// port is only a candidate until it carries that answer. A claimant at that
// address cannot read this host's connection: it can only guess, and each
// answer with another sequence is a wrong guess. Guesses are counted per
// connection, per link in the making and per address, so that opening
// connections one after another, however fast, gets a claimant no more
// guesses: at most kProbesPerLink * kGuessesPerProbe (12 among 16,384, one
// chance in 1,365) for each link in the making, and at most
// kGuessesPerAddress in any kGuessTicks link ticks at one address. Answers
// beyond those are passed over unread, the unit's own among them; a link in
// the making that passed one over starts again with a new probe once its
// address may guess again, and the unit's connection, never closed for it,
// passes that one back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "control/runtime/links/link_packet.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// A candidate is closed at its third wrong answer: a far end passes back at
// most two that a claimant at its side made it take in this host's name
// (kPassedBack), so the far end's own connection is never closed for them.
inline constexpr uint8_t kGuessesPerConnection = 3;
// Wrong answers that one probe takes, over all the candidates of its link;
// probes that one link in the making sends.
inline constexpr uint8_t kGuessesPerProbe = 6;
inline constexpr uint8_t kProbesPerLink = 2;
// Wrong answers of one address that are looked at in any kGuessTicks link
// ticks, over all its candidates and links in the making. A half-made link
// lives 50 ticks: two such spans.
inline constexpr size_t kGuessesPerAddress = 6;
inline constexpr uint32_t kGuessTicks = 25;
// Addresses whose guesses are counted at once. Only an address with a link
// in the making is counted, and at most 20 links are made at once; should
// more addresses have guessed within kGuessTicks, a new one is passed over
// until one of them is done.
inline constexpr size_t kGuessRecords = 64;

// The announcement a link in the making sent, and the identity it went out
// in.
struct Probe {
    HostAddress as;
    uint16_t sequence = 0;
};

// The wrong answers of each address lately, over all its connections.
class AddressGuesses {
public:
    // Whether one more answer of the address may be looked at, at the tick.
    [[nodiscard]] bool MayGuess(uint32_t address, uint32_t tick) const;
    // One more wrong answer of the address, looked at at the tick.
    void Count(uint32_t address, uint32_t tick);

private:
    struct Record {
        uint32_t address = 0;
        // The ticks of its latest wrong answers; `next` is the oldest once
        // all are filled.
        std::array<uint32_t, kGuessesPerAddress> at{};
        uint8_t count = 0;
        uint8_t next = 0;
    };
    // Whether the record counts nothing within kGuessTicks of the tick.
    [[nodiscard]] static bool Idle(const Record& r, uint32_t tick);
    // The index of the address's record; records_.size() when it has none.
    [[nodiscard]] size_t Find(uint32_t address, uint32_t tick) const;

    std::array<Record, kGuessRecords> records_{};
};

// The probes of one link in the making and the answers they took.
class ProbeAnswers {
public:
    enum class Verdict : uint8_t {
        // Not this host's announcement passed back with a path of two entries.
        kNotAnAnswer,
        // The latest probe: the connection is the far end's.
        kTaken,
        // An earlier probe, passed back late: neither right nor a guess.
        kStale,
        // Another sequence: a guess, counted.
        kWrong,
        // Not looked at: the probe or the address has had its guesses.
        kPassedOver,
    };

    // The first probe sent.
    void Start(const Probe& probe);
    // A frame of a candidate from `address`, at the tick.
    [[nodiscard]] Verdict Judge(const PacketBlock& frame, uint32_t address, uint32_t tick, AddressGuesses& guesses);
    // Whether the link in the making sends a new probe now: its probe took
    // its guesses, or an answer was passed over, and the address may guess
    // again.
    [[nodiscard]] bool WantsAnother(uint32_t address, uint32_t tick, const AddressGuesses& guesses) const;
    // The new probe sent.
    void Another(const Probe& probe);
    [[nodiscard]] const Probe& Latest() const { return sent_[probes_ == 0 ? 0 : probes_ - 1]; }
    [[nodiscard]] uint8_t Probes() const { return probes_; }

private:
    std::array<Probe, kProbesPerLink> sent_{};
    uint8_t probes_ = 0;
    // Wrong answers to the latest probe.
    uint8_t wrong_ = 0;
    uint8_t passed_over_ = 0;
};

// The far end's own announcements that candidates passed back over one
// connection of this host's, counted by the host each announced: two each,
// as many as a link in the making sends probes, for up to kPassedBackHosts
// hosts. Only those in the far end's own name are wrong answers there, and
// fewer than kGuessesPerConnection. What does not fit is owed to the
// candidate it came on, and passed back once that candidate is the receiver.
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

// A candidate's count of its wrong answers, and what it is owed.
struct CandidateAnswers {
    uint8_t wrong = 0;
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
// One whole frame of a candidate from `address`, at the tick, under the
// kernel lock. `probes` is null while the link in the making is a connect
// back under way, which has sent nothing yet that could be answered.
[[nodiscard]] CandidateStep StepCandidate(ProbeAnswers* probes, PassedBack& passed_back, CandidateAnswers& candidate,
                                          AddressGuesses& guesses, uint32_t address, uint32_t tick,
                                          const CountedPtr<PacketBlock>& frame, ToPassBack& pass_back);

}  // namespace qp
