// The editors in the running program: the main window as their host, their
// windows in its MDI area, the list commands, the Window menu's arrangement
// and the Color menu's commands.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "program/editors/child_windows.h"
#include "program/editors/editor_host.h"

class QMdiSubWindow;
class QMenu;

namespace ktv {

class FrmMain;
struct ChildPlacement;

// Until the master map serves the editors, its part does nothing.
class NoMasterMap : public MasterMapSeam {
public:
    void RedrawGPSData() override {}
    void PaintGPSData() override {}
    void Redraw(int32_t) override {}
    void Center(int32_t, int32_t) override {}
    void SetupDropRouteWaypoints(RouteObject*, int16_t) override {}
};

class ShellEditors : public QObject, public EditorHost, private GPSDataObserver {
public:
    explicit ShellEditors(FrmMain& main);
    ~ShellEditors() override;

    // The view state's distance text; statute miles until one is given.
    std::function<std::string(double)> format_distance;
    // The colour dialog: the colour chosen, or the one given on Cancel.
    std::function<int32_t(const std::string& caption, int32_t colour)> show_color;
    // The master map's part; none: nothing is drawn.
    MasterMapSeam* master_map = nullptr;

    // Opens the window a settings line names; none for another key or a
    // record that is not there.
    QWidget* OpenChildWindow(const ChildPlacement& placement);
    // Unloads every list and editor window and the symbol chooser, and leaves
    // the document.
    void UnloadChildWindows();

    // EditorHost.
    GPSData& Document() override;
    const SymbolSetInForce& Symbols() const override { return symbols_; }
    std::string FormatDistance(double miles) const override;
    std::string& EditingRouteList() override { return editing_routes_; }
    MasterMapSeam& Map() override { return master_map != nullptr ? *master_map : no_map_; }
    void PushUndoOperation(int16_t MapOperation, const std::string& description) override;
    void AddChildWindow(QWidget& window) override;
    void RemoveChildWindow(QWidget& window) override;
    ChildCounts CountChildren() const override { return children_->CountChildren(); }
    void ArrangeWindows(int32_t delay_ms) override { children_->ArrangeWindows(delay_ms); }
    [[nodiscard]] std::optional<QRect> ArrangedGeometry(const QWidget& window) const override {
        return children_->ArrangedGeometry(window);
    }
    bool AutoArrangeChecked() const override;
    ArrangeValues& Layout() override;
    int32_t ClientWidth() const override;
    int32_t ClientHeight() const override;
    void SetMenuEnabled(const std::string& item, bool enabled) override;
    void ShowWaypointPopup(WaypointObject& waypoint) override;
    void ShowRoutePopup(RouteObject& route) override;
    void ShowIconPopup(IconObject& icon) override;
    void ShowTrailPopup(TrailObject& trail) override;
    void ShowRouteWaypointPopup(RouteObject& route, WaypointObject* waypoint, int16_t leg) override;

    // The pop-up menus' selected items, for the main window's menu commands.
    int16_t SelectedWaypoint = -1;
    int16_t SelectedRoute = -1;
    int16_t SelectedIcon = -1;
    int16_t SelectedTrail = -1;
    int16_t PopupLeg = 0;

private:
    void NumIconSymbolsChanged() override;
    void Popup(const char* menu);
    void ConnectCommands();

    FrmMain& main_;
    GPSData* document_ = nullptr;
    SymbolSetInForce symbols_;
    std::string editing_routes_;
    NoMasterMap no_map_;
    ChildWindows* children_;
};

// Sets the main window's waypoint menu up for `waypoint`, whichever window
// shows it: Edit and Delete enabled only for the user's own waypoints (they
// stay visible), their captions naming it, and no route entries (the master
// map's belong to the waypoint they were made for) with their separator
// hidden. The menu, or null when the main window has none.
QMenu* PrepareWaypointPopup(FrmMain& main, const WaypointObject& waypoint);

// Puts the editors into the main window; they live as long as it does.
ShellEditors& InstallEditors(FrmMain& main);

}  // namespace ktv
