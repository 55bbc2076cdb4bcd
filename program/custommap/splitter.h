// A splitter bar between two panes of a form: while the user drags the thin
// splitter control, a bar follows the mouse within limits; when the mouse is
// let go the bar goes and the control moves to where it was let go. The form
// lays its panes out around the control afterwards; the splitter knows
// nothing of them.
#pragma once

#include <QPoint>
#include <QPointer>
#include <cstdint>

class QWidget;

namespace ktv {

// A rectangle in screen pixels: left and top inside, right and bottom past it.
struct SplitRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const SplitRect&) const = default;
};

// What the splitter asks of the screen and the window system.
class SplitScreen {
public:
    virtual ~SplitScreen() = default;
    virtual void SetCapture(QWidget* window) = 0;
    virtual void ReleaseCapture() = 0;
    // The whole window, and its client area, in screen pixels.
    [[nodiscard]] virtual SplitRect WindowRect(QWidget* window) = 0;
    [[nodiscard]] virtual SplitRect ClientRect(QWidget* window) = 0;
    // An MDI parent window, whose client area the frame and menu surround.
    [[nodiscard]] virtual bool IsMDIForm(QWidget* window) = 0;
    [[nodiscard]] virtual int32_t SystemMetric(int32_t index) = 0;
    // Keeps the cursor inside the rectangle; null lets it go.
    virtual void ClipCursor(const SplitRect* rect) = 0;
    [[nodiscard]] virtual QPoint CursorPos() = 0;
    [[nodiscard]] virtual QPoint ScreenToClient(QWidget* window, QPoint point) = 0;
    // Inverts the outline of the rectangle: twice leaves the screen as it was.
    virtual void InvertBar(const SplitRect& bar) = 0;
};

// The splitter control as the splitter moves it (positions in twips).
class SplitControl {
public:
    virtual ~SplitControl() = default;
    virtual void SetBorderStyle(int32_t style) = 0;
    virtual void SetMousePointer(int32_t pointer) = 0;
    virtual void SetLeft(double twips) = 0;
    virtual void SetTop(double twips) = 0;
};

class cSplitDDC {
public:
    explicit cSplitDDC(SplitScreen& screen) : screen_(screen) {}

    [[nodiscard]] SplitControl* SplitObject() const { return split_object_; }
    void SetSplitObject(SplitControl* control);
    // 1: a vertical bar moving left and right; 2: a horizontal bar moving up
    // and down.
    [[nodiscard]] int32_t Orientation() const { return orientation_; }
    void SetOrientation(int32_t orientation);
    // Distances (pixels) the bar keeps from the left (1), top (2), right (3)
    // and bottom (4) edge of its limits; another index throws out_of_range.
    [[nodiscard]] int32_t Border(int32_t Index) const;
    void SetBorder(int32_t Index, int32_t pixels);

    void SplitterMouseDown(QWidget* hWnd, int32_t X, int32_t Y);
    void SplitterFormMouseMove(int32_t X, int32_t Y);
    // True when a drag ended and the control moved.
    bool SplitterFormMouseUp(int32_t X, int32_t Y);

private:
    void ApplyPointer();
    void DrawBar();

    SplitScreen& screen_;
    SplitControl* split_object_ = nullptr;
    int32_t orientation_ = 1;
    int32_t border_[4] = {64, 0, 64, 0};
    bool dragging_ = false;
    QPointer<QWidget> parent_;
    SplitRect limits_;
    SplitRect last_bar_;
};

// The screen of this program's windows: the cursor is the place of the last
// mouse event the form passed on (`Track`), the bar an inverted strip drawn
// over the window that holds the splitter. Nothing confines the cursor here.
class QtSplitScreen : public SplitScreen {
public:
    QtSplitScreen();
    ~QtSplitScreen() override;
    QtSplitScreen(const QtSplitScreen&) = delete;
    QtSplitScreen& operator=(const QtSplitScreen&) = delete;

    // A mouse event at `local` in `widget`.
    void Track(QWidget* widget, QPoint local);

    void SetCapture(QWidget* window) override;
    void ReleaseCapture() override;
    SplitRect WindowRect(QWidget* window) override;
    SplitRect ClientRect(QWidget* window) override;
    bool IsMDIForm(QWidget* window) override;
    int32_t SystemMetric(int32_t index) override;
    void ClipCursor(const SplitRect*) override {}
    QPoint CursorPos() override;
    QPoint ScreenToClient(QWidget* window, QPoint point) override;
    // The bar is a child "splitBar" of the captured window.
    void InvertBar(const SplitRect& bar) override;

private:
    QPointer<QWidget> captured_;
    QPointer<QWidget> bar_;
    SplitRect shown_;
    bool showing_ = false;
    bool tracked_ = false;
    QPoint cursor_;
};

}  // namespace ktv
