// A stored trail reduced to a short polyline that can serve as a route (kind
// 17, answered with kind 18): at most 29 of the trail's own points, its first
// and last included, chosen by a forward splitting search whose tolerance is
// tightened pass by pass.
#pragma once

#include <cstdint>
#include <vector>

#include "control/datastore/ds_database.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// A pass that would need this many positions is dropped.
inline constexpr size_t kRouteFromTrailRoom = 30;

// The chosen points of the trail, in trail order: none for no point, the one
// point of a one-point trail, else at least the first and the last. With
// passes, the number of positions of each pass in turn (kRouteFromTrailRoom
// for one that was dropped).
[[nodiscard]] std::vector<MPosition> DRSimplifyTrail(const std::vector<MPosition>& points,
                                                     std::vector<size_t>* passes = nullptr);

// Every point of the trail, oldest first; empty when there is no such trail or
// a read fails.
[[nodiscard]] std::vector<MPosition> DRReadTrailPoints(DSDatabase& store, uint16_t TrailNumber);

// Reads the trail, reduces it and posts kind 18 to reply (count 0 when the
// trail has no point or does not exist).
void DRRouteFromTrail(DSDatabase& store, uint16_t RequestID, uint16_t TrailNumber, const MessageAddress& reply);

}  // namespace qp
