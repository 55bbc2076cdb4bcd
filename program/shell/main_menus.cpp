// The menu, toolbar and status bar tables.
#include "program/shell/main_menus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace ktv {

// Holds the fixed tables behind the main window's menus, toolbar and status bar, and turns the
// menu table into live Qt menus and actions. BuildMenuTree walks the menu table once; the toolbar
// and status tables are only handed out here, and FrmMain builds its widgets from them. Names tie
// it all together: a row's name becomes an objectName, FrmMain finds actions and click handlers by
// it, and a toolbar row names the menu item it runs. A name changed in one place must therefore
// change in the others, and the menus must be built before anything looks an action up.
const std::vector<MenuRow>& MainMenuTree() {
    // Built on the first call and kept until the program ends, so references to the rows stay
    // valid. Fields are given by position and those left out take the defaults of MenuItemRow: in
    // the "mnuFileImportRoute" row the text "" means no shortcut, the three false values mean not
    // hidden, not disabled and not checked, and the 1 puts it in the submenu of "mnuFileImport"
    // above it. Row order is display order. "mnuFileArray(0)" has to stay just above
    // "mnuFileExit", because RecentFilesChanged inserts the further recent files in front of Exit.
    static const std::vector<MenuRow> tree = {
        {"mnuFile",
         "&File",
         false,
         {
             {"mnuFileNew", "&New Map Border File", "", true},
             {"mnuFileOpen", "&Open Map Border File", "", true},
             {"mnuFileSave", "&Save Map Border File", "", true},
             {"mnuFileSaveAs", "Save Map Border File As", "", true},
             {"mnuFileSaveBuiltMap", "Save Custom Map"},
             {"mnuFileMapFileDataSeperator", "-", "", true},
             {"mnuFileNewGPSData", "&New GPS Data File"},
             {"mnuFileOpenGPSData", "Open GPS Data File"},
             {"mnuFileSaveGPSData", "Save &GPS Data File"},
             {"mnuFileSaveGPSDataAs", "Save GPS Data File As"},
             {"mnuFileSaveSeperator", "-"},
             {"mnuFileSaveAll", "Save All", "Ctrl+S"},
             {"mnuFilePrintSeperator", "-"},
             {"mnuFileMerge", "&Import Map Borders From File", "", true},
             {"mnuFileImport", "&Import GPS Data"},
             {"mnuFileImportRoute", "Import &Route", "", false, false, false, 1},
             {"mnuFileImportWaypointList", "Import &Waypoint List", "", false, false, false, 1},
             {"mnuFileExport", "&Export GPS Data File..."},
             {"mnuFileSeperator", "-"},
             {"mnuPrintMap", "&Print Master Map..."},
             {"mnuPrint", "&Print GPS Data..."},
             {"mnuPrintSetup", "Print Set&up..."},
             {"mnuFileResetSeparator", "-"},
             {"mnuFileResetConfig", "&Restore Original Settings"},
             {"mnuFileExitSeparator", "-"},
             {"mnuFileArray(0)", "-", "", true},
             {"mnuFileExit", "E&xit"},
         }},
        {"mnuEdit",
         "&Edit",
         false,
         {
             {"mnuEditUndo", "Can't Undo", "Ctrl+Z", false, true},
             {"mnuEditRedo", "Can't Redo", "Ctrl+Y", false, true},
             {"mnuEditSeperator1", "-"},
             {"mnuEditCut", "C&ut", "Ctrl+X"},
             {"mnuEditCopy", "&Copy", "Ctrl+C"},
             {"mnuEditPaste", "&Paste", "Ctrl+V"},
             {"mnuEditDelete", "&Delete", "Shift+Del"},
             {"mnuEditSelectAll", "&Select All GPS Data", "Ctrl+A"},
             {"mnuEditSeperator4", "-", "", true},
             {"mnuEditFind", "&Find", "Ctrl+F", true},
         }},
        {"mnuInsert",
         "&Insert",
         false,
         {
             {"mnuEditCreateNewWaypoint", "Waypoint", "Ctrl+W"},
             {"mnuEditCreateNewRoute", "Route", "Ctrl+R"},
             {"mnuEditInsertWaypoints", "&Route Waypoints", "", false, true},
             {"mnuEditCreateNewIcon", "Icon"},
         }},
        {"mnuMap",
         "&Tools",
         false,
         {
             {"mnuMapModeCenter", "Center &Master Map", "", false, false, false, 0, true},
             {"mnuMapModeCreateBorder", "Create Map &Borders", "", true, false, false, 0, true},
             {"mnuMapModePolyLine", "Create &Polyline", "", true, false, false, 0, true},
             {"mnuMapModeSeperator2", "-"},
             {"mnuMapModeDropWpts", "Create &Waypoints", "", false, false, false, 0, true},
             {"mnuMapModeDropRteWpts", "Create &Route", "", false, false, false, 0, true},
             {"mnuMapModeDropIcns", "Create &Icons", "", false, false, false, 0, true},
             {"mnuMapModeSeperator1", "-", "", true},
             {"mnuMapEstimate", "&Estimate Custom Map Size", "", true},
             {"mnuMapBuildMap", "Create Custom &Map File", "", true},
         }},
        {"mnuView",
         "&View",
         false,
         {
             {"mnuViewToolbar", "&Toolbar", "", false, false, true, 0, true},
             {"mnuViewStatusbar", "&Status Bar", "", false, false, true, 0, true},
             {"mnuViewSeperator1", "-"},
             {"mnuViewMapLayers", "Map &Category Options", "", false, false, true, 0, true},
             {"mnuMapOptions", "Map Display &Options"},
             {"mnuViewFlashInformation", "&Flash Information", "", true, true, false, 0, true},
             {"mnuMapSeperator2", "-"},
             {"mnuEditWaypoints", "&Waypoint List", "F2"},
             {"mnuEditRoutes", "&Route List", "F3"},
             {"mnuEditIcons", "&Icon List", "F4"},
             {"mnuEditTrails", "&Trail List", "F5"},
             {"mnuMapSeperator1", "-"},
             {"mnuMapZoomIn", "Zoom &In", "Ctrl+I"},
             {"mnuMapZoomOut", "Zoom &Out", "Ctrl+O"},
         }},
        {"mnuColor",
         "&Color",
         true,
         {
             {"mnuColorItem(0)", "&Background"},
             {"mnuColorItem(1)", "&Grid"},
             {"mnuColorItem(2)", "Bor&der"},
             {"mnuColorSeperator", "-"},
             {"mnuColorWaypointNames", "&Waypoint Names"},
             {"mnuColorRouteLines", "&Route Lines"},
             {"mnuColorTrailLines", "&Trail Lines"},
         }},
        {"mnuSerial",
         "&Communications",
         true,
         {
             {"mnuGPSMMC", "Open &Parallel Port"},
             {"mnuGPSMMCDisconnect", "Close Port", "", false, true},
             {"mnuGPSSeperator5", "-"},
             {"mnuGPSConnect", "&Connect to Unit"},
             {"mnuGPSDisconnect", "Disconnect", "", false, true},
             {"mnuSerialSeperator1", "-"},
             {"mnuUploadMap", "Upload &Map"},
             {"mnuTransferData", "Transfer &Data"},
             {"mnuSerialSeperator2", "-"},
             {"mnuGPSEraseSection", "&Erase Map", "", false, true},
             {"mnuGPSFormatDevice", "&Format Card", "", true},
             {"mnuSerialSeperator", "-"},
             {"mnuSerialUpdateUnitSoftware", "Update Unit Software", "", true},
             {"mnuGPSItem(5)", "-", "", true},
             {"mnuGPSOptions", "&Options"},
         }},
        {"mnuWindow",
         "&Window",
         false,
         {
             {"mnuWindowArrangeWindows", "&Arrange Windows"},
             {"mnuWindowTileHorizontally", "Tile &Horizontally"},
             {"mnuWindowTileVertically", "Tile &Vertically"},
             {"mnuWindowCascade", "&Cascade"},
             {"mnuWindowArrangeIcons", "Arrange &Icons"},
             {"mnuWindowSeperator2", "-"},
             {"mnuWindowCloseAll", "Close All"},
             {"mnuWindowSeperator1", "-"},
             {"mnuWindowAutoArrange", "Auto Arrange", "", false, false, true, 0, true},
         }},
        {"mnuHelp",
         "&Help",
         false,
         {
             {"mnuHelpItem(0)", "&Help Topics", "F1"},
             {"mnuHelpItem(1)", "-"},
             {"mnuHelpItem(2)", "&About KTV 6"},
             // The hosted control's own About box and property page, shown
             // with the hidden commands.
             {"mnuHelpControlSeparator", "-", "", true},
             {"mnuHelpControlAbout", "About the &Quillane Control", "", true},
             {"mnuHelpControlProperties", "Quillane Control P&roperties", "", true},
         }},
        {"mnuPopupWaypoint",
         "Popup Waypoint",
         true,
         {
             {"mnuPopupWaypointEdit", "&Edit Waypoint"},
             {"mnuPopupWaypointDelete", "&Delete Waypoint"},
             {"mnuPopupWaypointArray(0)", "-", "", true},
         }},
        {"mnuPopupIcon", "Popup Icon", true, {{"mnuPopupIconEdit", "&Edit Icon"}, {"mnuPopupIconDelete", "&Delete Icon"}}},
        {"mnuPopupRoute",
         "Popup Route",
         true,
         {
             {"mnuPopupRouteEdit", "&Edit Route"},
             {"mnuPopupRouteGenerateMap", "&Create Borders Around Route"},
             {"mnuPopupRouteDelete", "&Delete Route"},
         }},
        {"mnuPopupTrail",
         "Popup Trail",
         true,
         {{"mnuPopupTrailCreateRoute", "Create Route From Trail"}, {"mnuPopupTrailDelete", "Delete  Trail"}}},
        {"mnuPopupRouteWaypoint",
         "Popup Route Waypoint",
         true,
         {
             {"mnuPopupRouteWaypointInsert", "Insert Route Waypoints"},
             {"mnuPopupRouteWaypointEdit", "Edit Route Waypoint"},
             {"mnuPopupRouteWaypointDelete", "Delete Route Waypoint"},
         }},
    };
    return tree;
}

