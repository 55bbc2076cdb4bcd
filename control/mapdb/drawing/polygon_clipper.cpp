// The polygon clipper.
#include "control/mapdb/drawing/polygon_clipper.h"

#include <cmath>
#include <cstdlib>

#include "control/mapdb/service/draw_request.h"

namespace qp {
namespace {

// The box that rings are clipped to: the canvas, the columns before its left
// edge and past its right edge and the rows above and below it, so that every
// pixel of the canvas lies inside the box and a ring that reaches only its
// first or last column or row is drawn there. The plane fills a row from an
// edge's toggle up to the next toggle, leaving out the pixel of the next: the
// right side of a ring cut by the canvas's edge toggles there, outside the
// canvas, so that the ring's fill reaches the last column as it reaches the
// first. A horizontal edge is painted whole, its right end too: the sides
// that a ring cut by the top or bottom edge gains run outside the canvas, so
// that its first and last rows are filled as the rows between.
//
// The clipper works on pixels one right and one down from the canvas's, so
// that the box begins at 0: kShift is added to every point taken and taken
// off every point sent.
constexpr int32_t kShift = 1;
int32_t Right(const DrawRequest& request) {
    return request.view.PixelWidth - 1 + 2 * kShift;
}
int32_t Bottom(const DrawRequest& request) {
    return request.view.PixelHeight - 1 + 2 * kShift;
}
PixelPoint Taken(PixelPoint p) {
    return {p.x + kShift, p.y + kShift};
}

// A difference of two regions, the short way round.
int32_t Norm(int32_t d) {
    while (d > 4) {
        d -= 8;
    }
    while (d < -4) {
        d += 8;
    }
    return d;
}

// The side of the border a clipped point lies on: 0 top, 1 right, 2 bottom,
// 3 left.
int32_t BorderSide(int32_t right, int32_t bottom, PixelPoint p) {
    if (p.y <= 0) {
        return 0;
    }
    if (p.x >= right) {
        return 1;
    }
    if (p.y >= bottom) {
        return 2;
    }
    return 3;
}

bool Same(PixelPoint a, PixelPoint b) {
    return a.x == b.x && a.y == b.y;
}

void Send(DrawRequest& request, PixelPoint p) {
    PolygonClipperState& c = request.clipper;
    if (c.started != 0 && Same(p, c.last_sent)) {
        return;
    }
    c.started = 1;
    c.last_sent = p;
    if (request.graphics) {
        request.graphics->DrawPolygonLine(static_cast<int16_t>(p.x - kShift), static_cast<int16_t>(p.y - kShift));
    }
}

// The corner at the clockwise end of a side, and at its anticlockwise end.
PixelPoint ClockwiseCorner(int32_t side, int32_t right, int32_t bottom) {
    switch (side & 3) {
        case 0:
            return {right, 0};
        case 1:
            return {right, bottom};
        case 2:
            return {0, bottom};
        default:
            return {0, 0};
    }
}
PixelPoint AnticlockwiseCorner(int32_t side, int32_t right, int32_t bottom) {
    return ClockwiseCorner(side + 3, right, bottom);
}

// Along the border from the side of the last exit to the entry point, around
// the corners that the ring passed outside the canvas.
void WalkBorder(DrawRequest& request, int32_t entry_side, PixelPoint entry) {
    PolygonClipperState& c = request.clipper;
    const int32_t w = Right(request);
    const int32_t h = Bottom(request);
    const bool clockwise = c.winding >= 0;
    int32_t side = c.last_exit_side;
    // Each corner turns the walk a quarter; more than the winding asks for
    // plus one round cannot be needed.
    int32_t steps = std::abs(c.winding) / 2 + 8;
    while ((side != entry_side || std::abs(c.winding) > 4) && steps-- > 0) {
        if (clockwise) {
            Send(request, ClockwiseCorner(side, w, h));
            side = (side + 1) & 3;
            c.winding = static_cast<int16_t>(c.winding - 2);
        } else {
            Send(request, AnticlockwiseCorner(side, w, h));
            side = (side + 3) & 3;
            c.winding = static_cast<int16_t>(c.winding + 2);
        }
    }
    Send(request, entry);
}

// Which way round the canvas a segment between two opposite regions passed:
// +4 clockwise (the canvas's middle on its right, with y down), -4 otherwise.
int32_t HalfTurn(const DrawRequest& request, PixelPoint from, PixelPoint to) {
    const double cx = (request.view.PixelWidth - 1) / 2.0 + kShift;
    const double cy = (request.view.PixelHeight - 1) / 2.0 + kShift;
    const double dx = static_cast<double>(to.x) - from.x;
    const double dy = static_cast<double>(to.y) - from.y;
    const double cross = dx * (cy - from.y) - dy * (cx - from.x);
    return cross > 0.0 ? 4 : -4;
}

}  // namespace

int32_t ClipRegion(int32_t right, int32_t bottom, PixelPoint p) {
    const bool to_left = p.x <= 0;
    const bool to_right = p.x >= right;
    const bool above = p.y <= 0;
    const bool below = p.y >= bottom;
    if (above) {
        return to_left ? 0 : (to_right ? 2 : 1);
    }
    if (below) {
        return to_left ? 6 : (to_right ? 4 : 5);
    }
    if (to_left) {
        return 7;
    }
    if (to_right) {
        return 3;
    }
    return -1;
}

void ClipStartPolygon(DrawRequest& request, PixelPoint canvas_point, uint32_t fill_style) {
    const PixelPoint p = Taken(canvas_point);
    PolygonClipperState& c = request.clipper;
    c = PolygonClipperState{};
    c.last_point = p;
    c.first_point = p;
    c.current_region = ClipRegion(Right(request), Bottom(request), p);
    if (request.graphics) {
        request.graphics->StartPolygon(fill_style);
    }
}

namespace {

// ClipPolygonLine for a point already taken onto the clipper's rows.
void ClipTakenLine(DrawRequest& request, PixelPoint p) {
    PolygonClipperState& c = request.clipper;
    c.previous_region = c.current_region;
    c.current_region = ClipRegion(Right(request), Bottom(request), p);
    if (c.previous_region == -1 && c.current_region == -1 && !MapViewIsEmpty(request.view)) {
        // Within the canvas from within it, as most edges of a filled area
        // run: nothing is cut and no turn is counted.
        Send(request, c.last_point);
        Send(request, p);
        c.last_point = p;
        return;
    }
    const bool was_outside = c.previous_region != -1;
    const bool is_outside = c.current_region != -1;
    const int32_t d = Norm(c.current_region - c.previous_region);
    if (was_outside && is_outside && (std::abs(d) < 2 || (std::abs(d) == 2 && (c.previous_region & 1) == 0))) {
        // Both ends in the same or neighbouring border regions: the segment
        // cannot cross the canvas.
        c.winding = static_cast<int16_t>(c.winding + d);
        c.last_point = p;
        return;
    }
    PixelPoint from = c.last_point;
    PixelPoint to = p;
    if (MapViewIsEmpty(request.view) || !ClipPixelLine(from, to, Right(request), Bottom(request))) {
        c.winding = static_cast<int16_t>(c.winding + (std::abs(d) == 4 ? HalfTurn(request, c.last_point, p) : d));
        c.last_point = p;
        return;
    }
    const int32_t w = Right(request);
    const int32_t h = Bottom(request);
    if (was_outside) {
        c.entry_side = BorderSide(w, h, from);
        c.winding = static_cast<int16_t>(c.winding + Norm(2 * c.entry_side - c.previous_region + 1));
        if (c.last_exit_side == -1) {
            c.first_entry_side = c.entry_side;
            c.first_entry_point = from;
            c.first_winding = c.winding;
        } else {
            WalkBorder(request, c.entry_side, from);
        }
    }
    if (is_outside) {
        c.exit_point = to;
        c.last_exit_side = BorderSide(w, h, to);
        c.winding = static_cast<int16_t>(Norm(c.current_region - 2 * c.last_exit_side - 1));
    }
    Send(request, from);
    Send(request, to);
    c.last_point = p;
}

}  // namespace

void ClipPolygonLine(DrawRequest& request, PixelPoint canvas_point) {
    ClipTakenLine(request, Taken(canvas_point));
}

void ClipPolygonLines(DrawRequest& request, const FixedPixelPoint* points, uint32_t count, uint8_t shift) {
    PolygonClipperState& c = request.clipper;
    const int32_t right = Right(request);
    const int32_t bottom = Bottom(request);
    const bool empty = MapViewIsEmpty(request.view);
    const auto within = [&](PixelPoint p) { return p.x > 0 && p.x < right && p.y > 0 && p.y < bottom; };
    GraphicsHandle* const graphics = request.graphics.Get();
    for (uint32_t i = 0; i < count;) {
        PixelPoint p = Taken({points[i].x >> shift, points[i].y >> shift});
        if (c.current_region != -1) {
            // Outside the canvas in the border region of the point before
            // (ClipPolygonLine's second case, without a turn), as most points
            // of a ring beyond the canvas lie: only the last point moves.
            if (ClipRegion(right, bottom, p) == c.current_region) {
                c.previous_region = c.current_region;
                c.last_point = p;
            } else {
                ClipTakenLine(request, p);
            }
            ++i;
            continue;
        }
        if (empty || !within(p)) {
            ClipTakenLine(request, p);
            ++i;
            continue;
        }
        // Within the canvas from within it (ClipPolygonLine's first case),
        // as long as the points stay there: the last point, then each point,
        // sent unless it repeats the point sent last. The state is followed
        // in locals and kept afterwards.
        c.previous_region = -1;
        Send(request, c.last_point);
        PixelPoint sent = c.last_sent;
        PixelPoint last;
        do {
            if (!Same(p, sent)) {
                sent = p;
                if (graphics != nullptr) {
                    graphics->DrawPolygonLine(static_cast<int16_t>(p.x - kShift), static_cast<int16_t>(p.y - kShift));
                }
            }
            last = p;
            if (++i == count) {
                break;
            }
            p = Taken({points[i].x >> shift, points[i].y >> shift});
        } while (within(p));
        c.started = 1;
        c.last_sent = sent;
        c.last_point = last;
    }
}

void ClipEndPolygon(DrawRequest& request, uint32_t fill_style) {
    PolygonClipperState& c = request.clipper;
    // The ring is closed here whether or not its data repeat the first point:
    // the turns of the closing edge count, and the plane needs a closed ring.
    if (!Same(c.last_point, c.first_point)) {
        ClipTakenLine(request, c.first_point);
    }
    GraphicsHandle* g = request.graphics.Get();
    if (c.current_region != -1) {
        if (c.started == 0) {
            if (c.winding != 0 && g != nullptr) {
                // The ring surrounds the canvas: the clipper's box.
                const auto left = static_cast<int16_t>(-kShift);
                const auto top = static_cast<int16_t>(-kShift);
                const auto w = static_cast<int16_t>(Right(request) - kShift);
                const auto h = static_cast<int16_t>(Bottom(request) - kShift);
                g->EndPolygon();
                g->StartPolygon(fill_style);
                g->DrawPolygonLine(left, top);
                g->DrawPolygonLine(w, top);
                g->DrawPolygonLine(w, h);
                g->DrawPolygonLine(left, h);
                g->DrawPolygonLine(left, top);
            }
        } else if (c.last_exit_side != -1 && c.first_entry_side != -1) {
            c.winding = static_cast<int16_t>(c.winding + c.first_winding);
            WalkBorder(request, c.first_entry_side, c.first_entry_point);
        }
    }
    if (g != nullptr) {
        g->EndPolygon();
    }
}

}  // namespace qp
