#include "platform/gdi/device_context.h"

namespace platform {

COLORREF GetPixel(HDC dc, int x, int y) {
    if (dc == nullptr || !dc->Surface().Contains(x, y)) {
        return CLR_INVALID;
    }
    return dc->Surface().Pixel(x, y);
}

bool SetPixelV(HDC dc, int x, int y, COLORREF colour) {
    if (dc == nullptr || !dc->Surface().Contains(x, y)) {
        return false;
    }
    dc->Surface().SetPixel(x, y, colour & 0x00FFFFFFu);
    return true;
}

}  // namespace platform
