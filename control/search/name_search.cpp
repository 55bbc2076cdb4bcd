/*
 * Answers name requests over the named lists while holding the library lock. The step request
 * takes one candidate from each matching list and keeps the best. The page request gathers the
 * entry's own row, sets two cursors per list just outside the entries of that name, and lets
 * NamePhase merge them backward and forward before PageWindow decides which rows fit. The merge
 * depends on each list being in collation order. The position request hands its search to
 * FindFeatureAtPosition.
 */
#include "control/search/name_search.h"

#include <cstdlib>
#include <list>
#include <vector>

#include "control/clients/gm_client.h"
#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/collation.h"
#include "control/runtime/text/name_search.h"
#include "control/search/index_requests.h"
#include "control/search/named_lists.h"

namespace qp {
namespace {

// Reduces the comparison to -1, 0 or 1, because NamePhase tests it against its direction d.
int32_t Whole(const CellString& a, const CellString& b) {
    const int32_t c = CellStringCompare(a, b, kCollateWhole);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The list of a peer's position when it matches the filter and holds the
// entry; null otherwise.
const NamedListEntry* PositionList(DBService& service, const DRCategoryFilter& filter,
                                   const DRNamedListPosition& position) {
    // The library and list numbers come from a peer, so both are checked before the list is
    // indexed. The returned pointer leads into the library, so the caller must hold the library
    // lock while using it.
    MapLibraryFile* library = NamedListLibrary(service, position.Library);
    if (library == nullptr || position.List >= library->named_lists.size()) {
        return nullptr;
    }
    const NamedListEntry& list = library->named_lists[position.List];
    return NamedListMatches(list, filter) && position.Entry < NamedListSize(list) ? &list : nullptr;
}

// Where an entry's feature lies; false when it has no place.
bool EntryPlace(DBService& service, const DRNamedListPosition& position, MPosition& place) {
    MapLibraryFile* library = NamedListLibrary(service, position.Library);
    NamedListRecord record;
    return library != nullptr && ReadNamedListRecord(*library, position.List, position.Entry, record) &&
           NamedListRecordPosition(record, place);
}

// The difference is taken in 64 bits so that coordinates far apart cannot overflow it. The limit
// is inclusive: 100 and 102 match, 100 and 103 do not. A missing place on either side never
// matches.
bool SamePlace(bool has_a, const MPosition& a, bool has_b, const MPosition& b) {
    return has_a && has_b && std::llabs(int64_t{a.MLat} - b.MLat) <= kDRSamePlaceUnits &&
           std::llabs(int64_t{a.MLon} - b.MLon) <= kDRSamePlaceUnits;
}

// One list's place in the merge. The index is the next entry not yet given to a row and moves only
// when a row is finished; cached holds the name at that index alone, so it must be dropped
// whenever the index moves.
struct NameCursor {
    uint16_t library = 0;
    uint16_t list = 0;
    int32_t index = 0;
    int32_t count = 0;
    // Entries of the current row that this cursor consumed.
    int32_t run = 0;
    CellString cached;
    bool has_cached = false;
};

CellString NameAt(DBService& service, const NameCursor& cursor, int32_t index) {
    NamedListCursorContext context{NamedListLibrary(service, cursor.library), cursor.list};
    CellString name;
    NamedListNameAt(&context, index, name);
    return name;
}

// One phase of the page: up to `limit` rows of distinct names walking the
// cursors in direction d (-1 back, +1 forward).
std::vector<DRNamedListHit> NamePhase(DBService& service, std::list<NameCursor>& cursors, int32_t d, int32_t limit) {
    // Each round finds the nearest name among the cursors and counts its equals. Going forward
    // over {Ash, Ash, Oak} and {Ash, Elm}, the first row is Ash with Count 3 and the cursors move
    // to 2 and 1; then come Elm and Oak.
    std::vector<DRNamedListHit> rows;
    for (int32_t k = 0; k < limit; ++k) {
        DRNamedListHit row;
        bool has_best = false;
        bool best_has_place = false;
        MPosition best_place;
        uint8_t same = 1;
        for (auto it = cursors.begin(); it != cursors.end();) {
            // A cursor past either end, at -1 or at count, is dropped for good.
            if (it->index < 0 || it->index > it->count - 1) {
                it = cursors.erase(it);
                continue;
            }
            for (int32_t at = it->index + d * it->run; at >= 0 && at <= it->count - 1; at = it->index + d * it->run) {
                const CellString name = at == it->index && it->has_cached ? it->cached : NameAt(service, *it, at);
                if (at == it->index) {
                    it->cached = name;
                    it->has_cached = true;
                }
                // The first name seen wins at once. After that -d means nearer to the start of the
                // walk: a smaller name going forward, a greater one going backward.
                const int32_t order = has_best ? Whole(name, row.Name) : -d;
                const DRNamedListPosition here{it->library, it->list, static_cast<uint32_t>(at)};
                if (order == -d) {
                    // A better name voids what the cursors had counted for the former one; those
                    // entries stay unconsumed for a later row.
                    for (NameCursor& c : cursors) {
                        c.run = 0;
                    }
                    it->run = 1;
                    has_best = true;
                    row.Name = name;
                    row.First = here;
                    row.Count = 1;
                    same = 1;
                    best_has_place = EntryPlace(service, here, best_place);
                } else if (order == 0) {
                    ++row.Count;
                    ++it->run;
                    // Places are compared with the row's first entry only, and one mismatch
                    // settles it, so no further places are read for the row.
                    if (same != 0) {
                        MPosition place;
                        const bool has_place = EntryPlace(service, here, place);
                        if (!SamePlace(has_place, place, best_has_place, best_place)) {
                            same = 0;
                        }
                    }
                } else {
                    // The list is ordered, so nothing beyond this name can belong to the row.
                    break;
                }
            }
            ++it;
        }
        if (!has_best) {
            break;
        }
        // Done after the scan, so that only the winning name's first entry is registered and not
        // the candidates it displaced.
        RegisterNamedListFeature(service, row.Feature, row.First);
        row.SamePlace = same;
        // Only cursors that gave entries to the row move; the others keep their index and cached
        // name for the next round.
        for (NameCursor& c : cursors) {
            if (c.run > 0) {
                c.index += d * c.run;
                c.run = 0;
                c.has_cached = false;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

uint32_t DRUnitLanguage() {
    GMClient general_manager;
    int32_t language = 0;
    general_manager.GetLanguage(language);
    return language >= 0 ? static_cast<uint32_t>(language) : 0;
}

uint32_t DRFindNextNamedList(DBService& service, const CellString& major, const CellString& minor,
                             uint8_t match_minor, uint8_t up, const DRNamedListPosition& position, uint16_t cursor,
                             DRNamedListPosition& chosen) {
    chosen = DRNamedListPosition();
    const DRCategoryFilter filter{major, minor, match_minor};
    const RecursiveLockGuard guard(service.library_lock);
    if (PositionList(service, filter, position) == nullptr) {
        return kDRNameSearchNone;
    }
    const CellString start = ReadNamedListEntryName(service, position);
    if (cursor > CellStringLength(start)) {
        return kDRNameSearchNone;
    }
    // The entry itself is the answer until a list offers a candidate; the flag lets the first
    // candidate win without being compared with a best name that is not set yet.
    chosen = position;
    bool taken = false;
    CellString best;
    ForEachMatchingList(service, filter, [&](uint16_t l, uint16_t j, MapLibraryFile& library, const NamedListEntry& list) {
        const bool own = l == position.Library && j == position.List;
        const int32_t current = own ? static_cast<int32_t>(position.Entry) : -1;
        NamedListCursorContext context{&library, j};
        const int32_t found = NameEntryStepChar(up != 0, NamedListSearchCount(list), current, start, cursor, &context,
                                                &NamedListNameAt);
        if (found < 0) {
            return true;
        }
        CellString name;
        NamedListNameAt(&context, found, name);
        // Of two equal names the earlier list stays.
        if (!taken || StepTakesCandidate(up != 0, name, best, start, cursor, 0)) {
            taken = true;
            best = name;
            chosen = {l, j, static_cast<uint32_t>(found)};
        }
        return true;
    });
    return kDRNameSearchDone;
}

uint32_t DRBuildNamedListResult(DBService& service, const CellString& major, const CellString& minor,
                                uint8_t match_minor, const DRNamedListPosition& position, uint16_t rows,
                                uint16_t wanted, DRNamedListHitList& list, uint16_t& total, uint16_t& row) {
    list.entries.clear();
    total = 0;
    row = 0;
    const DRCategoryFilter filter{major, minor, match_minor};
    const RecursiveLockGuard guard(service.library_lock);
    if (PositionList(service, filter, position) == nullptr || !PageRequestIsValid(rows, wanted)) {
        return kDRNameSearchNone;
    }
    DRNamedListHit own;
    own.Name = ReadNamedListEntryName(service, position);
    own.First = position;
    own.SamePlace = 1;
    RegisterNamedListFeature(service, own.Feature, position);
    MPosition own_place;
    const bool own_has_place = EntryPlace(service, position, own_place);

    std::list<NameCursor> backward;
    std::list<NameCursor> forward;
    ForEachMatchingList(service, filter, [&](uint16_t l, uint16_t j, MapLibraryFile& library, const NamedListEntry& nl) {
        const int32_t count = NamedListSearchCount(nl);
        int32_t before = 0;
        int32_t after = 0;
        // Equal results mean the name was found at that index, which must be its first entry. In
        // {Ash, Elm, Elm, Oak} Elm gives 1 and 1; the walk raises after to 3 and before drops to
        // 0, so neither phase meets Elm again. Where the name is absent, the two results serve
        // unchanged as starting points.
        NamedListFind(library, j, own.Name, before, after);
        if (before == after && after >= 0) {
            NamedListCursorContext context{&library, j};
            while (after < count) {
                CellString name;
                NamedListNameAt(&context, after, name);
                if (Whole(name, own.Name) != 0) {
                    break;
                }
                ++own.Count;
                MPosition place;
                const bool has_place = EntryPlace(service, {l, j, static_cast<uint32_t>(after)}, place);
                if (!SamePlace(has_place, place, own_has_place, own_place)) {
                    own.SamePlace = 0;
                }
                ++after;
            }
            --before;
        }
        backward.push_back({l, j, before, count, 0, {}, false});
        forward.push_back({l, j, after, count, 0, {}, false});
        return true;
    });
    // Each side gathers up to a full page less the own row, because near one end of the lists the
    // other side may have to fill it.
    const int32_t limit = rows - 1;
    std::vector<DRNamedListHit> before_rows = NamePhase(service, backward, -1, limit);
    std::vector<DRNamedListHit> after_rows = NamePhase(service, forward, +1, limit);
    const DRPageWindow window = PageWindow(static_cast<int16_t>(rows), static_cast<int16_t>(wanted),
                                           static_cast<int16_t>(before_rows.size()),
                                           static_cast<int16_t>(after_rows.size()));
    list.entries.resize(static_cast<size_t>(window.total));
    // Backward rows run from nearest to farthest, so they are placed in reverse. With total 5 and
    // row 2, backward rows 0 and 1 go to entries 1 and 0, the own row to 2, and the forward rows
    // to 3 and 4.
    for (int32_t k = 0; k < window.row; ++k) {
        list.entries[static_cast<size_t>(window.row - 1 - k)] = before_rows[static_cast<size_t>(k)];
    }
    list.entries[static_cast<size_t>(window.row)] = own;
    for (int32_t k = 0; k < window.total - window.row - 1; ++k) {
        list.entries[static_cast<size_t>(window.row + 1 + k)] = after_rows[static_cast<size_t>(k)];
    }
    total = static_cast<uint16_t>(window.total);
    row = static_cast<uint16_t>(window.row);
    return kDRNameSearchDone;
}

uint32_t DRFindFeatureByName(DBService& service, const MPosition& position, const CellString& name,
                             ResourceHandle& handle) {
    handle = ResourceHandle();
    CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
    // Fetched before the lock is taken, so that the library lock is not held during the client
    // call.
    request->language = DRUnitLanguage();
    uint8_t found = 0;
    {
        const RecursiveLockGuard guard(service.library_lock);
        FindFeatureAtPosition(service, *request, position, name, found, handle);
    }
    request->graphics = nullptr;
    request->library = nullptr;
    if (found == 0) {
        // Emptied again so that status 1 never comes with a handle the search may have filled.
        handle = ResourceHandle();
        return kDRNameSearchNone;
    }
    return kDRNameSearchDone;
}

}  // namespace qp
