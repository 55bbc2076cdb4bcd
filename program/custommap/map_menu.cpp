// The Tools menu's map modes, zoom and the layer pane.
#include "program/custommap/map_menu.h"

#include <QAction>
#include <QToolBar>

#include "program/custommap/master_map.h"
#include "program/data/gps_data.h"

namespace ktv {

namespace {

void Repaint(FrmMain& main) {
    if (main.tlbTools() != nullptr) {
        main.tlbTools()->update();
    }
}

}  // namespace

// The handlers keep references to both forms, so both must outlive the menu. Each handler that
// needs the map window asks for it on every click, because there may be none yet: the click then
// does nothing.
void InstallMapMenu(FrmMain& main, FrmPelorin& map) {
    main.MapModeSetter = [&map](int32_t mode) {
        if (MapWindowObject* view = map.TheWindow()) {
            view->SetMode(mode);
            view->ClearOldMode();
        }
    };
    // Builds the handler for a plain mode command. A null key presses no toolbar button, and
    // clear_old chooses between ClearOldMode and EnableButtons after the mode is set. The key is
    // kept as a bare pointer, so it must be a string literal or live as long.
    const auto mode_command = [&main, &map](const char* key, int32_t mode, bool clear_old) {
        return [&main, &map, key, mode, clear_old] {
            MapWindowObject* view = map.TheWindow();
            if (view == nullptr) {
                return;
            }
            Repaint(main);
            if (key != nullptr) {
                main.ToolbarButton(key);
            }
            view->SetMode(mode);
            if (clear_old) {
                view->ClearOldMode();
            } else {
                main.EnableButtons();
            }
        };
    };
    main.SetClickHandler("mnuMapModeCreateBorder", mode_command("create", kModeCreateBorder, true));
    main.SetClickHandler("mnuMapModePolyLine", mode_command(nullptr, kModePolyline, true));
    main.SetClickHandler("mnuMapModeDropWpts", mode_command(nullptr, kModeDropWaypoints, false));
    main.SetClickHandler("mnuMapModeDropIcns", mode_command(nullptr, kModeDropIcons, false));
    main.SetClickHandler("mnuMapModeDropRteWpts", [&main, &map] {
        MapWindowObject* view = map.TheWindow();
        GPSData* document = main.TheGPSData();
        if (view == nullptr || document == nullptr) {
            return;
        }
        Repaint(main);
        // A second click while routes are being dropped goes to the mode-change handler and
        // returns here, before an undo step is pushed or another route added.
        if (view->Mode() == kModeDropRouteWaypoints) {
            main.WindowEvents_ModeChange();
            return;
        }
        // The undo step is pushed before the document changes, so it comes ahead of the new route.
        main.PushUndoOperation(0, "Create Route");
        if (RouteObject* route = document->AddNewRoute()) {
            map.SetupDropRouteWaypoints(route, 1);
        }
    });
    main.SetClickHandler("mnuMapZoomIn", [&main, &map] {
        Repaint(main);
        map.btnZoom_Click(1);
    });
    main.SetClickHandler("mnuMapZoomOut", [&main, &map] {
        Repaint(main);
        map.btnZoom_Click(0);
    });
    main.SetClickHandler("mnuViewMapLayers", [&main, &map] {
        // Read once before the switch, so that the pane and the menu's check mark get the same
        // value.
        const bool show = !map.layers_visible;
        map.SetLayersVisible(show);
        main.SetMapLayersChecked(show);
        // Resizing follows the change of visibility, and centring follows the resize, so each step
        // works on the layout the one before left.
        map.Form_Resize();
        main.mnuMapModeCenter_Click();
    });
}

}  // namespace ktv
