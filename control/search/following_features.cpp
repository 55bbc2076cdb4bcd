/*
 * Reads single address points of a map library and lists the neighbours of one point by order
 * value across several libraries. A listing first checks the key and takes its order value, then
 * looks for the entry with the same name in the libraries that take part in the address index. In
 * each such entry a bisection places the value, and the nearest points on both sides are copied
 * out. The per-library lists are then merged into one ascending list around the key. The listing
 * holds the service's library lock throughout, because it walks the library table and reads
 * through it.
 */
#include "control/search/following_features.h"

#include <algorithm>

#include "control/mapdb/library/map_data_stream.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/number_text.h"
#include "control/search/index_requests.h"

namespace qp {
namespace {

// An entry as the per-library lists keep it: with its order value.
struct Valued {
    DRFeatureEntry entry;
    uint32_t order = 0;
};

// What one library holding the key's name contributes.
struct LibraryPart {
    // The point where the bisection ended. It matches the key if its order equals the key's value;
    // otherwise it is a neighbour and a candidate for before or after.
    Valued own;
    std::vector<Valued> before;  // nearest first
    std::vector<Valued> after;   // nearest first
};

// A failed read is not reported: the order is then 0 and the entry carries just its key.
Valued ReadValued(MapLibraryFile& library, uint16_t l, uint32_t entry, const AddressIndexEntry& e, uint32_t index) {
    NamedListRecord record;
    (void)ReadIndexCFeature(library, e.references, index, record);
    Valued v;
    FillFeatureEntry(v.entry, l, entry, index, record);
    v.order = AddressOrderValue(record);
    return v;
}

// Picks up to `limit` entries over the libraries' lists, the greatest value
// first (`descending`) or the smallest; equal values from several libraries
// give the first library's entry once.
std::vector<DRFeatureEntry> MergeLists(const std::vector<LibraryPart>& parts, bool descending, int32_t limit) {
    std::vector<DRFeatureEntry> picked;
    // One cursor per library. The lists are sorted nearest first, so comparing their heads is
    // enough.
    std::vector<size_t> cursors(parts.size(), 0);
    while (static_cast<int32_t>(picked.size()) < limit) {
        const Valued* best = nullptr;
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::vector<Valued>& list = descending ? parts[i].before : parts[i].after;
            if (cursors[i] >= list.size()) {
                continue;
            }
            const Valued& candidate = list[cursors[i]];
            // The strict comparison keeps the first library's entry on a tie.
            if (best == nullptr || (descending ? candidate.order > best->order : candidate.order < best->order)) {
                best = &candidate;
            }
        }
        if (best == nullptr) {
            break;
        }
        const uint32_t value = best->order;
        picked.push_back(best->entry);
        // Each list whose head has the picked value moves on by one, which drops the copies from
        // other libraries. With the after lists 5, 7 and 5, 9 the picks are 5, 7, 9. Equal values
        // inside one list are still picked one by one.
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::vector<Valued>& list = descending ? parts[i].before : parts[i].after;
            if (cursors[i] < list.size() && list[cursors[i]].order == value) {
                ++cursors[i];
            }
        }
    }
    return picked;
}

}  // namespace

// The index is not checked against the entry's point count here. ReadAddressIndexEntry has made
// sure that the references of the whole entry lie in the library, so callers keep the index below
// its points.
bool ReadIndexCFeature(MapLibraryFile& library, uint32_t references, uint32_t index, NamedListRecord& record,
                       uint32_t* file_offset) {
    record = NamedListRecord();
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    // A reference takes 8 bytes: a u32 record offset, a u16 that is skipped and a u16 category
    // number. Point 3 therefore starts 24 bytes after references.
    s.Seek(uint64_t{references} + 8ull * index);
    uint32_t offset = 0;
    uint16_t unused = 0;
    uint16_t category = 0;
    StreamReadU32(s, offset);
    StreamReadU16(s, unused);
    StreamReadU16(s, category);
    if (s.Bad()) {
        return false;
    }
    CountedPtr<CategoryTemplate> point_category = MapLibraryGetCategoryTemplate(library, category);
    // The sum is formed in 64 bits, so a large offset fails the size test instead of wrapping
    // round.
    const uint64_t at = uint64_t{kMapLibraryHeaderSize} + library.header.s1 + offset;
    if (!point_category || point_category->klass != kCategoryPoint || at >= library.Size()) {
        return false;
    }
    s.Seek(at);
    CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s, *point_category, library.library_index);
    // The cast checks the feature that was really read, so IndexCPoint finds a point in a record
    // returned with true.
    if (!feature || MapStreamBad(s) || dynamic_cast<PointFeature*>(feature.Get()) == nullptr) {
        return false;
    }
    record.category = point_category;
    record.feature = feature;
    if (file_offset != nullptr) {
        *file_offset = static_cast<uint32_t>(at);
    }
    return true;
}

PointFeature* IndexCPoint(const NamedListRecord& record) {
    return record.feature ? dynamic_cast<PointFeature*>(record.feature.Get()) : nullptr;
}

uint32_t AddressOrderValue(const NamedListRecord& record) {
    const PointFeature* point = IndexCPoint(record);
    return point != nullptr ? point->label.value2 : 0;
}

void FillFeatureEntry(DRFeatureEntry& entry, uint16_t library, uint32_t index_entry, uint32_t feature,
                      const NamedListRecord& record) {
    entry = DRFeatureEntry();
    entry.Key = {library, index_entry, feature};
    if (const PointFeature* point = IndexCPoint(record)) {
        entry.Text1 = point->label.text1;
        entry.Text2 = point->label.text2;
        entry.Number = CellStringFromInt(static_cast<int32_t>(point->label.value1), false);
    }
}

