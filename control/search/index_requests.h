// The street name, label and address indexes of the map libraries (format
// version 3 and later), served over all open libraries as one merged order:
// by key, then library index, then entry index. No list is ever built: each
// request bisects every taking-part library's sorted index in the library's
// bytes and merges the answers (requests 10007 to 10024).
//
// Index A, the street names: entry r is the record of offset-table slot r + 1
// (slot 0 is never used), offsets from the record base. Index B, the labels:
// the records from the first one with a non-empty first text on, offsets from
// the end of the offset table. Index C, the addresses: each entry names a
// street entry by its slot S (entry S - 1) and lists that street's address
// points.
//
// Positions, cursor cells and row counts come from a peer: one that names no
// entry of a taking-part library, a cursor cell past the name, or a page of
// no rows is answered with status 1 and an empty result.
#pragma once

#include <cstdint>
#include <vector>

#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/dr_records.h"

namespace qp {

inline constexpr uint32_t kDRIndexDone = 0;
inline constexpr uint32_t kDRIndexNone = 1;

// The orders of the keys (-1, 0, +1) and their equality (every field, texts
// cell for cell).
[[nodiscard]] int32_t DRNameRecordCompare(const DRNameRecord& a, const DRNameRecord& b);
[[nodiscard]] int32_t DRCompoundNameCompare(const DRCompoundName& a, const DRCompoundName& b);
[[nodiscard]] bool DRNameRecordEqual(const DRNameRecord& a, const DRNameRecord& b);
[[nodiscard]] bool DRCompoundNameEqual(const DRCompoundName& a, const DRCompoundName& b);

// Entry r of a library's street name index (r from 0 to its count - 1); false,
// with an empty key, for an entry that is not there.
[[nodiscard]] uint32_t StreetIndexCount(const MapLibraryFile& library);
[[nodiscard]] bool ReadStreetIndexKey(const MapLibraryFile& library, uint32_t entry, DRNameRecord& key);

[[nodiscard]] uint32_t LabelIndexCount(const MapLibraryFile& library);
[[nodiscard]] bool ReadLabelIndexKey(const MapLibraryFile& library, uint32_t entry, DRCompoundName& key);

// An address index entry: its street slot, its address point count and where
// its point references (8 bytes each) begin.
struct AddressIndexEntry {
    uint32_t street_slot = 0;
    uint32_t points = 0;
    uint32_t references = 0;
};
// The entry count, read from the library's bytes; 0 without an index.
[[nodiscard]] uint32_t AddressIndexCount(const MapLibraryFile& library);
// False when the entry is not there or its references run past the bytes.
[[nodiscard]] bool ReadAddressIndexEntry(const MapLibraryFile& library, uint32_t entry, AddressIndexEntry& out);
// The key of an address entry: its street entry's key.
[[nodiscard]] bool ReadAddressIndexKey(const MapLibraryFile& library, uint32_t entry, DRNameRecord& key);

// Whether a library takes part in each index.
[[nodiscard]] bool TakesPartInStreetIndex(const MapLibraryFile& library);
[[nodiscard]] bool TakesPartInLabelIndex(const MapLibraryFile& library);
[[nodiscard]] bool TakesPartInAddressIndex(const DBService& service, const MapLibraryFile& library);

// The bisection of a key over all entries of one library's index: equal
// before and after mean found (its first occurrence).
void FindInStreetIndex(const MapLibraryFile& library, const DRNameRecord& key, int32_t& before, int32_t& after);
void FindInAddressIndex(const MapLibraryFile& library, const DRNameRecord& key, int32_t& before, int32_t& after);

// The six operations of each index. Every one holds the library lock for its
// whole run.
[[nodiscard]] uint32_t DRIndexACount(DBService& service, uint32_t& count);
[[nodiscard]] uint32_t DRIndexAFirst(DBService& service, DRIndexKey& first);
[[nodiscard]] uint32_t DRIndexAOrdinal(DBService& service, const DRIndexKey& position, uint32_t& ordinal);
[[nodiscard]] uint32_t DRIndexAStep(DBService& service, uint8_t up, const DRIndexKey& position, uint16_t cursor,
                                    DRIndexKey& chosen);
[[nodiscard]] uint32_t DRIndexAPage(DBService& service, const DRIndexKey& position, uint16_t rows, uint16_t wanted,
                                    std::vector<DRIndexEntry>& list, uint16_t& total, uint16_t& row);
[[nodiscard]] uint32_t DRIndexAFind(DBService& service, const DRNameRecord& key, DRIndexKey& found);

[[nodiscard]] uint32_t DRIndexBCount(DBService& service, uint32_t& count);
[[nodiscard]] uint32_t DRIndexBFirst(DBService& service, DRCompoundIndexKey& first);
[[nodiscard]] uint32_t DRIndexBOrdinal(DBService& service, const DRCompoundIndexKey& position, uint32_t& ordinal);
[[nodiscard]] uint32_t DRIndexBStep(DBService& service, uint8_t up, const DRCompoundIndexKey& position,
                                    uint16_t cursor, DRCompoundIndexKey& chosen);
[[nodiscard]] uint32_t DRIndexBPage(DBService& service, const DRCompoundIndexKey& position, uint16_t rows,
                                    uint16_t wanted, std::vector<DRCompoundIndexEntry>& list, uint16_t& total,
                                    uint16_t& row);
[[nodiscard]] uint32_t DRIndexBFind(DBService& service, const DRCompoundName& key, DRCompoundIndexKey& found);

[[nodiscard]] uint32_t DRIndexCCount(DBService& service, uint32_t& count);
[[nodiscard]] uint32_t DRIndexCFirst(DBService& service, DRIndexKey& first);
[[nodiscard]] uint32_t DRIndexCOrdinal(DBService& service, const DRIndexKey& position, uint32_t& ordinal);
[[nodiscard]] uint32_t DRIndexCStep(DBService& service, uint8_t up, const DRIndexKey& position, uint16_t cursor,
                                    DRIndexKey& chosen);
[[nodiscard]] uint32_t DRIndexCPage(DBService& service, const DRIndexKey& position, uint16_t rows, uint16_t wanted,
                                    std::vector<DRIndexEntry>& list, uint16_t& total, uint16_t& row);
[[nodiscard]] uint32_t DRIndexCFind(DBService& service, const DRNameRecord& key, DRIndexKey& found);

// The choice of a name-entry step between a new candidate R and the best so
// far B, both found for the name N0 of the starting entry at cursor cell c:
// whether R replaces B. `keys_order` is the key order of R against B, used
// when their names are equal in full.
[[nodiscard]] bool StepTakesCandidate(bool up, const CellString& candidate, const CellString& best,
                                      const CellString& start, int32_t cursor, int32_t keys_order);

// The page window: from the wanted row and the numbers of rows found before
// and after the entry, the row of the entry and the numbers of rows kept; a
// page that runs into the end of the list comes out one row short of N.
struct DRPageWindow {
    int16_t row = 0;
    int16_t before = 0;
    int16_t after = 0;
    int16_t total = 0;
};
[[nodiscard]] DRPageWindow PageWindow(int16_t rows, int16_t wanted, int16_t before_found, int16_t after_found);

// A page asked of rows (1 to 32767) and a wanted row below it.
[[nodiscard]] bool PageRequestIsValid(uint16_t rows, uint16_t wanted);

}  // namespace qp
