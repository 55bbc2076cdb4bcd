// Copies of a bitmap's rectangle onto a device context combined with what is
// there by a raster operation: how symbols are painted through their masks.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"

namespace platform {

// Raster operations: what a destination pixel becomes from source S and
// destination D, bit by bit of the colour.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;     // S
inline constexpr uint32_t SRCPAINT = 0x00EE0086;    // S OR D
inline constexpr uint32_t SRCAND = 0x008800C6;      // S AND D
inline constexpr uint32_t SRCINVERT = 0x00660046;   // S XOR D
inline constexpr uint32_t MERGEPAINT = 0x00BB0226;  // NOT S OR D

// Combines the w x h pixels of `source` from (sx, sy) with those of the
// destination from (x, y). Pixels outside either surface are skipped, so a
// picture may stand partly off the destination. False for a null handle, an
// empty source or an unknown operation.
bool BitBlt(HDC dc, int x, int y, int w, int h, const Bitmap& source, int sx, int sy, uint32_t rop);

}  // namespace platform
