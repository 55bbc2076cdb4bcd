/*
 * Measures great-circle distances between stored positions and ranks waypoints by them. A route's
 * legs name waypoints by number, so a length is got by going from leg to number to waypoint to
 * RPosition and feeding successive pairs through a GreatCircleLeg. That leg carries state: present
 * position and destination must be set, and GreatCircleLegSetPosition called, before a distance or
 * bearing is asked. The ranking keeps a sorted list of bounded size and, once it is full, uses a
 * box to skip waypoints before any trigonometry.
 */
#include "control/search/route_distances.h"

#include <algorithm>
#include <cmath>

#include "control/mapdb/positions/memo_math.h"
#include "control/search/dr_catalogue.h"

namespace qp {
namespace {

// The waypoint of the route's leg; false when the route, the leg or the
// waypoint is not there.
bool LegWaypoint(DSDatabase& store, int16_t route, int16_t leg, RPosition& position) {
    uint16_t number = 0;
    DSWaypoint waypoint;
    if (store.GetRouteLeg(route, leg, number) != DSDatabase::kOk ||
        store.GetWaypoint(static_cast<int16_t>(number), waypoint) != DSDatabase::kOk) {
        return false;
    }
    position = RPositionFromMPosition(waypoint.Position);
    return true;
}

}  // namespace

bool DRPruningBox::Holds(const MPosition& candidate, const MPosition& reference) const {
    // Widened to 64 bits because two 32-bit longitudes can differ by more than 32 bits hold. One
    // wrap step then takes the short way round, so a candidate just across the date line gets a
    // small offset.
    int64_t lon = static_cast<int64_t>(candidate.MLon) - reference.MLon;
    if (lon > kMercatorLonLimit) {
        lon -= kMercatorWorldWidth;
    } else if (lon < -kMercatorLonLimit) {
        lon += kMercatorWorldWidth;
    }
    return candidate.MLat >= min_lat && candidate.MLat <= max_lat && lon >= min_lon && lon <= max_lon;
}

DRPruningBox DRPruningBoxAround(double phi, float distance) {
    const double r = static_cast<double>(distance) * kRadiansPerNauticalMile;
    // At the equator with r = 0.1 the extent is 0.1, so the box reaches 0.125 radians each way.
    // When the circle reaches a pole the box spans 1.25π each way, and latitude alone decides.
    const double lon = 1.25 * LongitudeExtent(MemoSin(phi), MemoCos(phi), r);
    DRPruningBox box;
    // One unit more on each side takes up the rounding of the conversions.
    box.min_lat = static_cast<int64_t>(MPositionFromRPosition({phi - r, 0.0}).MLat) - 1;
    box.max_lat = static_cast<int64_t>(MPositionFromRPosition({phi + r, 0.0}).MLat) + 1;
    box.min_lon = -static_cast<int64_t>(std::ceil(lon * kMercatorRadius)) - 1;
    box.max_lon = static_cast<int64_t>(std::ceil(lon * kMercatorRadius)) + 1;
    return box;
}

uint16_t DRStoredWaypointCount(DSDatabase& store) {
    uint16_t count = 0;
    return store.GetNumWaypoints(count) == DSDatabase::kOk ? count : uint16_t{0};
}

bool DRStoredWaypointAt(DSDatabase& store, uint16_t index, uint16_t& number, DSWaypoint& waypoint) {
    // A waypoint of another type gives false just as a failed read does; number and waypoint may
    // already be filled then.
    return store.GetWaypointNum(static_cast<int16_t>(index), number) == DSDatabase::kOk &&
           store.GetWaypoint(static_cast<int16_t>(number), waypoint) == DSDatabase::kOk && waypoint.WaypointType == 0;
}

double DRLegDistance(GreatCircleLeg& leg, const RPosition& from, const RPosition& to) {
    leg.PresentLat = from.RLat;
    leg.PresentLon = from.RLon;
    GreatCircleLegSetDestination(leg, to);
    GreatCircleLegSetPosition(leg);
    return GreatCircleLegDistance(leg);
}

bool DRRouteLength(DSDatabase& store, uint16_t RouteNumber, double& length) {
    length = 0.0;
    const int16_t route = static_cast<int16_t>(RouteNumber);
    uint16_t legs = 0;
    RPosition previous;
    // Leg 0 only supplies the starting point. With waypoints A, B and C the loop adds AB at i = 1
    // and BC at i = 2.
    if (store.GetNumRouteLegs(route, legs) != DSDatabase::kOk || !LegWaypoint(store, route, 0, previous)) {
        return false;
    }
    GreatCircleLeg leg;
    for (uint16_t i = 1; i < legs; ++i) {
        RPosition next;
        if (!LegWaypoint(store, route, static_cast<int16_t>(i), next)) {
            // The partial sum is wiped, so that a read failing halfway does not leave a plausible
            // length.
            length = 0.0;
            return false;
        }
        length += DRLegDistance(leg, previous, next);
        previous = next;
    }
    return true;
}

bool DRRouteLegLength(DSDatabase& store, uint16_t RouteNumber, uint16_t LegIndex, double& length) {
    length = 0.0;
    const int16_t route = static_cast<int16_t>(RouteNumber);
    const int16_t index = static_cast<int16_t>(LegIndex);
    RPosition from;
    RPosition to;
    // Leg 0 has no leg before it to measure from. Read as signed, 65535 becomes -1 and is turned
    // away too.
    if (index <= 0 || !LegWaypoint(store, route, static_cast<int16_t>(index - 1), from) ||
        !LegWaypoint(store, route, index, to)) {
        return false;
    }
    GreatCircleLeg leg;
    length = DRLegDistance(leg, from, to);
    return true;
}

void DRComputeRouteLegs(DSDatabase& store, uint16_t RequestID, uint16_t RouteNumber, const MessageAddress& reply) {
    double length = 0.0;
    if (!DRRouteLength(store, RouteNumber, length)) {
        length = kDRNoDistance;
    }
    PostNew<DRRouteDistanceMessage>(reply, RequestID, length);
}

void DRComputeRouteLeg(DSDatabase& store, uint16_t RequestID, uint16_t RouteNumber, uint16_t LegIndex,
                       const MessageAddress& reply) {
    double length = 0.0;
    if (!DRRouteLegLength(store, RouteNumber, LegIndex, length)) {
        length = kDRNoDistance;
    }
    PostNew<DRRouteLegDistanceMessage>(reply, RequestID, length);
}

double LongitudeHalfWidth(double sin_phi, double cos_phi, double r) {
    // The law of cosines on the sphere, cos r = sin²φ + cos²φ·cos Δλ, solved for Δλ. At φ = 60°
    // and r = 30°, c is (0.866 - 0.75) / 0.25 = 0.464, about 62°. Past r = 60° the whole parallel
    // lies inside the circle and c drops below -1; the clamp then gives π where acos would give
    // NaN.
    const double c = (MemoCos(r) - sin_phi * sin_phi) / (cos_phi * cos_phi);
    return std::acos(std::clamp(c, -1.0, 1.0));
}

double LongitudeExtent(double sin_phi, double cos_phi, double r) {
    (void)sin_phi;
    const double sin_r = std::sin(r);
    // The circle reaches a pole (or has passed a quarter of the globe).
    if (r >= kHalfPi || !(sin_r < cos_phi)) {
        return kPi;
    }
    // At φ = 60° and r = 20° this is asin(0.342 / 0.5), about 43°. LongitudeHalfWidth gives about
    // 41° there, because the circle is widest poleward of its centre.
    return std::asin(sin_r / cos_phi);
}

DRWaypointDistanceList DRWaypointsByDistance(DSDatabase& store, GreatCircleLeg& leg, const RPosition& position,
                                             uint16_t MaxWaypoints) {
    DRWaypointDistanceList list;
    const int16_t room = static_cast<int16_t>(MaxWaypoints);
    if (room <= 0) {
        return list;
    }
    const size_t n_max = static_cast<size_t>(room);
    const MPosition reference = MPositionFromRPosition(position);
    // The present position is set once; the loops below change just the destination before each
    // measurement.
    leg.PresentLat = position.RLat;
    leg.PresentLon = position.RLon;

    // Numbers and distances first; names and bearings only for those kept.
    struct Entry {
        uint16_t number;
        float distance;
    };
    std::vector<Entry> entries;
    entries.reserve(std::min<size_t>(n_max, 1000));
    DRPruningBox box;
    const uint16_t count = DRStoredWaypointCount(store);
    for (uint16_t index = 0; index < count; ++index) {
        uint16_t number = 0;
        DSWaypoint waypoint;
        if (!DRStoredWaypointAt(store, index, number, waypoint)) {
            continue;
        }
        // The size is tested first, so the box is not consulted before it has been computed.
        if (entries.size() == n_max && !box.Holds(waypoint.Position, reference)) {
            continue;
        }
        GreatCircleLegSetDestination(leg, RPositionFromMPosition(waypoint.Position));
        GreatCircleLegSetPosition(leg);
        const auto distance = static_cast<float>(GreatCircleLegDistance(leg));
        // With room for 3 and distances 1, 4, 6 held, a new 6 lands at index 3 and is dropped,
        // while a 5 lands at index 2 and pushes the old 6 out.
        const auto at = std::upper_bound(entries.begin(), entries.end(), distance,
                                         [](float d, const Entry& e) { return d < e.distance; });
        if (static_cast<size_t>(at - entries.begin()) >= n_max) {
            continue;
        }
        if (entries.size() == n_max) {
            entries.pop_back();
        }
        entries.insert(at, Entry{number, distance});
        if (entries.size() == n_max) {
            // Once the list is full its last distance can only stay or shrink, so rebuilding the
            // box lets it skip more as the scan goes on.
            box = DRPruningBoxAround(position.RLat, entries.back().distance);
        }
    }

    list.entries.reserve(entries.size());
    for (const Entry& e : entries) {
        DSWaypoint waypoint;
        DRWaypointDistance out;
        out.Number = e.number;
        out.Distance = e.distance;
        // If this second read fails, the entry still goes out with its number and distance.
        if (store.GetWaypoint(static_cast<int16_t>(e.number), waypoint) == DSDatabase::kOk) {
            out.Name = waypoint.Name;
            GreatCircleLegSetDestination(leg, RPositionFromMPosition(waypoint.Position));
            GreatCircleLegSetPosition(leg);
            out.Bearing = static_cast<float>(GreatCircleLegBearing(leg));
        }
        list.entries.push_back(std::move(out));
    }
    return list;
}

void DRListWaypointsByDistance(DSDatabase& store, GreatCircleLeg& leg, uint16_t RequestID, const RPosition& position,
                               uint16_t MaxWaypoints, const MessageAddress& reply) {
    PostNew<DRWaypointDistancesMessage>(reply, RequestID, DRWaypointsByDistance(store, leg, position, MaxWaypoints));
}

uint32_t DRCountRoutesWithWaypoint(DSDatabase& store, uint16_t WaypointNumber, uint16_t& NumRoutes) {
    NumRoutes = 0;
    uint16_t routes = 0;
    (void)store.GetNumRoutes(routes);
    // A signed 32-bit counter lets a count of 0 start at -1 and skip the loop.
    for (int32_t index = routes - 1; index >= 0; --index) {
        uint16_t route = 0;
        uint16_t legs = 0;
        (void)store.GetRouteNum(static_cast<int16_t>(index), route);
        (void)store.GetNumRouteLegs(static_cast<int16_t>(route), legs);
        for (int32_t leg = legs - 1; leg >= 0; --leg) {
            uint16_t waypoint = DSDatabase::kNoLeg;
            if (store.GetRouteLeg(static_cast<int16_t>(route), static_cast<int16_t>(leg), waypoint) ==
                    DSDatabase::kOk &&
                waypoint == WaypointNumber) {
                ++NumRoutes;
                // One match is enough: a route that uses the waypoint on legs 1 and 3 counts once.
                break;
            }
        }
    }
    return 0;
}

}  // namespace qp
