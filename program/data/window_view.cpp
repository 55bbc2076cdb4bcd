/*
 * Cuts a sheet of symbol pictures and a sheet of masks into one record per cell, and draws
 * pictures and text on a bitmap in map units. GridWindow brings a symbol number into range before
 * it takes the record, whose bitmaps are shared rather than copied. BitmapDisplay turns a map
 * position into a pixel by subtracting the view's edge and multiplying by the scale, and turns
 * text extents back by dividing. Print starts at the current position, so that is set before the
 * first line.
 */
#include "program/data/window_view.h"

#include <cmath>
#include <utility>

#include "platform/gdi/raster_ops.h"
#include "platform/gdi/text_out.h"

namespace ktv {
namespace {

constexpr platform::COLORREF kPalette[16] = {
    platform::RGB(0, 0, 0),       platform::RGB(0, 0, 128),   platform::RGB(0, 128, 0),   platform::RGB(0, 128, 128),
    platform::RGB(128, 0, 0),     platform::RGB(128, 0, 128), platform::RGB(128, 128, 0), platform::RGB(192, 192, 192),
    platform::RGB(128, 128, 128), platform::RGB(0, 0, 255),   platform::RGB(0, 255, 0),   platform::RGB(0, 255, 255),
    platform::RGB(255, 0, 0),     platform::RGB(255, 0, 255), platform::RGB(255, 255, 0), platform::RGB(255, 255, 255),
};

// Rounds to the nearest whole number, halves upward: 2.5 gives 3 and -2.5 gives -2. The limits are
// tested first because casting a double outside int's range is undefined.
int ClampToInt(double value) {
    // The negated test also catches NaN, for which the comparison is false.
    if (!(value > -1e9)) {
        return -1000000000;
    }
    if (value > 1e9) {
        return 1000000000;
    }
    return static_cast<int>(std::floor(value + 0.5));
}

}  // namespace

platform::COLORREF PaletteColour(int32_t index) {
    // Colours outside the palette are drawn black rather than read past it.
    return index >= 0 && index < 16 ? kPalette[index] : kPalette[0];
}

SymbolGrid::SymbolGrid(platform::Bitmap pictures, platform::Bitmap masks, int32_t columns, int32_t rows,
                       std::vector<std::string> names)
    : columns_(columns > 0 ? columns : 1), rows_(rows > 0 ? rows : 1) {
    cell_width_ = pictures.Width() / columns_;
    cell_height_ = pictures.Height() / rows_;
    // Cells are stored row by row, so a cell's number is r * columns_ + c: in 8 columns, row 2 and
    // column 3 give 19.
    for (int32_t r = 0; r < rows_; ++r) {
        for (int32_t c = 0; c < columns_; ++c) {
            auto picture = std::make_shared<platform::Bitmap>(cell_width_, cell_height_);
            auto mask = std::make_shared<platform::Bitmap>(cell_width_, cell_height_);
            for (int y = 0; y < cell_height_; ++y) {
                for (int x = 0; x < cell_width_; ++x) {
                    const int gx = c * cell_width_ + x;
                    const int gy = r * cell_height_ + y;
                    if (pictures.Contains(gx, gy)) {
                        picture->SetPixel(x, y, pictures.Pixel(gx, gy));
                    }
                    // The cell size comes from the pictures, so a smaller mask sheet may not reach
                    // this pixel.
                    if (masks.Contains(gx, gy)) {
                        mask->SetPixel(x, y, masks.Pixel(gx, gy));
                    }
                }
            }
            SymbolObject symbol;
            symbol.Picture = std::move(picture);
            symbol.ClearPicture = std::move(mask);
            symbol.SymbolMidX = static_cast<int16_t>(cell_width_ / 2);
            symbol.SymbolMidY = static_cast<int16_t>(cell_height_ / 2);
            symbol.TextMidX = 0;
            // Halves go to the even number in the default rounding mode: a middle of 5 gives 2,
            // one of 7 gives 4.
            symbol.TextMidY = static_cast<int16_t>(std::nearbyint(symbol.SymbolMidY / 2.0));
            const size_t n = cells_.size();
            symbol.IconName = n < names.size() ? names[n] : std::string();
            cells_.push_back(std::move(symbol));
        }
    }
}

SymbolObject SymbolGrid::Symbol(int32_t symbol) const {
    return cells_[static_cast<size_t>(symbol)];
}

SymbolObject GridWindow::GetWaypointPicture(int32_t& WaypointSymbol) const {
    // Columns and rows are each at least 1, so symbol 0 exists.
    if (WaypointSymbol < 0 || WaypointSymbol >= symbols_->CellCount()) {
        WaypointSymbol = 0;
    }
    return symbols_->Symbol(WaypointSymbol);
}

// The bitmap is kept by address and must outlive the display.
BitmapDisplay::BitmapDisplay(platform::Bitmap& bitmap, double left, double top, double pix_per_unit_x,
                             double pix_per_unit_y)
    : bitmap_(&bitmap), dc_(bitmap), left_(left), top_(top), ppx_(pix_per_unit_x), ppy_(pix_per_unit_y) {}

int BitmapDisplay::PixelX(double x) const {
    return ClampToInt((x - left_) * ppx_);
}
int BitmapDisplay::PixelY(double y) const {
    return ClampToInt((y - top_) * ppy_);
}

void BitmapDisplay::PaintPicture(const platform::Bitmap& picture, double x, double y, uint32_t rop) {
    (void)platform::BitBlt(dc_.Handle(), PixelX(x), PixelY(y), picture.Width(), picture.Height(), picture, 0, 0, rop);
}

void BitmapDisplay::SetForeColor(platform::COLORREF colour) {
    (void)platform::SetTextColor(dc_.Handle(), colour);
}

void BitmapDisplay::SetFontTransparent(bool transparent) {
    (void)platform::SetBkMode(dc_.Handle(), transparent ? platform::TRANSPARENT : platform::OPAQUE);
}

double BitmapDisplay::TextWidth(std::string_view text) const {
    return platform::GetTextExtentPoint(text).cx / ppx_;
}

// Empty text is measured as X, so an empty line still has a height. With a negative scale the
// height is negative too: 16 pixels at -2 give -8.
double BitmapDisplay::TextHeight(std::string_view text) const {
    return platform::GetTextExtentPoint(text.empty() ? std::string_view("X") : text).cy / ppy_;
}

void BitmapDisplay::Print(std::string_view text) {
    (void)platform::TextOutA(dc_.Handle(), PixelX(current_x_), PixelY(current_y_), text);
    // Where y grows upward the negative height lowers y, which is further down the bitmap. X
    // stays, so successive lines share their left edge.
    current_y_ += TextHeight(text);
}

int32_t BitmapDisplay::WidthPixels() const {
    return bitmap_->Width();
}
int32_t BitmapDisplay::HeightPixels() const {
    return bitmap_->Height();
}

}  // namespace ktv
