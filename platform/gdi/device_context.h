// Device contexts: what drawing calls draw through, named by an HDC handle.
// A device context draws on the bitmap selected into it and keeps the text
// colours and background mode that text output uses.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi_types.h"

namespace platform {

struct GdiObject;
class DeviceContext;
using HDC = DeviceContext*;

class DeviceContext {
public:
    // Each context gets a number of its own, by which 32-bit callers name it.
    explicit DeviceContext(Bitmap& surface);
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
    // Gives back the pen it holds, so that its owner can delete it.
    ~DeviceContext();

    [[nodiscard]] HDC Handle() { return this; }
    [[nodiscard]] Bitmap& Surface() { return *surface_; }
    // Draws on another bitmap from now on; answers the one it drew on.
    Bitmap& SelectSurface(Bitmap& surface);
    // Never 0, and never the number of another living context.
    [[nodiscard]] int32_t Number() const { return number_; }

    // Text state, as SetTextColor, SetBkColor and SetBkMode leave it.
    COLORREF text_colour = RGB(0, 0, 0);
    COLORREF background_colour = RGB(255, 255, 255);
    int background_mode = 2;  // OPAQUE

    // Drawing state, as SelectObject and MoveToEx leave it; null means the
    // stock black pen that every context starts with.
    GdiObject* pen = nullptr;
    int position_x = 0;
    int position_y = 0;
    // How far the current pen's dash pattern has run, so that it carries on
    // across the lines of one figure.
    int pattern_phase = 0;

private:
    Bitmap* surface_;
    int32_t number_ = 0;
};

// The living context with that number; null for 0 and for numbers of none.
[[nodiscard]] HDC DeviceContextFromNumber(int32_t number);

// The colour of the pixel at (x, y); CLR_INVALID for a null handle or a pixel
// outside the surface.
[[nodiscard]] COLORREF GetPixel(HDC dc, int x, int y);

// Sets the pixel at (x, y) to `colour` (its high byte is ignored). False for a
// null handle or a pixel outside the surface, which is left unchanged.
bool SetPixelV(HDC dc, int x, int y, COLORREF colour);

}  // namespace platform
