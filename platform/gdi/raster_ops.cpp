#include "platform/gdi/raster_ops.h"

#include <algorithm>

namespace platform {
namespace {

// Calls use(op) with the operation as a function of the source's and the
// destination's pixel; false for an operation not known. Each works on every
// bit alone, so it gives the same on COLORREFs as on the bitmap's words, which
// hold the same bytes in another order.
template <typename Use>
bool WithOperation(uint32_t rop, Use use) {
    switch (rop) {
        case SRCCOPY:
            use([](uint32_t s, uint32_t) { return s; });
            return true;
        case SRCPAINT:
            use([](uint32_t s, uint32_t d) { return s | d; });
            return true;
        case SRCAND:
            use([](uint32_t s, uint32_t d) { return s & d; });
            return true;
        case SRCINVERT:
            use([](uint32_t s, uint32_t d) { return s ^ d; });
            return true;
        case MERGEPAINT:
            use([](uint32_t s, uint32_t d) { return (~s | d) & 0x00FFFFFFu; });
            return true;
        default:
            return false;
    }
}

}  // namespace

bool BitBlt(HDC dc, int x, int y, int w, int h, const Bitmap& source, int sx, int sy, uint32_t rop) {
    if (dc == nullptr || source.IsEmpty() || !WithOperation(rop, [](auto) {})) {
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
    // From another surface, a row at a time; onto itself, a pixel at a time,
    // in the order that a copy that overlaps itself reads.
    (void)WithOperation(rop, [&](auto op) {
        if (&source != &target) {
            const auto n = static_cast<size_t>(i1 - i0);
            for (int64_t j = j0; j < j1; ++j) {
                uint32_t* to = target.Row(static_cast<int>(y + j)) + (x + i0);
                const uint32_t* from = source.Line(static_cast<int>(sy + j)) + (sx + i0);
                for (size_t i = 0; i < n; ++i) {
                    to[i] = op(from[i], to[i]);
                }
            }
            return;
        }
        for (int64_t j = j0; j < j1; ++j) {
            for (int64_t i = i0; i < i1; ++i) {
                const auto tx = static_cast<int>(x + i);
                const auto ty = static_cast<int>(y + j);
                target.SetPixel(tx, ty, op(source.Pixel(static_cast<int>(sx + i), static_cast<int>(sy + j)),
                                           target.Pixel(tx, ty)));
            }
        }
    });
    return true;
}

}  // namespace platform
