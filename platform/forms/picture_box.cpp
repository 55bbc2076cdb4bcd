/*
 * Keeps a bitmap as large as the widget, draws into it through a device context and copies it to
 * the screen on paint. The drawing methods first fit the bitmap to the widget's present size, then
 * turn coordinates of the current scale into pixels. Drawing changes just the bitmap; the screen
 * follows at the next repaint, which Refresh requests. The scale is held as a mode plus a user
 * rectangle, and both conversions to pixels go through the units per pixel of that mode.
 */
#include "platform/forms/picture_box.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/conversions/numbers.h"
#include "platform/forms/bitmap_image.h"
#include "platform/forms/twips.h"
#include "platform/gdi/text_out.h"

namespace platform {
namespace {

constexpr const char* kPointerProperty = "MousePointer";

// A cast of a double outside the int range is undefined, so the ends are cut off first. The first
// test is negated so that NaN, which fails every comparison, also lands on INT32_MIN. Halves go to
// even: 2.5 gives 2, 3.5 gives 4.
int32_t ClampedRound(double value) {
    if (!(value > -2147483648.0)) {
        return INT32_MIN;
    }
    if (value > 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(RoundHalfEven(value));
}

bool KnownMode(int32_t mode) {
    return mode == vbUser || mode == vbTwips || mode == vbPixels;
}

// The bitmap's high byte is unused; an RGB32 image wants it full. Two pixels
// a step, as one 64-bit word each.
void OpaqueRow(const uint32_t* from, uint32_t* to, size_t n) {
    constexpr uint64_t kFull = 0xFF000000FF000000u;
    constexpr uint64_t kColour = 0x00FFFFFF00FFFFFFu;
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        uint64_t pair = 0;
        // memcpy, because a row that starts at an odd pixel need not be aligned for a 64-bit word.
        std::memcpy(&pair, from + i, sizeof pair);
        pair = kFull | (pair & kColour);
        std::memcpy(to + i, &pair, sizeof pair);
    }
    // An odd width leaves one pixel over: 5 pixels take two steps and this one.
    if (i < n) {
        to[i] = 0xFF000000u | (from[i] & 0x00FFFFFFu);
    }
}

// The rectangle `r` of the image, made opaque, from the surface's pixels at
// `r` less `offset`.
void OpaqueRect(const Bitmap& surface, const QRect& r, const QPoint& offset, QImage& image) {
    // Nothing is clipped here: the caller must pass an `r` that lies inside the image and, less
    // `offset`, inside the surface.
    const auto n = static_cast<size_t>(r.width());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        OpaqueRow(surface.Line(y - offset.y()) + (r.left() - offset.x()),
                  reinterpret_cast<uint32_t*>(image.scanLine(y)) + r.left(), n);
    }
}

// Writes the rows of `area` made opaque straight into the image the painter
// paints on, where that is a 32-bit image of its own, at one device pixel per
// pixel and a whole-pixel offset: no copy of the picture between. False, with
// nothing written, where it is not.
bool PaintStraight(QPainter& painter, const QRect& area, const Bitmap& surface) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) {
        return false;
    }
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return false;
    }
    auto* image = static_cast<QImage*>(device);
    // Full alpha makes the same word right in both formats. A shared image is refused because
    // scanLine would detach it, and the rows would go to a new copy instead of the pixels being
    // painted on.
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0 || !image->isDetached()) {
        return false;
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy())) {
        return false;
    }
    // With the box at (10, 20) in its window's image, the area's corner (0, 0) becomes (10, 20) on
    // the device, and OpaqueRect takes the offset off again to find the surface pixel.
    const QPoint offset(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    QRegion region(area.translated(offset));
    // The part of the device the widget may paint, where one is set.
    if (const QRegion system = engine->systemClip(); !system.isEmpty()) {
        region &= system;
    }
    // Keeps scanLine within the image when the box reaches past its edge.
    region &= image->rect();
    for (const QRect& r : region) {
        OpaqueRect(surface, r, offset, *image);
    }
    // Also true when clipping left no rectangle, as there is then nothing to paint.
    return true;
}

QPixmap PixmapOf(const Bitmap& picture) {
    return QPixmap::fromImage(ToQImage(picture));
}

}  // namespace

// The number is stored as given, even one without a shape, so that MousePointer reads back what
// was set. vbCustom without a cursor matches no entry and ends at unsetCursor.
void SetMousePointer(QWidget& widget, int32_t pointer, const QCursor* custom) {
    static const struct {
        int32_t pointer;
        Qt::CursorShape shape;
    } kShapes[] = {{vbArrow, Qt::ArrowCursor},   {vbCrosshair, Qt::CrossCursor}, {vbIbeam, Qt::IBeamCursor},
                   {vbSizeNS, Qt::SizeVerCursor}, {vbSizeWE, Qt::SizeHorCursor},  {vbHourglass, Qt::WaitCursor}};
    widget.setProperty(kPointerProperty, pointer);
    if (pointer == vbCustom && custom != nullptr) {
        widget.setCursor(*custom);
        return;
    }
    for (const auto& s : kShapes) {
        if (s.pointer == pointer) {
            widget.setCursor(s.shape);
            return;
        }
    }
    widget.unsetCursor();
}

