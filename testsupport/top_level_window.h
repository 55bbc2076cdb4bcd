// The program's windows found as a user finds them: by name among the
// application's top-level windows, shown or hidden.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QWidget>

namespace testsupport {

// The first top-level window of this object name; null when there is none.
[[nodiscard]] inline QWidget* TopLevelWindow(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name) {
            return window;
        }
    }
    return nullptr;
}

// Whether a window of this name is shown. A window that does not exist at
// all fails the test, so that "not shown" cannot pass for it.
[[nodiscard]] inline bool WindowShown(const QString& name) {
    bool exists = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name) {
            exists = true;
            if (window->isVisible()) {
                return true;
            }
        }
    }
    if (!exists) {
        ADD_FAILURE() << "there is no window " << name.toStdString();
    }
    return false;
}

}  // namespace testsupport
