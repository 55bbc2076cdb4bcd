// A button that keeps its picture looks, in every state, as a plain button
// does over the same background, and follows each change of its state.
#include "platform/forms/overlay_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <functional>

namespace platform {
namespace {

// A parent filled with a colour no button has, so that the corners the style
// leaves unpainted show it, and the button on it.
struct OnBackground {
    QWidget parent;
    QPushButton* button;
    explicit OnBackground(QPushButton* made) : button(made) {
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, QColor(200, 30, 120));
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        parent.resize(80, 60);
        button->setParent(&parent);
        button->setGeometry(10, 10, 40, 30);
        parent.show();
    }
    QImage Picture() { return parent.grab(QRect(5, 5, 60, 45)).toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST(OverlayButton, LooksAsAPlainButtonInEveryStateAndFollowsEachChange) {
    OnBackground kept(new OverlayButton("^"));
    OnBackground plain(new QPushButton("^"));
    const struct {
        const char* name;
        bool shows;
        std::function<void(QPushButton&)> change;
    } steps[] = {
        {"at first", false, [](QPushButton&) {}},
        {"again, unchanged", false, [](QPushButton&) {}},
        {"pressed", true, [](QPushButton& b) { b.setDown(true); }},
        {"let go", true, [](QPushButton& b) { b.setDown(false); }},
        {"disabled", true, [](QPushButton& b) { b.setEnabled(false); }},
        {"enabled", true, [](QPushButton& b) { b.setEnabled(true); }},
        {"a new text", true, [](QPushButton& b) { b.setText("Z-In"); }},
        {"a new size", true, [](QPushButton& b) { b.resize(33, 21); }},
        {"a bold font", true,
         [](QPushButton& b) {
             QFont font = b.font();
             font.setBold(true);
             b.setFont(font);
         }},
    };
    QImage before;
    for (const auto& step : steps) {
        step.change(*kept.button);
        step.change(*plain.button);
        const QImage picture = kept.Picture();
        EXPECT_EQ(picture, plain.Picture()) << step.name;
        if (step.shows) {
            EXPECT_NE(picture, before) << step.name << " left the picture as it was";
        }
        before = picture;
    }
}

}  // namespace
}  // namespace platform
