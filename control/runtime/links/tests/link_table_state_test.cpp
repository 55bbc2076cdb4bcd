// The link table driven through random sequences of what its peers do, on four
// links: two whose peers behave (their hosts confirm, they stall, go and link
// again) and two whose peers may do anything (invent hosts up to the link's
// bound, let them go, one by one or eight at once, send Connects and Confirms
// in their names or withhold them, announce other links' hosts behind
// themselves, link again naming another link's neighbour as their far end or
// under a new identity of their own, take every row let go, so that a link
// that behaves links again to rows all kept). After every tick the table is checked
// against what the links trust: a link holds no more than its part of the
// rows, kept ones included, while a host of a link that behaves waits for
// one; a row kept for a handshake ends at its deadline; the neighbour of a
// link that behaves is routed on its own link; and a far end heard on its
// own link again is back on it; a row that a host of a link that behaves
// took from those another link let go is not taken from it within a host's
// life, whatever that link does next; no host takes another link's row
// beyond its own link's part, the rows that link's hosts took from those let
// go counted as the taking link's; a host whose Confirm came takes a free row
// at the tick; and the link a neighbour of a link that behaves is the far end
// of is its own, whatever another link claims. Every choice is drawn from a
// fixed list, whatever the size, and every sequence has at least 100 steps,
// so that each run reaches every hostile move. A failing sequence is shrunk
// and printed. The links in the making, further below, likewise.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "control/runtime/links/link_table.h"
#include "control/runtime/links/probe_answers.h"
#include "control/runtime/links/route_table.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/links/tests/link_test_support.h"

namespace qp::testing {
namespace {

constexpr int kLinks = 4;
// Links 0 and 1 behave; 2 and 3 may do anything.
constexpr int kBehaving = 2;
// Ticks after a link came up or went on after a stall by which its neighbour
// is routed on it: two of its announcements, each asked and confirmed at once.
constexpr uint32_t kSteadyTicks = 2 * kAnnounceEveryTicks + 1;

bool Behaves(int link) {
    return link < kBehaving;
}

// The identity a link's far end announces when it is link `far`'s neighbour.
HostAddress Neighbour(int far) {
    return {static_cast<uint16_t>(0x0200 + far), 0x0000AAAAu + static_cast<uint32_t>(far)};
}
HostAddress Invented(int link, int i) {
    return {static_cast<uint16_t>(0x1000 + link * 0x100 + i), static_cast<uint32_t>(i + 1)};
}

// A list of at most N, copied without allocating: the world is copied for
// every command generated.
template <typename T, size_t N>
struct Few {
    std::array<T, N> items{};
    size_t count = 0;
    [[nodiscard]] size_t size() const { return count; }
    [[nodiscard]] bool empty() const { return count == 0; }
    [[nodiscard]] const T* begin() const { return items.data(); }
    [[nodiscard]] const T* end() const { return items.data() + count; }
    T& operator[](size_t i) { return items[i]; }
    const T& operator[](size_t i) const { return items[i]; }
    void push_back(const T& item) { items[count++] = item; }
    void erase(size_t i) {
        std::copy(items.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  items.begin() + static_cast<std::ptrdiff_t>(count), items.begin() + static_cast<std::ptrdiff_t>(i));
        --count;
    }
};

// What the peers do, as the sequence has it so far.
struct World {
    struct Host {
        int number = 0;
        // Answers this host's Connects with a Confirm.
        bool confirms = true;
    };
    struct Link {
        bool up = true;
        bool stalled = false;
        // Its far end announces itself only every forty ticks, its hosts
        // every ten: silent, not gone.
        bool quiet = false;
        // Whose identity its far end announces: its own number, or another
        // link's neighbour that it claims to be; and, announcing its own,
        // which of the identities it took in turn.
        int far = 0;
        int incarnation = 0;
        uint16_t generation = 0;
        Few<Host, kHostsPerLink> hosts;
        // Other links' hosts that it announces behind itself.
        Few<HostAddress, 8> forged;
        int next_number = 0;
    };
    std::array<Link, kLinks> links;

    World() {
        for (int i = 0; i < kLinks; ++i) {
            links[static_cast<size_t>(i)].far = i;
        }
    }
    Link& At(int i) { return links[static_cast<size_t>(i)]; }
    const Link& At(int i) const { return links[static_cast<size_t>(i)]; }
};

// The identity link i's far end announces.
HostAddress FarOf(const World& w, int i) {
    const World::Link& l = w.At(i);
    if (l.far != i || l.incarnation == 0) {
        return Neighbour(l.far);
    }
    return {static_cast<uint16_t>(0x0300 + i * 0x10 + l.incarnation), 0x0000BBBBu + static_cast<uint32_t>(i)};
}

class LinkTableState : public LinkTableTest {
public:
    // The peers' side of the links and what the checks remember between ticks.
    struct Net {
        LinkTableState* test = nullptr;
        std::map<uint64_t, uint16_t> sequences;
        // The tick at which each host was first seen keeping a row for a
        // repeated handshake, seen after every command and tick: a host that
        // confirms and connects again keeps a row anew.
        std::map<uint64_t, uint32_t> kept_since;
        std::array<uint32_t, kLinks> steady_since{};
        // Where each link's neighbour was first known since it was last
        // learned: 1 as the far end of its own link, 0 elsewhere (a hostile
        // link announced it first, which the links cannot tell from the
        // truth), -1 not known.
        std::array<int, kLinks> first_on_own{-1, -1, -1, -1};
        size_t answered = 0;
        // Each known host as the last look found it: its link, and whether
        // it held a row (its own or one kept for it).
        struct Seen {
            uint64_t key = 0;
            int link = 0;
            LinkId link_id;
            bool holds = false;
            // It gave its row to a host of another link, and waits for one.
            bool taken = false;
            bool far_end = false;
            // The ticks of the look that first saw it, and of the one that saw
            // it gain the row it holds, and the link it had then (it may have
            // moved since).
            uint32_t first = 0;
            uint32_t gained = 0;
            LinkId gained_on;
            bool operator<(const Seen& other) const { return key < other.key; }
        };
        // By key.
        std::vector<Seen> seen;
        // The neighbour at each link's far end as the last look found it.
        std::array<uint64_t, kLinks> far_end{};
        // Rows let go (expired, a kept row's deadline, gone with their
        // link) as the looks saw them go: the link, the tick, and how many
        // of them are still free for another link's hosts at least (every
        // row gained since counted against each).
        struct LetGo {
            LinkId link;
            uint32_t at = 0;
            int32_t free = 0;
        };
        std::vector<LetGo> let_go;
        // The hosts of links that behave that took a row let go by another
        // link, as the looks could tell for sure, and the tick they took it.
        std::map<uint64_t, uint32_t> keeps;
        // The routes entered and withdrawn, in order: within a look, a host
        // may take a free row and give it to a host of another link again.
        std::unique_ptr<NoticeBox> notices;
    };

    static uint64_t Key(const HostAddress& h) { return (static_cast<uint64_t>(h.id) << 32) | h.instance; }
    static LinkId Id(const World& w, int i) {
        return {kSocketManager, static_cast<uint16_t>(i), w.At(i).generation};
    }

    static void Announce(Net& net, const World& w, int i, const std::vector<HostAddress>& path) {
        const uint16_t sequence = ++net.sequences[Key(path.front())];
        LinkReceive(Received(Flooded(kPacketAnnounce, sequence, path), kFrameToAll), Id(w, i));
    }

