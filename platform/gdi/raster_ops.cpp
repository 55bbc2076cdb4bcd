#include "platform/gdi/raster_ops.h"

#include <algorithm>

namespace platform {
namespace {

// Each operation works on every bit alone, so it gives the same on pixels as
// COLORREFs as on the bitmap's words, which hold the same bytes in another
// order.
bool Combine(uint32_t rop, COLORREF s, COLORREF d, COLORREF& out) {
    switch (rop) {
        case SRCCOPY:
            out = s;
            return true;
        case SRCPAINT:
            out = s | d;
            return true;
        case SRCAND:
            out = s & d;
            return true;
        case SRCINVERT:
            out = s ^ d;
            return true;
        case MERGEPAINT:
            out = (~s | d) & 0x00FFFFFFu;
            return true;
        default:
            return false;
    }
}

template <typename Op>
void CombineRow(const uint32_t* from, uint32_t* to, size_t n, Op op) {
    for (size_t i = 0; i < n; ++i) {
        to[i] = op(from[i], to[i]);
    }
}

void CombineRow(uint32_t rop, const uint32_t* from, uint32_t* to, size_t n) {
    switch (rop) {
        case SRCPAINT:
            CombineRow(from, to, n, [](uint32_t s, uint32_t d) { return s | d; });
            break;
        case SRCAND:
            CombineRow(from, to, n, [](uint32_t s, uint32_t d) { return s & d; });
            break;
        case SRCINVERT:
            CombineRow(from, to, n, [](uint32_t s, uint32_t d) { return s ^ d; });
            break;
        case MERGEPAINT:
            CombineRow(from, to, n, [](uint32_t s, uint32_t d) { return (~s | d) & 0x00FFFFFFu; });
            break;
        default:
            CombineRow(from, to, n, [](uint32_t s, uint32_t) { return s; });
            break;
    }
}

}  // namespace

bool BitBlt(HDC dc, int x, int y, int w, int h, const Bitmap& source, int sx, int sy, uint32_t rop) {
    COLORREF probe = 0;
    if (dc == nullptr || source.IsEmpty() || !Combine(rop, 0, 0, probe)) {
        return false;
    }
    Bitmap& target = dc->Surface();
    // Clip the rectangle to both surfaces first, so a huge or far-off rectangle
    // costs nothing.
    const int64_t i0 = std::max<int64_t>({0, -int64_t{x}, -int64_t{sx}});
    const int64_t i1 = std::min<int64_t>({w, int64_t{target.Width()} - x, int64_t{source.Width()} - sx});
    const int64_t j0 = std::max<int64_t>({0, -int64_t{y}, -int64_t{sy}});
    const int64_t j1 = std::min<int64_t>({h, int64_t{target.Height()} - y, int64_t{source.Height()} - sy});
    if (j1 <= j0 || i1 <= i0) {
        return true;
    }
    // A plain copy from another surface moves whole rows.
    if (rop == SRCCOPY && &source != &target) {
        target.CopyPixels(source, static_cast<int>(sx + i0), static_cast<int>(sy + j0), static_cast<int>(x + i0),
                          static_cast<int>(y + j0), static_cast<int>(i1 - i0), static_cast<int>(j1 - j0));
        return true;
    }
    // From another surface, a row at a time.
    if (&source != &target) {
        const auto n = static_cast<size_t>(i1 - i0);
        for (int64_t j = j0; j < j1; ++j) {
            uint32_t* to = target.Row(static_cast<int>(y + j)) + (x + i0);
            CombineRow(rop, source.Line(static_cast<int>(sy + j)) + (sx + i0), to, n);
        }
        return true;
    }
    for (int64_t j = j0; j < j1; ++j) {
        for (int64_t i = i0; i < i1; ++i) {
            COLORREF result = 0;
            (void)Combine(rop, source.Pixel(static_cast<int>(sx + i), static_cast<int>(sy + j)),
                          target.Pixel(static_cast<int>(x + i), static_cast<int>(y + j)), result);
            target.SetPixel(static_cast<int>(x + i), static_cast<int>(y + j), result);
        }
    }
    return true;
}

}  // namespace platform
