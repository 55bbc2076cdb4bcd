// A device-independent bitmap of 32 bits per pixel held in memory: the surface
// that device contexts draw on.
//
// Copies share their pixels until one of them is written, and a copy of one
// whole bitmap onto another of its size shares them too: a page copied
// through a hidden page onto the screen costs nothing until a page is drawn
// on. Every write goes through a member below, which first gives the bitmap
// pixels of its own: only the rows written, while they are few, so that a
// mark drawn on a shared page copies the rows it covers and not the page. A
// fill is made when the pixels are next used, so that a page cleared and then
// wholly overwritten is written once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace platform {

class Bitmap {
public:
    static constexpr int kMaxDimension = 32767;
    static constexpr int64_t kMaxPixels = int64_t{1} << 26;

    // A bitmap of width x height pixels, all `fill`. A size outside
    // 1..kMaxDimension on either side or above kMaxPixels gives an empty bitmap,
    // which every pixel access refuses.
    Bitmap(int width, int height, COLORREF fill = RGB(0, 0, 0));
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    Bitmap(Bitmap&&) noexcept = default;
    Bitmap& operator=(Bitmap&&) noexcept = default;
    ~Bitmap() = default;

    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }
    [[nodiscard]] bool IsEmpty() const { return bits_ == nullptr; }
    [[nodiscard]] bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // The pixel at (x, y), which must lie inside.
    [[nodiscard]] COLORREF Pixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF colour);
    // Every pixel `colour`.
    void Fill(COLORREF colour);

    // Copies w x h pixels from (sx, sy) of another bitmap to (x, y) of this
    // one, a row at a time; both rectangles must lie inside their bitmaps. The
    // whole of a bitmap of this size is shared instead.
    void CopyPixels(const Bitmap& source, int sx, int sy, int x, int y, int w, int h);

    // Rows top-down, one 0x00RRGGBB word per pixel, Width() words per row: the
    // memory layout of a 32-bit DIB. Good until this bitmap is next written.
    [[nodiscard]] const uint32_t* Bits() const {
        Settle();
        return bits_.get();
    }
    // Row y (inside) of those words, to read; good until this bitmap is next
    // written.
    [[nodiscard]] const uint32_t* Line(int y) const;
    // Row y (inside) of those words, for filling whole rows at once; good
    // until this bitmap is next written, which includes the next Row.
    [[nodiscard]] uint32_t* Row(int y) { return OwnRow(y); }
    // All rows, as Row(0) gives them, for a caller that writes every pixel
    // before it reads any: a fill not yet made is dropped, and pixels shared
    // with another bitmap are left to it rather than copied.
    [[nodiscard]] uint32_t* Overwrite();

private:
    friend struct BitmapProbe;

    [[nodiscard]] size_t Count() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
    // The pixels, this bitmap's own: copied first while another shares them.
    uint32_t* Own();
    // Row y, this bitmap's own: while another shares the pixels and few rows
    // are written, only that row is copied.
    uint32_t* OwnRow(int y);
    // Gives bits_ a copy of its own while another bitmap shares it.
    void Part() const;
    // Makes the fill that was put off, if one was, and puts the rows of its
    // own back into pixels of its own.
    void Settle() const;
    void DropOwnRows() const;

    int width_ = 0;
    int height_ = 0;
    mutable std::shared_ptr<uint32_t[]> bits_;
    // Rows written while bits_ was shared, read in place of bits_'s rows:
    // empty, or one entry a row, most of them null.
    mutable std::vector<std::unique_ptr<uint32_t[]>> rows_;
    mutable int own_rows_ = 0;
    // Every pixel is fill_word_, which the pixels do not hold yet.
    mutable bool fill_due_ = false;
    uint32_t fill_word_ = 0;
};

}  // namespace platform