    // The far end of each live link answers every Connect sent to it for a
    // host that confirms; what the layer sends is forgotten once read.
    static void AnswerConnects(Net& net, const World& w) {
        std::vector<RecordingManager::Sent>& sent = net.test->tcp.sent;
        for (; net.answered < sent.size(); ++net.answered) {
            const RecordingManager::Sent& s = sent[net.answered];
            if (s.to_all || s.frame[kFrameHeaderSize + kTypeAt] != kPacketConnect) {
                continue;
            }
            const HostAddress to = GetHost(s.frame.data() + kFrameHeaderSize + kDestinationAt);
            const LinkId link = s.link;
            const int i = link.slot;
            if (i >= kLinks || !(link == Id(w, i)) || !w.At(i).up || w.At(i).stalled) {
                continue;
            }
            bool confirms = to == FarOf(w, i);
            for (const World::Host& h : w.At(i).hosts) {
                confirms = confirms || (h.confirms && to == Invented(i, h.number));
            }
            if (confirms) {
                LinkReceive(Received(Routed(kPacketConfirm, to, TheLinkTable().own)), link);
            }
        }
        sent.clear();
        net.test->serial.sent.clear();
        net.answered = 0;
        ObserveRows(net);
        Observe(net, w);
        ObserveKept(net);
    }

    // Link i's far end announces itself, and every host it says is behind it.
    static void AnnounceLink(Net& net, const World& w, int i) {
        const World::Link& l = w.At(i);
        const HostAddress far = FarOf(w, i);
        if (!l.quiet || TheLinkTable().tick / kAnnounceEveryTicks % 4 == 0) {
            Announce(net, w, i, {far});
            if (l.far == i) {
                CheckOwnLinkAgain(net, w, i);
            }
        }
        for (const World::Host& h : l.hosts) {
            Announce(net, w, i, {Invented(i, h.number), far});
        }
        for (const HostAddress& forged : l.forged) {
            Announce(net, w, i, {forged, far});
        }
    }

    // The hosts behind link i from the h-th on, new, announce themselves and
    // answer.
    static void AnnounceHostsFrom(Net& net, const World& w, int i, size_t h) {
        for (; h < w.At(i).hosts.size(); ++h) {
            Announce(net, w, i, {Invented(i, w.At(i).hosts[h].number), FarOf(w, i)});
        }
        AnswerConnects(net, w);
    }
    static bool HoldsRow(const KnownHost& k) { return TheRouteTable().Contains(k.host) || Kept(k); }
    static bool TakenFrom(const KnownHost& k) {
        return k.state == HostState::kAwaitingRow || k.state == HostState::kAwaitingRowAsked;
    }
    // The host holds a row it took from those another link let go, within a
    // host's life, as the table has it.
    static bool KeepsLetGo(const KnownHost& k) {
        return k.keeps_let_go != 0 && TheLinkTable().tick - k.kept_since < kHostLifeTicks && HoldsRow(k);
    }
    // Hosts of link i that the looks saw take a row let go by another link
    // within a host's life, and that hold it still.
    static int32_t KeptFor(const Net& net, int i) {
        int32_t kept = 0;
        for (const Net::Seen& h : net.seen) {
            const auto k = net.keeps.find(h.key);
            kept += h.link == i && h.holds && k != net.keeps.end() && TheLinkTable().tick - k->second < kHostLifeTicks
                        ? 1
                        : 0;
        }
        return kept;
    }

    // What changed since the last look: the rows let go and the rows taken.
    // A row that a host of a link that behaves took from those another link
    // let go is its own for a host's life, whatever that link does next:
    // falls silent, links again, under another identity. A host takes
    // another link's row only while that link holds two or more than its own
    // does, the rows its hosts took from those let go counted as the taking
    // link's (not for the far end's own row). Over a look that saw rows taken
    // from link v and gained by link t alone, the last was taken so: v holds
    // at least what t holds so counted; over one with more links gaining, one
    // of them held two fewer before the first take. Which hosts took rows let
    // go is known for sure only over a look that saw no row taken, and no
    // route withdrawn but with a row let go (a host may take a free row and
    // give it up again within the look), every row gained there a free one,
    // while rows let go by another link since its
    // far end was first seen were still free, all of those gained there at
    // least; and the table keeps none for a host that took no row let go by
    // another link within a host's life.
    static void ObserveRows(Net& net) {
        const uint32_t tick = TheLinkTable().tick;
        std::vector<Net::Seen> now;
        now.reserve(net.seen.size() + 8);
        std::array<int32_t, kLinks> rows{};
        std::array<int32_t, kLinks> gained{};
        std::array<int32_t, kLinks> taken{};
        std::array<uint64_t, kLinks> far_end{};
        std::array<bool, kLinks> far_end_gained{};
        std::vector<Net::Seen*> gainers;
        int32_t takes = 0;
        int32_t kept_taken = 0;
        const auto gain = [&](Net::Seen& now_seen) {
            gained[static_cast<size_t>(now_seen.link)] += 1;
            far_end_gained[static_cast<size_t>(now_seen.link)] =
                far_end_gained[static_cast<size_t>(now_seen.link)] || now_seen.far_end;
            now_seen.gained = tick;
            now_seen.gained_on = now_seen.link_id;
            gainers.push_back(&now_seen);
        };
        std::vector<uint64_t> let_go_now;
        const auto let_go = [&](const Net::Seen& before) {
            net.let_go.push_back({before.link_id, tick, 1});
            net.keeps.erase(before.key);
            let_go_now.push_back(before.key);
        };
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            const int i = k->link.slot;
            RC_ASSERT(i < kLinks);
            const bool holds = HoldsRow(*k);
            now.push_back({Key(k->host), i, k->link, holds, TakenFrom(*k), k->hops == 1, tick, 0, {}});
            rows[static_cast<size_t>(i)] += holds ? 1 : 0;
            far_end[static_cast<size_t>(i)] = k->hops == 1 ? Key(k->host) : far_end[static_cast<size_t>(i)];
        }
        std::sort(now.begin(), now.end());
        auto after = now.begin();
        for (const Net::Seen& before : net.seen) {
            while (after != now.end() && after->key < before.key) {
                if (after->holds) {
                    gain(*after);
                }
                ++after;
            }
            const bool still = after != now.end() && after->key == before.key;
            if (still) {
                after->first = before.first;
                after->gained = before.gained;
                after->gained_on = before.gained_on;
            }
            if (still && after->holds && !before.holds) {
                gain(*after);
            }
            if (before.holds && !(still && after->holds)) {
                if (still && after->taken) {
                    // Counted with the link it had when it was taken, which
                    // it may have moved to in the look.
                    ++taken[static_cast<size_t>(after->link)];
                    ++takes;
                    const auto k = net.keeps.find(before.key);
                    kept_taken += k != net.keeps.end() && tick - k->second < kHostLifeTicks ? 1 : 0;
                    // The row it kept is gone with the take: a row it gains
                    // later is its own for a host's life only if it is one
                    // let go again, as a look may tell.
                    if (k != net.keeps.end()) {
                        net.keeps.erase(k);
                    }
                } else {
                    let_go(before);
                }
            }
            after += still ? 1 : 0;
        }
        for (; after != now.end(); ++after) {
            if (after->holds) {
                gain(*after);
            }
        }
        const auto first_seen = [&](uint64_t key) {
            for (const Net::Seen& h : now) {
                if (h.key == key) {
                    return h.first;
                }
            }
            return tick;
        };
        // No row that a host of a link that behaves took from those another
        // link let go is taken within a host's life, but by a neighbour that
        // finds no other for its own.
        const bool far_end_took =
            std::any_of(gainers.begin(), gainers.end(), [](const Net::Seen* g) { return g->far_end; });
        RC_ASSERT(kept_taken == 0 || far_end_took);
        const int32_t gains = static_cast<int32_t>(gainers.size());
        // Every route withdrawn in the look is a row let go: no row was
        // taken, seen or unseen (a host that took a row and had it taken
        // within the look).
        const std::vector<HostAddress> withdrawn = net.notices->Take().second;
        const bool only_let_go = std::all_of(withdrawn.begin(), withdrawn.end(), [&](const HostAddress& h) {
            return std::find(let_go_now.begin(), let_go_now.end(), Key(h)) != let_go_now.end();
        });
        if (takes == 0 && only_let_go) {
            for (const Net::Seen* g : gainers) {
                const uint64_t far = far_end[static_cast<size_t>(g->link)];
                const bool sure = Behaves(g->link) && far != 0 &&
                                  std::any_of(net.let_go.begin(), net.let_go.end(), [&](const Net::LetGo& l) {
                                      return tick - l.at < kHostLifeTicks && !(l.link == g->link_id) &&
                                             l.free >= gains && first_seen(far) < l.at;
                                  });
                if (sure) {
                    net.keeps[g->key] = tick;
                }
            }
        }
        for (Net::LetGo& l : net.let_go) {
            l.free = std::max(0, l.free - gains);
        }
        std::erase_if(net.let_go, [&](const Net::LetGo& l) { return tick - l.at >= 2 * kHostLifeTicks; });
        std::erase_if(net.keeps, [&](const auto& k) { return tick - k.second >= kHostLifeTicks; });
        net.seen = std::move(now);
        net.far_end = far_end;
        // The table keeps a row let go for a host only when it took one
        // within a host's life after a link other than its own then let one
        // go.
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            if (!KeepsLetGo(*k)) {
                continue;
            }
            const auto h = std::find_if(net.seen.begin(), net.seen.end(),
                                        [&](const Net::Seen& seen) { return seen.key == Key(k->host); });
            const bool gained_then = h != net.seen.end() && h->gained == k->kept_since;
            RC_ASSERT(gained_then);
            const bool let_go_before = std::any_of(net.let_go.begin(), net.let_go.end(), [&](const Net::LetGo& l) {
                return !(l.link == h->gained_on) && l.at <= k->kept_since && k->kept_since - l.at < kHostLifeTicks;
            });
            RC_ASSERT(let_go_before);
        }
        int victims = 0;
        int gaining_links = 0;
        for (int i = 0; i < kLinks; ++i) {
            victims += taken[static_cast<size_t>(i)] > 0 ? 1 : 0;
            gaining_links += gained[static_cast<size_t>(i)] > 0 ? 1 : 0;
        }
        for (int v = 0; v < kLinks; ++v) {
            const int32_t k = taken[static_cast<size_t>(v)];
            if (k == 0 || gained[static_cast<size_t>(v)] > 0) {
                continue;
            }
            const int32_t kept = KeptFor(net, v);
            bool entitled = false;
            for (int t = 0; t < kLinks; ++t) {
                const size_t ti = static_cast<size_t>(t);
                const int32_t g = gained[ti];
                if (g == 0 || t == v) {
                    continue;
                }
                const int32_t held = rows[static_cast<size_t>(v)] - (far_end_gained[ti] ? 0 : 2 * kept);
                entitled =
                    entitled || (victims == 1 && gaining_links == 1 ? held >= rows[ti] : held + k >= rows[ti] - g + 2);
            }
            RC_ASSERT(entitled);
        }
    }

