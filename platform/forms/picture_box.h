// The forms runtime's picture box: a surface that keeps what is drawn on it (a
// bitmap behind a device context, so that block copies and the control's
// canvas copies reach it by handle) and a coordinate system of the program's
// choosing. `Scale` (left, top)-(right, bottom) makes the upper-left corner
// (left, top) and the lower-right corner (right, bottom) of the surface, so a
// bottom below the top flips the vertical axis (north up on a map).
#pragma once

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/raster_ops.h"

namespace platform {

// Scale modes: the units of a surface's coordinates.
inline constexpr int32_t vbUser = 0;
inline constexpr int32_t vbTwips = 1;
inline constexpr int32_t vbPixels = 3;

// Mouse pointers.
inline constexpr int32_t vbDefault = 0;
inline constexpr int32_t vbArrow = 1;
inline constexpr int32_t vbCrosshair = 2;
inline constexpr int32_t vbIbeam = 3;
inline constexpr int32_t vbSizeNS = 7;
inline constexpr int32_t vbSizeWE = 9;
inline constexpr int32_t vbHourglass = 11;
inline constexpr int32_t vbCustom = 99;

// Sets the pointer of a form or control (vbCustom takes the cursor given);
// an unknown number gives the default pointer. MousePointer reads it back.
void SetMousePointer(QWidget& widget, int32_t pointer, const QCursor* custom = nullptr);
[[nodiscard]] int32_t MousePointer(const QWidget& widget);

class PictureBox : public QWidget {
public:
    PictureBox(QWidget* parent, const QString& name);

    // Size in twips; the box has no border, so its inside is as large.
    [[nodiscard]] int32_t Width() const;
    [[nodiscard]] int32_t Height() const;
    void SetWidth(int32_t twips);
    void SetHeight(int32_t twips);

    // The coordinate system. A mode other than vbUser puts the origin at the
    // upper-left corner and measures the inside in that unit; calling Scale
    // with corners makes it vbUser, and setting vbUser keeps the scale in
    // force as the user scale. Unknown modes and a width or height of 0 are
    // refused (the value stays).
    [[nodiscard]] int32_t ScaleMode() const { return mode_; }
    void SetScaleMode(int32_t mode);
    [[nodiscard]] double ScaleLeft() const;
    [[nodiscard]] double ScaleTop() const;
    [[nodiscard]] double ScaleWidth() const;
    [[nodiscard]] double ScaleHeight() const;
    void Scale(double left, double top, double right, double bottom);
    // Without corners: back to twips.
    void Scale();
    // A length converted between two modes of this surface (signed: a flipped
    // axis gives a negative length in user units). 0 for an unknown mode.
    [[nodiscard]] double ScaleX(double width, int32_t from, int32_t to) const;
    [[nodiscard]] double ScaleY(double height, int32_t from, int32_t to) const;
    // The pixel column and row of a point in the surface's coordinates,
    // rounded to the nearest, halves to even (clamped to 32 bits).
    [[nodiscard]] int32_t PixelX(double x) const;
    [[nodiscard]] int32_t PixelY(double y) const;

    // Drawing state and drawing, in the surface's coordinates.
    void SetBackColor(COLORREF colour);
    void SetForeColor(COLORREF colour);
    void SetFontTransparent(bool transparent);
    void SetCurrentX(double x) { current_x_ = x; }
    void SetCurrentY(double y) { current_y_ = y; }
    // Fills the surface with the back colour; the current point goes to (0, 0).
    void Cls();
    // The picture at its own size, its upper-left corner at (x, y).
    void PaintPicture(const Bitmap& picture, double x, double y, uint32_t rop = SRCCOPY);
    // One line of text at the current point, which then moves to the start of
    // the next line.
    void Print(std::string_view text);
    [[nodiscard]] double TextWidth(std::string_view text) const;
    [[nodiscard]] double TextHeight(std::string_view text) const;

    // The device context of the surface, for block copies by handle. A new
    // size makes a new one, so callers take it afresh for every use.
    [[nodiscard]] HDC hDC();
    // What the surface holds, in pixels.
    [[nodiscard]] const Bitmap& Image();
    // Shows what was drawn (the box repaints from its surface).
    void Refresh();

    [[nodiscard]] int32_t MousePointer() const { return platform::MousePointer(*this); }
    void SetMousePointer(int32_t pointer);
    // The picture of the custom pointer; callers compare pictures by identity.
    [[nodiscard]] const std::shared_ptr<const Bitmap>& MouseIcon() const { return mouse_icon_; }
    void SetMouseIcon(std::shared_ptr<const Bitmap> picture);
    void SetToolTipText(const std::string& text) { setToolTip(QString::fromStdString(text)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Makes the surface follow the box's size, keeping what it shows.
    void FitSurface();
    [[nodiscard]] double UnitsPerPixelX(int32_t mode) const;
    [[nodiscard]] double UnitsPerPixelY(int32_t mode) const;
    void FreezeUserScale();
    void ApplyTextState();

    int32_t mode_ = vbTwips;
    double left_ = 0;
    double top_ = 0;
    double width_ = 1;
    double height_ = 1;
    COLORREF back_colour_ = RGB(255, 255, 255);
    COLORREF fore_colour_ = RGB(0, 0, 0);
    bool font_transparent_ = true;
    double current_x_ = 0;
    double current_y_ = 0;
    std::unique_ptr<Bitmap> surface_;
    // The surface as the window system takes it, kept between paints so that
    // only the part being painted is converted.
    QImage shown_;
    std::unique_ptr<DeviceContext> dc_;
    std::shared_ptr<const Bitmap> mouse_icon_;
};

}  // namespace platform
