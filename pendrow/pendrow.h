// The line-drawing library's exports: polylines of map points and great circles
// drawn pixel by pixel into a device context. Every call returns 1.
#pragma once

#include <cstdint>

#include "platform/gdi/device_context.h"

#define PENDROW_EXPORT __attribute__((visibility("default")))

namespace pendrow {

// A point in integer Mercator units: x = MLon, y = MLat.
struct MapPoint {
    int32_t x;
    int32_t y;
};

// One step of a relative polyline, multiplied by the call's factor.
struct MapStep {
    int16_t dx;
    int16_t dy;
};

extern "C" {

// The polyline through `count` points.
PENDROW_EXPORT int32_t DrawAbsLine(const MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                                   platform::COLORREF colour, platform::COLORREF second_colour,
                                   const MapPoint* lower_left, const MapPoint* upper_right, int32_t width,
                                   int32_t height, platform::HDC dc);

// The great circle from `start` to `end`, drawn as a chain of straight pieces.
PENDROW_EXPORT int32_t DrawGreatCircleLine(const MapPoint* start, const MapPoint* end, int32_t line_type,
                                           int32_t pattern, platform::COLORREF colour, platform::COLORREF second_colour,
                                           const MapPoint* lower_left, const MapPoint* upper_right, int32_t width,
                                           int32_t height, platform::HDC dc);

// The polyline of `count` points base + factor * step0, then each point the
// previous one + factor * its step. `factor` carries a 16-bit value.
PENDROW_EXPORT int32_t DrawLine(const MapPoint* base, const MapStep* steps, int32_t count, int32_t factor,
                                int32_t line_type, int32_t pattern, platform::COLORREF colour,
                                platform::COLORREF second_colour, const MapPoint* lower_left,
                                const MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc);
}

}  // namespace pendrow