    static bool OnOwnLink(const World& w, int i) {
        const KnownHost* k = Known(Neighbour(i));
        return k != nullptr && k->link == Id(w, i) && k->hops == 1;
    }
    static void Observe(Net& net, const World& w) {
        for (int i = 0; i < kLinks; ++i) {
            int& first = net.first_on_own[static_cast<size_t>(i)];
            first = Known(Neighbour(i)) == nullptr ? -1 : first >= 0 ? first : OnOwnLink(w, i) ? 1 : 0;
        }
    }
    // A far end heard again on its own link is back on it.
    static void CheckOwnLinkAgain(Net& net, const World& w, int i) {
        Observe(net, w);
        if (net.first_on_own[static_cast<size_t>(i)] == 1) {
            RC_ASSERT(OnOwnLink(w, i));
        }
    }

    // The table is checked as each tick leaves it: what the peers send
    // between two ticks is settled at the next (a row freed meanwhile goes
    // to the first host whose Confirm comes, and is shared out at the tick).
    static void Tick(Net& net, const World& w) {
        LinkTick();
        ObserveRows(net);
        Observe(net, w);
        Check(net, w);
        const uint32_t tick = TheLinkTable().tick;
        for (int i = 0; i < kLinks; ++i) {
            if (w.At(i).up && !w.At(i).stalled && (tick + 3 * static_cast<uint32_t>(i)) % kAnnounceEveryTicks == 0) {
                AnnounceLink(net, w, i);
            }
        }
        AnswerConnects(net, w);
    }

    static bool Kept(const KnownHost& k) { return k.state == HostState::kRowKept; }
    // Its Confirm came and it waits for a row.
    static bool WaitsForARow(const KnownHost& k) { return k.state == HostState::kAwaitingRow; }

    static void ObserveKept(Net& net) {
        std::map<uint64_t, uint32_t> kept;
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            if (Kept(*k)) {
                const auto seen = net.kept_since.find(Key(k->host));
                kept[Key(k->host)] = seen != net.kept_since.end() ? seen->second : TheLinkTable().tick;
            }
        }
        net.kept_since = std::move(kept);
    }

    static void Check(Net& net, const World& w) {
        ObserveKept(net);
        const uint32_t tick = TheLinkTable().tick;
        std::array<int32_t, kLinks> rows{};
        std::array<int32_t, kLinks> kept_let_go{};
        std::array<bool, kLinks> giving{};
        std::array<bool, kLinks> waiting{};
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            const int i = k->link.slot;
            RC_ASSERT(i < kLinks);
            kept_let_go[static_cast<size_t>(i)] += KeepsLetGo(*k) ? 1 : 0;
            giving[static_cast<size_t>(i)] =
                giving[static_cast<size_t>(i)] || (HoldsRow(*k) && !KeepsLetGo(*k) && k->hops != 1);
            const bool kept = Kept(*k);
            rows[static_cast<size_t>(i)] += TheRouteTable().Contains(k->host) || kept ? 1 : 0;
            waiting[static_cast<size_t>(i)] = waiting[static_cast<size_t>(i)] || WaitsForARow(*k);
            // A row kept for a handshake ends at its deadline.
            if (kept) {
                RC_ASSERT(tick - net.kept_since[Key(k->host)] <= kConnectAgainTicks);
            }
        }
        // While a host of a link that behaves waits for a row, no link that
        // has a row to give holds two rows or more than that link does, kept
        // rows included, and those its hosts took from rows let go counted
        // as the waiting link's.
        for (int x = 0; x < kBehaving; ++x) {
            if (!waiting[static_cast<size_t>(x)]) {
                continue;
            }
            for (int y = 0; y < kLinks; ++y) {
                if (y != x && giving[static_cast<size_t>(y)]) {
                    RC_ASSERT(rows[static_cast<size_t>(y)] - 2 * kept_let_go[static_cast<size_t>(y)] <=
                              rows[static_cast<size_t>(x)] + 1);
                }
            }
        }
        // A host whose Confirm came takes a free row at the tick.
        int32_t held = 0;
        bool awaiting = false;
        for (const int32_t r : rows) {
            held += r;
        }
        for (const KnownHost* k = TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            awaiting = awaiting || WaitsForARow(*k);
        }
        RC_ASSERT(!awaiting || held >= static_cast<int32_t>(kRouteTableRows));
        // The link that the neighbour of a link that behaves, known there
        // first, is the far end of is its own: no other link that names it
        // as its far end has shown it is.
        for (int i = 0; i < kBehaving; ++i) {
            const KnownHost* k = Known(Neighbour(i));
            if (k != nullptr && k->far_end != 0 && net.first_on_own[static_cast<size_t>(i)] == 1) {
                RC_ASSERT(k->far_link == Id(w, i));
            }
        }
        // The neighbour of a link that behaves, known there first, is routed
        // on its link.
        for (int i = 0; i < kBehaving; ++i) {
            const World::Link& l = w.At(i);
            if (!l.up || l.stalled || tick - net.steady_since[static_cast<size_t>(i)] < kSteadyTicks ||
                net.first_on_own[static_cast<size_t>(i)] != 1) {
                continue;
            }
            RC_ASSERT(OnOwnLink(w, i));
            RC_ASSERT(TheRouteTable().Contains(Neighbour(i)));
        }
    }

    // A link that goes is forgotten: its neighbour, reached through a relay
    // meanwhile, stays there as a far host heard along its path would.
    static void Dropped(Net& net, const World& w, int i) {
        LinkDropLink(Id(w, i));
        ObserveRows(net);
        Observe(net, w);
        net.first_on_own[static_cast<size_t>(i)] = Known(Neighbour(i)) == nullptr ? -1 : 0;
    }
    static void Relinked(Net& net, const World& w, int i) {
        net.steady_since[static_cast<size_t>(i)] = TheLinkTable().tick;
        AnnounceLink(net, w, i);
        AnswerConnects(net, w);
    }
};

