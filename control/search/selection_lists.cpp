/*
 * Merges name-ordered lists from several libraries into one window of distinct names around a key.
 * OpenSelectionCursors puts two cursors on each matching list, one to walk back from the key and
 * one to walk forward. Each NextSelectionEntry call takes the next name over all cursors of one
 * direction, folds equal names into one hit and moves the cursors past them. DRSelectionWindow
 * joins both directions, DRBuildSelection posts the result and DRExtendSelection scrolls an
 * existing window. Cursors hold plain record indices, so the library lock stays held from opening
 * them to the last step.
 */
#include "control/search/selection_lists.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>

#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/collation.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"

namespace qp {
namespace {

// Tries before a run of one name is skipped by probing instead of stepping.
constexpr int32_t kAttemptsBeforeSkip = 3;

// Two units of slack on each axis: latitudes 100 and 102 match, 100 and 103 do not.
bool SamePlace(const MPosition& a, const MPosition& b) {
    return std::abs(int64_t{a.MLat} - b.MLat) <= 2 && std::abs(int64_t{a.MLon} - b.MLon) <= 2;
}

// Reads names and positions for one cursor, looking its library up once. It refers to the cursor,
// so it must not outlive it. A missing library gives empty names and no positions.
class Walker {
public:
    Walker(DBService& service, SelectionCursor& cursor)
        : library_(NamedListLibrary(service, cursor.library)), cursor_(cursor) {}

