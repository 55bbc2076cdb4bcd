// The street finders of other hosts: where the lines of two names cross
// (kind 35), the places of the lines of one name (kind 37) and where a house
// number lies along the lines of a name (kind 45). Each reads the street name
// index of every taking-part library, fills a list of fixed capacity and
// posts exactly one answer; reaching the capacity ends the search, so the
// hit after the last one kept is never computed.
#pragma once

#include <cstdint>
#include <vector>

#include "control/mapdb/service/db_service.h"
#include "control/runtime/messaging/message.h"
#include "control/search/dr_records.h"

namespace qp {

inline constexpr size_t kDRCrossingHits = 10;
inline constexpr size_t kDRLineHits = 50;
inline constexpr size_t kDRNumberHits = 10;

// One part of a street name record: the line feature's category and record
// offset from the library's record base.
struct StreetPart {
    uint16_t category = 0;
    uint32_t offset = 0;
};

// A street name record with its parts, texts as stored. False (record empty)
// when the entry is not there or its parts run past the library's bytes.
[[nodiscard]] bool ReadStreetRecord(const MapLibraryFile& library, uint32_t entry, DRNameRecord& key,
                                    std::vector<StreetPart>& parts);

// Whether a line's label passes the filter: the number unless any number is
// allowed, the label text unless any text is.
[[nodiscard]] bool PassesFilter(const DRCompoundNameFilter& filter, const DRCompoundName& label,
                                const CellString& label_text);

// The searches themselves, holding the library lock for their whole run.
void FindLineCrossings(DBService& service, const CellString& first, const CellString& second,
                       const DRCompoundNameFilter& filter, std::vector<DRTextSearchHit>& hits);
void FindLinesByName(DBService& service, const DRNameRecord& name, const DRCompoundNameFilter& filter,
                     std::vector<DRNameSearchHit>& hits);
void FindAddress(DBService& service, uint32_t number, const DRNameRecord& name, const DRCompoundName& place,
                 std::vector<DRNumberSearchHit>& hits);

// The three one-way messages: search, then post the one answer. Without a map
// database nothing is found.
void DRFindLineCrossings(DBService* service, uint16_t request_id, const CellString& first, const CellString& second,
                         const DRCompoundNameFilter& filter, const MessageAddress& reply);
void DRFindLinesByName(DBService* service, uint16_t request_id, const DRNameRecord& name,
                       const DRCompoundNameFilter& filter, const MessageAddress& reply);
void DRFindAddress(DBService* service, uint16_t request_id, uint32_t number, const DRNameRecord& name,
                   const DRCompoundName& place, const MessageAddress& reply);

}  // namespace qp