// A widget whose pointer was never set has no such property, which reads as 0, vbDefault.
int32_t MousePointer(const QWidget& widget) {
    return widget.property(kPointerProperty).toInt();
}

PictureBox::PictureBox(QWidget* parent, const QString& name) : QWidget(parent) {
    setObjectName(name);
    // Every paint covers the whole box with its surface: nothing behind it
    // needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FitSurface();
}

int32_t PictureBox::Width() const {
    return PixelsToTwipsX(width());
}
int32_t PictureBox::Height() const {
    return PixelsToTwipsY(height());
}
void PictureBox::SetWidth(int32_t twips) {
    resize(std::max(TwipsToPixelsX(twips), 0), height());
    FitSurface();
}
void PictureBox::SetHeight(int32_t twips) {
    resize(width(), std::max(TwipsToPixelsY(twips), 0));
    FitSurface();
}

// Signed: a user scale 100 units wide over 200 pixels gives 0.5, a reversed one -0.5. The user
// width stays fixed when the box is resized, so this factor changes instead. A box of no width
// counts as one pixel to avoid dividing by 0.
double PictureBox::UnitsPerPixelX(int32_t mode) const {
    switch (mode) {
        case vbPixels:
            return 1;
        case vbTwips:
            return TwipsPerPixelX();
        case vbUser:
            return width_ / std::max(width(), 1);
        default:
            return 0;
    }
}
double PictureBox::UnitsPerPixelY(int32_t mode) const {
    switch (mode) {
        case vbPixels:
            return 1;
        case vbTwips:
            return TwipsPerPixelY();
        case vbUser:
            return height_ / std::max(height(), 1);
        default:
            return 0;
    }
}

// Leaving vbUser for another mode does not bring the old user rectangle back later: returning to
// vbUser freezes the mode then in force.
void PictureBox::SetScaleMode(int32_t mode) {
    if (!KnownMode(mode)) {
        return;
    }
    if (mode == vbUser) {
        FreezeUserScale();
    } else {
        mode_ = mode;
    }
}

double PictureBox::ScaleLeft() const {
    return mode_ == vbUser ? left_ : 0;
}
double PictureBox::ScaleTop() const {
    return mode_ == vbUser ? top_ : 0;
}
double PictureBox::ScaleWidth() const {
    return mode_ == vbUser ? width_ : width() * UnitsPerPixelX(mode_);
}
double PictureBox::ScaleHeight() const {
    return mode_ == vbUser ? height_ : height() * UnitsPerPixelY(mode_);
}

void PictureBox::FreezeUserScale() {
    if (mode_ == vbUser) {
        return;
    }
    left_ = 0;
    top_ = 0;
    // A box of no size still needs a scale that maps somewhere.
    width_ = std::max(ScaleWidth(), 1.0);
    height_ = std::max(ScaleHeight(), 1.0);
    // Set last, because ScaleWidth and ScaleHeight above still measure in the old mode.
    mode_ = vbUser;
}

