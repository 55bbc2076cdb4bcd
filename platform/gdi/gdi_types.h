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

// A rectangle: right and bottom lie just outside it.
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

}  // namespace platform
