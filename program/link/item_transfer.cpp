// Waypoints and routes moved between the program and the unit, one item per
// call, inside the host brackets.
#include <cstddef>
#include <cstdint>

#include "platform/conversions/numbers.h"
#include "program/data/dates.h"
#include "program/data/usr_files.h"
#include "program/link/connection.h"
#include "program/link/host_bracket.h"

namespace ktv {

int16_t Connection::WaypointSymbolIndexOf(int32_t unit_symbol) {
    // Old-style codes below the unit range become their symbol, or symbol 0.
    return SymbolIndexOf(DocumentWaypointSymbol(unit_symbol) + kUnitSymbolBase);
}

void Connection::DeleteAllWaypoints() {
    if (!Linked()) {
        return;
    }
    UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
    control_.DSDeleteAllWaypoints();
}

void Connection::SetWaypoint(int16_t number, bool /*setting_all*/, bool enabled, int16_t symbol, int32_t x, int32_t y,
                             int32_t altitude, const std::string& name, platform::Date modified, int32_t type) {
    if (NoUnit()) {
        return;
    }
    LinkControl::WaypointRecord record;
    if (enabled) {
        record.MLat = y;
        record.MLon = x;
        record.Altitude = altitude;
        record.Name = name;
        try {
            record.JulianTime = DateToJulian(control_, modified);
        } catch (const platform::OverflowError&) {
            // A date the conversion cannot take goes as time 0.
        }
        record.SymbolID = int32_t{symbol} + kUnitSymbolBase;
        record.WaypointType = type;
    }
    bool accepted = true;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        if (enabled) {
            accepted = Ok(control_.DSSetWaypoint(number, record));
        } else {
            // A slot that holds no waypoint in the document is cleared.
            control_.DSDeleteWaypoint(number);
        }
    }
    if (LostUnitAnswered()) {
        return;
    }
    events_.WaypointSent(number, accepted);
}

void Connection::GetWaypoint(int16_t number, bool getting_all) {
    if (NoUnit()) {
        return;
    }
    LinkControl::WaypointRecord record;
    bool found = false;
    bool read = false;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        int16_t other = 0;
        found = Ok(getting_all ? control_.DSGetWaypointNum(number, &other)
                               : control_.DSGetWaypointIndex(number, &other));
        if (found) {
            if (getting_all) {
                number = other;
            }
            read = Ok(control_.DSGetWaypoint(number, &record));
        }
    }
    if (LostUnitAnswered()) {
        return;
    }
    WaypointArgs args;
    args.WaypointIndex = number;
    if (found) {
        args.WaypointStatus = read;
        args.IconSymbol = WaypointSymbolIndexOf(record.SymbolID);
        args.X = record.MLon;
        args.Y = record.MLat;
        args.Altitude = record.Altitude;
        args.NameText = record.Name;
        args.WaypointType = record.WaypointType;
        if (read) {
            try {
                args.ModifiedDate = JulianToDate(control_, record.JulianTime);
            } catch (const platform::OverflowError&) {
                // A time the program's dates cannot hold: the zero date.
            }
        }
    }
    events_.Waypoint(args);
}

void Connection::DeleteAllRoutes() {
    if (!Linked()) {
        return;
    }
    UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
    control_.DSDeleteAllRoutes();
}

bool Connection::CreateUnitRoute(int16_t& number) {
    // A refused route is reported under the caller's number, not the number a
    // failed creation leaves.
    int16_t created = number;
    if (!Ok(control_.DSCreateRoute(&created))) {
        return false;
    }
    number = created;
    return true;
}

bool Connection::EmptyUnitRoute(int16_t& number) {
    int16_t position = 0;
    if (!Ok(control_.DSGetRouteIndex(number, &position))) {
        if (unit_unreachable_) {
            return false;
        }
        // The unit has no route of that number and none can be made under a
        // chosen number: a new one takes the lowest free number.
        return CreateUnitRoute(number);
    }
    int16_t legs = 0;
    if (!Ok(control_.DSGetNumRouteLegs(number, &legs))) {
        return false;
    }
    // From the last leg, so that no leg moves before it goes.
    for (int16_t leg = static_cast<int16_t>(legs - 1); leg >= 0; --leg) {
        control_.DSDeleteRouteLeg(number, leg);
    }
    // Turned forward while it has no legs, so that the turn cannot reverse
    // the legs written next.
    if (!Ok(control_.DSSetRouteDirection(number, false))) {
        return false;
    }
    // The deletions are not answered; the count tells whether they took.
    return Ok(control_.DSGetNumRouteLegs(number, &legs)) && legs == 0;
}

void Connection::SetRoute(int16_t number, bool setting_all, const std::string& name,
                          const std::vector<int16_t>* waypoints) {
    if (NoUnit()) {
        return;
    }
    bool accepted = true;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        if (name.empty() && waypoints == nullptr) {
            // An empty route: its slot is cleared, unless the unit was
            // cleared of all routes first.
            if (!setting_all) {
                control_.DSDeleteRoute(number);
            }
        } else {
            // Without "set all" the unit's route of that number is replaced,
            // so its old legs go before the new ones come.
            accepted = setting_all ? CreateUnitRoute(number) : EmptyUnitRoute(number);
            if (accepted) {
                accepted = Ok(control_.DSSetRouteName(number, name));
            }
            if (waypoints != nullptr) {
                // Legs are numbered in 16 bits.
                accepted = accepted && waypoints->size() <= static_cast<size_t>(INT16_MAX);
                for (size_t i = 0; accepted && i < waypoints->size(); ++i) {
                    accepted = Ok(control_.DSInsertRouteLeg(number, static_cast<int16_t>(i), (*waypoints)[i]));
                }
            }
            if (accepted) {
                accepted = Ok(control_.DSSetRouteDirection(number, false));
            }
            if (accepted) {
                accepted = Ok(control_.DSSaveRoute(number));
            }
        }
    }
    if (LostUnitAnswered()) {
        return;
    }
    events_.RouteSent(number, accepted);
}

void Connection::GetRoute(int16_t number, bool getting_all) {
    if (NoUnit()) {
        return;
    }
    std::string name;
    std::vector<int16_t> waypoints;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        int16_t other = 0;
        const bool found =
            Ok(getting_all ? control_.DSGetRouteNum(number, &other) : control_.DSGetRouteIndex(number, &other));
        if (getting_all && found) {
            number = other;
        }
        int16_t legs = 0;
        // A route whose name or leg count cannot be read is not read at all.
        if (found && Ok(control_.DSGetRouteName(number, &name)) && Ok(control_.DSGetNumRouteLegs(number, &legs))) {
            // A leg the unit cannot give ends the list: the count is the
            // unit's word, the legs are what it actually holds.
            for (int16_t leg = 0; leg < legs; ++leg) {
                int16_t waypoint = 0;
                if (!Ok(control_.DSGetRouteLeg(number, leg, &waypoint))) {
                    break;
                }
                waypoints.push_back(waypoint);
            }
        } else {
            name.clear();
        }
    }
    if (LostUnitAnswered()) {
        return;
    }
    // The program's own host is current again before the receiver runs: it
    // reads the route's waypoints with GetWaypoint, which brackets itself,
    // and whatever else it does must meet the program's own host.
    events_.Route(number, name, waypoints);
}

}  // namespace ktv
