// Pixel positions and sizes of the graphics module, and the colour slots of a
// drawing state. Points and sizes travel packed in one 32-bit value, x or the
// width in the low half.
#pragma once

#include <cstdint>

#include "control/graphics/gr_point.h"

namespace qp {

[[nodiscard]] constexpr bool operator==(GRPoint a, GRPoint b) {
    return a.x == b.x && a.y == b.y;
}

struct GRSize {
    uint16_t width = 0;
    uint16_t height = 0;
    friend bool operator==(const GRSize&, const GRSize&) = default;
};

[[nodiscard]] constexpr uint32_t GRPointPack(GRPoint p) {
    return static_cast<uint16_t>(p.x) | static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16;
}
[[nodiscard]] constexpr GRPoint GRPointUnpack(uint32_t packed) {
    return {static_cast<int16_t>(packed & 0xFFFF), static_cast<int16_t>(packed >> 16)};
}
[[nodiscard]] constexpr uint32_t GRSizePack(GRSize s) {
    return s.width | static_cast<uint32_t>(s.height) << 16;
}
[[nodiscard]] constexpr GRSize GRSizeUnpack(uint32_t packed) {
    return {static_cast<uint16_t>(packed & 0xFFFF), static_cast<uint16_t>(packed >> 16)};
}

// ColorType: the 17 colour slots of a drawing state. The drawing code names
// most of them by number, as the area styles do; these two carry most of it.
inline constexpr int32_t kColorTypeCount = 17;
inline constexpr int32_t kColorPen = 0;
inline constexpr int32_t kColorFill = 5;

// Pixel bytes with a meaning of their own: transparent, and the two
// placeholders that the copy rules replace by colours of the caller's choice.
inline constexpr uint8_t kPixelTransparent = 255;
inline constexpr uint8_t kPixelMark254 = 254;
inline constexpr uint8_t kPixelMark253 = 253;

}  // namespace qp
