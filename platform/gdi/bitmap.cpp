/*
 * Keeps a bitmap's pixels in one shared block, bits_, and puts off copying and filling it. Two
 * things may stand between the block and the true picture: rows held apart in rows_, or a fill
 * still due, but not both at once. Reads look past them or settle them; Settle works them into the
 * block, and must run before the block is shared, since another bitmap sees nothing but the block.
 * Writers go through OwnRow, Own or Overwrite, which see to it that no other bitmap's pixels
 * change.
 */
#include "platform/gdi/bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <cassert>

namespace platform {
namespace {

// COLORREF keeps red in the low byte, the DIB word keeps blue there.
constexpr uint32_t SwapRedBlue(uint32_t v) {
    // Its own inverse, so it serves both directions: 0x00332211 gives 0x00112233 and back. The top
    // byte is cleared.
    return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

}  // namespace

Bitmap::Bitmap(int width, int height, COLORREF fill) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension ||
        int64_t{width} * height > kMaxPixels) {
        // The members keep their defaults: no pixels and a size of 0 x 0, so Contains is false
        // everywhere. 32767 x 2048 still passes the limit on pixels; 32767 x 2049 does not.
        return;
    }
    width_ = width;
    height_ = height;
    bits_ = std::make_shared_for_overwrite<uint32_t[]>(Count());
    Fill(fill);
}

Bitmap::Bitmap(const Bitmap& other) : width_(other.width_), height_(other.height_) {
    // Settling may replace other.bits_, so the pointer is taken afterwards.
    other.Settle();
    bits_ = other.bits_;
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (&other != this) {
        other.Settle();
        width_ = other.width_;
        height_ = other.height_;
        bits_ = other.bits_;
        DropOwnRows();
        fill_due_ = false;
    }
    return *this;
}

void Bitmap::Settle() const {
    if (!rows_.empty()) {
        // The rows of its own go back into pixels of its own.
        Part();
        const auto row = static_cast<size_t>(width_);
        for (size_t y = 0; y < rows_.size(); ++y) {
            if (rows_[y]) {
                std::memcpy(bits_.get() + y * row, rows_[y].get(), sizeof(uint32_t) * row);
            }
        }
        DropOwnRows();
    }
    if (!fill_due_ || bits_ == nullptr) {
        return;
    }
    // The block needs no Part here: a fill becomes due on unshared pixels, and copying settles it
    // before sharing them.
    fill_due_ = false;
    // The first row word by word, the others copied from it, which the
    // library does many bytes at a time.
    const auto row = static_cast<size_t>(width_);
    uint32_t* bits = bits_.get();
    std::fill(bits, bits + row, fill_word_);
    for (size_t y = 1; y < static_cast<size_t>(height_); ++y) {
        std::memcpy(bits + y * row, bits, sizeof(uint32_t) * row);
    }
}

void Bitmap::DropOwnRows() const {
    rows_.clear();
    own_rows_ = 0;
}

void Bitmap::Part() const {
    if (bits_ != nullptr && bits_.use_count() > 1) {
        std::shared_ptr<uint32_t[]> own = std::make_shared_for_overwrite<uint32_t[]>(Count());
        std::memcpy(own.get(), bits_.get(), sizeof(uint32_t) * Count());
        bits_ = std::move(own);
    }
}

uint32_t* Bitmap::Own() {
    // Part comes first because Settle parts the block only when there are rows to put back; a
    // shared block without them would stay shared.
    Part();
    Settle();
    return bits_.get();
}

uint32_t* Bitmap::OwnRow(int y) {
    assert(y >= 0 && y < height_);
    const size_t at = static_cast<size_t>(y);
    // A row held apart is newer than the same row in bits_, so it is looked up first.
    if (!rows_.empty() && rows_[at]) {
        return rows_[at].get();
    }
    // A few rows are copied one by one; past an eighth of the bitmap, the
    // whole of it at once.
    if (bits_ == nullptr || bits_.use_count() == 1 || fill_due_ || own_rows_ >= height_ / 8) {
        return Own() + at * static_cast<size_t>(width_);
    }
    if (rows_.empty()) {
        rows_.resize(static_cast<size_t>(height_));
    }
    rows_[at] = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(width_));
    // The old row is copied whole because the caller may change just part of it, as SetPixel does.
    std::memcpy(rows_[at].get(), bits_.get() + at * static_cast<size_t>(width_), sizeof(uint32_t) * width_);
    ++own_rows_;
    return rows_[at].get();
}

const uint32_t* Bitmap::Line(int y) const {
    assert(y >= 0 && y < height_);
    const size_t at = static_cast<size_t>(y);
    if (!rows_.empty() && rows_[at]) {
        return rows_[at].get();
    }
    if (fill_due_) {
        Settle();
    }
    return bits_.get() + at * static_cast<size_t>(width_);
}

uint32_t* Bitmap::Overwrite() {
    if (bits_ != nullptr && bits_.use_count() > 1) {
        bits_ = std::make_shared_for_overwrite<uint32_t[]>(Count());
    }
    // Rows held apart are dropped without being put back, as the caller replaces them anyway.
    DropOwnRows();
    fill_due_ = false;
    return bits_.get();
}

COLORREF Bitmap::Pixel(int x, int y) const {
    assert(Contains(x, y));
    // Answered from the fill word, so that reading a pixel does not force the fill to be made.
    if (fill_due_) {
        return SwapRedBlue(fill_word_);
    }
    return SwapRedBlue(Line(y)[x]);
}

void Bitmap::SetPixel(int x, int y, COLORREF colour) {
    assert(Contains(x, y));
    OwnRow(y)[x] = SwapRedBlue(colour);
}

void Bitmap::Fill(COLORREF colour) {
    if (bits_ == nullptr) {
        return;
    }
    // Every pixel is written: shared pixels are left to the others, not
    // copied first.
    (void)Overwrite();
    // Set after Overwrite, which clears it.
    fill_due_ = true;
    fill_word_ = SwapRedBlue(colour);
}

void Bitmap::CopyPixels(const Bitmap& source, int sx, int sy, int x, int y, int w, int h) {
    assert(&source != this && w >= 0 && h >= 0);
    assert(w == 0 || h == 0 || (source.Contains(sx, sy) && source.Contains(sx + w - 1, sy + h - 1)));
    assert(w == 0 || h == 0 || (Contains(x, y) && Contains(x + w - 1, y + h - 1)));
    if (w == 0 || h == 0) {
        return;
    }
    if (x == 0 && y == 0 && sx == 0 && sy == 0 && w == width_ && h == height_ && w == source.width_ &&
        h == source.height_) {
        source.Settle();
        bits_ = source.bits_;
        DropOwnRows();
        fill_due_ = false;
        return;
    }
    // Parts once beforehand if the copy could pass the limit: at a height of 80 with 4 rows apart,
    // 7 more make 11, above 10. Otherwise rows would be copied singly and then again with the
    // whole.
    if (own_rows_ + h > height_ / 8) {
        (void)Own();
    }
    for (int j = 0; j < h; ++j) {
        std::memcpy(OwnRow(y + j) + x, source.Line(sy + j) + sx, sizeof(uint32_t) * w);
    }
}

}  // namespace platform