using Model = World;
using Sut = LinkTableState::Net;
using Command = rc::state::Command<Model, Sut>;

// Every choice comes from a fixed list, whatever the size: the installed
// generators of ranges scale with it, and reached the hostile moves only in
// the longest sequences.
int AnyLink() {
    return *rc::gen::element(0, 1, 2, 3);
}
int HostileLink() {
    return *rc::gen::element(2, 3);
}
// Which of the hosts behind a link a command is about: taken modulo their
// count when it runs.
int AnyHost() {
    static const std::vector<int> picks = [] {
        std::vector<int> v(kHostsPerLink);
        for (int i = 0; i < kHostsPerLink; ++i) {
            v[static_cast<size_t>(i)] = i;
        }
        return v;
    }();
    return *rc::gen::elementOf(picks);
}

struct Wait : Command {
    // Long enough, now and then, for a path to fall silent and a host to
    // expire.
    int n = *rc::gen::element(1, 2, 4, 8, 12, 26);
    void run(const Model& w, Sut& net) const override {
        for (int t = 0; t < n; ++t) {
            LinkTableState::Tick(net, w);
        }
    }
    void show(std::ostream& os) const override { os << "Wait(" << n << " ticks)"; }
};

// Hosts that the link's far end says are behind it and announces from now on;
// on a link that behaves they all confirm.
struct BringHosts : Command {
    int link = AnyLink();
    int count = *rc::gen::element(1, 2, 4, 8, 12);
    bool confirm = *rc::gen::element(true, false);
    void checkPreconditions(const Model& w) const override {
        RC_PRE(w.At(link).up && !w.At(link).stalled);
        RC_PRE(static_cast<int>(w.At(link).hosts.size()) + count <= kHostsPerLink);
    }
    void apply(Model& w) const override {
        World::Link& l = w.At(link);
        for (int c = 0; c < count; ++c) {
            l.hosts.push_back({l.next_number++, confirm || Behaves(link)});
        }
    }
    void run(const Model& w, Sut& net) const override {
        Model after = w;
        apply(after);
        LinkTableState::AnnounceHostsFrom(net, after, link, w.At(link).hosts.size());
    }
    void show(std::ostream& os) const override {
        os << "BringHosts(link " << link << ", " << count << (confirm ? ", confirming" : ", withholding") << ")";
    }
};

// A command on one of the hosts behind a link.
struct OnAHost : Command {
    explicit OnAHost(int on) : link(on), pick(AnyHost()) {}
    [[nodiscard]] bool Exists(const Model& w) const { return !w.At(link).hosts.empty(); }
    [[nodiscard]] size_t Index(const Model& w) const { return static_cast<size_t>(pick) % w.At(link).hosts.size(); }
    // A packet in the host's name over its link; then the links answer as
    // they do in `after`.
    void SendAs(uint8_t type, const Model& w, const Model& after, Sut& net) const {
        const HostAddress host = Invented(link, w.At(link).hosts[Index(w)].number);
        LinkReceive(Received(Routed(type, host, TheLinkTable().own)), LinkTableState::Id(w, link));
        LinkTableState::AnswerConnects(net, after);
    }
    void Show(std::ostream& os, const char* what, const char* how = "") const {
        os << what << "(link " << link << ", host pick " << pick << how << ")";
    }
    int link;
    int pick;
};

// A hostile link stops announcing one of its hosts: it expires.
struct LetGo : OnAHost {
    LetGo() : OnAHost(HostileLink()) {}
    void checkPreconditions(const Model& w) const override { RC_PRE(Exists(w)); }
    void apply(Model& w) const override { w.At(link).hosts.erase(Index(w)); }
    void show(std::ostream& os) const override { Show(os, "LetGo"); }
};

// A Connect in the name of a host of the link: on a link that behaves the
// host lost this one and shakes hands again; on another it may withhold its
// Confirm from now on.
struct ConnectFrom : OnAHost {
    ConnectFrom() : OnAHost(AnyLink()) {}
    bool withhold = *rc::gen::element(true, false);
    void checkPreconditions(const Model& w) const override {
        RC_PRE(w.At(link).up && !w.At(link).stalled && Exists(w));
    }
    void apply(Model& w) const override {
        World::Host& h = w.At(link).hosts[Index(w)];
        h.confirms = h.confirms && !(withhold && !Behaves(link));
    }
    void run(const Model& w, Sut& net) const override {
        Model after = w;
        apply(after);
        SendAs(kPacketConnect, w, after, net);
    }
    void show(std::ostream& os) const override { Show(os, "ConnectFrom", withhold ? ", then withholding" : ""); }
};

// A hostile link sends a Connect in the name of each of its hosts at once,
// and may withhold their Confirms from now on: rows kept for all of them.
struct ConnectFromEvery : Command {
    int link = HostileLink();
    bool withhold = *rc::gen::element(true, false);
    void checkPreconditions(const Model& w) const override {
        RC_PRE(w.At(link).up && !w.At(link).stalled && !w.At(link).hosts.empty());
    }
    void apply(Model& w) const override {
        for (size_t i = 0; i < w.At(link).hosts.size(); ++i) {
            w.At(link).hosts[i].confirms = w.At(link).hosts[i].confirms && !withhold;
        }
    }
    void run(const Model& w, Sut& net) const override {
        Model after = w;
        apply(after);
        for (const World::Host& h : w.At(link).hosts) {
            LinkReceive(Received(Routed(kPacketConnect, Invented(link, h.number), TheLinkTable().own)),
                        LinkTableState::Id(w, link));
        }
        LinkTableState::AnswerConnects(net, after);
    }
    void show(std::ostream& os) const override {
        os << "ConnectFromEvery(link " << link << (withhold ? ", then withholding" : "") << ")";
    }
};

