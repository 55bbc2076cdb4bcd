// The polygon clipper: feeds rings given in pixels to the canvas's polygon
// plane so that a ring cut by the canvas edges stays closed and is filled up
// to them, its last column included. Vertices outside the canvas are followed
// by the border region they lie in; where the ring leaves and later re-enters
// the canvas the clipper walks the border between the two points, around as
// many corners as the ring turned outside. A ring that surrounds the canvas
// without crossing it fills the whole canvas.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/map_view.h"

namespace qp {

struct DrawRequest;

// The clipper's state for one ring.
struct PolygonClipperState {
    // 1 once a point has been sent to the graphics polygon.
    uint8_t started = 0;
    int32_t previous_region = -1;
    int32_t current_region = -1;
    // -1 while the ring has not left the canvas.
    int32_t last_exit_side = -1;
    int32_t entry_side = -1;
    int32_t first_entry_side = -1;
    // In eighths of a turn, counted while the ring runs outside the canvas.
    int16_t winding = 0;
    int16_t first_winding = 0;
    PixelPoint last_point;
    PixelPoint exit_point;
    PixelPoint first_entry_point;
    // The ring's first point, to which the clipper closes the ring, and the
    // point sent last to the graphics polygon.
    PixelPoint first_point;
    PixelPoint last_sent;
};

// Regions of a pixel on or beyond the border of the box [0, right] x
// [0, bottom], clockwise from the top-left corner (0 corner, 1 top, 2 corner,
// 3 right, 4 corner, 5 bottom, 6 corner, 7 left); -1 inside. The clipper's box
// is the canvas with the column past its right edge, where the right side of
// a ring cut by that edge ends its rows' fill, the column before its left
// edge, and the rows above and below it, where the top and bottom of a ring
// cut by those edges are painted (outside the canvas, so that its first and
// last columns and rows are filled as those between).
[[nodiscard]] int32_t ClipRegion(int32_t right, int32_t bottom, PixelPoint p);

// Pixel points (already shifted down from the fixed-point form), on the
// request's canvas of the view's pixel size.
void ClipStartPolygon(DrawRequest& request, PixelPoint p, uint32_t fill_style);
void ClipPolygonLine(DrawRequest& request, PixelPoint p);
// A point as rings are gathered: pixels times the sub-pixel unit, without a
// default value (a ring gathers its points into a buffer that is never
// cleared).
struct FixedPixelPoint {
    int32_t x;
    int32_t y;
};
// ClipPolygonLine for each of the points in turn, shifted down by `shift`;
// the edges that run within the canvas, as most of a frame's do, taken here
// without the border's bookkeeping.
void ClipPolygonLines(DrawRequest& request, const FixedPixelPoint* points, uint32_t count, uint8_t shift);
void ClipEndPolygon(DrawRequest& request, uint32_t fill_style);

}  // namespace qp
