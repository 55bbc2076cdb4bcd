// The named lists of the open map libraries: for each major and minor
// category of a library, its named features sorted by name. This is what the
// map searches share about them: reading one entry's index, feature and name,
// registering an entry's feature as a shared resource, and the three requests
// that size and place an alphabetical list of one category over all libraries
// (10001 to 10003).
//
// Every library index, list index, entry index and record offset is checked
// against the library before it is used: one that does not fit reads as no
// entry.
#pragma once

#include <cstdint>

#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/service/db_service.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/dr_records.h"

namespace qp {

// Where a point-feature resource keeps its attribute texts (counted from 0):
// the four texts of the feature's label record, the label's own text, the
// major and minor names of its category, the map text that the point names;
// the detail and label texts that follow are the resource's two further texts.
inline constexpr int32_t kLabelRecordAttribute = 0;
inline constexpr int32_t kLabelTextAttribute = 4;
inline constexpr int32_t kMajorNameAttribute = 5;
inline constexpr int32_t kMinorNameAttribute = 6;
inline constexpr int32_t kMapTextAttribute = 7;

// The category filter of a request: a list matches when its major name is
// equal cell for cell and, with match_minor, its minor name too.
struct DRCategoryFilter {
    const CellString& major;
    const CellString& minor;
    uint8_t match_minor = 0;
};
[[nodiscard]] bool NamedListMatches(const NamedListEntry& list, const DRCategoryFilter& filter);

// Calls visit(library index, list index, library, list) for every matching
// list, library by library in the open-library order and within a library in
// list order, until it answers false. The caller holds the library lock.
template <typename Visit>
void ForEachMatchingList(DBService& service, const DRCategoryFilter& filter, Visit visit) {
    for (size_t l = 0; l < service.libraries.size(); ++l) {
        MapLibraryFile* library = service.libraries[l].Get();
        for (size_t j = 0; library != nullptr && j < library->named_lists.size(); ++j) {
            if (NamedListMatches(library->named_lists[j], filter) &&
                !visit(static_cast<uint16_t>(l), static_cast<uint16_t>(j), *library, library->named_lists[j])) {
                return;
            }
        }
    }
}

// Entries of the list; 0 for a list marked invalid.
[[nodiscard]] uint32_t NamedListSize(const NamedListEntry& list);

// The record that one entry points at, read from the library's bytes.
struct NamedListRecord {
    CountedPtr<CategoryTemplate> category;
    // A point or an area; null for another class or a record that does not
    // fit the library.
    CountedPtr<MapFeature> feature;
};
// False when the list or entry is not in the library or its index entry does
// not fit; otherwise the record as far as it could be read.
[[nodiscard]] bool ReadNamedListRecord(MapLibraryFile& library, uint32_t list, uint32_t entry,
                                       NamedListRecord& record);

// The name of a record as the searches compare it: a point's composed name,
// an area's text, empty for anything else; carriage returns and line feeds as
// blanks. Composed for the work whose meter is given.
[[nodiscard]] CellString NamedListRecordName(const NamedListRecord& record, MapReadBudget& meter);
// Where the record lies: a point's first position times its scale, an area's
// centre. False for a point without a position and any other record.
[[nodiscard]] bool NamedListRecordPosition(const NamedListRecord& record, MPosition& position);

// The reader that SortedNameSearch calls over one list; context is a
// NamedListCursorContext.
struct NamedListCursorContext {
    MapLibraryFile* library = nullptr;
    uint32_t list = 0;
};
void NamedListNameAt(void* context, int32_t index, CellString& name);

// Where the key stands in the list (binary search by collation): low is the
// last entry below it and high the first not below it; when an entry equals
// the key both are the first such entry.
void NamedListFind(MapLibraryFile& library, uint32_t list, const CellString& key, int32_t& low, int32_t& high);
// The list's size as the searches count it.
[[nodiscard]] int32_t NamedListSearchCount(const NamedListEntry& list);

// The display entry a found point keeps: of those with the smallest upper
// scale, the first; a point without any keeps a default one.
[[nodiscard]] PointDrawRule NamedListDisplayRule(const PointFeature& prototype);
// What the point resource of a search is built for: no view, no window.
[[nodiscard]] const DrawRequest& NamedListSearchRequest();

// The library of an open-library index; null when there is none. The caller
// holds the library lock.
[[nodiscard]] MapLibraryFile* NamedListLibrary(DBService& service, uint16_t library_index);

// The entry's name; empty when the position names no entry.
[[nodiscard]] CellString ReadNamedListEntryName(DBService& service, const DRNamedListPosition& position);

// The entry's feature as a point-feature resource: its name, position, symbol,
// attribute texts and, for points with details, the label and detail texts.
// Null when the entry is neither a point with a position nor an area.
[[nodiscard]] CountedPtr<FeatureResource> NamedListFeatureResource(DBService& service,
                                                                   const DRNamedListPosition& position);
// The resource registered; the handle is empty when there is no resource or
// the registry has no free slot.
void RegisterNamedListFeature(DBService& service, ResourceHandle& handle, const DRNamedListPosition& position);

// Request 10001: the entries of all matching lists; 0.
[[nodiscard]] uint32_t DRCountCategoryEntries(DBService& service, const CellString& major, const CellString& minor,
                                              uint8_t match_minor, uint32_t& count);
// Request 10002: the entry 0 of the matching list whose first name is
// smallest (the first such list on ties); 0, or 1 with {0, 0, 0} when no
// matching list has an entry.
[[nodiscard]] uint32_t DRFindFirstCategoryEntry(DBService& service, const CellString& major,
                                                const CellString& minor, uint8_t match_minor,
                                                DRNamedListPosition& position);
// Request 10003: how many entries of the matching lists sort before the
// entry (an equal name in a list before the entry's own counts once, in a
// list after it not at all); 0.
[[nodiscard]] uint32_t DRCategoryEntryOrdinal(DBService& service, const CellString& major, const CellString& minor,
                                              uint8_t match_minor, const DRNamedListPosition& position,
                                              uint32_t& ordinal);

}  // namespace qp
