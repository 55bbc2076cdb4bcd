// Device-independent bitmaps of palette indexes turned into bitmaps for a
// device context, and the memory contexts through which they are copied onto
// another context with BitBlt.
#pragma once

#include <cstdint>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/device_context.h"

namespace platform {

struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    // Negative: rows top down.
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

// A colour-table entry as the word a Bitmap keeps for it (0x00RRGGBB).
[[nodiscard]] constexpr uint32_t DibWord(const RGBQUAD& c) {
    return (uint32_t{c.rgbRed} << 16) | (uint32_t{c.rgbGreen} << 8) | c.rgbBlue;
}

// The header, followed in memory by its colour table.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
};

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t CBM_INIT = 4;
inline constexpr uint32_t DIB_RGB_COLORS = 0;

using HBITMAP = Bitmap*;

// A bitmap of the header's size; with CBM_INIT its pixels are the bits read
// through the colour table that follows info's header. Only uncompressed
// 8-bit bitmaps with at most 256 colours are known; others, a null header or
// a size that Bitmap refuses give null. The bits must hold every row, each
// padded to a multiple of 4 bytes.
[[nodiscard]] HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                                     const BITMAPINFO* info, uint32_t usage);
// A memory context drawing on a 1 x 1 bitmap of its own until another is
// selected into it.
[[nodiscard]] HDC CreateCompatibleDC(HDC dc);
// Only contexts made by CreateCompatibleDC; false for others.
bool DeleteDC(HDC dc);
// Selects the bitmap into a memory context; answers the one it replaces, null
// for a null handle or a context not made by CreateCompatibleDC.
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// Deletes a bitmap of CreateDIBitmap; refused while a context draws on it.
bool DeleteObject(HBITMAP bitmap);
// BitBlt from what the source context draws on.
bool BitBlt(HDC dc, int x, int y, int w, int h, HDC source, int sx, int sy, uint32_t rop);

}  // namespace platform
