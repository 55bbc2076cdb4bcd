// Colour values as the drawing calls take them: COLORREF is 0x00BBGGRR, red in
// the low byte.
#pragma once

#include <cstdint>

namespace platform {

using COLORREF = uint32_t;

// What GetPixel answers for a pixel it cannot read.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

[[nodiscard]] constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}

}  // namespace platform
