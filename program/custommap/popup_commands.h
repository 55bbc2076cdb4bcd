// The commands of the pop-up menus of waypoints, icons, routes, trails and
// route waypoints, and the making of a route from a trail by the control's
// data search task.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ktv {

class BorderTarget;
class FrmMain;
class FrmPelorin;
class GPSData;

// A trail goes to the control in sections of at most this many points.
inline constexpr int32_t kTrailSectionPoints = 100;
// The symbol of every waypoint of a route made from a trail.
inline constexpr int32_t kTrailRouteSymbol = 43;

// The sizes of the sections that a trail of `points` points is sent in.
[[nodiscard]] std::vector<int32_t> TrailSectionSizes(int32_t points);

// The objects that the last pop-up menu was shown for (numbers; -1 none) and
// the leg at which route waypoints go in.
struct PopupSelection {
    int16_t waypoint = -1;
    int16_t icon = -1;
    int16_t route = -1;
    int16_t trail = -1;
    int16_t route_leg = 0;
};

class PopupCommands {
public:
    // Puts the commands behind the main window's pop-up items, and the answer
    // of the route requests behind the control's event.
    PopupCommands(FrmMain& main, FrmPelorin& map);
    ~PopupCommands();
    PopupCommands(const PopupCommands&) = delete;
    PopupCommands& operator=(const PopupCommands&) = delete;

    void mnuPopupWaypointEdit_Click();
    void mnuPopupWaypointDelete_Click();
    void mnuPopupIconEdit_Click();
    void mnuPopupIconDelete_Click();
    void mnuPopupRouteEdit_Click();
    void mnuPopupRouteGenerateMap_Click();
    void mnuPopupRouteWaypointInsert_Click();
    void mnuPopupTrailCreateRoute_Click();
    void QuillaneEvents_DRRouteCreatedFromTrail(int16_t RequestID, int16_t RouteNumber);

    // What the window that showed the last pop-up menu selected.
    [[nodiscard]] PopupSelection Selection() const;

private:
    // A trail sent to the control, waiting for its route: the trail's name
    // when it was asked for, and the control's copy of it.
    struct Request {
        std::string trail_name;
        int16_t control_trail = -1;
    };
    [[nodiscard]] GPSData* Document() const;
    void OpenEditor(const char* key, int16_t number);
    // The Edit and Delete items act only on an object that is still there;
    // a delete pushes its undo step first.
    void EditIfThere(const char* key, bool there, int16_t number);
    void DeleteIfThere(bool there, const std::function<void()>& remove);
    // Takes the route that the control made, with its waypoints and the trail
    // copy, out of the control's store again.
    void RemoveControlRoute(int16_t route, const std::vector<int16_t>& waypoints, int16_t trail);

    FrmMain& main_;
    FrmPelorin& map_;
    std::unique_ptr<BorderTarget> borders_;
    // Answers come in the order of the requests; one trail may be asked for
    // again before the first answer.
    std::map<int16_t, std::deque<Request>> pending_;
};

}  // namespace ktv
