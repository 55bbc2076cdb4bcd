// The Bresenham rasteriser that draws one straight piece in a line type.
#pragma once

#include <cstdint>

#include "pendrow/line_globals.h"

namespace pendrow {

// Line types: the low 16 bits of a call's type argument. Any other value draws
// a plain line in the colour.
enum LineType : uint16_t {
    kSolid = 0,
    kXor = 1,
    kDotted = 2,
    kDashed = 4,
    kDashedXor = 5,
    kDoubleWidth = 8,
    kDoubleWidthXor = 9,
    kSecondColour64 = 64,
    kOutline = 256,
    kTicked = 512,
    kSecondColour1024 = 1024,
    kDottedDoubleWidth = 2048,
};

struct PixelPoint {
    int16_t x;
    int16_t y;
};

// Draws the piece from `from` to `to` (both ends included) through the globals'
// device context. Dashed types advance `style.pattern` by one bit per pixel.
void RasterLine(const LineGlobals& globals, LineStyle& style, PixelPoint from, PixelPoint to);

}  // namespace pendrow
