// The three drawing calls over one set of library globals. The library's
// exports use a single instance; tests make their own.
#pragma once

#include <cstdint>

#include "pendrow/line_globals.h"
#include "pendrow/map_view.h"
#include "pendrow/pendrow.h"

namespace pendrow {

class LineDrawer {
public:
    int32_t DrawAbsLine(const MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                        platform::COLORREF colour, platform::COLORREF second_colour, const MapPoint* lower_left,
                        const MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc);

    int32_t DrawGreatCircleLine(const MapPoint* start, const MapPoint* end, int32_t line_type, int32_t pattern,
                                platform::COLORREF colour, platform::COLORREF second_colour, const MapPoint* lower_left,
                                const MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc);

    int32_t DrawLine(const MapPoint* base, const MapStep* steps, int32_t count, int32_t factor, int32_t line_type,
                     int32_t pattern, platform::COLORREF colour, platform::COLORREF second_colour,
                     const MapPoint* lower_left, const MapPoint* upper_right, int32_t width, int32_t height,
                     platform::HDC dc);

private:
    // Tests read the globals through their probe (tests/line_drawer_probe.h).
    friend struct LineDrawerProbe;

    // How straight polylines map view units to pixels.
    struct StraightProjection {
        MapView view;
        float scale;
        int64_t bottom;
    };

    // Sets the globals of a straight polyline call; false when nothing can be drawn.
    bool BeginPolyline(platform::COLORREF colour, platform::COLORREF second_colour, const MapPoint* lower_left,
                       const MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc,
                       StraightProjection* projection);
    void DrawStraightPiece(const StraightProjection& projection, LineStyle& style, const MapPoint& a,
                           const MapPoint& b);

    LineGlobals globals_;
};

}  // namespace pendrow
