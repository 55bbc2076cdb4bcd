// Map feature selection lists: a window of consecutive distinct feature names
// of one category, in collation order over the named lists of all open
// libraries, built around a typed key (kind 64, answered with kind 63) and
// moved forward or backward (request 10029). A name carried by several
// records makes one entry, which counts them and says whether they all lie at
// one place.
//
// A build or an extension holds the map database's library lock for its whole
// walk, so that a rescan cannot change the libraries under it.
#pragma once

#include <cstdint>
#include <list>

#include "control/mapdb/service/db_service.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/dr_records.h"
#include "control/search/named_lists.h"

namespace qp {

// The largest window a build makes: a peer's larger window size is bounded
// to it (each entry holds a registered feature).
inline constexpr uint16_t kDRMaxSelectionWindow = 100;
// DRSelectionList's status.
inline constexpr int32_t kDRSelectionComplete = 0;
inline constexpr int32_t kDRSelectionAborted = 1;
// The selected index when the window is empty.
inline constexpr uint16_t kDRNoSelection = 0xFFFF;

// A walker over one named list in one direction.
struct SelectionCursor {
    // The name at `index`; empty when not read yet.
    CellString cached;
    uint16_t library = 0;
    uint16_t list = 0;
    int32_t index = 0;
    int32_t count = 0;
    // Records of the current name that this cursor has consumed.
    int32_t steps = 0;
    // The name at `ahead_at` that ended the cursor's run of the current name:
    // its name at `index` once it has moved past the run.
    CellString ahead;
    int32_t ahead_at = -1;
};
using SelectionCursors = std::list<SelectionCursor>;

// With the library lock held: a backward cursor at the last name below the
// key and a forward cursor at the first name not below it, for every matching
// list. False when `abortable` and SelectionAbortFlag is set.
[[nodiscard]] bool OpenSelectionCursors(DBService& service, bool abortable, const CellString& key,
                                        const DRCategoryFilter& filter, SelectionCursors& backward,
                                        SelectionCursors& forward);
// With the library lock held: appends the next distinct name in direction d
// (+1 or -1) with all of its records consumed; false when every cursor is
// exhausted.
[[nodiscard]] bool NextSelectionEntry(DBService& service, int32_t d, SelectionCursors& cursors,
                                      DRNamedListHitList& out);

// Kind 64: builds the window of N names with the one nearest the key at index
// K and posts it; then clears SelectionAbortFlag.
void DRBuildSelection(DBService& service, const CellString& major, const CellString& minor, uint8_t match_minor,
                      const CellString& key, uint16_t N, uint16_t K, const MessageAddress& reply);
// The window that DRBuildSelection posts, without posting.
struct DRSelectionResult {
    int32_t status = kDRSelectionAborted;
    DRNamedListHitList list;
    uint16_t selected = kDRNoSelection;
};
[[nodiscard]] DRSelectionResult DRSelectionWindow(DBService& service, const CellString& major,
                                                  const CellString& minor, uint8_t match_minor, const CellString& key,
                                                  uint16_t N, uint16_t K);

// Request 10029: the window moved by `amount` names; 0.
[[nodiscard]] uint32_t DRExtendSelection(DBService& service, const CellString& major, const CellString& minor,
                                         uint8_t match_minor, const DRNamedListHitList& current, int16_t amount,
                                         DRNamedListHitList& moved_list, int16_t& moved);

}  // namespace qp
