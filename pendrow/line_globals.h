// The state one drawing call hands to the rasteriser: the library's globals,
// which calls set and later calls keep, and the line style of the current call.
#pragma once

#include <cstdint>

#include "platform/gdi/device_context.h"

namespace pendrow {

struct LineGlobals {
    platform::COLORREF colour = 0;
    platform::COLORREF second_colour = 0;
    platform::HDC dc = nullptr;
    // Bounds of the pixels that some line types add beside the line.
    int16_t clip_left = 0;
    int16_t clip_top = 0;
    int16_t clip_right = 0;
    int16_t clip_bottom = 0;
};

// The line type and the dash pattern as it runs on across the pieces of one call.
struct LineStyle {
    uint16_t type = 0;
    uint16_t pattern = 0;
};

}  // namespace pendrow