uint32_t DRCollectFollowingFeatures(DBService& service, const DRFeatureKey& key, int16_t before, int16_t after,
                                    std::vector<DRFeatureEntry>& list, uint16_t& key_position, uint32_t& total) {
    // Cleared before the checks, so the early returns leave an empty result.
    list.clear();
    key_position = 0;
    total = 0;
    const RecursiveLockGuard guard(service.library_lock);
    if (before < 0 || after < 0 || key.Library >= service.libraries.size() || !service.libraries[key.Library] ||
        !TakesPartInAddressIndex(service, *service.libraries[key.Library])) {
        return kDRFollowingBadKey;
    }
    MapLibraryFile& own = *service.libraries[key.Library];
    AddressIndexEntry own_entry;
    DRNameRecord name;
    NamedListRecord key_record;
    // The entry has to be read first: its point count bounds key.Feature and its references locate
    // the point.
    if (!ReadAddressIndexEntry(own, key.Entry, own_entry) || key.Feature >= own_entry.points ||
        !ReadAddressIndexKey(own, key.Entry, name) ||
        !ReadIndexCFeature(own, own_entry.references, key.Feature, key_record)) {
        return kDRFollowingBadKey;
    }
    const uint32_t v0 = AddressOrderValue(key_record);

    std::vector<LibraryPart> parts;
    for (size_t i = 0; i < service.libraries.size(); ++i) {
        MapLibraryFile* library = service.libraries[i].Get();
        if (library == nullptr || !TakesPartInAddressIndex(service, *library) || AddressIndexCount(*library) == 0) {
            continue;
        }
        int32_t low = 0;
        int32_t high = 0;
        FindInAddressIndex(*library, name, low, high);
        AddressIndexEntry e;
        // Equal bounds mean that the name was found at that entry. The key's own library goes
        // through the same search.
        if (low != high || low < 0 || !ReadAddressIndexEntry(*library, static_cast<uint32_t>(low), e)) {
            continue;
        }
        const auto l = static_cast<uint16_t>(i);
        const auto r = static_cast<uint32_t>(low);
        // Counts the points of all matching entries, so a value held by two libraries counts twice
        // here though the list gives it once.
        total += e.points;
        if (e.points == 0) {
            continue;
        }
        // Where V0 stands among the points by order value. A value below every
        // point ends with high at -1; the position is then the first point,
        // never a point before it.
        int64_t lo = 0;
        // Signed, as hi can fall to -1: with points 10, 20 and V0 5, mid is 0 and hi becomes -1.
        int64_t hi = int64_t{e.points} - 1;
        int64_t p = -1;
        Valued at;
        // Needs the points stored in ascending order value. Without an exact hit p stays at -1,
        // and the last candidate is read after the loop.
        while (hi > lo) {
            const int64_t mid = (lo + hi) / 2;
            const Valued v = ReadValued(*library, l, r, e, static_cast<uint32_t>(mid));
            if (v0 > v.order) {
                lo = mid + 1;
            } else if (v0 == v.order) {
                p = mid;
                at = v;
                break;
            } else {
                hi = mid - 1;
            }
        }
        if (p < 0) {
            p = std::max<int64_t>(hi, 0);
            at = ReadValued(*library, l, r, e, static_cast<uint32_t>(p));
        }
        // Points below index a lie before V0 and points above index b after it. On an exact hit
        // both are p, which keeps the hit out of both sides. With points 10, 20, 30 and V0 25, p
        // ends at 2, where 30 is greater, so b becomes 1: 10 and 20 lie before, 30 after.
        int64_t b = p;
        int64_t a = p;
        if (at.order < v0) {
            a = p + 1;
        } else if (at.order > v0) {
            b = p - 1;
        }
        LibraryPart part;
        part.own = at;
        const int64_t before_count = std::min<int64_t>(before, a);
        const int64_t after_count = std::min<int64_t>(after, int64_t{e.points} - 1 - b);
        for (int64_t k = 0; k < before_count; ++k) {
            part.before.push_back(ReadValued(*library, l, r, e, static_cast<uint32_t>(a - 1 - k)));
        }
        for (int64_t k = 0; k < after_count; ++k) {
            part.after.push_back(ReadValued(*library, l, r, e, static_cast<uint32_t>(b + 1 + k)));
        }
        parts.push_back(std::move(part));
    }

    // The merge gives the nearest point first, so the earlier points are reversed into ascending
    // order.
    std::vector<DRFeatureEntry> earlier = MergeLists(parts, true, before);
    std::reverse(earlier.begin(), earlier.end());
    list = std::move(earlier);
    key_position = static_cast<uint16_t>(list.size());
    // The key's entry: of the libraries whose point at V0 has that value, the last.
    DRFeatureEntry key_entry;
    FillFeatureEntry(key_entry, key.Library, key.Entry, key.Feature, key_record);
    for (const LibraryPart& part : parts) {
        // A library without V0 is passed over, as its own point is already a candidate for the
        // merged lists.
        if (part.own.order == v0) {
            key_entry = part.own.entry;
        }
    }
    list.push_back(key_entry);
    for (DRFeatureEntry& e : MergeLists(parts, false, after)) {
        list.push_back(std::move(e));
    }
    return kDRFollowingDone;
}

}  // namespace qp
