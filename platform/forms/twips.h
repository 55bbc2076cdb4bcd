// Form geometry is kept in twips (1/1440 inch); the screen shows pixels. Every
// conversion of a fractional value to a whole number rounds to the nearest,
// a half to the even neighbour, so that sizes survive a round trip the way the
// settings file expects.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int32_t kDefaultTwipsPerPixel = 15;

// The screen's twips per pixel in each axis: 15, unless a test of another
// screen has set other values.
[[nodiscard]] int32_t TwipsPerPixelX();
[[nodiscard]] int32_t TwipsPerPixelY();

class ScreenTwips {
    // Tests of other screens set the values through their probe.
    friend struct ScreenTwipsProbe;
    // Values below 1 are taken as 1.
    static void Set(int32_t x, int32_t y);
};

[[nodiscard]] int32_t TwipsToPixelsX(double twips);
[[nodiscard]] int32_t TwipsToPixelsY(double twips);
[[nodiscard]] int32_t PixelsToTwipsX(int32_t pixels);
[[nodiscard]] int32_t PixelsToTwipsY(int32_t pixels);

}  // namespace platform
