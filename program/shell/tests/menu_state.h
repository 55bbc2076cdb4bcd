// Whether a menu item or toolbar button is enabled, also while it is hidden:
// the window hides some items, and a hidden action is disabled until it shows
// again with its own state.
#pragma once

#include <QAction>

namespace ktv {

[[nodiscard]] inline bool EnabledWhenShown(QAction* action) {
    if (action->isVisible()) {
        return action->isEnabled();
    }
    action->setVisible(true);
    const bool enabled = action->isEnabled();
    action->setVisible(false);
    return enabled;
}

}  // namespace ktv