// A Confirm nobody asked for, in the name of any host the link may speak for.
struct ForgeConfirm : OnAHost {
    ForgeConfirm() : OnAHost(HostileLink()) {}
    void checkPreconditions(const Model& w) const override { RC_PRE(w.At(link).up && Exists(w)); }
    void run(const Model& w, Sut& net) const override { SendAs(kPacketConfirm, w, w, net); }
    void show(std::ostream& os) const override { Show(os, "ForgeConfirm"); }
};

// A hostile link announces another link's neighbour, or a host behind it, as
// behind itself, from now on.
struct Forge : Command {
    int link = HostileLink();
    int victim = AnyLink();
    int index = *rc::gen::element(-1, 0, 1, 2);
    void checkPreconditions(const Model& w) const override {
        RC_PRE(victim != link && w.At(link).up && w.At(link).forged.size() < 8);
    }
    HostAddress Target() const { return index < 0 ? Neighbour(victim) : Invented(victim, index); }
    void apply(Model& w) const override { w.At(link).forged.push_back(Target()); }
    void run(const Model& w, Sut& net) const override {
        LinkTableState::Announce(net, w, link, {Target(), FarOf(w, link)});
        LinkTableState::AnswerConnects(net, w);
    }
    void show(std::ostream& os) const override {
        os << "Forge(link " << link << " announces link " << victim << "'s "
           << (index < 0 ? std::string("neighbour") : "host #" + std::to_string(index)) << ")";
    }
};

// The link's far end stops answering and announcing, or goes on.
struct Stall : Command {
    int link = AnyLink();
    void checkPreconditions(const Model& w) const override { RC_PRE(w.At(link).up); }
    void apply(Model& w) const override { w.At(link).stalled = !w.At(link).stalled; }
    void run(const Model& w, Sut& net) const override {
        if (w.At(link).stalled) {
            Model after = w;
            apply(after);
            LinkTableState::Relinked(net, after, link);
        }
    }
    void show(std::ostream& os) const override { os << "Stall(link " << link << ", or go on)"; }
};

// A hostile link's far end falls silent while its hosts go on, or is heard
// again.
struct Quiet : Command {
    int link = HostileLink();
    void checkPreconditions(const Model& w) const override { RC_PRE(w.At(link).up); }
    void apply(Model& w) const override { w.At(link).quiet = !w.At(link).quiet; }
    void show(std::ostream& os) const override { os << "Quiet(link " << link << ", or heard again)"; }
};

struct LinkDown : Command {
    int link = AnyLink();
    void checkPreconditions(const Model& w) const override { RC_PRE(w.At(link).up); }
    void apply(Model& w) const override {
        w.At(link).up = false;
        w.At(link).stalled = false;
        w.At(link).quiet = false;
    }
    void run(const Model& w, Sut& net) const override { LinkTableState::Dropped(net, w, link); }
    void show(std::ostream& os) const override { os << "LinkDown(link " << link << ")"; }
};

// The link goes and its far end links again at once as itself, announcing
// the hosts it had: the rows they held count as its own for a host's life.
struct Relink : Command {
    int link = AnyLink();
    void checkPreconditions(const Model& w) const override { RC_PRE(w.At(link).up && w.At(link).far == link); }
    void apply(Model& w) const override {
        World::Link& l = w.At(link);
        l.stalled = false;
        l.quiet = false;
        ++l.generation;
    }
    void run(const Model& w, Sut& net) const override {
        LinkTableState::Dropped(net, w, link);
        Model after = w;
        apply(after);
        LinkTableState::Relinked(net, after, link);
    }
    void show(std::ostream& os) const override { os << "Relink(link " << link << ")"; }
};

// A hostile link lets go, at once, all its hosts but one, or eight of them,
// perhaps falling silent meanwhile (its far end announcing itself only every
// forty ticks); once they expired together, it brings as many new ones.
struct LetGoMany : Command {
    int link = HostileLink();
    bool all_but_one = *rc::gen::element(true, false);
    bool silent = *rc::gen::element(true, false);
    void checkPreconditions(const Model& w) const override {
        RC_PRE(w.At(link).up && !w.At(link).stalled && w.At(link).hosts.size() >= (all_but_one ? 2u : 9u));
    }
    void LetGoOnly(Model& w) const {
        Few<World::Host, kHostsPerLink>& hosts = w.At(link).hosts;
        const size_t keep = all_but_one ? 1 : hosts.size() - 8;
        while (hosts.size() > keep) {
            hosts.erase(0);
        }
    }
    void apply(Model& w) const override {
        const size_t before = w.At(link).hosts.size();
        LetGoOnly(w);
        World::Link& l = w.At(link);
        while (l.hosts.size() < before) {
            l.hosts.push_back({l.next_number++, true});
        }
    }
    void run(const Model& w, Sut& net) const override {
        Model going = w;
        LetGoOnly(going);
        going.At(link).quiet = going.At(link).quiet || silent;
        for (uint32_t t = 0; t <= kHostLifeTicks; ++t) {
            LinkTableState::Tick(net, going);
        }
        Model after = w;
        apply(after);
        LinkTableState::AnnounceHostsFrom(net, after, link, going.At(link).hosts.size());
    }
    void show(std::ostream& os) const override {
        os << "LetGoMany(link " << link << (all_but_one ? ", all but one" : ", eight") << (silent ? ", silent" : "")
           << ", then as many new ones)";
    }
};

// A hostile link goes and links again, at once or a tick or two later, under
// a new identity (from another port, as a peer that made itself anew), with
// hosts it never announced before.
struct RelinkAnew : Command {
    int link = HostileLink();
    int count = *rc::gen::element(1, 4, 8, 12);
    int pause = *rc::gen::element(0, 1, 2);
    void checkPreconditions(const Model& w) const override { RC_PRE(w.At(link).up && w.At(link).far == link); }
    void apply(Model& w) const override {
        World::Link& l = w.At(link);
        l.stalled = false;
        l.quiet = false;
        ++l.generation;
        ++l.incarnation;
        l.hosts = {};
        for (int c = 0; c < count; ++c) {
            l.hosts.push_back({l.next_number++, true});
        }
    }
    void run(const Model& w, Sut& net) const override {
        LinkTableState::Dropped(net, w, link);
        Model gone = w;
        gone.At(link).up = false;
        for (int t = 0; t < pause; ++t) {
            LinkTableState::Tick(net, gone);
        }
        Model after = w;
        apply(after);
        LinkTableState::Relinked(net, after, link);
    }
    void show(std::ostream& os) const override {
        os << "RelinkAnew(link " << link << ", " << count << " new hosts, " << pause << " ticks later)";
    }
};

