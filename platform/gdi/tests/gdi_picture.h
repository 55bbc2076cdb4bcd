// The picture of a bitmap as ASCII art for golden rasters: white '.', black
// '#', red 'r', blue 'b', any other colour '?'.
#pragma once

#include <string>

#include "platform/gdi/bitmap.h"
#include "testsupport/ascii_raster.h"

namespace platform {

inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kBlack = RGB(0, 0, 0);
inline constexpr COLORREF kRed = RGB(255, 0, 0);
inline constexpr COLORREF kBlue = RGB(0, 0, 255);

inline std::string Picture(const Bitmap& bitmap) {
    return testsupport::RenderAscii(bitmap.Width(), bitmap.Height(), [&](int x, int y) {
        switch (bitmap.Pixel(x, y)) {
            case kWhite:
                return '.';
            case kBlack:
                return '#';
            case kRed:
                return 'r';
            case kBlue:
                return 'b';
            default:
                return '?';
        }
    });
}

}  // namespace platform
