#include "platform/gdi/frame_control.h"

namespace platform {
namespace {

// Clipped to the surface first, so that a huge rectangle costs no more than the
// surface does.
void Fill(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour) {
    const int32_t x0 = left < 0 ? 0 : left;
    const int32_t y0 = top < 0 ? 0 : top;
    const int32_t x1 = right > dc->Surface().Width() ? dc->Surface().Width() : right;
    const int32_t y1 = bottom > dc->Surface().Height() ? dc->Surface().Height() : bottom;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            (void)SetPixelV(dc, x, y, colour);
        }
    }
}

// One ring of edges inside `r`: top and left in one colour, bottom and right in
// the other, the corners of the bottom-right side winning.
void Edge(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right) {
    Fill(dc, r.left, r.top, r.right, r.top + 1, top_left);
    Fill(dc, r.left, r.top, r.left + 1, r.bottom, top_left);
    Fill(dc, r.left, r.bottom - 1, r.right, r.bottom, bottom_right);
    Fill(dc, r.right - 1, r.top, r.right, r.bottom, bottom_right);
}

}  // namespace

bool DrawFrameControl(HDC dc, const RECT& rect, uint32_t kind, uint32_t state) {
    if (dc == nullptr || kind != DFC_BUTTON || state != DFCS_BUTTONPUSH) {
        return false;
    }
    Fill(dc, rect.left, rect.top, rect.right, rect.bottom, kColor3DFace);
    if (int64_t{rect.right} - rect.left >= 2 && int64_t{rect.bottom} - rect.top >= 2) {
        Edge(dc, rect, kColor3DHighlight, kColor3DDarkShadow);
    }
    if (int64_t{rect.right} - rect.left >= 4 && int64_t{rect.bottom} - rect.top >= 4) {
        Edge(dc, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, kColor3DLight, kColor3DShadow);
    }
    return true;
}

}  // namespace platform
