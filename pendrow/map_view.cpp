#include "pendrow/map_view.h"

#include <cstdlib>

namespace pendrow {
namespace {

// Moves the end (moving_axis, moving_other) along the piece to moving_axis =
// bound. The new coordinate is truncated toward zero. False when the piece
// has no length on that axis.
bool CutAt(int64_t& moving_axis, int64_t& moving_other, int64_t fixed_axis, int64_t fixed_other, int64_t bound) {
    if (fixed_axis == moving_axis) {
        return false;
    }
    const double other = static_cast<double>(moving_other) + static_cast<double>(fixed_other - moving_other) *
                                                                 static_cast<double>(bound - moving_axis) /
                                                                 static_cast<double>(fixed_axis - moving_axis);
    moving_other = static_cast<int64_t>(other);
    moving_axis = bound;
    return true;
}

// Both values on the far side of one edge of [0, extent] after a cut.
bool BothOutside(int64_t a, int64_t b, int64_t extent) {
    return (a < 1 && b < 1) || (a >= extent && b >= extent);
}

}  // namespace

int64_t WrapX(int64_t x) {
    if (x > kHalfWorldWidth || x < -kHalfWorldWidth) {
        x = ((x + kHalfWorldWidth) % kWorldWidth + kWorldWidth) % kWorldWidth - kHalfWorldWidth;
    }
    return x;
}

MapView MakeMapView(const MapPoint& lower_left, const MapPoint& upper_right) {
    MapView view;
    view.origin_x = lower_left.x;
    view.origin_y = lower_left.y;
    view.extent_x = WrapX(int64_t{upper_right.x} - lower_left.x);
    view.extent_y = int64_t{upper_right.y} - lower_left.y;
    return view;
}

bool ClipToView(const MapView& view, const MapPoint& a, const MapPoint& b, ViewPiece* piece) {
    int64_t x1 = WrapX(a.x - view.origin_x);
    int64_t y1 = a.y - view.origin_y;
    int64_t x2 = WrapX(b.x - view.origin_x);
    int64_t y2 = b.y - view.origin_y;
    const int64_t ex = view.extent_x;
    const int64_t ey = view.extent_y;

    // A piece longer than half the world crosses the 180° meridian the short way:
    // the end farther from the middle of the view moves by one world toward the other.
    if (std::llabs(x1 - x2) > kHalfWorldWidth) {
        const int64_t middle = ex / 2;
        int64_t& far = std::llabs(x1 - middle) > std::llabs(x2 - middle) ? x1 : x2;
        const int64_t near = &far == &x1 ? x2 : x1;
        far += far > near ? -kWorldWidth : kWorldWidth;
    }

    if ((y1 <= 0 && y2 <= 0) || (y1 >= ey && y2 >= ey) || (x1 <= 0 && x2 <= 0) || (x1 >= ex && x2 >= ex)) {
        return false;
    }
    struct Edge {
        int64_t& axis;
        int64_t& other;
        int64_t& fixed_axis;
        int64_t& fixed_other;
        bool below;
        int64_t bound;
        int64_t other_extent;
    };
    const Edge edges[] = {
        {x1, y1, x2, y2, true, 0, ey},   {x2, y2, x1, y1, true, 0, ey},   {x1, y1, x2, y2, false, ex, ey},
        {x2, y2, x1, y1, false, ex, ey}, {y1, x1, y2, x2, true, 0, ex},   {y2, x2, y1, x1, true, 0, ex},
        {y1, x1, y2, x2, false, ey, ex}, {y2, x2, y1, x1, false, ey, ex},
    };
    for (const Edge& edge : edges) {
        if (edge.below ? edge.axis >= edge.bound : edge.axis <= edge.bound) {
            continue;
        }
        if (!CutAt(edge.axis, edge.other, edge.fixed_axis, edge.fixed_other, edge.bound) ||
            BothOutside(edge.other, edge.fixed_other, edge.other_extent)) {
            return false;
        }
    }
    *piece = {x1, y1, x2, y2};
    return true;
}

}  // namespace pendrow