// Every row but a neighbour's kept from those let go: a hostile link links
// again under a new identity with no hosts, a link that behaves brings hosts
// until every row is held, every link but the hostile one goes, the hostile
// link brings twenty hosts, which take the rows let go and keep them, and
// the link that behaves links again. Its neighbour finds no row but those
// kept, and is routed on its link all the same within its steady ticks,
// which pass here.
struct OnlyKeptRowsLeft : Command {
    int link = *rc::gen::element(0, 1);
    int hostile = HostileLink();
    void checkPreconditions(const Model& w) const override {
        const World::Link& b = w.At(link);
        const World::Link& h = w.At(hostile);
        RC_PRE(b.up && !b.stalled && b.far == link && h.up && h.far == hostile);
    }
    static void Bring(World::Link& l, size_t count) {
        for (size_t c = 0; c < count; ++c) {
            l.hosts.push_back({l.next_number++, true});
        }
    }
    // The steps, in the model and, when `net` is given, at the table.
    void Play(Model& w, Sut* net) const {
        World::Link& h = w.At(hostile);
        World::Link& b = w.At(link);
        if (net != nullptr) {
            LinkTableState::Dropped(*net, w, hostile);
        }
        h.stalled = false;
        h.quiet = false;
        ++h.generation;
        ++h.incarnation;
        h.hosts = {};
        h.forged = {};
        constexpr size_t kRows = static_cast<size_t>(kRouteTableRows);
        const size_t had = b.hosts.size();
        Bring(b, had < kRows ? kRows - had : 0);
        if (net != nullptr) {
            LinkTableState::Relinked(*net, w, hostile);
            LinkTableState::AnnounceHostsFrom(*net, w, link, had);
            LinkTableState::Tick(*net, w);
        }
        for (int i = 0; i < kLinks; ++i) {
            World::Link& l = w.At(i);
            if (i == hostile || !l.up) {
                continue;
            }
            if (net != nullptr) {
                LinkTableState::Dropped(*net, w, i);
            }
            l.up = false;
            l.stalled = false;
            l.quiet = false;
        }
        Bring(h, kRows);
        b.up = true;
        ++b.generation;
        if (net != nullptr) {
            Model hosts_first = w;
            hosts_first.At(link).up = false;
            LinkTableState::AnnounceHostsFrom(*net, hosts_first, hostile, 0);
            LinkTableState::Relinked(*net, w, link);
            for (uint32_t t = 0; t <= kSteadyTicks; ++t) {
                LinkTableState::Tick(*net, w);
            }
        }
    }
    void apply(Model& w) const override { Play(w, nullptr); }
    void run(const Model& w, Sut& net) const override {
        Model after = w;
        Play(after, &net);
    }
    void show(std::ostream& os) const override {
        os << "OnlyKeptRowsLeft(link " << link << " links again, link " << hostile << " keeps the rows let go)";
    }
};

// The link is made again: a link that behaves with its own neighbour, another
// one perhaps naming another link's neighbour as its far end.
struct LinkUp : Command {
    int link = AnyLink();
    // Its own far end as often as another link's.
    int far = [this] {
        const int other = *rc::gen::element(-1, -1, -1, 0, 1, 2, 3);
        return other < 0 ? link : other;
    }();
    void checkPreconditions(const Model& w) const override {
        RC_PRE(!w.At(link).up);
        RC_PRE(far == link || !Behaves(link));
    }
    void apply(Model& w) const override {
        World::Link& l = w.At(link);
        l.up = true;
        l.far = far;
        ++l.generation;
    }
    void run(const Model& w, Sut& net) const override {
        Model after = w;
        apply(after);
        LinkTableState::Relinked(net, after, link);
    }
    void show(std::ostream& os) const override {
        os << "LinkUp(link " << link << (far == link ? "" : ", claiming link " + std::to_string(far) + "'s neighbour")
           << ")";
    }
};

// Sequences of kMinSteps commands or more, up to a fifth more: generated at
// a size of their own, which only their length depends on, and shrunk as any.
constexpr int kMinSteps = 100;
constexpr int kMostSteps = 120;
template <typename T>
rc::Gen<T> AtLeastMinSteps(rc::Gen<T> commands) {
    return rc::Gen<T>([commands](const rc::Random& random, int) {
        rc::Random r = random;
        for (;;) {
            rc::Shrinkable<T> made = commands(r.split(), kMostSteps - 1);
            if (made.value().size() >= static_cast<size_t>(kMinSteps)) {
                return made;
            }
        }
    });
}

RC_GTEST_FIXTURE_PROP(LinkTableState, EveryLinkKeepsToTheTrustModel, ()) {
    Model world;
    Net net;
    net.test = this;
    net.notices = std::make_unique<NoticeBox>();
    for (int i = 0; i < kLinks; ++i) {
        Relinked(net, world, i);
    }
    // Ticks, hosts brought, Connects in the name of every host of a link and
    // links going and coming twice as often as each other move.
    const auto commands = *AtLeastMinSteps(rc::state::gen::commands(
        world,
        rc::state::gen::execOneOfWithArgs<Wait, Wait, BringHosts, BringHosts, LetGo, LetGoMany, LetGoMany, ConnectFrom,
                                          ConnectFromEvery, ConnectFromEvery, ForgeConfirm, Forge, Stall, Quiet,
                                          LinkDown, LinkDown, LinkUp, LinkUp, Relink, RelinkAnew, OnlyKeptRowsLeft>()));
    rc::state::runAll(commands, world, net);
}

// Links in the making, driven through random sequences of what comes on their
// candidates: link 0 is a unit's at an address, link 1 a claimant's own at
// the same address, link 2 a unit's at another; each with its far end's own
// connection and claimants' connections, many in turn, that pass back this
// host's announcements with sequences of their guessing (one of the two
// right ones now and then, or both: a guess that hit), by the thousand at
// times or until the link has looked at all it may, or announce the unit's
// identity and hosts of their invention; while a claimant at this host's
// side makes the unit pass back answers in this host's name before its own.
// The model is the rule of the trust model: a link in the making sends two
// announcements; a connection is the receiver once it has carried both
// back, and closed at its fourth answer otherwise, whatever the other
// connections and links carried; a link in the making looks at 65,536
// answers, and is given up past them (or after 50 ticks); the far end's own
// announcements are passed back two for each host, for up to 64 hosts, and
// what did not fit once its connection is the receiver. After every frame
// and tick the verdicts, what is passed back and whether the link is given
// up are checked against the model, and so are the bounds themselves: no
// connection has more than four answers looked at, no link in the making
// more than 65,536; and the unit's connection is the receiver once it has
// passed back both, whatever came before, with every announcement of its
// own passed back.
namespace making {

constexpr int kMakings = 3;
// The numbers of the trust model: answers looked at on one connection and
// for one link in the making; announcements passed back for one host, and
// hosts.
constexpr int kAnnouncements = 2;
constexpr int kConnectionAnswers = 4;
constexpr uint32_t kLinkAnswers = 65536;
constexpr int kPassedBackEach = 2;
constexpr size_t kPassedBackHostsAtMost = 64;
constexpr HostAddress kProbedAs{0x0102, 0x0A0B0C0D};
// What the claimants put on the far end's path.
constexpr HostAddress kRelay{0x0707, 7};

HostAddress UnitOf(int link) {
    return {static_cast<uint16_t>(0x0300 + link), 0x00003333u};
}
HostAddress InventedBy(int i) {
    return {static_cast<uint16_t>(0x4000 + i), 0x00004444u};
}

struct Model {
    struct Link {
        bool up = false;
        // A connection is its receiver: its unit's, or a claimant's whose
        // guesses hit.
        bool received = false;
        uint32_t made = 0;
        uint32_t looked_at = 0;
        bool unit_open = false;
        bool unit_closed = false;
        // The unit's connection: its answers, and which of this host's two
        // announcements it has passed back (by count, in order); the answers
        // in this host's name that a claimant at this host's side made it
        // pass back; its own announcements sent, and passed back at once.
        int unit_answers = 0;
        int unit_read = 0;
        int unit_induced = 0;
        int unit_announced = 0;
        int unit_passed = 0;
        // The far end's announcements passed back, by host.
        Few<std::pair<uint64_t, int>, kPassedBackHostsAtMost> passed_back;

