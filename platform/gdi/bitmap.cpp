#include "platform/gdi/bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <cassert>

namespace platform {
namespace {

// COLORREF keeps red in the low byte, the DIB word keeps blue there.
constexpr uint32_t SwapRedBlue(uint32_t v) {
    return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

}  // namespace

Bitmap::Bitmap(int width, int height, COLORREF fill) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension ||
        int64_t{width} * height > kMaxPixels) {
        return;
    }
    width_ = width;
    height_ = height;
    bits_ = std::make_shared_for_overwrite<uint32_t[]>(Count());
    Fill(fill);
}

Bitmap::Bitmap(const Bitmap& other) : width_(other.width_), height_(other.height_) {
    other.Settle();
    bits_ = other.bits_;
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (&other != this) {
        other.Settle();
        width_ = other.width_;
        height_ = other.height_;
        bits_ = other.bits_;
        fill_due_ = false;
    }
    return *this;
}

void Bitmap::Settle() const {
    if (!fill_due_ || bits_ == nullptr) {
        return;
    }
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

uint32_t* Bitmap::Own() {
    if (bits_ != nullptr && bits_.use_count() > 1) {
        std::shared_ptr<uint32_t[]> own = std::make_shared_for_overwrite<uint32_t[]>(Count());
        std::memcpy(own.get(), bits_.get(), sizeof(uint32_t) * Count());
        bits_ = std::move(own);
    }
    Settle();
    return bits_.get();
}

uint32_t* Bitmap::Overwrite() {
    if (bits_ != nullptr && bits_.use_count() > 1) {
        bits_ = std::make_shared_for_overwrite<uint32_t[]>(Count());
    }
    fill_due_ = false;
    return bits_.get();
}

COLORREF Bitmap::Pixel(int x, int y) const {
    assert(Contains(x, y));
    if (fill_due_) {
        return SwapRedBlue(fill_word_);
    }
    return SwapRedBlue(bits_[static_cast<size_t>(y) * width_ + x]);
}

void Bitmap::SetPixel(int x, int y, COLORREF colour) {
    assert(Contains(x, y));
    Own()[static_cast<size_t>(y) * width_ + x] = SwapRedBlue(colour);
}

void Bitmap::Fill(COLORREF colour) {
    if (bits_ == nullptr) {
        return;
    }
    // Every pixel is written: shared pixels are left to the others, not
    // copied first.
    (void)Overwrite();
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
        fill_due_ = false;
        return;
    }
    uint32_t* bits = Own();
    const uint32_t* from = source.Bits();
    for (int j = 0; j < h; ++j) {
        std::memcpy(bits + static_cast<size_t>(y + j) * width_ + x,
                    from + static_cast<size_t>(sy + j) * source.width_ + sx, sizeof(uint32_t) * w);
    }
}

}  // namespace platform
