// Circles in five styles and arcs. The midpoint walk of a circle visits one
// octant and mirrors each point into the other seven; an arc walks the circle
// itself, octant by octant, with exact decisions against the squared radius.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "control/graphics/canvas.h"
#include "control/graphics/graphics_types.h"
#include "control/graphics/line_stepping.h"
#include "control/mapdb/positions/memo_math.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

// From this radius on, outlined circles are drawn as arcs between chords, so
// that a circle much larger than the canvas walks only its visible parts.
constexpr int32_t kLargeCircleRadius = 640;
constexpr int32_t kLargeCircleStepDegrees = 6;

int32_t Sign(int64_t v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Squares of coordinates that callers pass from outside reach 2^65, past
// 64 bits.
using Wide = __int128;

// The whole part of the square root of v (0 for v <= 0).
int64_t IntegerSqrt(Wide v) {
    if (v <= 0) {
        return 0;
    }
    auto s = static_cast<int64_t>(std::sqrt(static_cast<long double>(v)));
    while (s > 0 && static_cast<Wide>(s) * s > v) {
        --s;
    }
    while (static_cast<Wide>(s + 1) * (s + 1) <= v) {
        ++s;
    }
    return s;
}

// The whole number nearest to the square root of r2 - m^2 (0 when m^2 >= r2):
// the largest n with (2n - 1)^2 < 4 (r2 - m^2). There is no tie, as an odd
// square is never a multiple of 4. Both the midpoint circle and the arc walk
// visit exactly these points along their major axis, so a walk can start or
// resume anywhere on its octant.
int64_t NearestRoot(Wide r2, int64_t m) {
    const Wide v = 4 * (r2 - static_cast<Wide>(m) * m);
    return v <= 0 ? 0 : (IntegerSqrt(v - 1) + 1) / 2;
}

// The octant that a point of an arc leaves when it moves clockwise, in
// coordinates with y upwards: which axis steps every time (the major one),
// and the direction of the major and of the occasional minor step.
struct ArcOctant {
    bool x_major;
    int32_t major_step;
    int32_t minor_step;
};

ArcOctant ArcOctantOf(int64_t dx, int64_t dy) {
    if (dx >= 0 && dy > dx) {
        return {true, 1, -1};
    }
    if (dy > 0 && dx >= dy) {
        return {false, -1, 1};
    }
    if (dy <= 0 && dx > -dy) {
        return {false, -1, -1};
    }
    if (dx > 0 && -dy >= dx) {
        return {true, -1, -1};
    }
    if (dx <= 0 && -dy > -dx) {
        return {true, -1, 1};
    }
    if (dy < 0 && -dx >= -dy) {
        return {false, 1, -1};
    }
    if (dy >= 0 && -dx > dy) {
        return {false, 1, 1};
    }
    return {true, 1, 1};
}

}  // namespace