// Row order is the order on the bar. A click looks for the first row with the button's key and
// passes its `runs` name to RunCommand, so every key that is not empty must be unique, while two
// buttons may share a command, as "download" and "downloadalt" do.
const std::vector<ToolbarButtonRow>& ToolbarButtons() {
    // The picture number counts from 1 into the list in ToolbarPicture and has nothing to do with
    // the row's position: "opengps" has 4 and gets the fourth entry, the open button. A 0 gives an
    // empty icon.
    static const std::vector<ToolbarButtonRow> buttons = {
        {"", 0, "", true, ""},
        {"center", 1, "Center Master Map", true, "mnuMapModeCenter"},
        {"", 0, "", true, ""},
        {"newgps", 2, "New GPS Data File", true, "mnuFileNewGPSData"},
        {"opengps", 4, "Open GPS Data File", true, "mnuFileOpenGPSData"},
        {"savegps", 6, "Save GPS Data File", true, "mnuFileSaveGPSData"},
        {"", 0, "", true, ""},
        {"newborder", 3, "New Map Border File", false, "mnuFileNew"},
        {"openborder", 5, "Open Map Border File", false, "mnuFileOpen"},
        {"saveborder", 7, "Save Map Borders", false, "mnuFileSave"},
        {"", 0, "", false, ""},
        {"", 0, "", false, ""},
        {"create", 8, "Create Map Borders", false, "mnuMapModeCreateBorder"},
        {"map", 9, "Create Custom Map", false, "mnuMapBuildMap"},
        {"cartridgeestimate", 14, "Estimate custom map size", false, "mnuMapEstimate"},
        {"", 0, "", false, ""},
        {"dropwpt", 10, "Create Waypoints", true, "mnuMapModeDropWpts"},
        {"droprtewpt", 11, "Create Route", true, "mnuMapModeDropRteWpts"},
        {"mmcconnect", 0, "", false, "mnuGPSMMC"},
        {"mmcdisconnect", 0, "", false, "mnuGPSMMCDisconnect"},
        {"undo", 0, "", false, "mnuEditUndo"},
        {"polyline", 0, "", false, "mnuMapModePolyLine"},
        {"connect", 0, "", false, "mnuGPSConnect"},
        {"download", 0, "", false, "mnuUploadMap"},
        {"disconnect", 0, "", false, "mnuGPSDisconnect"},
        {"transferdata", 0, "", false, "mnuTransferData"},
        {"savemap", 0, "", false, "mnuFileSaveBuiltMap"},
        {"downloadalt", 0, "", false, "mnuUploadMap"},
        {"dropicn", 12, "Create Icons", true, "mnuMapModeDropIcns"},
        {"", 0, "", true, ""},
        {"mapcategories", 13, "View Map Categories", true, "mnuViewMapLayers"},
        {"", 0, "", true, ""},
    };
    return buttons;
}

