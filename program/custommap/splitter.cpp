// The splitter bar.
#include "program/custommap/splitter.h"

#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

#include "platform/forms/picture_box.h"
#include "platform/forms/twips.h"

namespace ktv {
namespace {

// System metrics of the MDI client's frame: border width and height, caption
// and menu height.
constexpr int32_t SM_CXBORDER = 5;
constexpr int32_t SM_CYBORDER = 6;
constexpr int32_t SM_CYCAPTION = 4;
constexpr int32_t SM_CYMENU = 15;

}  // namespace

// Orientation 2 gives the up-and-down arrow; every other value counts as a vertical bar and gives
// the left-and-right arrow.
void cSplitDDC::ApplyPointer() {
    if (split_object_ != nullptr) {
        split_object_->SetMousePointer(orientation_ == 2 ? platform::vbSizeNS : platform::vbSizeWE);
    }
}

// Keeps the pointer without owning it, and null detaches the control. The pointer shape is set
// here as well as in SetOrientation, so control and orientation can be given in either order.
void cSplitDDC::SetSplitObject(SplitControl* control) {
    split_object_ = control;
    if (split_object_ != nullptr) {
        split_object_->SetBorderStyle(0);
        ApplyPointer();
    }
}

// The orientation is stored even without a control, but the distances are reset only when one is
// attached. That reset overwrites what SetBorder stored, so own distances must be set after this
// call.
void cSplitDDC::SetOrientation(int32_t orientation) {
    orientation_ = orientation;
    if (split_object_ == nullptr) {
        return;
    }
    ApplyPointer();
    if (orientation_ == 2) {
        border_[0] = 0;
        border_[1] = 64;
        border_[2] = 0;
        border_[3] = 64;
    } else {
        border_[0] = 64;
        border_[1] = 0;
        border_[2] = 64;
        border_[3] = 0;
    }
}

int32_t cSplitDDC::Border(int32_t Index) const {
    if (Index < 1 || Index > 4) {
        throw std::out_of_range("Subscript out of range");
    }
    return border_[Index - 1];
}

void cSplitDDC::SetBorder(int32_t Index, int32_t pixels) {
    if (Index < 1 || Index > 4) {
        throw std::out_of_range("Subscript out of range");
    }
    border_[Index - 1] = pixels;
}

// Starts a drag. The capture comes before DrawBar because QtSplitScreen shows a bar only over the
// captured window. The cursor is confined to the whole window, before the limits are narrowed to
// the area the bar may use.
void cSplitDDC::SplitterMouseDown(QWidget* hWnd, int32_t /*X*/, int32_t /*Y*/) {
    parent_ = hWnd;
    screen_.SetCapture(hWnd);
    limits_ = screen_.WindowRect(hWnd);
    screen_.ClipCursor(&limits_);
    // Takes frame, caption and menu off the window rectangle. With QtSplitScreen's metrics (1, 1,
    // 19, 19) the top moves by 3 + 19 + 19 = 41 and the other sides by 1, so {100, 100, 900, 700}
    // becomes {101, 141, 899, 699}.
    if (screen_.IsMDIForm(hWnd)) {
        limits_.Left += screen_.SystemMetric(SM_CXBORDER);
        limits_.Right -= screen_.SystemMetric(SM_CXBORDER);
        limits_.Bottom -= screen_.SystemMetric(SM_CYBORDER);
        limits_.Top += 3 * screen_.SystemMetric(SM_CYBORDER) + screen_.SystemMetric(SM_CYCAPTION) +
                       screen_.SystemMetric(SM_CYMENU);
    } else {
        limits_ = screen_.ClientRect(hWnd);
    }
    dragging_ = true;
    // An empty rectangle makes the first erasing call in DrawBar do nothing.
    last_bar_ = {};
    DrawBar();
}

// Erases the old bar by inverting it again, then draws the new one at the cursor. With limits 100
// to 900 and distances of 64, a cursor at x 500 gives a bar from 498 to 502, and a cursor at 120
// is held at 164, giving 162 to 167.
void cSplitDDC::DrawBar() {
    screen_.InvertBar(last_bar_);
    const QPoint cursor = screen_.CursorPos();
    SplitRect bar;
    if (orientation_ == 2) {
        bar.Left = limits_.Left + border_[0];
        bar.Right = limits_.Right - border_[2];
        if (cursor.y() < limits_.Top + border_[1]) {
            bar.Top = limits_.Top + border_[1] - 2;
            bar.Bottom = bar.Top + 5;
        } else if (cursor.y() >= limits_.Bottom - border_[3]) {
            bar.Top = limits_.Bottom - border_[3] - 2;
            bar.Bottom = bar.Top + 5;
        } else {
            bar.Top = cursor.y() - 2;
            bar.Bottom = cursor.y() + 2;
        }
    } else {
        bar.Top = limits_.Top + border_[1];
        bar.Bottom = limits_.Bottom - border_[3];
        if (cursor.x() < limits_.Left + border_[0]) {
            bar.Left = limits_.Left + border_[0] - 2;
            bar.Right = bar.Left + 5;
        } else if (cursor.x() > limits_.Right - border_[2]) {
            bar.Left = limits_.Right - border_[2] - 2;
            bar.Right = bar.Left + 5;
        } else {
            bar.Left = cursor.x() - 2;
            bar.Right = cursor.x() + 2;
        }
    }
    screen_.InvertBar(bar);
    // Must be the very rectangle just drawn: QtSplitScreen takes a bar away only when it is given
    // an equal one.
    last_bar_ = bar;
}

void cSplitDDC::SplitterFormMouseMove(int32_t /*X*/, int32_t /*Y*/) {
    if (dragging_) {
        DrawBar();
    }
}

// Returns false and changes nothing when no drag is under way, so the form can pass on every mouse
// release.
bool cSplitDDC::SplitterFormMouseUp(int32_t /*X*/, int32_t /*Y*/) {
    if (!dragging_) {
        return false;
    }
    dragging_ = false;
    screen_.ReleaseCapture();
    screen_.ClipCursor(nullptr);
    // Erasing still works after the capture is released, since InvertBar hides a shown bar before
    // it looks at the captured window.
    screen_.InvertBar(last_bar_);
    last_bar_ = {};
    QPoint cursor = screen_.CursorPos();
    // Holds the drop to the same margins as the bar. If the limits are narrower than both margins
    // together, the right or bottom one wins: limits 100 to 180 with 64 on both sides give 116.
    cursor.setX(std::min(std::max(cursor.x(), limits_.Left + border_[0]), limits_.Right - border_[2]));
    cursor.setY(std::min(std::max(cursor.y(), limits_.Top + border_[1]), limits_.Bottom - border_[3]));
    const QPoint client = screen_.ScreenToClient(parent_, cursor);
    if (split_object_ != nullptr) {
        if (orientation_ == 2) {
            // The two pixels taken off match the bar's leading edge, so the control lands where
            // the bar was seen.
            split_object_->SetTop(static_cast<double>(client.y() - 2) * platform::TwipsPerPixelY());
        } else {
            split_object_->SetLeft(static_cast<double>(client.x() - 2) * platform::TwipsPerPixelX());
        }
    }
    return true;
}

QtSplitScreen::QtSplitScreen() = default;

// The window that holds the bar may have deleted it already; the QPointer is then null and the
// delete does nothing.
QtSplitScreen::~QtSplitScreen() {
    delete bar_.data();
}

void QtSplitScreen::Track(QWidget* widget, QPoint local) {
    if (widget != nullptr) {
        cursor_ = widget->mapToGlobal(local);
        tracked_ = true;
    }
}

void QtSplitScreen::SetCapture(QWidget* window) {
    captured_ = window;
}

void QtSplitScreen::ReleaseCapture() {
    captured_ = nullptr;
}

SplitRect QtSplitScreen::WindowRect(QWidget* window) {
    if (window == nullptr) {
        return {};
    }
    // Goes up to the top-level window, since the frame belongs to it. QRect's right() is left +
    // width - 1, so the sum is used to get an edge just past the window.
    const QWidget* outer = window->window();
    const QRect frame = outer->frameGeometry();
    return {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

SplitRect QtSplitScreen::ClientRect(QWidget* window) {
    if (window == nullptr) {
        return {};
    }
    const QPoint top_left = window->mapToGlobal(QPoint(0, 0));
    const QPoint bottom_right = window->mapToGlobal(QPoint(window->width(), window->height()));
    return {top_left.x(), top_left.y(), bottom_right.x(), bottom_right.y()};
}

bool QtSplitScreen::IsMDIForm(QWidget* window) {
    // Only a QMdiArea directly under the window counts; one nested deeper does not make it an MDI
    // form.
    return window != nullptr && window->findChild<QMdiArea*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

int32_t QtSplitScreen::SystemMetric(int32_t index) {
    switch (index) {
        case 5:
        case 6: return 1;
        case 4:
        case 15: return 19;
        default: return 0;
    }
}

QPoint QtSplitScreen::CursorPos() {
    // Until the first Track call the real cursor position stands in.
    return tracked_ ? cursor_ : QCursor::pos();
}

QPoint QtSplitScreen::ScreenToClient(QWidget* window, QPoint point) {
    return window != nullptr ? window->mapFromGlobal(point) : point;
}

// Works as a toggle: an empty rectangle is ignored, the rectangle on show is hidden, and another
// one moves the bar there. Without a captured window a new bar is not drawn.
void QtSplitScreen::InvertBar(const SplitRect& bar) {
    if (bar.Right <= bar.Left || bar.Bottom <= bar.Top) {
        return;
    }
    // Inverting the bar that is on show takes it away.
    if (showing_ && bar == shown_) {
        if (bar_) {
            bar_->hide();
        }
        showing_ = false;
        return;
    }
    QWidget* window = captured_;
    if (window == nullptr) {
        return;
    }
    // A bar belongs to one window, so it is made anew when the capture has moved to another or its
    // old window has deleted it.
    if (!bar_ || bar_->parentWidget() != window) {
        delete bar_.data();
        auto* label = new QLabel(window);
        label->setObjectName("splitBar");
        // Without this the strip under the cursor would take the mouse events meant for the window
        // beneath.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        bar_ = label;
    }
    const QPoint top_left = window->mapFromGlobal(QPoint(bar.Left, bar.Top));
    const QRect area(top_left, QSize(bar.Right - bar.Left, bar.Bottom - bar.Top));
    // Hidden before the grab, because grab also renders child widgets and the old strip would end
    // up in the new picture.
    bar_->hide();
    // What lies under the bar, inverted: the look of a bar drawn with an
    // inverting pen, without drawing on the screen.
    QImage under = window->grab(area).toImage();
    under.invertPixels();
    static_cast<QLabel*>(bar_.data())->setPixmap(QPixmap::fromImage(under));
    bar_->setGeometry(area);
    bar_->raise();
    bar_->show();
    shown_ = bar;
    showing_ = true;
}

}  // namespace ktv
