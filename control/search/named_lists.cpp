/*
 * Resolves entries of the sorted named lists in the open map libraries and turns them into names,
 * positions and point resources. An entry number leads to a fixed-size index entry, which gives a
 * category and a record offset; the category then decides how the record is decoded. Name
 * comparisons try a skim of the point record first and fall back to the whole record. The
 * functions that take a DBService to read an entry or visit the matching lists hold its library
 * lock while they use library data, whereas the helpers that take a library directly rely on the
 * caller for that.
 */
#include "control/search/named_lists.h"

#include <algorithm>
#include <utility>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/text/collation.h"
#include "control/runtime/text/name_search.h"
#include "control/search/map_text_cache.h"

namespace qp {
namespace {

// The index entry's own fields: u16 category template, u32 record offset.
constexpr uint32_t kIndexEntryFields = 6;
// The point's details field, whose numbers name its label and detail texts.
constexpr uint16_t kPointDetails = 0x080;
// An area whose value names its label record.
constexpr uint16_t kAreaLabelNumber = 0x10;

}  // namespace

// The strict comparison makes the earlier rule win a tie: upper scales 500, 200, 200 give index 1.
// The result is a copy, so it doesn't depend on the prototype's array.
PointDrawRule NamedListDisplayRule(const PointFeature& prototype) {
    if (prototype.rule_count <= 0 || !prototype.rules) {
        return PointDrawRule();
    }
    int32_t smallest = 0;
    for (int32_t i = 1; i < prototype.rule_count; ++i) {
        if (prototype.rules[i].upper_scale < prototype.rules[smallest].upper_scale) {
            smallest = i;
        }
    }
    return prototype.rules[smallest];
}

// Built on the first call and shared by reference afterwards, so callers may keep the reference
// but can't change the request.
const DrawRequest& NamedListSearchRequest() {
    static const DrawRequest request;
    return request;
}

namespace {

// The display rule comes from the category's prototype, not from the point that was read. Label
// and detail texts are added afterwards, and just for points whose own field mask has the details
// bit.
CountedPtr<FeatureResource> PointResource(MapLibraryFile& library, const CategoryTemplate& category,
                                          PointFeature& point, const MPosition& position, MapReadBudget& meter) {
    const PointDrawRule rule = NamedListDisplayRule(static_cast<const PointFeature&>(*category.prototype));
    CountedPtr<FeatureResource> feature =
        NewPointResource(NamedListSearchRequest(), library, category, point, rule, position, 0, meter);
    if ((point.field_mask & kPointDetails) != 0) {
        const PointDetails& d = point.details;
        feature->point.attributes[kMapTextAttribute] = MapTextLookup(library.library_index, d.value4, meter);
        ComposeMapFeatureLabel(feature, d.value40, library.library_index, d.value1, d.value3, d.value2, meter);
    }
    return feature;
}

// Presents an area as a point feature, so that the receiver handles both kinds of list entry
// alike. The position passed in is the area's centre, found by NamedListRecordPosition.
CountedPtr<FeatureResource> AreaResource(MapLibraryFile& library, const CategoryTemplate& category,
                                         const AreaFeature& area, const MPosition& position, MapReadBudget& meter) {
    CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
    feature->type = kFeaturePoint;
    feature->name = area.name;
    feature->symbol_library = kMapPatternLibrary;
    feature->point.symbol = kNoSymbol;
    // The count and the pointer are tested before rules[0] is touched. An area without a rule, or
    // with a negative fill pattern, keeps kNoSymbol.
    if (area.rule_count > 0 && area.rules && area.rules[0].part.fill_pattern >= 0) {
        feature->point.symbol =
            static_cast<uint32_t>(MapLibrarySymbolIdOfCategory(library, category.index, area.rules[0].part.fill_pattern));
    }
    feature->point.position = position;
    feature->point.value = area.value;
    // With this bit set, the area's value doubles as the number of its label record. A failed read
    // is tolerated: the resource is still returned with its name, position and category names.
    if ((area.field_mask & kAreaLabelNumber) != 0) {
        FourTextRecord record;
        (void)ReadFeatureLabelRecord(library, area.value, feature->point.attributes[kLabelTextAttribute], record,
                                     meter);
        // Fills attributes 0 to 3. Attribute 4 was already handed to the read above for the
        // label's own text, and 5 and 6 follow below, so these ranges must stay disjoint.
        for (int32_t k = 0; k < 4; ++k) {
            feature->point.attributes[kLabelRecordAttribute + k] = std::move(record.texts[k]);
        }
    }
    feature->point.attributes[kMajorNameAttribute] = category.major_name;
    feature->point.attributes[kMinorNameAttribute] = category.minor_name;
    return feature;
}

}  // namespace

// With match_minor zero the minor name isn't compared at all, so one major name selects the lists
// of all its minor categories.
bool NamedListMatches(const NamedListEntry& list, const DRCategoryFilter& filter) {
    return CellStringEqual(list.major_name, filter.major) &&
           (filter.match_minor == 0 || CellStringEqual(list.minor_name, filter.minor));
}

// A negative count becomes 0 here, before the conversion to unsigned; converted directly it would
// become a huge size and let bounds checks pass.
uint32_t NamedListSize(const NamedListEntry& list) {
    return list.record_count > 0 ? static_cast<uint32_t>(list.record_count) : 0;
}

namespace {

// Reads entry `entry` of a named list's index: its category and where its
// record lies in the library's data (beyond the data when it points there).
// False when the list or the entry does not exist.
bool ReadNamedListEntry(const MapLibraryFile& library, uint32_t list, uint32_t entry, uint16_t& category,
                        uint64_t& record_at) {
    // The list index is tested first because the second test already indexes named_lists. A step
    // below 6 bytes couldn't hold the category and the offset.
    if (list >= library.named_lists.size() || entry >= NamedListSize(library.named_lists[list]) ||
        library.record_step < kIndexEntryFields) {
        return false;
    }
    // Computed in 64 bits so that a large entry number can't wrap back into the file. With
    // first_record 1000, step 8 and entry 3 the entry starts at 1024, and bytes 1024 to 1029 must
    // exist.
    const uint64_t at = uint64_t{library.named_lists[list].first_record} + uint64_t{library.record_step} * entry;
    if (at + kIndexEntryFields > library.Size()) {
        return false;
    }
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    s.Seek(at);
    uint32_t offset = 0;
    StreamReadU16(s, category);
    StreamReadU32(s, offset);
    // The stored offset counts from the end of the header plus s1. The sum isn't compared with the
    // library's size here, so a caller must do that before it seeks.
    record_at = uint64_t{kMapLibraryHeaderSize} + library.header.s1 + offset;
    return !s.Bad();
}

}  // namespace

// True means that the index entry was read, not that a feature was. Callers have to test
// record.category and record.feature before using them.
bool ReadNamedListRecord(MapLibraryFile& library, uint32_t list, uint32_t entry, NamedListRecord& record) {
    record = NamedListRecord();
    uint16_t category = 0;
    uint64_t record_at = 0;
    if (!ReadNamedListEntry(library, list, entry, category, record_at)) {
        return false;
    }
    record.category = MapLibraryGetCategoryTemplate(library, category);
    // Other classes keep their category but get no feature. The functions below rely on this: a
    // feature that isn't a point is cast to an area without a further test.
    if (!record.category ||
        (record.category->klass != kCategoryPoint && record.category->klass != kCategoryArea)) {
        return true;
    }
    if (record_at >= library.Size()) {
        return true;
    }
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    s.Seek(record_at);
    CountedPtr<MapFeature> feature = ReadFeatureOfCategory(s, *record.category, library.library_index);
    // The stream is checked after decoding as well, so a record that runs past the data isn't
    // handed out half filled.
    if (feature && !MapStreamBad(s)) {
        record.feature = feature;
    }
    return true;
}

// Must give the same text as SkimmedPointName for a given point, because one binary search may
// compare names from both paths.
CellString NamedListRecordName(const NamedListRecord& record, MapReadBudget& meter) {
    if (!record.feature || !record.category) {
        return CellString();
    }
    if (record.category->klass == kCategoryPoint) {
        return SearchName(PointFeatureNameText(static_cast<PointFeature&>(*record.feature), meter));
    }
    return SearchName(static_cast<const AreaFeature&>(*record.feature).name);
}

// The output position is written just before a true result, so a caller's value survives a false
// one.
bool NamedListRecordPosition(const NamedListRecord& record, MPosition& position) {
    if (!record.feature || !record.category) {
        return false;
    }
    if (record.category->klass == kCategoryPoint) {
        const FeatureParts& parts = static_cast<const PointFeature&>(*record.feature).parts;
        if (parts.vertex_count == 0 || !parts.positions) {
            return false;
        }
        const MPosition stored = parts.positions[0];
        // The product is formed in 64 bits and cut to its low 32 bits through unsigned, which
        // avoids signed overflow. A stored 1500000000 with scale 2 gives 3000000000, which becomes
        // -1294967296.
        const int64_t lat = int64_t{stored.MLat} * parts.scale;
        const int64_t lon = int64_t{stored.MLon} * parts.scale;
        position = {static_cast<int32_t>(static_cast<uint32_t>(lat)), static_cast<int32_t>(static_cast<uint32_t>(lon))};
        MPositionWrapLon(position);
        return true;
    }
    const auto& area = static_cast<const AreaFeature&>(*record.feature);
    // The centre is taken just when the record's field mask has this bit; otherwise the area
    // counts as having no position.
    if ((area.field_mask & 0x04) == 0) {
        return false;
    }
    position = area.geometry.centre;
    return true;
}

namespace {

// The name of a point record from its skim, without making the record: its
// stored name, or the one its text indexes compose. False when the record
// must be read whole to know it.
bool SkimmedPointName(MapLibraryFile& library, uint32_t list, uint32_t entry, CellString& name) {
    uint16_t index = 0;
    uint64_t record_at = 0;
    if (!ReadNamedListEntry(library, list, entry, index, record_at) || record_at >= library.Size()) {
        return false;
    }
    const CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(library, index);
    // The prototype is required because it supplies the name or the text indexes that the record
    // itself leaves out.
    if (!category || category->klass != kCategoryPoint || !category->prototype) {
        return false;
    }
    MapReadBudget meter = library.RecordBudget();
    MapDataStream s = library.Read(meter);
    s.Seek(record_at);
    PointPositions skim;
    PointRecordTexts texts;
    if (!SkimPointRecord(s, *category, skim, &texts) || MapStreamBad(s)) {
        return false;
    }
    const auto& prototype = static_cast<const PointFeature&>(*category->prototype);
    // A name stored in the record takes precedence over the prototype's, even when it is empty; an
    // empty one is then composed from indexes below.
    if (texts.has_name) {
        name = CellString();
        // Room is reserved before the conversion writes through the raw cell pointer, and the
        // length is set afterwards from the converted count.
        CellStringReserve(name, texts.name_length);
        name.length = texts.name_length == 0 ? 0 : TextToCells(name.cells.Get(), texts.name, texts.name_length);
        // Drops zero cells at the end, so a name stored as A, B, 0, 0 gets length 2. A name of
        // zeros alone becomes empty and goes on to be composed.
        while (name.length > 0 && name.cells[name.length - 1].code == 0) {
            --name.length;
        }
    } else {
        name = CellStringCopy(prototype.name);
    }
    // The record's own indexes replace the prototype's as a whole; the two sets aren't merged. A
    // prototype without values passes a count of 0.
    if (CellStringLength(name) == 0) {
        const bool own = texts.has_indexes;
        ComposeMapName(name, own ? texts.indexes : prototype.text_indexes.values.Get(),
                       own ? texts.index_count : (prototype.text_indexes.values ? prototype.text_indexes.count : 0),
                       library.library_index, meter);
    }
    // The same normalisation as in NamedListRecordName, without which skimmed and fully read names
    // would not compare equal.
    name = SearchName(std::move(name));
    return true;
}

}  // namespace

// The skim returns false before it writes to name, so the fallback starts clean. A negative index
// or an unreadable entry yields an empty name rather than an error, since the callback has no way
// to report one.
void NamedListNameAt(void* context, int32_t index, CellString& name) {
    const auto& cursor = *static_cast<const NamedListCursorContext*>(context);
    // Names are compared many times over in every search and walk: a point's
    // is skimmed from its record, not read with the whole record.
    if (index >= 0 && SkimmedPointName(*cursor.library, cursor.list, static_cast<uint32_t>(index), name)) {
        return;
    }
    NamedListRecord record;
    MapReadBudget meter = cursor.library->RecordBudget();
    name = index >= 0 && ReadNamedListRecord(*cursor.library, cursor.list, static_cast<uint32_t>(index), record)
               ? NamedListRecordName(record, meter)
               : CellString();
}

// The search counts with signed 32-bit indexes, so a larger size is cut to INT32_MAX instead of
// turning negative.
int32_t NamedListSearchCount(const NamedListEntry& list) {
    return static_cast<int32_t>(std::min<uint32_t>(NamedListSize(list), INT32_MAX));
}

// For a list Ash, Elm, Oak the key Elm gives low 1 and high 1, while Fir gives 1 and 2. A key
// below all entries gives -1 and 0, which is also the answer for a list that doesn't exist.
void NamedListFind(MapLibraryFile& library, uint32_t list, const CellString& key, int32_t& low, int32_t& high) {
    low = -1;
    high = 0;
    if (list >= library.named_lists.size()) {
        return;
    }
    // The search gets a pointer to this local, which is enough because the context is used just
    // during the call.
    NamedListCursorContext context{&library, list};
    CellString low_name;
    CellString high_name;
    SortedNameSearch(key, NamedListSearchCount(library.named_lists[list]), false, &context, &NamedListNameAt, low,
                     low_name, high, high_name);
}

// A slot within range may itself hold null, so the result needs a test in either case. The pointer
// carries no ownership; the library belongs to the service.
MapLibraryFile* NamedListLibrary(DBService& service, uint16_t library_index) {
    if (library_index >= service.libraries.size()) {
        return nullptr;
    }
    return service.libraries[library_index].Get();
}

CellString ReadNamedListEntryName(DBService& service, const DRNamedListPosition& position) {
    // Declared first, so that it is released last, after the record and the meter built from the
    // library are gone.
    const RecursiveLockGuard guard(service.library_lock);
    MapLibraryFile* library = NamedListLibrary(service, position.Library);
    NamedListRecord record;
    if (library == nullptr || !ReadNamedListRecord(*library, position.List, position.Entry, record)) {
        return CellString();
    }
    MapReadBudget meter = library->RecordBudget();
    return NamedListRecordName(record, meter);
}

CountedPtr<FeatureResource> NamedListFeatureResource(DBService& service, const DRNamedListPosition& position) {
    const RecursiveLockGuard guard(service.library_lock);
    MapLibraryFile* library = NamedListLibrary(service, position.Library);
    NamedListRecord record;
    MPosition at;
    // A true result from NamedListRecordPosition also proves that category and feature are set,
    // which the dereferences below depend on.
    if (library == nullptr || !ReadNamedListRecord(*library, position.List, position.Entry, record) ||
        !NamedListRecordPosition(record, at)) {
        return nullptr;
    }
    // The request's meter pays for the texts its answer holds.
    MapReadBudget meter = library->RecordBudget();
    if (record.category->klass == kCategoryPoint) {
        return PointResource(*library, *record.category, static_cast<PointFeature&>(*record.feature), at, meter);
    }
    return AreaResource(*library, *record.category, static_cast<const AreaFeature&>(*record.feature), at, meter);
}

// The handle is cleared first, so a missing entry can't leave an earlier handle in place.
// Registration happens after NamedListFeatureResource has released its own hold on the lock.
void RegisterNamedListFeature(DBService& service, ResourceHandle& handle, const DRNamedListPosition& position) {
    handle = ResourceHandle();
    const CountedPtr<FeatureResource> resource = NamedListFeatureResource(service, position);
    if (resource) {
        (void)RMRegisterResource(resource, handle);
    }
}

uint32_t DRCountCategoryEntries(DBService& service, const CellString& major, const CellString& minor,
                                uint8_t match_minor, uint32_t& count) {
    count = 0;
    const RecursiveLockGuard guard(service.library_lock);
    ForEachMatchingList(service, {major, minor, match_minor},
                        [&](uint16_t, uint16_t, MapLibraryFile&, const NamedListEntry& list) {
                            // Adds sizes without reading any entry; lists of 120, 0 and 30 entries
                            // give 150. Returning true keeps the walk going.
                            count += NamedListSize(list);
                            return true;
                        });
    return 0;
}

// Because each list is sorted, its entry 0 is its smallest name, so one name per list is enough to
// find the overall first.
uint32_t DRFindFirstCategoryEntry(DBService& service, const CellString& major, const CellString& minor,
                                  uint8_t match_minor, DRNamedListPosition& position) {
    position = DRNamedListPosition();
    const RecursiveLockGuard guard(service.library_lock);
    bool found = false;
    CellString best;
    ForEachMatchingList(service, {major, minor, match_minor},
                        [&](uint16_t l, uint16_t j, MapLibraryFile& library, const NamedListEntry& list) {
                            // An empty list would yield an empty name, which could wrongly win the
                            // comparison below.
                            if (NamedListSize(list) == 0) {
                                return true;
                            }
                            NamedListCursorContext context{&library, j};
                            CellString name;
                            NamedListNameAt(&context, 0, name);
                            // The first list is accepted without a comparison, as best is still
                            // empty then. After that, strictly smaller is required, which keeps
                            // the earlier list on a tie.
                            if (!found || CellStringCompare(name, best, kCollateWhole) < 0) {
                                found = true;
                                best = name;
                                position = {l, j, 0};
                            }
                            return true;
                        });
    return found ? 0 : 1;
}

// The result counts from 0. If the entry is number 7 in its list and an earlier list holds an
// equal name at 4, the ordinal is 7 + 5 = 12.
uint32_t DRCategoryEntryOrdinal(DBService& service, const CellString& major, const CellString& minor,
                                uint8_t match_minor, const DRNamedListPosition& position, uint32_t& ordinal) {
    ordinal = 0;
    const CellString name = ReadNamedListEntryName(service, position);
    bool own_seen = false;
    const RecursiveLockGuard guard(service.library_lock);
    ForEachMatchingList(service, {major, minor, match_minor},
                        [&](uint16_t l, uint16_t j, MapLibraryFile& library, const NamedListEntry&) {
                            // The entry's own index is added directly instead of searching, so
                            // equal names within its list keep distinct ordinals.
                            if (l == position.Library && j == position.List) {
                                ordinal += position.Entry;
                                own_seen = true;
                                return true;
                            }
                            int32_t low = 0;
                            int32_t high = 0;
                            NamedListFind(library, j, name, low, high);
                            // Equal low and high mean the name was found. With the match at 4, a
                            // list visited before the entry's own adds 5 and one visited after it
                            // adds 4. This tie rule depends on the fixed visiting order of
                            // ForEachMatchingList.
                            if (low == high && own_seen) {
                                --low;
                            }
                            // A low of -1 means that nothing in this list sorts before the entry,
                            // either from the search or after the decrement of a match at 0.
                            if (low >= 0) {
                                ordinal += static_cast<uint32_t>(low) + 1;
                            }
                            return true;
                        });
    return 0;
}

}  // namespace qp
