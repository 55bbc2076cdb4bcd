// Name search over the named lists of one category in all open libraries:
// the name entry step (request 10004), a page of distinct names around an
// entry (10005) and the map feature of a name at a position (10006). Like the
// index requests they bisect each matching list and merge, and never build
// the whole list.
//
// The entry position, cursor cell and row count come from a peer: a position
// that names no entry of a matching list, a cursor cell past the name, or a
// page of no rows is answered with status 1 and an empty result.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/dr_records.h"

namespace qp {

inline constexpr uint32_t kDRNameSearchDone = 0;
inline constexpr uint32_t kDRNameSearchNone = 1;

// Two features lie at the same place when neither coordinate differs by more
// than this many Mercator units.
inline constexpr int32_t kDRSamePlaceUnits = 2;

// The language in which this host's unit shows map texts, for the searches
// that compare names as the map shows them.
[[nodiscard]] uint32_t DRUnitLanguage();

// Request 10004: the entry whose name has the next (up) or previous existing
// character at the cursor cell; the entry itself when no list offers one.
[[nodiscard]] uint32_t DRFindNextNamedList(DBService& service, const CellString& major, const CellString& minor,
                                           uint8_t match_minor, uint8_t up, const DRNamedListPosition& position,
                                           uint16_t cursor, DRNamedListPosition& chosen);

// Request 10005: up to `rows` rows of distinct names around the entry's, the
// entry's at `wanted` where the list allows.
[[nodiscard]] uint32_t DRBuildNamedListResult(DBService& service, const CellString& major, const CellString& minor,
                                              uint8_t match_minor, const DRNamedListPosition& position,
                                              uint16_t rows, uint16_t wanted, DRNamedListHitList& list,
                                              uint16_t& total, uint16_t& row);

// Request 10006: the map feature of the name within the position search box;
// 0 with its handle, or 1 with an empty handle.
[[nodiscard]] uint32_t DRFindFeatureByName(DBService& service, const MPosition& position, const CellString& name,
                                           ResourceHandle& handle);

}  // namespace qp
