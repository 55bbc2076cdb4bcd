// The main window's menu tree, toolbar and status bar as tables: captions,
// shortcuts and the state each item starts in, the 32 toolbar buttons with the
// menu command each one runs, and the six status panels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QMainWindow;
class QMenu;
class QAction;
class QToolBar;
class QStatusBar;
class QLabel;

namespace ktv {

struct MenuItemRow {
    const char* name;
    const char* caption;
    const char* shortcut = "";
    bool hidden = false;
    bool disabled = false;
    bool checked = false;
    int level = 0;  // 1: an item of the submenu of the item above
    bool checkable = false;
};

struct MenuRow {
    const char* name;
    const char* caption;
    bool hidden;
    std::vector<MenuItemRow> items;
};

// The top-level menus in menu-bar order, then the five pop-up menus.
[[nodiscard]] const std::vector<MenuRow>& MainMenuTree();

struct ToolbarButtonRow {
    const char* key;  // "" for a spacer
    int picture;      // 0: none
    const char* tooltip;
    bool shown;
    const char* runs;  // the menu item whose click handler the button runs
};
[[nodiscard]] const std::vector<ToolbarButtonRow>& ToolbarButtons();

struct StatusPanelRow {
    int32_t width_twips;
    int32_t min_width_twips;
    const char* tooltip;
    const char* key;
};
[[nodiscard]] const std::vector<StatusPanelRow>& StatusPanels();

// Enables or disables an item or button. A hidden one stays disabled, so that
// its shortcut does not fire, and takes this state when it shows again.
void SetEnabled(QAction* action, bool enabled);

// Builds the menus into the window's menu bar (pop-up menus stay out of it);
// every menu and item is named by its objectName. The pop-up menus are
// children of the window, found by name.
void BuildMenuTree(QMainWindow& window);

}  // namespace ktv
