// The pop-up menu of a waypoint on the map.
#include "program/custommap/map_popups.h"

#include <QAction>
#include <QMenu>

#include "program/data/gps_data.h"
#include "program/editors/shell_editors.h"
#include "program/shell/main_window.h"

namespace ktv {

// Links a waypoint's pop-up menu to the routes that use the waypoint. Filling the menu scans the
// routes for the waypoint's number and adds one action per match, which hands only the route's
// number to the caller's callback. A separate lookup turns that number back into a route and a
// position, searching afresh, so a route changed since then gives no position.
std::vector<RouteEntry> WaypointRouteEntries(const GPSData& document, int16_t waypoint) {
    std::vector<RouteEntry> entries;
    for (const auto& entry : document.Routes().Entries()) {
        const RouteObject& route = *entry.second;
        for (int16_t number : route.Waypoints()) {
            if (number == waypoint) {
                entries.push_back({route.RteIndex(), "Insert Waypoints Into " + route.RteName()});
                break;
            }
        }
    }
    return entries;
}

std::optional<std::pair<RouteObject*, int16_t>> RouteInsertPoint(const GPSData& document, int16_t route,
                                                                 int16_t waypoint) {
    // The route is looked up by number; an unknown number ends in no position.
    RouteObject* r = document.Route(route);
    if (r == nullptr) {
        return std::nullopt;
    }
    const std::vector<int16_t>& numbers = r->Waypoints();
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] == waypoint) {
            // Positions count from 1: waypoint 7 in the list 4, 7, 9, 7 is found at index 1 and
            // gives 2.
            return std::pair{r, static_cast<int16_t>(i + 1)};
        }
    }
    return std::nullopt;
}

void FillWaypointPopup(FrmMain& main, const GPSData& document, const WaypointObject& waypoint,
                       const std::function<void(int16_t route)>& insert) {
    QMenu* menu = PrepareWaypointPopup(main, waypoint);
    if (menu == nullptr) {
        return;
    }
    QAction* separator = main.Item("mnuPopupWaypointArray(0)");
    // Number 0 of this name belongs to the separator, so the route entries count from 1.
    int n = 1;
    for (const RouteEntry& entry : WaypointRouteEntries(document, waypoint.WptIndex())) {
        auto* action = new QAction(QString::fromStdString(entry.caption), menu);
        action->setObjectName(QString("mnuPopupWaypointArray(%1)").arg(n++));
        action->setProperty("routeEntry", entry.route);
        const int16_t route = entry.route;
        // The lambda holds copies, because the entries and the caller's `insert` reference may be
        // gone when the action is triggered.
        QObject::connect(action, &QAction::triggered, menu, [insert, route] { insert(route); });
        menu->addAction(action);
        if (separator != nullptr) {
            separator->setVisible(true);
        }
    }
    if (QAction* edit = main.Item("mnuPopupWaypointEdit")) {
        menu->setDefaultAction(edit);
    }
}

}  // namespace ktv