void GRCanvas::DrawCircle(int32_t x, int32_t y, int32_t radius, int32_t style) {
    // A negative radius describes no circle, not even an outside.
    if (radius < 0) {
        return;
    }
    if (radius >= kLargeCircleRadius && style != kCircleFilled) {
        DrawLargeCircle(x, y, radius, style == kCircleThick);
        return;
    }
    const int32_t left = state.clip_left;
    const int32_t top = state.clip_top;
    const int32_t right = state.clip_right;
    const int32_t bottom = state.clip_bottom;
    const uint8_t fill = state.colors[kColorFill];
    // In 64 bits: the centre and the radius come from outside.
    const int64_t cx = x;
    const int64_t cy = y;
    if (cx + radius < left || cx - radius > right || cy + radius < top || cy - radius > bottom) {
        if (style == kCircleOutside) {
            FillRect(left, top, right, bottom - 1, fill);
        }
        return;
    }
    if (radius >= kLargeCircleRadius) {
        const uint8_t pen = std::exchange(state.colors[kColorPen], fill);
        FillLargeDisc(cx, cy, radius);
        state.colors[kColorPen] = pen;
        return;
    }
    // The circle meets the clip rectangle and is smaller than the large
    // circles, so the sums below stay well inside 32 bits.
    const auto thin = [&](int32_t a, int32_t b) {
        PlotClipped(x + a, y + b);
        PlotClipped(x - a, y + b);
        PlotClipped(x + a, y - b);
        PlotClipped(x - a, y - b);
        PlotClipped(x + b, y + a);
        PlotClipped(x - b, y + a);
        PlotClipped(x + b, y - a);
        PlotClipped(x - b, y - a);
    };
    if (style == kCircleFilled || style == kCircleFilledOutlined || style == kCircleOutside) {
        const uint8_t pen = std::exchange(state.colors[kColorPen], fill);
        if (style == kCircleOutside) {
            // The rows above and below the circle; the walk does the rest.
            FillRect(left, top, right, y - radius - 1, fill);
            FillRect(left, y + radius, right, bottom - 1, fill);
            MidpointCircle(radius, [&](int32_t a, int32_t b) {
                for (const int32_t row : {y - b, y + b}) {
                    DrawHLineClipped(left, row, x - a);
                    DrawHLineClipped(x + a, row, right);
                }
                for (const int32_t row : {y - a, y + a}) {
                    DrawHLineClipped(left, row, x - b);
                    DrawHLineClipped(x + b, row, right);
                }
            });
        } else {
            MidpointCircle(radius, [&](int32_t a, int32_t b) {
                DrawHLineClipped(x - a, y - b, x + a);
                DrawHLineClipped(x - a, y + b, x + a);
                DrawHLineClipped(x - b, y - a, x + b);
                DrawHLineClipped(x - b, y + a, x + b);
            });
        }
        state.colors[kColorPen] = pen;
        if (style != kCircleFilled) {
            MidpointCircle(radius, thin);
        }
        return;
    }
    if (style == kCircleThick) {
        MidpointCircle(radius, [&](int32_t a, int32_t b) {
            thin(a, b);
            PlotClipped(x + a, y + (b - 1));
            PlotClipped(x - a, y + (b - 1));
            PlotClipped(x + a, y - (b - 1));
            PlotClipped(x - a, y - (b - 1));
            PlotClipped(x + (b - 1), y + a);
            PlotClipped(x - (b - 1), y + a);
            PlotClipped(x + (b - 1), y - a);
            PlotClipped(x - (b - 1), y - a);
        });
        return;
    }
    MidpointCircle(radius, thin);
}

