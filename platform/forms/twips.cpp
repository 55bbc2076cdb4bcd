/*
 * Converts between twips and pixels with one process-wide factor for each axis, which
 * ScreenTwips::Set replaces.
 */
#include "platform/forms/twips.h"

#include "platform/conversions/numbers.h"

namespace platform {
namespace {

int32_t g_twips_x = kDefaultTwipsPerPixel;
int32_t g_twips_y = kDefaultTwipsPerPixel;

}  // namespace

int32_t TwipsPerPixelX() {
    return g_twips_x;
}
int32_t TwipsPerPixelY() {
    return g_twips_y;
}

void ScreenTwips::Set(int32_t x, int32_t y) {
    // At least 1, because the conversions to pixels divide by it.
    g_twips_x = x < 1 ? 1 : x;
    g_twips_y = y < 1 ? 1 : y;
}

int32_t TwipsToPixelsX(double twips) {
    // At 15 twips per pixel, 37.5 twips are 2.5 pixels and give 2.
    return static_cast<int32_t>(RoundHalfEven(twips / g_twips_x));
}
int32_t TwipsToPixelsY(double twips) {
    return static_cast<int32_t>(RoundHalfEven(twips / g_twips_y));
}
int32_t PixelsToTwipsX(int32_t pixels) {
    return pixels * g_twips_x;
}
int32_t PixelsToTwipsY(int32_t pixels) {
    return pixels * g_twips_y;
}

}  // namespace platform
