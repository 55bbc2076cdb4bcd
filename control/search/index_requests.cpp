/*
 * Answers counts, positions, steps, pages and searches over three sorted name indexes, each spread
 * over several map libraries and treated as one merged sequence. The operations are templates over
 * a small struct per index that supplies participation, count, fetch and comparison; the macro at
 * the end turns them into named functions. Each operation takes the library lock and then visits
 * the libraries in slot order, which also settles ties between equal keys. Keys are read from the
 * library when they are needed, and those of the address index lead through the street index. A
 * position is a library number together with an entry number inside that library.
 */
#include "control/search/index_requests.h"

#include <algorithm>
#include <climits>
#include <list>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_format.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/collation.h"
#include "control/runtime/text/name_search.h"
#include "control/search/sorted_record_search.h"

namespace qp {
namespace {

// Libraries with a lower header version take part in none of the three indexes.
constexpr uint16_t kFirstIndexedVersion = 3;

int32_t Sign(int64_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Reduced to -1, 0 or 1, because PagePhase tests the results of the key comparisons for exactly
// these values.
int32_t Whole(const CellString& a, const CellString& b) {
    return Sign(CellStringCompare(a, b, kCollateWhole));
}

// Street record offsets count from here. The sum is 64 bits wide, so adding an offset cannot wrap
// round.
uint64_t RecordBase(const MapLibraryFile& library) {
    return uint64_t{kMapLibraryHeaderSize} + library.header.s1;
}

// The u32 of an offset table slot; false when it lies outside the bytes.
bool ReadSlot(MapDataStream& s, uint64_t table, uint32_t slot, uint32_t& offset) {
    s.Seek(table + 4ull * slot);
    StreamReadU32(s, offset);
    return !s.Bad();
}

bool ReadStreetKeyAt(MapDataStream& s, uint64_t at, DRNameRecord& key) {
    s.Seek(at);
    CellString name;
    ReadMapText(s, name);
    ReadMapText(s, key.Second);
    uint8_t codes = 0;
    StreamReadU8(s, codes);
    // Second may already be filled when a later read fails, so the whole key is reset.
    if (s.Bad()) {
        key = DRNameRecord();
        return false;
    }
    // The key carries the search form of the stored name, and comparisons work on that form. Find
    // passes a caller's key on unconverted.
    key.Name = SearchName(name);
    // One byte holds both codes, the first in the high four bits: 0x3A gives Code1 3 and Code2 10.
    key.Code1 = codes >> 4;
    key.Code2 = codes & 15;
    return true;
}

// Where the address index's offset table begins, and its count.
bool AddressTable(const MapLibraryFile& library, uint64_t& table, uint32_t& count) {
    count = 0;
    table = 0;
    if (library.header.version < kFirstIndexedVersion || library.sections[11].extent == 0) {
        return false;
    }
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    s.Seek(uint64_t{library.section_base} + library.sections[11].offset);
    ReadCompactU32(s, count);
    // The table must fit as a whole: 100 entries at position 5000 need a library size of at least
    // 5400. A count that fails this is set to 0, so callers see an empty index.
    if (s.Bad() || uint64_t{s.Position()} + 4ull * count > library.Size()) {
        count = 0;
        return false;
    }
    table = s.Position();
    return true;
}

// The three indexes, as the shared operations see them.
struct StreetIndex {
    using Key = DRNameRecord;
    using Entry = DRIndexEntry;
    // The street and label tests need no service; the parameter lets the templates call all three
    // structs alike.
    static bool TakesPart(const DBService&, const MapLibraryFile& library) { return TakesPartInStreetIndex(library); }
    static uint32_t Count(const MapLibraryFile& library) { return StreetIndexCount(library); }
    static bool Fetch(const MapLibraryFile& library, uint32_t entry, Key& key) {
        return ReadStreetIndexKey(library, entry, key);
    }
    static const CellString& Name(const Key& key) { return key.Name; }
    static int32_t Compare(const Key& a, const Key& b) { return DRNameRecordCompare(a, b); }
};

struct LabelIndex {
    using Key = DRCompoundName;
    using Entry = DRCompoundIndexEntry;
    static bool TakesPart(const DBService&, const MapLibraryFile& library) { return TakesPartInLabelIndex(library); }
    static uint32_t Count(const MapLibraryFile& library) { return LabelIndexCount(library); }
    static bool Fetch(const MapLibraryFile& library, uint32_t entry, Key& key) {
        return ReadLabelIndexKey(library, entry, key);
    }
    static const CellString& Name(const Key& key) { return key.Text1; }
    static int32_t Compare(const Key& a, const Key& b) { return DRCompoundNameCompare(a, b); }
};

// Shares the key type and comparison of StreetIndex, because an address entry refers to a street
// entry and takes its key from there.
struct AddressIndex {
    using Key = DRNameRecord;
    using Entry = DRIndexEntry;
    static bool TakesPart(const DBService& service, const MapLibraryFile& library) {
        return TakesPartInAddressIndex(service, library);
    }
    static uint32_t Count(const MapLibraryFile& library) { return AddressIndexCount(library); }
    static bool Fetch(const MapLibraryFile& library, uint32_t entry, Key& key) {
        return ReadAddressIndexKey(library, entry, key);
    }
    static const CellString& Name(const Key& key) { return key.Name; }
    static int32_t Compare(const Key& a, const Key& b) { return DRNameRecordCompare(a, b); }
};

// The search and step functions work with signed 32-bit indexes, so a greater count is cut to
// INT32_MAX.
template <typename Index>
int32_t SearchCount(const MapLibraryFile& library) {
    return static_cast<int32_t>(std::min<uint32_t>(Index::Count(library), INT32_MAX));
}

// Callers read equal results as the entry where the key stands. Otherwise before is the last entry
// below the key, -1 if there is none, and after is the first one above it. A record that cannot be
// fetched is compared as an empty key, because the readers reset the key when they fail.
template <typename Index>
void Bisect(const MapLibraryFile& library, const typename Index::Key& key, int32_t& before, int32_t& after) {
    typename Index::Key before_key;
    typename Index::Key after_key;
    SortedRecordSearch(
        key, SearchCount<Index>(library), false,
        [&](int32_t r, typename Index::Key& k) { (void)Index::Fetch(library, static_cast<uint32_t>(r), k); },
        &Index::Compare, before, before_key, after, after_key);
}

// The library that a peer's position names, when it takes part in the index
// and holds the entry; null otherwise.
template <typename Index>
MapLibraryFile* PositionLibrary(DBService& service, const DRIndexKey& position) {
    // The order of the tests matters: the number must be in range before the slot is looked at,
    // and the slot must hold a library before its index is asked.
    if (position.Library >= service.libraries.size()) {
        return nullptr;
    }
    MapLibraryFile* library = service.libraries[position.Library].Get();
    if (library == nullptr || !Index::TakesPart(service, *library) || position.Entry >= Index::Count(*library)) {
        return nullptr;
    }
    return library;
}

// Leaves out empty slots but keeps the slot numbers, so l can go into a DRIndexKey as it is. The
// operations rely on the ascending order to break ties.
template <typename Visit>
void ForEachLibrary(DBService& service, Visit visit) {
    for (size_t l = 0; l < service.libraries.size(); ++l) {
        if (MapLibraryFile* library = service.libraries[l].Get()) {
            visit(static_cast<uint16_t>(l), *library);
        }
    }
}

template <typename Index>
uint32_t Count(DBService& service, uint32_t& count) {
    count = 0;
    const RecursiveLockGuard guard(service.library_lock);
    ForEachLibrary(service, [&](uint16_t, MapLibraryFile& library) {
        if (Index::TakesPart(service, library)) {
            // Nothing is merged here: a key held by two libraries counts twice, which agrees with
            // the way Ordinal numbers the entries.
            count += Index::Count(library);
        }
    });
    return kDRIndexDone;
}

template <typename Index>
uint32_t First(DBService& service, DRIndexKey& first) {
    first = DRIndexKey();
    const RecursiveLockGuard guard(service.library_lock);
    bool taken = false;
    typename Index::Key best;
    ForEachLibrary(service, [&](uint16_t l, MapLibraryFile& library) {
        if (!Index::TakesPart(service, library) || Index::Count(library) == 0) {
            return;
        }
        typename Index::Key key;
        (void)Index::Fetch(library, 0, key);
        // The index is sorted, so entry 0 is a library's least key and no other entry has to be
        // compared. The strict test keeps the earlier library on equal keys.
        if (!taken || Index::Compare(key, best) < 0) {
            taken = true;
            best = key;
            first = {l, 0};
        }
    });
    return taken ? kDRIndexDone : kDRIndexNone;
}

template <typename Index>
uint32_t Ordinal(DBService& service, const DRIndexKey& position, uint32_t& ordinal) {
    ordinal = 0;
    const RecursiveLockGuard guard(service.library_lock);
    MapLibraryFile* own = PositionLibrary<Index>(service, position);
    typename Index::Key key;
    if (own == nullptr || !Index::Fetch(*own, position.Entry, key)) {
        return kDRIndexNone;
    }
    bool passed = false;
    ForEachLibrary(service, [&](uint16_t l, MapLibraryFile& library) {
        // The own library needs no search: exactly position.Entry entries stand before the
        // position.
        if (l == position.Library) {
            ordinal += position.Entry;
            passed = true;
            return;
        }
        if (!Index::TakesPart(service, library)) {
            return;
        }
        int32_t before = 0;
        int32_t after = 0;
        Bisect<Index>(library, key, before, after);
        // Equal keys are ordered by library: an equal entry counts as earlier in the libraries
        // before the own one, but not in those after it. Take entry 4 of library 1, with the key
        // also at entry 2 of library 0 and entry 5 of library 2: the ordinal is 3 + 4 + 5 = 12.
        if (before == after && passed) {
            --before;
        }
        if (before >= 0) {
            ordinal += static_cast<uint32_t>(before) + 1;
        }
    });
    return kDRIndexDone;
}

// The step's name reader over one library of an index.
template <typename Index>
struct StepContext {
    const MapLibraryFile* library = nullptr;
    static void NameAt(void* context, int32_t index, CellString& name) {
        const auto& c = *static_cast<const StepContext*>(context);
        typename Index::Key key;
        // A negative index or a failed read gives an empty name.
        name = index >= 0 && Index::Fetch(*c.library, static_cast<uint32_t>(index), key) ? Index::Name(key)
                                                                                         : CellString();
    }
};

template <typename Index>
uint32_t Step(DBService& service, uint8_t up, const DRIndexKey& position, uint16_t cursor, DRIndexKey& chosen) {
    chosen = DRIndexKey();
    const RecursiveLockGuard guard(service.library_lock);
    MapLibraryFile* own = PositionLibrary<Index>(service, position);
    typename Index::Key start;
    // The cursor may equal the length of the name, which is the cell just behind its last one.
    if (own == nullptr || !Index::Fetch(*own, position.Entry, start) ||
        cursor > CellStringLength(Index::Name(start))) {
        return kDRIndexNone;
    }
    const CellString& start_name = Index::Name(start);
    bool taken = false;
    typename Index::Key best;
    // Remains the answer if no library offers a step; the result is still kDRIndexDone.
    chosen = position;
    ForEachLibrary(service, [&](uint16_t l, MapLibraryFile& library) {
        if (!Index::TakesPart(service, library)) {
            return;
        }
        // The start entry exists in the own library alone. For the others -1 is passed, with the
        // same start name and cursor.
        const int32_t current = l == position.Library ? static_cast<int32_t>(position.Entry) : -1;
        StepContext<Index> context{&library};
        const int32_t found = NameEntryStepChar(up != 0, SearchCount<Index>(library), current, start_name, cursor,
                                                &context, &StepContext<Index>::NameAt);
        if (found < 0) {
            return;
        }
        typename Index::Key candidate;
        (void)Index::Fetch(library, static_cast<uint32_t>(found), candidate);
        // Each library offers at most one candidate. The test of taken comes first, as best is
        // still empty for the first of them.
        if (!taken || StepTakesCandidate(up != 0, Index::Name(candidate), Index::Name(best), start_name, cursor,
                                         Index::Compare(candidate, best))) {
            taken = true;
            best = candidate;
            chosen = {l, static_cast<uint32_t>(found)};
        }
    });
    return kDRIndexDone;
}

// The place of one library in a page walk. The mark says that its current key is the key of the
// row being built.
struct PageCursor {
    uint16_t library = 0;
    int32_t index = 0;
    int32_t count = 0;
    bool marked = false;
};

template <typename Index>
struct PageRow {
    typename Index::Key key;
    DRIndexKey position;
    // The number of libraries that hold the key.
    uint32_t count = 0;
};

// One phase of the page: up to limit rows walking the cursors in direction d
// (+1 forward, -1 backward), each row the next key with the libraries that
// hold it.
template <typename Index>
std::vector<PageRow<Index>> PagePhase(DBService& service, std::list<PageCursor>& cursors, int32_t d, int32_t limit) {
    // Each round compares the current keys of all cursors. Walking forward over B, A, A, the first
    // cursor opens the row with B, the next replaces it with the lesser A, and the third raises
    // the count to 2. Both A cursors then move on, while B waits for the next row.
    std::vector<PageRow<Index>> rows;
    for (int32_t k = 0; k < limit; ++k) {
        PageRow<Index> row;
        for (auto it = cursors.begin(); it != cursors.end();) {
            // A cursor moves in one direction, so once it is past an end it can be dropped for
            // good. It may stand there from the start, for example at -1 when a library has
            // nothing below the start key.
            if (it->index < 0 || it->index > it->count - 1) {
                it = cursors.erase(it);
                continue;
            }
            typename Index::Key key;
            (void)Index::Fetch(*service.libraries[it->library], static_cast<uint32_t>(it->index), key);
            // Walking back the greatest key comes next, walking forward the least.
            const int32_t order = row.count == 0 ? -d : Index::Compare(key, row.key);
            // For an empty row the order was set to -d, so its first key is taken without a
            // comparison. For later keys this works because Compare returns exactly -1, 0 or 1.
            if (order == -d) {
                // The marks set so far belong to the key that is now being replaced.
                for (PageCursor& c : cursors) {
                    c.marked = false;
                }
                row.key = key;
                row.position = {it->library, static_cast<uint32_t>(it->index)};
                row.count = 1;
                it->marked = true;
            } else if (order == 0) {
                ++row.count;
                it->marked = true;
            }
            ++it;
        }
        if (row.count == 0) {
            break;
        }
        // All libraries holding the key advance together; otherwise the same key would come up
        // again in the next row.
        for (PageCursor& c : cursors) {
            if (c.marked) {
                c.index += d;
                c.marked = false;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

template <typename Index>
uint32_t Page(DBService& service, const DRIndexKey& position, uint16_t rows, uint16_t wanted,
              std::vector<typename Index::Entry>& list, uint16_t& total, uint16_t& row) {
    list.clear();
    total = 0;
    row = 0;
    const RecursiveLockGuard guard(service.library_lock);
    MapLibraryFile* own = PositionLibrary<Index>(service, position);
    typename Index::Key start;
    // The row numbers have to pass here before they are cast to int16_t further down.
    if (own == nullptr || !PageRequestIsValid(rows, wanted) || !Index::Fetch(*own, position.Entry, start)) {
        return kDRIndexNone;
    }
    uint32_t own_count = 0;
    std::list<PageCursor> backward;
    std::list<PageCursor> forward;
    ForEachLibrary(service, [&](uint16_t l, MapLibraryFile& library) {
        if (!Index::TakesPart(service, library)) {
            return;
        }
        int32_t before = 0;
        int32_t after = 0;
        Bisect<Index>(library, start, before, after);
        // A library that holds the start key counts towards the start row. Both cursors then step
        // off that entry, so the start does not turn up again on either side.
        if (before == after) {
            ++own_count;
            --before;
            ++after;
        }
        const int32_t count = SearchCount<Index>(library);
        backward.push_back({l, before, count, false});
        forward.push_back({l, after, count, false});
    });
    // The start takes one row itself, so neither side needs more than the rest. With rows 1 both
    // phases return nothing and the page is the start alone.
    const int32_t limit = rows - 1;
    const std::vector<PageRow<Index>> before_rows = PagePhase<Index>(service, backward, -1, limit);
    const std::vector<PageRow<Index>> after_rows = PagePhase<Index>(service, forward, +1, limit);
    // The window never asks for more rows than were found on a side, so the two loops below stay
    // within before_rows and after_rows.
    const DRPageWindow window = PageWindow(static_cast<int16_t>(rows), static_cast<int16_t>(wanted),
                                           static_cast<int16_t>(before_rows.size()),
                                           static_cast<int16_t>(after_rows.size()));
    list.resize(static_cast<size_t>(window.total));
    // before_rows runs away from the start, so it is filled in from the start row upwards: with
    // window.row 3 its elements go to 2, 1 and 0.
    for (int32_t k = 0; k < window.row; ++k) {
        const PageRow<Index>& r = before_rows[static_cast<size_t>(k)];
        list[static_cast<size_t>(window.row - 1 - k)] = {r.key, r.position, r.count};
    }
    list[static_cast<size_t>(window.row)] = {start, position, own_count};
    for (int32_t k = 0; k < window.total - window.row - 1; ++k) {
        const PageRow<Index>& r = after_rows[static_cast<size_t>(k)];
        list[static_cast<size_t>(window.row + 1 + k)] = {r.key, r.position, r.count};
    }
    total = static_cast<uint16_t>(window.total);
    row = static_cast<uint16_t>(window.row);
    return kDRIndexDone;
}

template <typename Index>
uint32_t Find(DBService& service, const typename Index::Key& key, DRIndexKey& found) {
    found = DRIndexKey();
    const RecursiveLockGuard guard(service.library_lock);
    for (size_t l = 0; l < service.libraries.size(); ++l) {
        MapLibraryFile* library = service.libraries[l].Get();
        if (library == nullptr || !Index::TakesPart(service, *library)) {
            continue;
        }
        int32_t before = 0;
        int32_t after = 0;
        Bisect<Index>(*library, key, before, after);
        // When several libraries hold the key, the one in the lowest slot is returned.
        if (before == after && before >= 0) {
            found = {static_cast<uint16_t>(l), static_cast<uint32_t>(before)};
            return kDRIndexDone;
        }
    }
    return kDRIndexNone;
}

}  // namespace

// The bisections and merges of the street and address indexes depend on this order: name, second
// text, Code1, Code2. The stored entries have to be sorted the same way, or searches miss them.
int32_t DRNameRecordCompare(const DRNameRecord& a, const DRNameRecord& b) {
    if (const int32_t c = Whole(a.Name, b.Name)) {
        return c;
    }
    if (const int32_t c = Whole(a.Second, b.Second)) {
        return c;
    }
    if (a.Code1 != b.Code1) {
        return static_cast<int32_t>(a.Code1) < static_cast<int32_t>(b.Code1) ? -1 : 1;
    }
    if (a.Code2 != b.Code2) {
        return static_cast<int32_t>(a.Code2) < static_cast<int32_t>(b.Code2) ? -1 : 1;
    }
    return 0;
}

// Text4 ranks before Text3, and Text2 takes no part. Labels that differ in Text2 alone are
// therefore one key to searches and page rows, while DRCompoundNameEqual tells them apart.
int32_t DRCompoundNameCompare(const DRCompoundName& a, const DRCompoundName& b) {
    if (const int32_t c = Whole(a.Text1, b.Text1)) {
        return c;
    }
    if (const int32_t c = Whole(a.Text4, b.Text4)) {
        return c;
    }
    if (const int32_t c = Whole(a.Text3, b.Text3)) {
        return c;
    }
    return a.Number == b.Number ? 0 : (a.Number < b.Number ? -1 : 1);
}

bool DRNameRecordEqual(const DRNameRecord& a, const DRNameRecord& b) {
    return CellStringEqual(a.Name, b.Name) && CellStringEqual(a.Second, b.Second) && a.Code1 == b.Code1 &&
           a.Code2 == b.Code2;
}

bool DRCompoundNameEqual(const DRCompoundName& a, const DRCompoundName& b) {
    return CellStringEqual(a.Text1, b.Text1) && CellStringEqual(a.Text2, b.Text2) &&
           CellStringEqual(a.Text3, b.Text3) && CellStringEqual(a.Text4, b.Text4) && a.Number == b.Number;
}

uint32_t StreetIndexCount(const MapLibraryFile& library) {
    // Slot 0 is not counted as an entry: an extent of 5 means 4 entries, in slots 1 to 4. The test
    // keeps an extent of 0 from wrapping round to a huge count.
    return library.sections[5].extent > 1 ? library.sections[5].extent - 1 : 0;
}

bool ReadStreetIndexKey(const MapLibraryFile& library, uint32_t entry, DRNameRecord& key) {
    key = DRNameRecord();
    if (entry >= StreetIndexCount(library)) {
        return false;
    }
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    uint32_t offset = 0;
    // Entry 0 sits in slot 1. The record is read after the slot, since the offset comes from
    // there.
    return ReadSlot(s, library.sections[5].offset, entry + 1, offset) &&
           ReadStreetKeyAt(s, RecordBase(library) + offset, key);
}

uint32_t LabelIndexCount(const MapLibraryFile& library) {
    return library.valid_record_count;
}

bool ReadLabelIndexKey(const MapLibraryFile& library, uint32_t entry, DRCompoundName& key) {
    key = DRCompoundName();
    if (entry >= LabelIndexCount(library)) {
        return false;
    }
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    uint32_t offset = 0;
    if (!ReadSlot(s, library.valid_record_offsets, entry, offset)) {
        return false;
    }
    // Label offsets count from record_data, unlike street offsets, which count from RecordBase.
    s.Seek(uint64_t{library.record_data} + offset);
    FourTextRecord record;
    ReadFourTextRecord(s, record);
    if (s.Bad()) {
        return false;
    }
    // Filled by position, so this depends on the member order of DRCompoundName. It comes after
    // the test for a bad stream, so a failed read leaves the key empty.
    key = {record.texts[0], record.texts[1], record.texts[2], record.texts[3], record.value};
    return true;
}

uint32_t AddressIndexCount(const MapLibraryFile& library) {
    // These zeros are also the result for a library without the index, which thus counts as empty.
    uint64_t table = 0;
    uint32_t count = 0;
    (void)AddressTable(library, table, count);
    return count;
}

namespace {

// Puts `s` at the start of address index entry `entry` of the library.
bool SeekAddressEntry(const MapLibraryFile& library, uint32_t entry, MapDataStream& s) {
    uint64_t table = 0;
    uint32_t count = 0;
    // AddressTable reads through a stream of its own, so s is not moved by it. The count has to be
    // known before the slot is read.
    if (!AddressTable(library, table, count) || entry >= count) {
        return false;
    }
    uint32_t offset = 0;
    if (!ReadSlot(s, table, entry, offset)) {
        return false;
    }
    // Entry offsets count from sorted_index_data, not from the offset table.
    s.Seek(uint64_t{library.sorted_index_data} + offset);
    return true;
}

}  // namespace

bool ReadAddressIndexEntry(const MapLibraryFile& library, uint32_t entry, AddressIndexEntry& out) {
    out = AddressIndexEntry();
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    if (!SeekAddressEntry(library, entry, s)) {
        return false;
    }
    ReadCompactU32(s, out.street_slot);
    ReadCompactU32(s, out.points);
    // The point references follow the two numbers directly, so the position after reading these is
    // where they begin.
    out.references = s.Position();
    // The entry is accepted if all its 8-byte references fit into the library. With 10 points, 80
    // bytes must follow. A failure clears the numbers already read.
    if (s.Bad() || uint64_t{out.references} + 8ull * out.points > library.Size()) {
        out = AddressIndexEntry();
        return false;
    }
    return true;
}

bool ReadAddressIndexKey(const MapLibraryFile& library, uint32_t entry, DRNameRecord& key) {
    key = DRNameRecord();
    // Only the slot is needed here, not the point references behind it.
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    if (!SeekAddressEntry(library, entry, s)) {
        return false;
    }
    uint32_t slot = 0;
    ReadCompactU32(s, slot);
    // The slot counts as in the street offset table, where entry 0 sits in slot 1, so slot 7 leads
    // to street entry 6. Slot 0 is no street entry and makes the read fail; without the test the
    // subtraction would wrap round.
    return !s.Bad() && slot >= 1 && ReadStreetIndexKey(library, slot - 1, key);
}

bool TakesPartInStreetIndex(const MapLibraryFile& library) {
    return library.header.version >= kFirstIndexedVersion && library.base_map == 0 && StreetIndexCount(library) > 0;
}

bool TakesPartInLabelIndex(const MapLibraryFile& library) {
    return library.header.version >= kFirstIndexedVersion && library.base_map == 0 && LabelIndexCount(library) > 0;
}

// A library with a non-zero base_map takes part as long as service.sorted_index is 0. Unlike the
// street and label tests, this one does not look at the count, so callers have to expect an empty
// index.
bool TakesPartInAddressIndex(const DBService& service, const MapLibraryFile& library) {
    return library.header.version >= kFirstIndexedVersion && (library.base_map == 0 || service.sorted_index == 0);
}

// Gives other source files access to Bisect, which is local to this one; the two bounds mean the
// same.
void FindInStreetIndex(const MapLibraryFile& library, const DRNameRecord& key, int32_t& before, int32_t& after) {
    Bisect<StreetIndex>(library, key, before, after);
}
void FindInAddressIndex(const MapLibraryFile& library, const DRNameRecord& key, int32_t& before, int32_t& after) {
    Bisect<AddressIndex>(library, key, before, after);
}

// Decides between the steps that two libraries offer. Names that are equal as a whole are settled
// by the order of the full keys, and on equal keys the best so far stays, which is the one from
// the earlier library.
bool StepTakesCandidate(bool up, const CellString& candidate, const CellString& best, const CellString& start,
                        int32_t cursor, int32_t keys_order) {
    if (Whole(candidate, best) == 0) {
        return keys_order < 0;
    }
    // The comparison covers the cells up to and including the one at the cursor: cursor 0 compares
    // one cell.
    const int32_t cells = cursor + 1;
    const int32_t s = Sign(CellStringCompare(candidate, start, cells));
    const int32_t best_to_start = Whole(best, start);
    const bool less_than_best = Whole(candidate, best) < 0;
    // The candidate agrees with the start in these cells. It can replace just a best that agrees
    // too, and then the lesser name wins.
    if (s == 0) {
        return CellStringCompare(best, start, cells) == 0 && less_than_best;
    }
    // Going up, the nearest name above the start wins; if there is none, the least name below it
    // does. With cursor 0 and start Berg, Celle replaces Adorf and then holds against Dorf. If
    // Adorf and Aach are the only offers, Aach wins.
    if (up) {
        return s > 0 ? (best_to_start <= 0 || less_than_best) : (best_to_start <= 0 && less_than_best);
    }
    // Going down, the greatest cells win, but among names with the same cells the least does. With
    // cursor 0 and start Dorf, Celle replaces Berg, and Calw then replaces Celle. A name above the
    // start can win by the same rule as long as the best is not below the start.
    const int32_t e = Sign(CellStringCompare(candidate, best, cells));
    const bool by_cells = e > 0 || (e == 0 && less_than_best);
    return s < 0 ? (best_to_start >= 0 || by_cells) : (best_to_start >= 0 && by_cells);
}

// Fits the start row and its neighbours into a page, given the row wanted for the start and the
// entries found on each side. With rows 10, wanted 4, 2 found before and 9 after, the row falls to
// 2, after is cut to 7 and the total is 10.
DRPageWindow PageWindow(int16_t rows, int16_t wanted, int16_t before_found, int16_t after_found) {
    DRPageWindow w;
    w.before = before_found;
    w.after = after_found;
    w.row = wanted;
    if (w.row < rows - w.after - 2) {
        w.row = static_cast<int16_t>(rows - w.after - 2);
    }
    // Has to follow the raise above, which may have put the row beyond the number found before.
    if (w.row > w.before) {
        w.row = w.before;
    }
    // The row is final by now, so after can be cut to the rows left below it.
    if (w.after > rows - w.row - 1) {
        w.after = static_cast<int16_t>(rows - w.row - 1);
    }
    // The row is at most before here, so this makes the two equal, and the page holds before + 1 +
    // after entries.
    if (w.before > w.row) {
        w.before = w.row;
    }
    w.total = rows;
    if (rows > w.after + w.before + 1) {
        w.total = static_cast<int16_t>(w.after + w.before + 1);
    }
    return w;
}

bool PageRequestIsValid(uint16_t rows, uint16_t wanted) {
    // The upper bound is there because PageWindow works in int16_t. The wanted row counts from 0,
    // so it must stay below rows.
    return rows >= 1 && rows <= INT16_MAX && wanted < rows;
}

// The six operations of each index, as the requests name them.
#define QP_DR_INDEX_OPERATIONS(X, Index)                                                                              \
    uint32_t DRIndex##X##Count(DBService& service, uint32_t& count) { return Count<Index>(service, count); }          \
    uint32_t DRIndex##X##First(DBService& service, DRIndexKey& first) { return First<Index>(service, first); }       \
    uint32_t DRIndex##X##Ordinal(DBService& service, const DRIndexKey& position, uint32_t& ordinal) {                 \
        return Ordinal<Index>(service, position, ordinal);                                                            \
    }                                                                                                                 \
    uint32_t DRIndex##X##Step(DBService& service, uint8_t up, const DRIndexKey& position, uint16_t cursor,             \
                              DRIndexKey& chosen) {                                                                   \
        return Step<Index>(service, up, position, cursor, chosen);                                                    \
    }                                                                                                                 \
    uint32_t DRIndex##X##Page(DBService& service, const DRIndexKey& position, uint16_t rows, uint16_t wanted,         \
                              std::vector<Index::Entry>& list, uint16_t& total, uint16_t& row) {                      \
        return Page<Index>(service, position, rows, wanted, list, total, row);                                        \
    }                                                                                                                 \
    uint32_t DRIndex##X##Find(DBService& service, const Index::Key& key, DRIndexKey& found) {                         \
        return Find<Index>(service, key, found);                                                                      \
    }

// The letter becomes part of the function names: the first line defines DRIndexACount to
// DRIndexAFind over StreetIndex. A further index needs a struct with the same members as the three
// above and one more line here.
QP_DR_INDEX_OPERATIONS(A, StreetIndex)
QP_DR_INDEX_OPERATIONS(B, LabelIndex)
QP_DR_INDEX_OPERATIONS(C, AddressIndex)

}  // namespace qp