// A panel is known by its position, counted from 1: SetPanel writes the map size to 1, the link to
// 2, the cursor position to 3 and the status text to 4, and the clock writes to 5. A row added in
// the middle would shift the texts of the panels after it.
const std::vector<StatusPanelRow>& StatusPanels() {
    // Widths are in twips, 1440 to the inch: at 96 dots per inch 2400 twips are 160 pixels. The
    // last row is special, since PanelStrip gives it whatever width is left and holds back its
    // least width when the others want more room.
    static const std::vector<StatusPanelRow> panels = {
        {2400, 0, "Custom Map File Information", ""}, {1750, 0, "", ""}, {3000, 0, "Cursor Position", ""},
        {2400, 0, "", ""}, {800, 0, "", ""}, {4170, 1440, "", "GPSDataFile"},
    };
    return panels;
}

// QAction keeps the requested state apart from the one in force, so isEnabled() can answer false
// for a hidden action right after a call with true. The action must not be null.
void SetEnabled(QAction* action, bool enabled) {
    action->setEnabled(enabled);
}

// Meant to run once per window, since a second run would add every menu again under the same
// names. It connects no clicks: ConnectMenuCommands does that afterwards, finding the actions by
// the names set here.
void BuildMenuTree(QMainWindow& window) {
    for (const MenuRow& entry : MainMenuTree()) {
        // True only when the name begins with the prefix, as rfind from position 0 can match
        // nowhere else. The name decides and not the hidden flag: "mnuColor" is hidden too, yet
        // belongs in the menu bar.
        const bool popup = std::string(entry.name).rfind("mnuPopup", 0) == 0;
        // The window as parent owns a pop-up menu and lets it be found by name. addMenu appends,
        // so the bar follows the table's order.
        QMenu* menu = popup ? new QMenu(QString::fromUtf8(entry.caption), &window)
                            : window.menuBar()->addMenu(QString::fromUtf8(entry.caption));
        menu->setObjectName(entry.name);
        if (!popup) {
            // The title's action carries the menu's name as well, because Item searches for a
            // QAction and would not match the QMenu. ShowAllCommands brings back "mnuSerial" this
            // way.
            menu->menuAction()->setObjectName(entry.name);
            // The bar shows a menu through its title action, so hiding that hides the menu. For
            // pop-up menus the table's hidden flag has no effect.
            menu->menuAction()->setVisible(!entry.hidden);
        }
        // Starts empty for each menu, so that a level 1 row cannot land in a submenu of the menu
        // before.
        QMenu* sub = nullptr;
        for (const MenuItemRow& item : entry.items) {
            // A level 0 row after a submenu goes back to the menu itself: "mnuFileExport" follows
            // the two import rows and lands in File.
            QMenu* target = item.level == 1 && sub != nullptr ? sub : menu;
            QAction* action = nullptr;
            // Looks ahead to the next row, which works because `item` is a reference into the
            // vector's contiguous storage; a copy would break it. The test against the end must
            // come before the read of the next row, or the last row would read past the vector.
            // "mnuFileImport" is level 0 with a level 1 row after it and so opens a submenu.
            if (item.level == 0 && &item + 1 != entry.items.data() + entry.items.size() && (&item + 1)->level == 1) {
                // An item with a submenu below it.
                sub = menu->addMenu(QString::fromUtf8(item.caption));
                // The suffix keeps the submenu's name apart from its title action's, which gets
                // the plain row name below: "mnuFileImportMenu" and "mnuFileImport".
                sub->setObjectName(QString::fromUtf8(item.name) + "Menu");
                action = sub->menuAction();
            } else if (std::string(item.caption) == "-") {
                // Separators are named actions like the rest, so that they can be shown and hidden
                // by name.
                action = target->addSeparator();
            } else {
                action = target->addAction(QString::fromUtf8(item.caption));
            }
            // Names have to be unique among the items, as a lookup by name returns a single
            // action.
            action->setObjectName(item.name);
            if (*item.shortcut != '\0') {
                action->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut)));
            }
            // A hidden row keeps its shortcut from firing even though the next line asks for it to
            // be enabled: Ctrl+F of "mnuEditFind" does nothing while that item is hidden.
            action->setVisible(!item.hidden);
            SetEnabled(action, !item.disabled);
            // A row that starts checked is checkable even without the flag. No action group ties
            // the map mode items together: EnableButtons unchecks them all before it checks the
            // current one.
            action->setCheckable(item.checkable || item.checked);
            // This emits toggled at most, not triggered, and commands hang on triggered, so
            // setting the starting state runs none of them.
            action->setChecked(item.checked);
        }
    }
}

}  // namespace ktv
