// The pop-up menu of a waypoint on the map: Edit and Delete for the user's
// own waypoints, and one "Insert Waypoints Into" entry per route that uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ktv {

class FrmMain;
class GPSData;
class RouteObject;
class WaypointObject;

struct RouteEntry {
    int16_t route = 0;  // the route's number, the entry's tag
    std::string caption;
    bool operator==(const RouteEntry&) const = default;
};

// One entry per route that uses the waypoint, in the order of the routes.
[[nodiscard]] std::vector<RouteEntry> WaypointRouteEntries(const GPSData& document, int16_t waypoint);

// Where a route entry inserts: the route and the first position (from 1) at
// which it uses the waypoint; none when the route is gone or no longer uses it.
[[nodiscard]] std::optional<std::pair<RouteObject*, int16_t>> RouteInsertPoint(const GPSData& document,
                                                                               int16_t route, int16_t waypoint);

// Fills the main window's waypoint menu for `waypoint`; a route entry chosen
// calls `insert` with the route's number.
void FillWaypointPopup(FrmMain& main, const GPSData& document, const WaypointObject& waypoint,
                       const std::function<void(int16_t route)>& insert);

}  // namespace ktv