    [[nodiscard]] CellString NameAt(int32_t index) const {
        CellString name;
        if (library_ != nullptr) {
            NamedListCursorContext context{library_, cursor_.list};
            NamedListNameAt(&context, index, name);
        }
        return name;
    }
    // False when the record has no position.
    [[nodiscard]] bool PositionAt(int32_t index, MPosition& position) const {
        NamedListRecord record;
        return library_ != nullptr && index >= 0 &&
               ReadNamedListRecord(*library_, cursor_.list, static_cast<uint32_t>(index), record) &&
               NamedListRecordPosition(record, position);
    }
    [[nodiscard]] bool Inside(int32_t index) const { return index >= 0 && index < cursor_.count; }

private:
    MapLibraryFile* library_;
    SelectionCursor& cursor_;
};

// The last record of the run of `best` that holds p, found by doubling probes
// and then bisection with cell-for-cell equality.
int32_t RunEnd(const Walker& walker, int32_t count, int32_t p, int32_t d, const CellString& best) {
    // With d = +1, p = 10 and a run ending at 17 in a list of 100, the probes are 12, 14 and 18.
    // The name at 18 differs, and bisection then tests 14, 16, 17 and 18 and returns 17. This
    // needs the records of one name to lie together.
    int32_t q = p;
    bool differed = false;
    for (int64_t s = 2;; s *= 2) {
        const int64_t probe = int64_t{p} + s * d;
        if (probe > count - 1 || probe < 0) {
            // A probe beyond the list is replaced by the last record in that direction; if that
            // still matches, the run reaches the end and no bisection is needed.
            q = d > 0 ? count - 1 : 0;
            if (CellStringNotEqual(walker.NameAt(q), best)) {
                differed = true;
            }
            break;
        }
        q = static_cast<int32_t>(probe);
        if (CellStringNotEqual(walker.NameAt(q), best)) {
            differed = true;
            break;
        }
    }
    if (!differed) {
        return q;
    }
    if (d > 0) {
        int32_t lo = p;
        int32_t hi = q;
        while (hi > lo) {
            // Rounded up because lo = m must make progress: with lo = 4 and hi = 5, rounding down
            // would give m = 4 for ever. The backward search moves hi to m, so it rounds down.
            const int32_t m = lo + (hi - lo + 1) / 2;
            if (CellStringEqual(walker.NameAt(m), best)) {
                lo = m;
            } else {
                hi = m - 1;
            }
        }
        return lo;
    }
    int32_t lo = q;
    int32_t hi = p;
    while (hi > lo) {
        const int32_t m = lo + (hi - lo) / 2;
        if (CellStringEqual(walker.NameAt(m), best)) {
            hi = m;
        } else {
            lo = m + 1;
        }
    }
    return hi;
}

// The leading cells that two names share, compared as the collation weighs
// them.
int32_t SharedPrefix(const CellString& a, const CellString& b) {
    const int32_t n = std::min(CellStringLength(a), CellStringLength(b));
    int32_t i = 0;
    while (i < n && CollateCompare(CellStringCellAt(a, i), CellStringCellAt(b, i), 1) == 0) {
        ++i;
    }
    return i;
}

// Polled after each list opened and each name taken, so a stop request ends the search between
// steps, not within one.
bool AbortRequested() {
    return SelectionAbortFlag().load() != 0;
}

}  // namespace

bool OpenSelectionCursors(DBService& service, bool abortable, const CellString& key, const DRCategoryFilter& filter,
                          SelectionCursors& backward, SelectionCursors& forward) {
    const RecursiveLockGuard guard(service.library_lock);
    bool aborted = false;
    ForEachMatchingList(service, filter,
                        [&](uint16_t l, uint16_t j, MapLibraryFile& library, const NamedListEntry& list) {
                            int32_t low = 0;
                            int32_t high = 0;
                            NamedListFind(library, j, key, low, high);
                            // Equal bounds would start both directions on the same record, so the
                            // backward side steps one before it. At the first record this gives
                            // -1, which NextSelectionEntry treats as a used-up cursor.
                            if (low == high) {
                                --low;
                            }
                            SelectionCursor cursor;
                            cursor.library = l;
                            cursor.list = j;
                            cursor.count = NamedListSearchCount(list);
                            cursor.index = low;
                            backward.push_back(cursor);
                            cursor.index = high;
                            forward.push_back(cursor);
                            // With abortable false the flag is not read and the function returns
                            // true.
                            aborted = abortable && AbortRequested();
                            return !aborted;
                        });
    return !aborted;
}

// Finds the nearest name in direction d and appends it to out as one hit; run counts its records,
// and 0 means no candidate yet. Going forward over the lists Bay, Bay, Cove and Abbey, Bay, the
// first list makes Bay the candidate with run 2, then Abbey replaces it and run drops to 1. The
// next call yields Bay with a count of 3. When every cursor is used up it returns false and leaves
// out unchanged.
bool NextSelectionEntry(DBService& service, int32_t d, SelectionCursors& cursors, DRNamedListHitList& out) {
    const RecursiveLockGuard guard(service.library_lock);
    CellString best;
    DRNamedListPosition best_position;
    MPosition best_place;
    bool best_place_known = false;
    bool best_has_place = false;
    uint32_t run = 0;
    uint8_t same_place = 1;
    for (auto it = cursors.begin(); it != cursors.end();) {
        SelectionCursor& cursor = *it;
        cursor.steps = 0;
        int32_t attempts = 0;
        if ((d > 0 && cursor.index > cursor.count - 1) || (d < 0 && cursor.index < 0)) {
            it = cursors.erase(it);
            continue;
        }
        const Walker walker(service, cursor);
        for (;;) {
            const int32_t p = cursor.index + cursor.steps * d;
            // The name at p: the cursor's own while it has not moved, read
            // into it once; a name further on is read into `read`.
            CellString read;
            const CellString* name = &read;
            if (cursor.steps == 0) {
                if (CellStringLength(cursor.cached) == 0) {
                    cursor.cached = walker.NameAt(p);
                }
                name = &cursor.cached;
            } else {
                read = walker.NameAt(p);
            }
            bool adopt = run == 0;
            if (!adopt) {
                // Multiplying by d reverses the order for the backward walk, where the greater
                // name is the nearer. Below 0 the name replaces best, at 0 it joins the run, above
                // 0 it ends this list's turn.
                const int32_t compared = CellStringCompare(*name, best, kCollateWhole);
                if (compared * d < 0) {
                    ++attempts;
                    adopt = true;
                } else if (compared != 0) {
                    if (name == &read) {
                        // The name that ended the run is kept with its index, so that it can
                        // become the cursor's cached name without a second read.
                        cursor.ahead = std::move(read);
                        cursor.ahead_at = p;
                    }
                    break;
                }
            }
            if (adopt) {
                // Steps counted so far belong to the name that just lost. Left in place, they
                // would move those cursors past records not yet reported.
                for (SelectionCursor& other : cursors) {
                    other.steps = 0;
                }
                cursor.steps = 1;
                run = 1;
                same_place = 1;
                if (name == &read) {
                    best = std::move(read);
                } else {
                    best = *name;
                }
                best_position = {cursor.library, cursor.list, static_cast<uint32_t>(p)};
                best_place_known = false;
            } else {
                ++attempts;
                ++cursor.steps;
                ++run;
                if (same_place != 0) {
                    // The position of best is read only when a second record shares its name, then
                    // reused. One mismatch or missing position settles same_place at 0.
                    if (!best_place_known) {
                        NamedListRecord record;
                        MapLibraryFile* library = NamedListLibrary(service, best_position.Library);
                        best_has_place = library != nullptr &&
                                         ReadNamedListRecord(*library, best_position.List,
                                                             best_position.Entry, record) &&
                                         NamedListRecordPosition(record, best_place);
                        best_place_known = true;
                    }
                    MPosition place;
                    if (!best_has_place || !walker.PositionAt(p, place) || !SamePlace(place, best_place)) {
                        same_place = 0;
                    }
                }
                // The bounds on p put the first probe, two records away, inside the list in either
                // direction. If p = 3 is the fourth record of the run and RunEnd answers 40,
                // skipped is 37, and steps and run both go from 4 to 41. The skipped records are
                // counted without reading their positions.
                if (attempts >= kAttemptsBeforeSkip && p >= 2 && p < cursor.count - 2) {
                    const int32_t last = RunEnd(walker, cursor.count, p, d, best);
                    const int32_t skipped = std::abs(last - p);
                    cursor.steps += skipped;
                    run += static_cast<uint32_t>(skipped);
                }
            }
            if (!walker.Inside(cursor.index + cursor.steps * d)) {
                break;
            }
        }
        ++it;
    }
    if (run == 0) {
        return false;
    }
    DRNamedListHit entry;
    entry.Name = std::move(best);
    entry.First = best_position;
    RegisterNamedListFeature(service, entry.Feature, best_position);
    entry.Count = run;
    entry.SamePlace = same_place;
    out.entries.push_back(std::move(entry));
    for (SelectionCursor& cursor : cursors) {
        // Only cursors that contributed to the winning name move; the others keep their index and
        // cached name and compete again on the next call.
        if (cursor.steps != 0) {
            cursor.index += cursor.steps * d;
            cursor.steps = 0;
            // The name read past the run, when the cursor now stands on it.
            cursor.cached = cursor.ahead_at == cursor.index ? std::move(cursor.ahead) : CellString();
        }
        cursor.ahead = CellString();
        cursor.ahead_at = -1;
    }
    return true;
}

DRSelectionResult DRSelectionWindow(DBService& service, const CellString& major, const CellString& minor,
                                    uint8_t match_minor, const CellString& key, uint16_t N, uint16_t K) {
    DRSelectionResult result;
    const int32_t window = std::min<int32_t>(N, kDRMaxSelectionWindow);
    if (window == 0) {
        result.status = kDRSelectionComplete;
        return result;
    }
    // K is read as signed: 65535 becomes -1, and the backward loop below does not run.
    const int32_t selected_in_window = std::min<int32_t>(static_cast<int16_t>(K), window - 1);
    const DRCategoryFilter filter{major, minor, match_minor};
    const RecursiveLockGuard guard(service.library_lock);
    SelectionCursors backward;
    SelectionCursors forward;
    if (!OpenSelectionCursors(service, true, key, filter, backward, forward)) {
        return result;
    }
    DRNamedListHitList before;
    DRNamedListHitList after;
    // One name more than the window is sought, because the side of the selected name is not known
    // yet. With a window of 5 and K = 2, three names are taken before the key and three after. If
    // the first one after is selected, the farthest before is dropped; otherwise the last after is
    // cut. Either way the selected name stands at index 2.
    int32_t budget = window + 1;
    for (int32_t i = 0; i <= selected_in_window && budget > 0; ++i) {
        --budget;
        if (!NextSelectionEntry(service, -1, backward, before)) {
            break;
        }
        if (AbortRequested()) {
            return result;
        }
    }
    while (budget > 0) {
        --budget;
        if (NextSelectionEntry(service, +1, forward, after)) {
            if (AbortRequested()) {
                return result;
            }
            continue;
        }
        // The names after the key ran out, so the rest of the budget goes to names farther before
        // it.
        while (budget > 0 && NextSelectionEntry(service, -1, backward, before)) {
            --budget;
            if (AbortRequested()) {
                return result;
            }
        }
        break;
    }
    result.status = kDRSelectionComplete;
    const size_t total_found = before.entries.size() + after.entries.size();
    if (total_found == 0) {
        return result;
    }
    const int32_t pb = before.entries.empty() ? 0 : SharedPrefix(key, before.entries.front().Name);
    const int32_t pf = after.entries.empty() ? 0 : SharedPrefix(key, after.entries.front().Name);
    int32_t selected = 0;
    // The nearest name on each side competes by shared leading cells, and a tie goes to the one
    // before. For the key HARB, HARBOUR shares 4 and HAMMER 2, so HARBOUR is selected.
    if (pf > pb) {
        // The farthest name before the key makes room; without one (a
        // negative K took none) the cut to the window drops the last after it.
        if (total_found > static_cast<size_t>(window) && !before.entries.empty()) {
            before.entries.pop_back();
        }
        selected = static_cast<int32_t>(before.entries.size());
    } else {
        selected = static_cast<int32_t>(before.entries.size()) - 1;
    }
    const int32_t total =
        std::min<int32_t>(window, static_cast<int32_t>(before.entries.size() + after.entries.size()));
    // total is at least 1 here, so the range is valid. A selected of -1, when no name lies before
    // the key and nothing is shared, becomes 0.
    selected = std::clamp(selected, 0, total - 1);
    // The names before the key were collected from near to far, so they are reversed into list
    // order.
    for (auto it = before.entries.rbegin(); it != before.entries.rend(); ++it) {
        result.list.entries.push_back(std::move(*it));
    }
    for (DRNamedListHit& entry : after.entries) {
        result.list.entries.push_back(std::move(entry));
    }
    result.list.entries.resize(static_cast<size_t>(total));
    result.selected = static_cast<uint16_t>(selected);
    return result;
}

void DRBuildSelection(DBService& service, const CellString& major, const CellString& minor, uint8_t match_minor,
                      const CellString& key, uint16_t N, uint16_t K, const MessageAddress& reply) {
    DRSelectionResult result = DRSelectionWindow(service, major, minor, match_minor, key, N, K);
    // An aborted search still posts an answer, but without the names found so far.
    if (result.status != kDRSelectionComplete) {
        result.list.entries.clear();
        result.selected = kDRNoSelection;
    }
    const auto count = static_cast<uint16_t>(result.list.entries.size());
    PostNew<DRSelectionListMessage>(reply, result.status, result.list, count, result.selected);
    // Cleared after the answer, so that a stop request for this search does not end the next one.
    SelectionAbortFlag().store(0);
}

uint32_t DRExtendSelection(DBService& service, const CellString& major, const CellString& minor, uint8_t match_minor,
                           const DRNamedListHitList& current, int16_t amount, DRNamedListHitList& moved_list,
                           int16_t& moved) {
    moved = 0;
    const size_t size = current.entries.size();
    if (size == 0 || amount == 0) {
        moved_list = current;
        return 0;
    }
    const int32_t d = amount > 0 ? 1 : -1;
    const CellString& key = d > 0 ? current.entries.back().Name : current.entries.front().Name;
    const DRCategoryFilter filter{major, minor, match_minor};
    const RecursiveLockGuard guard(service.library_lock);
    SelectionCursors backward;
    SelectionCursors forward;
    (void)OpenSelectionCursors(service, false, key, filter, backward, forward);
    SelectionCursors& cursors = d > 0 ? forward : backward;
    DRNamedListHitList scratch;
    // The forward cursors are opened at the window's last name, which is already shown, so one
    // name is taken and thrown away.
    if (d > 0) {
        (void)NextSelectionEntry(service, +1, cursors, scratch);
    }
    // Only the last `size` names taken can stay in the window.
    std::deque<DRNamedListHit> taken;
    const int32_t wanted = std::abs(int32_t{amount});
    int32_t count = 0;
    while (count < wanted) {
        scratch.entries.clear();
        if (!NextSelectionEntry(service, d, cursors, scratch)) {
            break;
        }
        ++count;
        taken.push_back(std::move(scratch.entries.front()));
        if (taken.size() > size) {
            taken.pop_front();
        }
    }
    // count goes on rising after taken is full, so moved tells the whole distance. It fits 16
    // bits, as 32768 can occur only with d = -1.
    moved = static_cast<int16_t>(count * d);
    if (count == 0) {
        moved_list = current;
        return 0;
    }
    std::vector<DRNamedListHit> entries;
    entries.reserve(size);
    // A window of 5 moved by 2 keeps 3 entries: 2 to 4 ahead of the new ones going forward, 0 to 2
    // behind them going backward. Moved by 8 it keeps none, and taken holds the last 5.
    const size_t kept = size > static_cast<size_t>(count) ? size - static_cast<size_t>(count) : 0;
    if (d > 0) {
        for (size_t i = size - kept; i < size; ++i) {
            entries.push_back(current.entries[i]);
        }
        for (DRNamedListHit& entry : taken) {
            entries.push_back(std::move(entry));
        }
    } else {
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
            entries.push_back(std::move(*it));
        }
        for (size_t i = 0; i < kept; ++i) {
            entries.push_back(current.entries[i]);
        }
    }
    moved_list.entries = std::move(entries);
    return 0;
}

}  // namespace qp
