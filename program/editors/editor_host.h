// What the list and editor windows need of the program around them: the main
// window (undo steps, the child window registry and its arrangement, menus and
// pop-up menus), the view state (symbols, distances, the edited routes) and the
// master map. The main window fills it; tests fill it with a recording fake.
#pragma once

#include <QRect>
#include <cstdint>
#include <optional>
#include <string>

#include "program/data/gps_data.h"
#include "program/editors/symbol_sets.h"
#include "program/shell/settings_file.h"
#include "program/shell/user_data_commands.h"

class QWidget;

namespace ktv {

// The numbers of open child windows by kind, as CountChildren gives them.
struct ChildCounts {
    int16_t NumEditRoutes = 0;
    int16_t NumEditRouteLists = 0;
    int16_t NumEditDialogs = 0;  // waypoint editors and icon editors
    int16_t NumEditWaypointLists = 0;
    int16_t NumEditIconLists = 0;
    int16_t NumEditTrailLists = 0;
    int32_t EditWaypointHeight = 0;  // twips, of the last waypoint editor met
};

// The band sizes of the arrangement are the main window's values, which its
// settings file keeps.
using ArrangeValues = MainWindowValues;

// What the main window's Edit menu calls on the active child window: the
// shell's editable child, which the point editors extend by having no Select All.
class EditCommands : public EditableChild {
public:
    [[nodiscard]] virtual bool HasSelectAll() const { return true; }
};

// The master-map window's part: redraws, centring and the insertion of route
// waypoints by clicks on the map.
class MasterMapSeam {
public:
    virtual ~MasterMapSeam() = default;
    virtual void RedrawGPSData() = 0;
    virtual void PaintGPSData() = 0;
    virtual void Redraw(int32_t delay_ms) = 0;
    virtual void Center(int32_t x, int32_t y) = 0;
    virtual void SetupDropRouteWaypoints(RouteObject* route, int16_t leg) = 0;
};

class EditorHost {
public:
    virtual ~EditorHost() = default;

    // The document and the view state.
    [[nodiscard]] virtual GPSData& Document() = 0;
    [[nodiscard]] virtual const SymbolSetInForce& Symbols() const = 0;
    [[nodiscard]] virtual std::string FormatDistance(double miles) const = 0;
    // The view state's text of the routes that have an open route editor.
    [[nodiscard]] virtual std::string& EditingRouteList() = 0;
    [[nodiscard]] virtual MasterMapSeam& Map() = 0;

    // The main window.
    virtual void PushUndoOperation(int16_t MapOperation, const std::string& description) = 0;
    virtual void AddChildWindow(QWidget& window) = 0;
    virtual void RemoveChildWindow(QWidget& window) = 0;
    [[nodiscard]] virtual ChildCounts CountChildren() const = 0;
    virtual void ArrangeWindows(int32_t delay_ms) = 0;
    // Where the arrangement would put the window's frame now (pixels); none
    // for a window it leaves where it is.
    [[nodiscard]] virtual std::optional<QRect> ArrangedGeometry(const QWidget& window) const = 0;
    [[nodiscard]] virtual bool AutoArrangeChecked() const = 0;
    [[nodiscard]] virtual ArrangeValues& Layout() = 0;
    // The main window's client area, twips.
    [[nodiscard]] virtual int32_t ClientWidth() const = 0;
    [[nodiscard]] virtual int32_t ClientHeight() const = 0;
    // Enables or disables an item of the main window's menus by name
    // ("mnuEditSelectAll", "mnuEditInsertWaypoints").
    virtual void SetMenuEnabled(const std::string& item, bool enabled) = 0;

    // The pop-up menus: the item becomes the main window's selected item and
    // its menu is shown at the pointer.
    virtual void ShowWaypointPopup(WaypointObject& waypoint) = 0;
    virtual void ShowRoutePopup(RouteObject& route) = 0;
    virtual void ShowIconPopup(IconObject& icon) = 0;
    virtual void ShowTrailPopup(TrailObject& trail) = 0;
    // The route editor's menu: the route, the leg's waypoint (none on the end
    // row) and the leg's position.
    virtual void ShowRouteWaypointPopup(RouteObject& route, WaypointObject* waypoint, int16_t leg) = 0;
};

// Undo-step texts and operation kinds that the windows record.
inline constexpr int16_t kUserDataOperation = 0;

// Whether the frame around `window` has the size the arrangement gives it:
// a size the window then reports is the arrangement's, not one the user
// chose for the bands.
[[nodiscard]] bool SizedByTheArrangement(const EditorHost& host, const QWidget& window);

}  // namespace ktv