void GRCanvas::FillLargeDisc(int64_t x, int64_t y, int32_t radius) {
    // Row by row over the visible rows only, each row the widest of the
    // spans that the midpoint walk would draw on it: the walk's point (a, b)
    // gives spans of half width a on the rows y +- b and of half width b on
    // the rows y +- a.
    const Wide r2 = static_cast<Wide>(radius) * radius;
    // The walk's last step: the largest a with a <= its root.
    int64_t low = 0;
    int64_t high = radius;
    while (low < high) {
        const int64_t middle = low + (high - low + 1) / 2;
        if (middle <= NearestRoot(r2, middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    const int64_t walk_end = low;
    const int64_t first_row = std::max<int64_t>(state.clip_top, y - radius);
    const int64_t last_row = std::min<int64_t>(state.clip_bottom, y + radius);
    for (int64_t row = first_row; row <= last_row; ++row) {
        const int64_t k = row > y ? row - y : y - row;
        int64_t half = k <= walk_end ? NearestRoot(r2, k) : -1;
        // The last a whose root is at least k, when its root is k.
        const Wide v = 4 * r2 - static_cast<Wide>(2 * k - 1) * (2 * k - 1) - 1;
        if (v >= 0) {
            const int64_t a = std::min(walk_end, IntegerSqrt(v) / 2);
            if (NearestRoot(r2, a) == k) {
                half = std::max(half, a);
            }
        }
        if (half < 0) {
            continue;
        }
        const int64_t from = std::max<int64_t>(x - half, state.clip_left);
        const int64_t to = std::min<int64_t>(x + half, state.clip_right);
        if (from <= to) {
            DrawHLineClipped(static_cast<int32_t>(from), static_cast<int32_t>(row), static_cast<int32_t>(to));
        }
    }
}

void GRCanvas::DrawLargeCircle(int32_t x, int32_t y, int32_t radius, bool thick) {
    const int64_t cx = x;
    const int64_t cy = y;
    if (cx + radius < state.clip_left || cx - radius > state.clip_right || cy + radius < state.clip_top ||
        cy - radius > state.clip_bottom) {
        return;
    }
    const uint64_t radius_squared = static_cast<uint64_t>(radius) * static_cast<uint64_t>(radius);
    using Point = std::pair<int64_t, int64_t>;
    const auto point = [&](int32_t degrees) {
        const auto d = static_cast<int16_t>(degrees);
        return Point{cx + RoundDoubleToInt(radius * SinDeg(d)), cy + RoundDoubleToInt(radius * CosDeg(d))};
    };
    const auto inside = [&](const Point& p) {
        return p.first >= state.clip_left && p.first <= state.clip_right && p.second >= state.clip_top &&
               p.second <= state.clip_bottom;
    };
    // A run of visible chords is drawn as one arc, clockwise from where it
    // leaves the clip rectangle back to where it started.
    Point previous{cx, cy + radius};
    Point run_start;
    bool open = false;
    for (int32_t degrees = kLargeCircleStepDegrees; degrees <= 360; degrees += kLargeCircleStepDegrees) {
        const Point p = point(degrees);
        if (!open && std::max(previous.first, p.first) >= state.clip_left &&
            std::min(previous.first, p.first) <= state.clip_right &&
            std::max(previous.second, p.second) >= state.clip_top &&
            std::min(previous.second, p.second) <= state.clip_bottom) {
            open = true;
            run_start = previous;
        }
        if (open && !inside(p)) {
            WalkArc(cx, cy, p.first, p.second, run_start.first, run_start.second, radius_squared, thick);
            open = false;
        }
        previous = p;
    }
    if (open) {
        WalkArc(cx, cy, previous.first, previous.second, run_start.first, run_start.second, radius_squared, thick);
    }
}

void GRCanvas::DrawArc(int32_t x, int32_t y, int32_t start_x, int32_t start_y, int32_t end_x, int32_t end_y,
                       uint64_t radius_squared, bool thick) {
    WalkArc(x, y, start_x, start_y, end_x, end_y, radius_squared, thick);
}

void GRCanvas::WalkArc(int64_t x, int64_t y, int64_t start_x, int64_t start_y, int64_t end_x, int64_t end_y,
                       uint64_t radius_squared, bool thick) {
    const auto plot = [&](int64_t px, int64_t py) {
        if (px >= state.clip_left && px <= state.clip_right && py >= state.clip_top && py <= state.clip_bottom) {
            PlotPixel(static_cast<int32_t>(px), static_cast<int32_t>(py));
        }
    };
    const auto plot_2x2 = [&](int64_t px, int64_t py) {
        plot(px, py);
        plot(px + 1, py);
        plot(px, py + 1);
        plot(px + 1, py + 1);
    };
    const auto plot_start = [&](int64_t px, int64_t py) {
        if (thick) {
            plot_2x2(px, py);
        } else {
            plot(px, py);
        }
    };
    if (std::abs(start_x - x) < 2 && std::abs(end_x - x) < 2 && std::abs(start_y - y) < 2 && std::abs(end_y - y) < 2) {
        const bool start_at_centre = start_x == x && start_y == y;
        const bool end_at_centre = end_x == x && end_y == y;
        if (start_at_centre || end_at_centre) {
            plot_start(start_x, start_y);
            plot_start(start_x, end_y);
            return;
        }
        // Around the centre's eight neighbours; within eight steps the walk
        // meets the end's column.
        plot_start(start_x, start_y);
        for (int32_t i = 0; i < 8; ++i) {
            const int64_t d = start_y - y;
            const int64_t across = x - start_x;
            if (d != start_x - x) {
                start_x += d;
            }
            if (d != across) {
                start_y += across;
            }
            plot_start(start_x, start_y);
            if (start_x == end_x || start_y == end_y) {
                break;
            }
        }
        return;
    }
    // With y upwards from here on.
    int64_t dx = start_x - x;
    int64_t dy = y - start_y;
    const int64_t ex = end_x - x;
    const int64_t ey = y - end_y;
    Wide r2 = radius_squared;
    // The walk starts at the start point and closes in on the circle of r2.
    // The large circles start their arcs a little off it (their sines and
    // cosines come from tables of floats, good to a few parts in 10^8, so
    // r2 is missed by less than a part in 10^7), but
    // from a start point far off the circle the walk would wander for as
    // many steps as the circle is long: such an arc runs through its start
    // point, as a graphics handle computes it.
    const Wide start_r2 = static_cast<Wide>(dx) * dx + static_cast<Wide>(dy) * dy;
    const Wide off = start_r2 > r2 ? start_r2 - r2 : r2 - start_r2;
    if (off > r2 / (1 << 20) + 4 * static_cast<Wide>(IntegerSqrt(r2)) + 4) {
        r2 = start_r2;
    }
    const auto plot_arc_point = [&](const ArcOctant& octant) {
        plot(x + dx, y - dy);
        if (thick) {
            if (octant.x_major) {
                plot(x + dx, y - (dy - Sign(dy)));
            } else {
                plot(x + (dx - Sign(dx)), y - dy);
            }
        }
    };
    const auto cross = [&] { return static_cast<Wide>(dx) * ey - static_cast<Wide>(dy) * ex; };
    bool passed_opposite = cross() < 0;
    ArcOctant octant = ArcOctantOf(dx, dy);
    plot_arc_point(octant);
    // Takes the octant of the point just reached and plots it; true when the
    // walk, once behind the end ray, has now passed it.
    const auto arrive = [&] {
        octant = ArcOctantOf(dx, dy);
        plot_arc_point(octant);
        if (cross() < 0) {
            passed_opposite = true;
            return false;
        }
        return passed_opposite;
    };
    if (r2 <= 0) {
        return;
    }
    // Where the walk may skip ahead: outside the clip rectangle with a margin
    // for the thick walk's second pixel, in arc coordinates (y upwards).
    constexpr int64_t kMargin = 2;
    const int64_t near_left = state.clip_left - kMargin - x;
    const int64_t near_right = state.clip_right + kMargin - x;
    const int64_t near_low = y - (state.clip_bottom + kMargin);
    const int64_t near_high = y - (state.clip_top - kMargin);
    // Half way between the axes, where the octants meet.
    const int64_t diagonal = IntegerSqrt(r2 / 2);
    // Once round the circle at most, whatever the end point.
    const int64_t step_limit = 8 * IntegerSqrt(r2) + 16;
    for (int64_t i = 0; i < step_limit; ++i) {
        int64_t& major = octant.x_major ? dx : dy;
        int64_t& minor = octant.x_major ? dy : dx;
        const bool far = dx < near_left || dx > near_right || dy < near_low || dy > near_high;
        if (far && minor != 0 && minor == Sign(minor) * NearestRoot(r2, major)) {
            // Far from the clip rectangle and on the circle's nearest points:
            // go straight on to where this octant comes near the rectangle
            // again, or to just short of the octant's end.
            const int64_t step = octant.major_step;
            const int64_t low = octant.x_major ? near_left : near_low;
            const int64_t high = octant.x_major ? near_right : near_high;
            const bool towards_axis = major * step < 0;
            const int64_t limit = towards_axis ? -step * 2 : step * (diagonal - 2);
            int64_t target = limit;
            if (step > 0 && major < low) {
                target = std::min(low, limit);
            } else if (step < 0 && major > high) {
                target = std::max(high, limit);
            } else if (major >= low && major <= high) {
                target = major;
            }
            const int64_t skipped = (target - major) * step;
            if (skipped >= 2) {
                major = target;
                minor = Sign(minor) * NearestRoot(r2, major);
                i += skipped - 1;
                if (arrive()) {
                    return;
                }
                continue;
            }
        }
        major += octant.major_step;
        // The midpoint between the two candidates, times 2 to stay in integers.
        const int64_t doubled_minor = 2 * minor + octant.minor_step;
        const Wide midpoint =
            4 * static_cast<Wide>(major) * major + static_cast<Wide>(doubled_minor) * doubled_minor - 4 * r2;
        const bool inwards = octant.minor_step * minor < 0;
        if (inwards ? midpoint >= 0 : midpoint <= 0) {
            minor += octant.minor_step;
        }
        if (arrive()) {
            return;
        }
    }
}

}  // namespace qp
