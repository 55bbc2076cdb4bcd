// The pop-up menus' commands and the route made from a trail.
#include "program/custommap/popup_commands.h"

#include <algorithm>
#include <cstdint>

#include "control/automation/quillane_interface.h"
#include "platform/automation/safe_array.h"
#include "platform/forms/dialogs.h"
#include "program/custommap/master_map.h"
#include "program/data/gps_data.h"
#include "program/data/user_services.h"
#include "program/editors/shell_editors.h"
#include "program/shell/border_library.h"
#include "program/shell/main_window.h"

namespace ktv {
namespace {

// A route becomes a polyline border of the map-cutting library; the border
// document is then changed and the visible map shows the new border.
class RouteBorders : public BorderTarget {
public:
    RouteBorders(FrmMain& main, FrmPelorin& map) : main_(main), map_(map) {}
    void TAddPolyline(int32_t closed) override { (void)main_.Borders().TAddPolyline(closed); }
    void TAddPolyPoint(int32_t x, int32_t y) override { (void)main_.Borders().TAddPolyPoint(x, y); }
    void BorderAdded() override {
        // The next click on the map starts an edit of its own.
        SettleBorders(main_.Borders());
        // The document is marked as changed whatever the library answered, because both
        // TAddPolyline and TAddPolyPoint drop its status. The repaint comes last, when the border
        // is complete and settled.
        main_.TheMapData().SetDirty(true);
        map_.picDisplay_Paint();
    }

private:
    FrmMain& main_;
    FrmPelorin& map_;
};

// Makes one array for one section. The caller fills indexes 0 to n - 1 and then moves the array
// into a Variant.
std::unique_ptr<platform::SafeArray> SectionArray(platform::VarType type, int32_t n) {
    return platform::SafeArray::Create(type, 0, n);
}

constexpr const char* kNoRouteText = "Unable to create a route from the trail.";

}  // namespace

// The sizes add up to `points` and keep the trail's order: 250 points give 100, 100 and 50, and
// exactly 100 give a single section. A count of zero or less gives an empty list.
std::vector<int32_t> TrailSectionSizes(int32_t points) {
    std::vector<int32_t> sizes;
    for (int32_t s = 0; s < points; s += kTrailSectionPoints) {
        sizes.push_back(std::min(kTrailSectionPoints, points - s));
    }
    return sizes;
}

// Each handler set here captures `this`, so the destructor has to take all of them back. An item
// added to this table needs its name in the destructor's list as well.
PopupCommands::PopupCommands(FrmMain& main, FrmPelorin& map)
    : main_(main), map_(map), borders_(std::make_unique<RouteBorders>(main, map)) {
    const std::pair<const char*, void (PopupCommands::*)()> items[] = {
        {"mnuPopupWaypointEdit", &PopupCommands::mnuPopupWaypointEdit_Click},
        {"mnuPopupRouteWaypointEdit", &PopupCommands::mnuPopupWaypointEdit_Click},
        {"mnuPopupWaypointDelete", &PopupCommands::mnuPopupWaypointDelete_Click},
        {"mnuPopupIconEdit", &PopupCommands::mnuPopupIconEdit_Click},
        {"mnuPopupIconDelete", &PopupCommands::mnuPopupIconDelete_Click},
        {"mnuPopupRouteEdit", &PopupCommands::mnuPopupRouteEdit_Click},
        {"mnuPopupRouteGenerateMap", &PopupCommands::mnuPopupRouteGenerateMap_Click},
        {"mnuPopupRouteWaypointInsert", &PopupCommands::mnuPopupRouteWaypointInsert_Click},
        {"mnuPopupTrailCreateRoute", &PopupCommands::mnuPopupTrailCreateRoute_Click},
    };
    for (const auto& [item, handler] : items) {
        // The init capture copies the member pointer out of the loop's binding, which refers into
        // the local table; the stored handler outlives that table.
        main_.SetClickHandler(item, [this, handler = handler] { (this->*handler)(); });
    }
    // The list window or route editor that showed the menu deletes what is
    // selected in it.
    for (const char* item : {"mnuPopupRouteDelete", "mnuPopupRouteWaypointDelete", "mnuPopupTrailDelete"}) {
        main_.SetClickHandler(item, [this] { main_.RunCommand("mnuEditDelete"); });
    }
    // The document gets a plain pointer to an object that `borders_` owns, so it may not be used
    // after this object is gone. With no document at this moment, nothing is set.
    if (GPSData* document = main_.TheGPSData()) {
        document->borders = borders_.get();
    }
    main_.Quillane().Events().On<qp::QuillaneEvent::DRRouteCreatedFromTrail>(
        [this](int16_t RequestID, int16_t RouteNumber) { QuillaneEvents_DRRouteCreatedFromTrail(RequestID, RouteNumber); });
}

// Undoes the constructor's wiring: the twelve names are the nine of its table and the three that
// run mnuEditDelete. A handler left behind would call into a destroyed object.
PopupCommands::~PopupCommands() {
    for (const char* item :
         {"mnuPopupWaypointEdit", "mnuPopupRouteWaypointEdit", "mnuPopupWaypointDelete", "mnuPopupIconEdit",
          "mnuPopupIconDelete", "mnuPopupRouteEdit", "mnuPopupRouteGenerateMap", "mnuPopupRouteWaypointInsert",
          "mnuPopupTrailCreateRoute", "mnuPopupRouteDelete", "mnuPopupRouteWaypointDelete", "mnuPopupTrailDelete"}) {
        main_.SetClickHandler(item, nullptr);
    }
    // Cleared only while the document still points at this object's target; a target that someone
    // else has set since then stays in place.
    if (GPSData* document = main_.TheGPSData(); document != nullptr && document->borders == borders_.get()) {
        document->borders = nullptr;
    }
    main_.Quillane().Events().On<qp::QuillaneEvent::DRRouteCreatedFromTrail>([](int16_t, int16_t) {});
}

// Takes the selection from the editors when the map has them, otherwise from the map itself. The
// map supplies only a waypoint and an icon, so route and trail then stay -1 and the leg stays 0.
PopupSelection PopupCommands::Selection() const {
    PopupSelection selection;
    if (const ShellEditors* editors = map_.Editors()) {
        selection.waypoint = editors->SelectedWaypoint;
        selection.icon = editors->SelectedIcon;
        selection.route = editors->SelectedRoute;
        selection.trail = editors->SelectedTrail;
        selection.route_leg = editors->PopupLeg;
    } else {
        selection.waypoint = map_.SelectedWaypoint;
        selection.icon = map_.SelectedIcon;
    }
    return selection;
}

// Asked again at every use instead of being kept, and it may be null; callers test it before they
// look up an object.
GPSData* PopupCommands::Document() const {
    return main_.TheGPSData();
}

void PopupCommands::OpenEditor(const char* key, int16_t number) {
    ChildPlacement placement;
    placement.Key = key;
    placement.Number = number;
    main_.OpenChildWindow(placement);
}

void PopupCommands::EditIfThere(const char* key, bool there, int16_t number) {
    if (there) {
        OpenEditor(key, number);
    }
}

// The undo step is pushed before `remove` runs, so that it comes ahead of the change. When the
// object is gone neither happens, and no undo step is left for a delete that did nothing.
void PopupCommands::DeleteIfThere(bool there, const std::function<void()>& remove) {
    if (there) {
        main_.PushUndoOperation(0, "Delete");
        remove();
    }
}

void PopupCommands::mnuPopupWaypointEdit_Click() {
    // The number is read once, so the object tested for and the one the editor opens are the same.
    const int16_t number = Selection().waypoint;
    EditIfThere("EditWaypoint", Document() != nullptr && Document()->Waypoint(number) != nullptr, number);
}

void PopupCommands::mnuPopupWaypointDelete_Click() {
    const int16_t number = Selection().waypoint;
    // DeleteIfThere calls the lambda only if this test held, which is why the lambda can use
    // Document() without testing it again.
    DeleteIfThere(Document() != nullptr && Document()->Waypoint(number) != nullptr,
                  [this, number] { Document()->DeleteWaypoint(number); });
}

void PopupCommands::mnuPopupIconEdit_Click() {
    const int16_t number = Selection().icon;
    EditIfThere("EditIcon", Document() != nullptr && Document()->Icon(number) != nullptr, number);
}

void PopupCommands::mnuPopupIconDelete_Click() {
    const int16_t number = Selection().icon;
    DeleteIfThere(Document() != nullptr && Document()->Icon(number) != nullptr,
                  [this, number] { Document()->DeleteIcon(number); });
}

void PopupCommands::mnuPopupRouteEdit_Click() {
    const int16_t number = Selection().route;
    EditIfThere("EditRoute", Document() != nullptr && Document()->Route(number) != nullptr, number);
}

void PopupCommands::mnuPopupRouteGenerateMap_Click() {
    GPSData* document = main_.TheGPSData();
    RouteObject* route = document != nullptr ? document->Route(Selection().route) : nullptr;
    if (route == nullptr) {
        return;
    }
    route->ConvertToMap();
    // Runs after the conversion, so the buttons are set for the state that it left.
    main_.EnableButtons();
}

void PopupCommands::mnuPopupRouteWaypointInsert_Click() {
    GPSData* document = main_.TheGPSData();
    // One snapshot supplies both the route and the leg, so the two belong to the same selection.
    const PopupSelection selection = Selection();
    RouteObject* route = document != nullptr ? document->Route(selection.route) : nullptr;
    if (route != nullptr) {
        map_.SetupDropRouteWaypoints(route, selection.route_leg);
    }
}

// Copies the trail into the control's store section by section, then asks the control for a route.
// The route itself is not made here: it arrives through QuillaneEvents_DRRouteCreatedFromTrail,
// which finds the request in `pending_`.
void PopupCommands::mnuPopupTrailCreateRoute_Click() {
    GPSData* document = main_.TheGPSData();
    qp::IQuillane* control = main_.Quillane().Control();
    const TrailObject* trail = document != nullptr ? document->Trail(Selection().trail) : nullptr;
    if (trail == nullptr || control == nullptr) {
        return;
    }
    const int32_t points = trail->NumPoints();
    // Starting at -1 lets the test below catch a create call that reports success without giving a
    // number. The size is tested first in that condition, so a trail of more than 32767 points
    // never gets a copy that would have to be deleted.
    int16_t copy = -1;
    // The control's trail sizes are 16-bit; a trail it cannot take, or a copy
    // it does not make, asks for no route.
    if (points > INT16_MAX || control->DSCreateTrail(&copy) != 0 || copy < 0) {
        (void)platform::MsgBox(kNoRouteText, platform::vbInformation, "Error");
        return;
    }
    // A copy the store cannot hold whole (it keeps a trail's last points
    // only) asks for no route: the route would not be the trail's.
    int32_t status = control->DSSetMaxTrailSize(copy, static_cast<int16_t>(points));
    // Index in the trail of the current section's first point. For 250 points it takes the values
    // 0, 100 and 200, and the last point read is 200 + 49 = 249.
    int32_t s = 0;
    for (const int32_t m : TrailSectionSizes(points)) {
        // Stops at the first failure, be it of DSSetMaxTrailSize or of an earlier section, and
        // leaves `status` for the test after the loop.
        if (status != 0) {
            break;
        }
        // New arrays for every section, because the call below moves them away. In a VT_BOOL
        // element true is -1, not 1, and a point's Y is its latitude and X its longitude.
        auto continuous = SectionArray(platform::VT_BOOL, m);
        auto lat = SectionArray(platform::VT_I4, m);
        auto lon = SectionArray(platform::VT_I4, m);
        for (int32_t i = 0; i < m; ++i) {
            (void)continuous->Put<int16_t>(i, trail->Continuous(s + i) ? int16_t{-1} : int16_t{0});
            (void)lat->Put<int32_t>(i, trail->PointY(s + i));
            (void)lon->Put<int32_t>(i, trail->PointX(s + i));
        }
        status = control->DSAddTrailSection(copy, static_cast<int16_t>(m),
                                            platform::Variant::Array(std::move(continuous)),
                                            platform::Variant::Array(std::move(lat)),
                                            platform::Variant::Array(std::move(lon)));
        s += m;
    }
    // The copy may already hold some sections, so it is deleted before the user is told; no
    // request has been recorded yet.
    if (status != 0) {
        control->DSDeleteTrail(copy);
        (void)platform::MsgBox(kNoRouteText, platform::vbInformation, "Error");
        return;
    }
    // The answer is matched to this request by the trail's number: whatever
    // is selected when it comes, the route is named after this trail.
    pending_[trail->TrlIndex()].push_back({trail->TrlName(), copy});
    // Asked for only after the entry is in `pending_`, so that an answer raised during this very
    // call would still find it.
    control->DRCreateRouteFromTrail(trail->TrlIndex(), copy);
}

// Reads the finished route out of the control's store, matches it to the oldest request for that
// trail, rebuilds it in the document and then clears the store. The waypoints are listed before
// the match, since the clearing needs their numbers even for an answer nobody here asked for.
void PopupCommands::QuillaneEvents_DRRouteCreatedFromTrail(int16_t RequestID, int16_t RouteNumber) {
    qp::IQuillane* control = main_.Quillane().Control();
    GPSData* document = main_.TheGPSData();
    if (control == nullptr || document == nullptr) {
        return;
    }
    // The waypoints of the route that the control made in its store.
    std::vector<int16_t> waypoints;
    int16_t legs = 0;
    // A negative RouteNumber means that no route was made, and the control is then not asked about
    // it.
    const bool made = RouteNumber >= 0 && control->DSGetNumRouteLegs(RouteNumber, &legs) == 0 && legs >= 0;
    for (int16_t leg = 0; made && leg < legs; ++leg) {
        int16_t number = -1;
        if (control->DSGetRouteLeg(RouteNumber, leg, &number) == 0 && number >= 0) {
            waypoints.push_back(number);
        }
    }
    const auto found = pending_.find(RequestID);
    if (found == pending_.end() || found->second.empty()) {
        // No request of ours: nothing to name the route after.
        RemoveControlRoute(RouteNumber, waypoints, -1);
        return;
    }
    // Copied, not referenced: pop_front destroys the queue's element, and the name and the copy's
    // number are needed until the end.
    const Request request = found->second.front();
    found->second.pop_front();
    // Drops the trail's entry with its last request, so `pending_` keeps no empty queues.
    if (found->second.empty()) {
        pending_.erase(found);
    }
    if (!made) {
        (void)platform::MsgBox(kNoRouteText, platform::vbInformation, "Error");
        RemoveControlRoute(RouteNumber, waypoints, request.control_trail);
        return;
    }
    // If the document gives no new route, the block is skipped and the store is still cleared
    // below.
    if (RouteObject* route = document->AddNewRoute()) {
        // The brackets are part of the name: a trail called Lake gives the route (Lake).
        route->SetRteName("(" + request.trail_name + ")");
        for (const int16_t number : waypoints) {
            int32_t lat = 0;
            int32_t lon = 0;
            int32_t altitude = 0;
            platform::BString name;
            int32_t time = 0;
            int32_t symbol = 0;
            int32_t type = 0;
            // Read before a document waypoint is added, so one that cannot be read is left out of
            // the route without leaving a blank waypoint behind.
            if (control->DSGetWaypoint(number, &lat, &lon, &altitude, &name, &time, &symbol, &type) != 0) {
                continue;
            }
            // A full waypoint table ends the route here: the table has told
            // the user, and the route keeps the legs made so far.
            WaypointObject* waypoint = document->AddNewWaypoint();
            if (waypoint == nullptr) {
                break;
            }
            // The new waypoint is dated now; the control's time and symbol
            // are not taken.
            waypoint->SetX(lon);
            waypoint->SetY(lat);
            waypoint->Altitude = altitude;
            waypoint->SetWptSymbol(kTrailRouteSymbol);
            waypoint->SetWptName(name);
            waypoint->SetWaypointType(type);
            (void)route->AddWaypoint(waypoint->WptIndex());
        }
    }
    // Has to follow the loop, which still reads the waypoints from the store. A route cut short by
    // a full table comes through here too.
    RemoveControlRoute(RouteNumber, waypoints, request.control_trail);
}

// A negative route or trail number means there is none to delete. The statuses are not looked at,
// so one failed deletion does not hold up the others.
void PopupCommands::RemoveControlRoute(int16_t route, const std::vector<int16_t>& waypoints, int16_t trail) {
    qp::IQuillane* control = main_.Quillane().Control();
    if (control == nullptr) {
        return;
    }
    // Only what this request put there: the store may hold other requests'
    // trails, or data on its way to a file, at the same time.
    if (route >= 0) {
        control->DSDeleteRoute(route);
    }
    for (const int16_t number : waypoints) {
        control->DSDeleteWaypoint(number);
    }
    if (trail >= 0) {
        control->DSDeleteTrail(trail);
    }
}

}  // namespace ktv