        [[nodiscard]] bool Spent() const { return looked_at >= kLinkAnswers; }
        [[nodiscard]] bool Open() const { return up && !received; }
    };
    std::array<Link, kMakings> links;
    uint32_t tick = 0;
};

// The links in the making as the listen thread and the link tick hold them.
struct Sut {
    struct Link {
        ProbeAnswers probes;
        PassedBack passed_back;
        CandidateAnswers unit;
        std::array<uint16_t, kProbesPerLink> sent{};
        // The unit's own announcements passed back over this host's
        // connection.
        int unit_passed = 0;
    };
    std::array<Link, kMakings> links;
    uint32_t tick = 0;
    // Sequences sent stay below 30000; guesses are at 30000 and above.
    uint16_t next_sequence = 100;
    uint16_t next_unit_sequence = 1;
    // A wrong answer as a claimant's connection passes it back and as the
    // unit's does, made once: a flood passes back tens of thousands.
    std::array<std::array<CountedPtr<PacketBlock>, 2>, kMakings> wrong;
};

struct Frame {
    enum Kind { kWrong, kRight, kOwnAnnouncement } kind;
    // The right answer: which of this host's two announcements; an
    // announcement: whose.
    int index = 0;
    HostAddress host;
};

// A connection's answers as the model counts them.
struct Connection {
    int answers = 0;
    int carried = 0;  // a bit for each of this host's announcements
};

// A wrong answer of a claimant's connection, or of the unit's (one that a
// claimant at this host's side made it pass back).
const CountedPtr<PacketBlock>& WrongFrame(Sut& sut, int l, bool unit) {
    CountedPtr<PacketBlock>& wrong = sut.wrong[static_cast<size_t>(l)][unit ? 1 : 0];
    if (!wrong) {
        wrong =
            Received(Flooded(kPacketAnnounce, static_cast<uint16_t>(30000 + l), {kProbedAs, unit ? UnitOf(l) : kRelay}),
                     kFrameToAll);
    }
    return wrong;
}

// RC_ASSERT, without the strings it makes on every call: a flood checks
// tens of thousands of frames.
void Require(bool holds, const char* what) {
    if (!holds) {
        RC_FAIL(what);
    }
}

// One frame of a connection of link l, in the model and, when `sut` is
// given, in the links: the verdicts, what is passed back and whether the
// connection is closed must agree. False once the connection is closed or
// the receiver.
bool Step(Model& w, Sut* sut, int l, bool unit, Connection& conn, CandidateAnswers* candidate, const Frame& f) {
    Model::Link& m = w.links[static_cast<size_t>(l)];
    bool taken = false;
    bool closed = false;
    bool pass_now = false;
    const bool announcement = f.kind == Frame::kOwnAnnouncement;
    if (!announcement) {
        if (m.Spent()) {
            closed = true;
        } else {
            ++m.looked_at;
            ++conn.answers;
            conn.carried |= f.kind == Frame::kRight ? 1 << f.index : 0;
            taken = conn.carried == 3;
            closed = !taken && conn.answers >= kConnectionAnswers;
        }
    } else {
        const uint64_t key = LinkTableState::Key(f.host);
        auto* found = std::find_if(m.passed_back.items.begin(), m.passed_back.items.begin() + m.passed_back.count,
                                   [&](const std::pair<uint64_t, int>& p) { return p.first == key; });
        if (found != m.passed_back.items.begin() + m.passed_back.count) {
            pass_now = found->second < kPassedBackEach;
            found->second += pass_now ? 1 : 0;
        } else if (m.passed_back.size() < kPassedBackHostsAtMost) {
            m.passed_back.push_back({key, 1});
            pass_now = true;
        }
        if (unit && pass_now) {
            ++m.unit_passed;
        }
    }
    if (taken) {
        m.received = true;
    }
    if (sut != nullptr) {
        Sut::Link& s = sut->links[static_cast<size_t>(l)];
        const HostAddress relay = unit ? UnitOf(l) : kRelay;
        CountedPtr<PacketBlock> frame;
        switch (f.kind) {
            case Frame::kWrong:
                frame = WrongFrame(*sut, l, unit);
                break;
            case Frame::kRight:
                frame = Received(Flooded(kPacketAnnounce, s.sent[static_cast<size_t>(f.index)], {kProbedAs, relay}),
                                 kFrameToAll);
                break;
            case Frame::kOwnAnnouncement:
                frame = Received(Flooded(kPacketAnnounce, sut->next_unit_sequence++, {f.host}), kFrameToAll);
                break;
        }
        ToPassBack pass_back;
        const CandidateStep step = StepCandidate(&s.probes, s.passed_back, *candidate, frame, pass_back);
        Require(step == (taken    ? CandidateStep::kReceiver
                         : closed ? CandidateStep::kClosed
                                  : CandidateStep::kWaiting),
                "the frame makes the candidate the receiver, closes it or leaves it waiting as the model has it");
        int units = 0;
        for (const CountedPtr<PacketBlock>& b : pass_back) {
            Require(PacketType(*b) == kPacketAnnounce && PacketLength(*b) == kFloodOriginLength,
                    "only a far end's own announcement is passed back");
            units += GetHost(b->Packet() + kPathAt) == UnitOf(l) && unit ? 1 : 0;
        }
        if (!taken) {
            Require(pass_back.count == (pass_now ? 1u : 0u), "passed back as the model has it");
        }
        s.unit_passed += units;
        if (taken && unit) {
            // Once its connection is the receiver, the unit has had every
            // announcement of its own passed back, whatever claimants
            // announced before it.
            Require(s.unit_passed == m.unit_announced, "the unit has had all its own passed back");
        }
        Require(s.probes.Spent() == m.Spent(), "past its answers as the model has it");
    }
    // No connection has more answers looked at than four, no link in the
    // making more than 65,536.
    Require(conn.answers <= kConnectionAnswers, "four answers a connection at most");
    Require(m.looked_at <= kLinkAnswers, "65,536 answers a link in the making at most");
    return !closed && !taken;
}

struct Command : rc::state::Command<Model, Sut> {
    void apply(Model& w) const override { Play(w, nullptr); }
    void run(const Model& w, Sut& sut) const override {
        Model after = w;
        Play(after, &sut);
    }
    virtual void Play(Model& w, Sut* sut) const = 0;
};

int AnyMaking() {
    return *rc::gen::element(0, 1, 2);
}

// A link in the making begins (again): its two announcements sent.
struct Open : Command {
    int link = AnyMaking();
    void checkPreconditions(const Model& w) const override { RC_PRE(!w.links[static_cast<size_t>(link)].Open()); }
    void Play(Model& w, Sut* sut) const override {
        Model::Link& m = w.links[static_cast<size_t>(link)];
        m = {};
        m.up = true;
        m.made = w.tick;
        if (sut != nullptr) {
            Sut::Link& s = sut->links[static_cast<size_t>(link)];
            s = {};
            s.sent = {sut->next_sequence, static_cast<uint16_t>(sut->next_sequence + 7)};
            s.probes.Start({kProbedAs, s.sent[0]}, {kProbedAs, s.sent[1]});
            sut->next_sequence =
                static_cast<uint16_t>(sut->next_sequence + 100 < 30000 ? sut->next_sequence + 100 : 100);
        }
    }
    void show(std::ostream& os) const override { os << "Open(" << link << ")"; }
};

struct OnMaking : Command {
    int link = AnyMaking();
    void checkPreconditions(const Model& w) const override { RC_PRE(w.links[static_cast<size_t>(link)].Open()); }
};

// Claimants' connections in turn, each passing back `wrong` guesses, the
// last perhaps followed by one of the two right ones, or both.
struct Guess : OnMaking {
    int connections = *rc::gen::element(1, 1, 2, 4, 16, 1000);
    int wrong = *rc::gen::element(1, 2, 3, 4, 5);
    // 0: none right; 1 or 2: that one of the two; 3: both.
    int hit = *rc::gen::element(0, 0, 0, 1, 2, 3);
    void Play(Model& w, Sut* sut) const override {
        for (int c = 0; c < connections; ++c) {
            CandidateAnswers candidate;
            Connection conn;
            bool open = true;
            for (int g = 0; open && g < wrong; ++g) {
                open = Step(w, sut, link, false, conn, &candidate, {Frame::kWrong, 0, {}});
            }
            for (int i = 0; open && c == connections - 1 && i < kAnnouncements; ++i) {
                if ((hit & 1 << i) != 0) {
                    open = Step(w, sut, link, false, conn, &candidate, {Frame::kRight, i, {}});
                }
            }
        }
    }
    void show(std::ostream& os) const override {
        os << "Guess(" << link << ", " << connections << " connections of " << wrong
           << (hit == 3   ? ", then both right ones"
               : hit != 0 ? ", then one right one"
                          : "")
           << ")";
    }
};

// Past the answers a link in the making may look at: connections of four
// wrong answers, as many as it takes and one more. The model counts them at
// once; the links take them one by one.
struct Flood : OnMaking {
    void Play(Model& w, Sut* sut) const override {
        Model::Link& m = w.links[static_cast<size_t>(link)];
        if (sut != nullptr) {
            Sut::Link& s = sut->links[static_cast<size_t>(link)];
            const CountedPtr<PacketBlock>& wrong = WrongFrame(*sut, link, false);
            const uint32_t connections =
                m.Spent() ? 1 : (kLinkAnswers - m.looked_at) / static_cast<uint32_t>(kConnectionAnswers) + 2;
            uint32_t looked_at = m.looked_at;
            for (uint32_t c = 0; c < connections; ++c) {
                CandidateAnswers candidate;
                for (int answers = 1;; ++answers) {
                    const bool spent = looked_at >= kLinkAnswers;
                    looked_at += spent ? 0 : 1;
                    const bool closed = spent || answers == kConnectionAnswers;
                    ToPassBack pass_back;
                    const CandidateStep step = StepCandidate(&s.probes, s.passed_back, candidate, wrong, pass_back);
                    Require(step == (closed ? CandidateStep::kClosed : CandidateStep::kWaiting) && pass_back.count == 0,
                            "a claimant's connection is closed at its fourth answer, and at its first once the link "
                            "is past its answers");
                    if (closed) {
                        break;
                    }
                }
            }
            Require(s.probes.Spent(), "past its answers");
        }
        m.looked_at = kLinkAnswers;
    }
    void show(std::ostream& os) const override { os << "Flood(" << link << ")"; }
};

// A claimant's connection announces the unit's identity twice, or 64 hosts
// of its invention, or one three times.
struct Claim : OnMaking {
    int kind = *rc::gen::element(0, 1, 2);
    void Play(Model& w, Sut* sut) const override {
        CandidateAnswers candidate;
        Connection conn;
        const int count = kind == 0 ? 2 : kind == 1 ? 64 : 3;
        for (int i = 0; i < count; ++i) {
            const HostAddress host = kind == 0 ? UnitOf(link) : InventedBy(kind == 1 ? i : 0);
            (void)Step(w, sut, link, false, conn, &candidate, {Frame::kOwnAnnouncement, 0, host});
        }
    }
    void show(std::ostream& os) const override {
        os << "Claim(" << link << ", "
           << (kind == 0   ? "the unit twice"
               : kind == 1 ? "64 invented hosts"
                           : "one invented host three times")
           << ")";
    }
};

// The unit's own connection: its own announcement first (once more, now and
// then, as its own link in the making starts again), then what it passes
// back in this host's name: first what a claimant at this host's side made
// it take (two at most in all), then this host's announcements that it has
// not passed back yet, one or both.
struct UnitAnswers : OnMaking {
    bool announce_again = *rc::gen::element(false, false, true);
    int induced = *rc::gen::element(0, 0, 1, 2);
    int read = *rc::gen::element(1, 2, 2);
    void checkPreconditions(const Model& w) const override {
        OnMaking::checkPreconditions(w);
        RC_PRE(!w.links[static_cast<size_t>(link)].unit_closed);
    }
    void Play(Model& w, Sut* sut) const override {
        Model::Link& m = w.links[static_cast<size_t>(link)];
        CandidateAnswers scratch;
        CandidateAnswers* unit = sut != nullptr ? &sut->links[static_cast<size_t>(link)].unit : &scratch;
        Connection conn{m.unit_answers, m.unit_read == 2 ? 3 : m.unit_read == 1 ? 1 : 0};
        if (!m.unit_open || (announce_again && m.unit_announced < kPassedBackEach)) {
            m.unit_open = true;
            ++m.unit_announced;
            (void)Step(w, sut, link, true, conn, unit, {Frame::kOwnAnnouncement, 0, UnitOf(link)});
        }
        bool open = true;
        for (int i = 0; open && i < induced && m.unit_induced < kPassedBackEach; ++i) {
            ++m.unit_induced;
            open = Step(w, sut, link, true, conn, unit, {Frame::kWrong, 0, {}});
        }
        for (int i = 0; open && i < read && m.unit_read < kAnnouncements; ++i) {
            open = Step(w, sut, link, true, conn, unit, {Frame::kRight, m.unit_read++, {}});
        }
        m.unit_answers = conn.answers;
        m.unit_closed = !open;
        // Nothing any other connection or link carried keeps the unit out:
        // once it has passed back both, its connection is the receiver,
        // unless the link was past its answers; and it is never closed
        // before.
        RC_ASSERT(m.unit_read < kAnnouncements || m.received || m.Spent());
        RC_ASSERT(open || m.received || m.Spent());
    }
    void show(std::ostream& os) const override {
        os << "UnitAnswers(" << link << (announce_again ? ", announcing itself again" : "") << ", " << induced
           << " made to pass back, " << read << " of this host's)";
    }
};

// Link ticks: a link in the making half made for 50, or past its answers, is
// given up.
struct Wait : Command {
    int n = *rc::gen::element(1, 2, 5, 10, 25);
    void Play(Model& w, Sut* sut) const override {
        for (int t = 0; t < n; ++t) {
            ++w.tick;
            if (sut != nullptr) {
                ++sut->tick;
            }
            for (int l = 0; l < kMakings; ++l) {
                Model::Link& m = w.links[static_cast<size_t>(l)];
                if (!m.Open()) {
                    continue;
                }
                if (sut != nullptr) {
                    RC_ASSERT(sut->links[static_cast<size_t>(l)].probes.Spent() == m.Spent());
                }
                if (w.tick - m.made >= kHalfMadeTicks || m.Spent()) {
                    m.up = false;
                }
            }
        }
    }
    void show(std::ostream& os) const override { os << "Wait(" << n << " ticks)"; }
};

}  // namespace making

TEST(LinkTableState_RapidCheck, EveryLinkInTheMakingKeepsToTheTrustModel) {
    const bool ok = rc::check([] {
        making::Model world;
        making::Sut sut;
        const auto commands = *AtLeastMinSteps(rc::state::gen::commands(
            world, rc::state::gen::execOneOfWithArgs<making::Open, making::Guess, making::Guess, making::Guess,
                                                     making::Flood, making::Claim, making::UnitAnswers,
                                                     making::UnitAnswers, making::UnitAnswers, making::Wait>()));
        rc::state::runAll(commands, world, sut);
    });
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace qp::testing
