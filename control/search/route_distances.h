// Great-circle distances over the stored routes and waypoints: a route's
// length (kind 7, answered with kind 8), one leg's length (kind 9, answered
// with kind 10), the stored waypoints nearest a position (kind 19, answered
// with kind 20) and the number of routes that use a waypoint (request 10000).
// Distances are nautical miles, bearings radians.
#pragma once

#include <cstdint>

#include "control/datastore/ds_database.h"
#include "control/mapdb/positions/great_circle.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/messaging/message_address.h"
#include "control/search/dr_fields.h"

namespace qp {

// The length that kinds 8 and 10 carry when the route, the leg or a waypoint
// of it cannot be read, or the leg index is not above 0: no length is
// negative, and the asker learns at once that there is none.
inline constexpr double kDRNoDistance = -1.0;

// The number of stored waypoints, 0 when it cannot be read.
[[nodiscard]] uint16_t DRStoredWaypointCount(DSDatabase& store);
// The stored waypoint at the index, when it can be read and is of type 0 (the
// user's own waypoints, which the searches list).
[[nodiscard]] bool DRStoredWaypointAt(DSDatabase& store, uint16_t index, uint16_t& number, DSWaypoint& waypoint);

// The great-circle distance from one position to another, through the leg,
// whose present position and destination they become (so that its bearing
// can be asked next).
[[nodiscard]] double DRLegDistance(GreatCircleLeg& leg, const RPosition& from, const RPosition& to);

// The length of the route, the sum of its legs (0 for a route of one leg);
// false when a read fails.
[[nodiscard]] bool DRRouteLength(DSDatabase& store, uint16_t RouteNumber, double& length);
// The length from the waypoint of leg LegIndex - 1 to that of LegIndex; false
// when a read fails or LegIndex, read as signed, is not above 0.
[[nodiscard]] bool DRRouteLegLength(DSDatabase& store, uint16_t RouteNumber, uint16_t LegIndex, double& length);

// Each posts its one answer, with kDRNoDistance on failure.
void DRComputeRouteLegs(DSDatabase& store, uint16_t RequestID, uint16_t RouteNumber, const MessageAddress& reply);
void DRComputeRouteLeg(DSDatabase& store, uint16_t RequestID, uint16_t RouteNumber, uint16_t LegIndex,
                       const MessageAddress& reply);

// The longitude difference, at latitude φ, of the two points at that latitude
// of the circle of angular radius r around a point at φ: 0 to π.
[[nodiscard]] double LongitudeHalfWidth(double sin_phi, double cos_phi, double r);
// The largest longitude difference of any point of that circle from its
// centre: π when the circle reaches a pole.
[[nodiscard]] double LongitudeExtent(double sin_phi, double cos_phi, double r);

// The box, relative to a reference position, outside which a candidate lies
// farther than a distance: latitudes as MLat, longitudes as MLon offsets from
// the reference, bounds inclusive. Its longitude half-width is a quarter wider
// than the circle's largest longitude extent (LongitudeExtent), so that a
// candidate near a pole is never cut off.
struct DRPruningBox {
    int64_t min_lat = 0;
    int64_t max_lat = 0;
    int64_t min_lon = 0;
    int64_t max_lon = 0;

    [[nodiscard]] bool Holds(const MPosition& candidate, const MPosition& reference) const;
};
// Around latitude phi (radians) for a distance in nautical miles.
[[nodiscard]] DRPruningBox DRPruningBoxAround(double phi, float distance);

// At most MaxWaypoints (read as signed; none when not above 0) stored
// waypoints of type 0, nearest the position first; of equal distances the one
// met first in index order comes first. Once the list is full only waypoints
// within a box around the position that holds the circle of the last entry's
// distance are measured. leg is the scratch leg the module shares.
[[nodiscard]] DRWaypointDistanceList DRWaypointsByDistance(DSDatabase& store, GreatCircleLeg& leg,
                                                           const RPosition& position, uint16_t MaxWaypoints);
void DRListWaypointsByDistance(DSDatabase& store, GreatCircleLeg& leg, uint16_t RequestID, const RPosition& position,
                               uint16_t MaxWaypoints, const MessageAddress& reply);

// The number of routes with at least one leg on the waypoint; status 0.
[[nodiscard]] uint32_t DRCountRoutesWithWaypoint(DSDatabase& store, uint16_t WaypointNumber, uint16_t& NumRoutes);

}  // namespace qp
