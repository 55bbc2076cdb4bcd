// The map feature search (kind 21, answered with kind 22): the named point and
// area features of one category, optionally of one name, nearest a reference
// position, nearest first. A spatial pass over the maps in widening squares
// serves long named lists; a record scan walks the matching slices of the
// named lists round-robin. Results are posted while the search runs, at most
// every 2000 ms after a hit was added, and once at its end; an abort
// (FeatureSearchAbortFlag) ends it without a further post.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/dr_records.h"

namespace qp {

// The most hits a search keeps: a peer's larger limit is bounded to it, so
// that every hit can hold a registered feature and the result stays small.
inline constexpr uint16_t kDRMaxMapFeatureHits = 200;
// A slice longer than these sends the search through the spatial pass first:
// without a name, and with one.
inline constexpr uint32_t kDRSpatialSliceWithoutName = 200;
inline constexpr uint32_t kDRSpatialSliceWithName = 1000;
// Results while the search runs come no more often than this.
inline constexpr uint32_t kDRPartialResultMs = 2000;
// The pruning distance while the hit list is not full: half the earth's
// circumference in nautical miles.
inline constexpr double kDRFarthestHit = 21566.215357613164;

struct DRMapFeatureSearchRequest {
    uint16_t RequestID = 0;
    CellString MajorName;
    CellString MinorName;
    uint8_t MatchMinor = 0;
    CellString FeatureName;
    uint8_t MatchName = 0;
    RPosition Position;
    uint16_t MaxHits = 0;
    MessageAddress Reply = kNullMessageAddress;
};

// Runs one whole search and posts its results to the request's reply
// address. A limit of 0 gets one empty result at once; a larger one is
// bounded to kDRMaxMapFeatureHits.
void DRSearchMapFeatures(DBService& service, const DRMapFeatureSearchRequest& request);

}  // namespace qp