// With top 100, bottom 0 and a box 200 pixels high, the height is -100 and a pixel is -0.5 units,
// so y = 75 falls on row (75 - 100) / -0.5 = 50. A zero extent would later be a divisor, so it is
// refused along with infinite and NaN ones.
void PictureBox::Scale(double left, double top, double right, double bottom) {
    const double width = right - left;
    const double height = bottom - top;
    if (width == 0 || height == 0 || !std::isfinite(width) || !std::isfinite(height)) {
        return;
    }
    mode_ = vbUser;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

void PictureBox::Scale() {
    mode_ = vbTwips;
}

// Converts by way of pixels and leaves the origin out, since this is a length and not a position.
double PictureBox::ScaleX(double width, int32_t from, int32_t to) const {
    if (!KnownMode(from) || !KnownMode(to)) {
        return 0;
    }
    return width / UnitsPerPixelX(from) * UnitsPerPixelX(to);
}
double PictureBox::ScaleY(double height, int32_t from, int32_t to) const {
    if (!KnownMode(from) || !KnownMode(to)) {
        return 0;
    }
    return height / UnitsPerPixelY(from) * UnitsPerPixelY(to);
}

int32_t PictureBox::PixelX(double x) const {
    return ClampedRound((x - ScaleLeft()) / UnitsPerPixelX(mode_));
}
int32_t PictureBox::PixelY(double y) const {
    return ClampedRound((y - ScaleTop()) / UnitsPerPixelY(mode_));
}

// Called before each use of the surface, so a resize by any route is caught up with. The bitmap is
// at least 1 by 1, even for a box of no size.
void PictureBox::FitSurface() {
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    if (surface_ && surface_->Width() == w && surface_->Height() == h) {
        return;
    }
    auto surface = std::make_unique<Bitmap>(w, h, back_colour_);
    // The old picture keeps its upper-left corner; a larger box shows the back colour in the added
    // part, and a smaller one loses what lies beyond its edges.
    if (surface_ && !surface_->IsEmpty()) {
        DeviceContext copy(*surface);
        (void)BitBlt(copy.Handle(), 0, 0, surface_->Width(), surface_->Height(), *surface_, 0, 0, SRCCOPY);
    }
    // The old context draws on the old bitmap, so it goes before that bitmap is freed.
    dc_.reset();
    surface_ = std::move(surface);
    dc_ = std::make_unique<DeviceContext>(*surface_);
    // The text settings belong to the context and must be given to the new one.
    ApplyTextState();
}

void PictureBox::ApplyTextState() {
    if (!dc_) {
        return;
    }
    (void)SetTextColor(dc_->Handle(), fore_colour_);
    (void)SetBkColor(dc_->Handle(), back_colour_);
    (void)SetBkMode(dc_->Handle(), font_transparent_ ? TRANSPARENT : OPAQUE);
}

// Recolours nothing already drawn: the new colour shows in the next Cls, in areas added by growth
// and behind opaque text.
void PictureBox::SetBackColor(COLORREF colour) {
    back_colour_ = colour & 0x00FFFFFFu;
    ApplyTextState();
}
void PictureBox::SetForeColor(COLORREF colour) {
    fore_colour_ = colour & 0x00FFFFFFu;
    ApplyTextState();
}
void PictureBox::SetFontTransparent(bool transparent) {
    font_transparent_ = transparent;
    ApplyTextState();
}

// The current point becomes (0, 0) even in a user scale whose corner lies elsewhere, whereas Print
// returns to ScaleLeft.
void PictureBox::Cls() {
    FitSurface();
    surface_->Fill(back_colour_);
    current_x_ = 0;
    current_y_ = 0;
}

// The scale affects just the position; the picture is copied pixel for pixel.
void PictureBox::PaintPicture(const Bitmap& picture, double x, double y, uint32_t rop) {
    FitSurface();
    (void)BitBlt(dc_->Handle(), PixelX(x), PixelY(y), picture.Width(), picture.Height(), picture, 0, 0, rop);
}

void PictureBox::Print(std::string_view text) {
    FitSurface();
    (void)TextOutA(dc_->Handle(), PixelX(current_x_), PixelY(current_y_), text);
    current_x_ = ScaleLeft();
    // On a flipped axis TextHeight is negative, so the next line still falls lower on the screen.
    current_y_ += TextHeight(text);
}

double PictureBox::TextWidth(std::string_view text) const {
    return GetTextExtentPoint(text).cx * UnitsPerPixelX(mode_);
}
double PictureBox::TextHeight(std::string_view) const {
    // One line of the font, whatever the text holds.
    return kTextCellHeight * UnitsPerPixelY(mode_);
}

HDC PictureBox::hDC() {
    FitSurface();
    return dc_->Handle();
}

// The reference lasts until a later call finds a new size and replaces the surface.
const Bitmap& PictureBox::Image() {
    FitSurface();
    return *surface_;
}

void PictureBox::Refresh() {
    update();
}

void PictureBox::SetMousePointer(int32_t pointer) {
    if (pointer == vbCustom && mouse_icon_ && !mouse_icon_->IsEmpty()) {
        const QCursor custom(PixmapOf(*mouse_icon_));
        platform::SetMousePointer(*this, pointer, &custom);
    } else {
        // vbCustom without a picture is still recorded, which lets SetMouseIcon apply a picture
        // that arrives later.
        platform::SetMousePointer(*this, pointer);
    }
}

void PictureBox::SetMouseIcon(std::shared_ptr<const Bitmap> picture) {
    mouse_icon_ = std::move(picture);
    if (MousePointer() == vbCustom) {
        SetMousePointer(vbCustom);
    }
}

void PictureBox::paintEvent(QPaintEvent* event) {
    FitSurface();
    const int w = surface_->Width();
    const int h = surface_->Height();
    const QRect area = event->rect() & QRect(0, 0, w, h);
    if (area.isEmpty()) {
        return;
    }
    QPainter painter(this);
    if (PaintStraight(painter, area, *surface_)) {
        return;
    }
    // Reached when the painter's target cannot be written directly. Just `area` of this image is
    // brought up to date, and just `area` is drawn from it, so stale pixels elsewhere do not show.
    if (shown_.width() != w || shown_.height() != h) {
        shown_ = QImage(w, h, QImage::Format_RGB32);
    }
    OpaqueRect(*surface_, area, QPoint(0, 0), shown_);
    painter.drawImage(area.topLeft(), shown_, area);
}

}  // namespace platform
