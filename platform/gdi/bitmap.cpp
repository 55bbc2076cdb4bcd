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
    bits_.assign(static_cast<size_t>(width) * height, SwapRedBlue(fill));
}

COLORREF Bitmap::Pixel(int x, int y) const {
    assert(Contains(x, y));
    return SwapRedBlue(bits_[static_cast<size_t>(y) * width_ + x]);
}

void Bitmap::SetPixel(int x, int y, COLORREF colour) {
    assert(Contains(x, y));
    bits_[static_cast<size_t>(y) * width_ + x] = SwapRedBlue(colour);
}

void Bitmap::Fill(COLORREF colour) {
    if (bits_.empty()) {
        return;
    }
    // The first row word by word, the others copied from it, which the
    // library does many bytes at a time.
    const auto row = static_cast<size_t>(width_);
    std::fill(bits_.begin(), bits_.begin() + static_cast<std::ptrdiff_t>(row), SwapRedBlue(colour));
    for (size_t y = 1; y < static_cast<size_t>(height_); ++y) {
        std::memcpy(&bits_[y * row], bits_.data(), sizeof(uint32_t) * row);
    }
}

void Bitmap::CopyPixels(const Bitmap& source, int sx, int sy, int x, int y, int w, int h) {
    assert(&source != this && w >= 0 && h >= 0);
    assert(w == 0 || h == 0 || (source.Contains(sx, sy) && source.Contains(sx + w - 1, sy + h - 1)));
    assert(w == 0 || h == 0 || (Contains(x, y) && Contains(x + w - 1, y + h - 1)));
    for (int j = 0; j < h; ++j) {
        std::memcpy(&bits_[static_cast<size_t>(y + j) * width_ + x],
                    &source.bits_[static_cast<size_t>(sy + j) * source.width_ + sx], sizeof(uint32_t) * w);
    }
}

}  // namespace platform
