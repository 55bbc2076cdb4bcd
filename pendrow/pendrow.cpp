// The library's exports, drawing over the library's one set of globals.
#include "pendrow/pendrow.h"

#include "pendrow/line_drawer.h"

namespace pendrow {
namespace {

// Called from the program's GUI thread only, so the globals take no lock.
LineDrawer library;

}  // namespace

// The clip bounds that this call sets from `width` and `height` stay in `library` when it returns.
// They also limit the extra pixels of later great circles, so a picture can depend on the polyline
// drawn before it.
int32_t DrawAbsLine(const MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                    platform::COLORREF colour, platform::COLORREF second_colour, const MapPoint* lower_left,
                    const MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc) {
    return library.DrawAbsLine(points, count, line_type, pattern, colour, second_colour, lower_left, upper_right, width,
                               height, dc);
}

// Draws with the clip bounds that an earlier polyline call left. Before one has run they are all
// 0, and a double-width line comes out one pixel wide.
int32_t DrawGreatCircleLine(const MapPoint* start, const MapPoint* end, int32_t line_type, int32_t pattern,
                            platform::COLORREF colour, platform::COLORREF second_colour, const MapPoint* lower_left,
                            const MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc) {
    return library.DrawGreatCircleLine(start, end, line_type, pattern, colour, second_colour, lower_left, upper_right,
                                       width, height, dc);
}

// The first step already moves the first point off `base`, so `base` is a vertex only when that
// step, times the factor, is zero.
int32_t DrawLine(const MapPoint* base, const MapStep* steps, int32_t count, int32_t factor, int32_t line_type,
                 int32_t pattern, platform::COLORREF colour, platform::COLORREF second_colour,
                 const MapPoint* lower_left, const MapPoint* upper_right, int32_t width, int32_t height,
                 platform::HDC dc) {
    return library.DrawLine(base, steps, count, factor, line_type, pattern, colour, second_colour, lower_left,
                            upper_right, width, height, dc);
}

}  // namespace pendrow
