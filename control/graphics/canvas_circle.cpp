// Circles in five styles and arcs. The midpoint walk of a circle visits one
// octant and mirrors each point into the other seven; an arc walks the circle
// itself, octant by octant, with exact decisions against the squared radius.
#include <algorithm>
#include <cmath>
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
    if (radius >= kLargeCircleRadius && style != kCircleFilled) {
        DrawLargeCircle(x, y, radius, style == kCircleThick);
        return;
    }
    const int32_t left = state.clip_left;
    const int32_t top = state.clip_top;
    const int32_t right = state.clip_right;
    const int32_t bottom = state.clip_bottom;
    const uint8_t fill = state.colors[kColorFill];
    if (x + radius < left || x - radius > right || y + radius < top || y - radius > bottom) {
        if (style == kCircleOutside) {
            FillRect(left, top, right, bottom - 1, fill);
        }
        return;
    }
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

void GRCanvas::DrawLargeCircle(int32_t x, int32_t y, int32_t radius, bool thick) {
    const int64_t radius_squared = static_cast<int64_t>(radius) * radius;
    const auto point = [&](int32_t degrees) {
        const auto d = static_cast<int16_t>(degrees);
        return std::pair<int32_t, int32_t>{x + static_cast<int32_t>(RoundDoubleToInt(radius * SinDeg(d))),
                                           y + static_cast<int32_t>(RoundDoubleToInt(radius * CosDeg(d)))};
    };
    // A run of visible chords is drawn as one arc, clockwise from where it
    // leaves the clip rectangle back to where it started.
    std::pair<int32_t, int32_t> previous{x, y + radius};
    std::pair<int32_t, int32_t> run_start;
    bool open = false;
    for (int32_t degrees = kLargeCircleStepDegrees; degrees <= 360; degrees += kLargeCircleStepDegrees) {
        const std::pair<int32_t, int32_t> p = point(degrees);
        if (!open && std::max(previous.first, p.first) >= state.clip_left &&
            std::min(previous.first, p.first) <= state.clip_right &&
            std::max(previous.second, p.second) >= state.clip_top &&
            std::min(previous.second, p.second) <= state.clip_bottom) {
            open = true;
            run_start = previous;
        }
        if (open && !InsideClip(p.first, p.second)) {
            DrawArc(x, y, p.first, p.second, run_start.first, run_start.second, radius_squared, thick);
            open = false;
        }
        previous = p;
    }
    if (open) {
        DrawArc(x, y, previous.first, previous.second, run_start.first, run_start.second, radius_squared, thick);
    }
}

void GRCanvas::DrawArc(int32_t x, int32_t y, int32_t start_x, int32_t start_y, int32_t end_x, int32_t end_y,
                       int64_t radius_squared, bool thick) {
    const auto plot = [&](int32_t px, int32_t py) {
        if (thick) {
            PlotClipped2x2(px, py);
        } else {
            PlotClipped(px, py);
        }
    };
    if (std::abs(start_x - x) < 2 && std::abs(end_x - x) < 2 && std::abs(start_y - y) < 2 && std::abs(end_y - y) < 2) {
        const bool start_at_centre = start_x == x && start_y == y;
        const bool end_at_centre = end_x == x && end_y == y;
        if (start_at_centre || end_at_centre) {
            plot(start_x, start_y);
            plot(start_x, end_y);
            return;
        }
        // Around the centre's eight neighbours; within eight steps the walk
        // meets the end's column.
        plot(start_x, start_y);
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t d = start_y - y;
            const int32_t across = x - start_x;
            if (d != start_x - x) {
                start_x += d;
            }
            if (d != across) {
                start_y += across;
            }
            plot(start_x, start_y);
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
    const auto plot_arc_point = [&](const ArcOctant& octant) {
        PlotClipped(static_cast<int32_t>(x + dx), static_cast<int32_t>(y - dy));
        if (thick) {
            if (octant.x_major) {
                PlotClipped(static_cast<int32_t>(x + dx), static_cast<int32_t>(y - (dy - Sign(dy))));
            } else {
                PlotClipped(static_cast<int32_t>(x + (dx - Sign(dx))), static_cast<int32_t>(y - dy));
            }
        }
    };
    const auto cross = [&] { return dx * ey - dy * ex; };
    bool passed_opposite = cross() < 0;
    ArcOctant octant = ArcOctantOf(dx, dy);
    plot_arc_point(octant);
    if (radius_squared <= 0) {
        return;
    }
    // Once round the circle at most, whatever the end point.
    const int64_t step_limit = 8 * static_cast<int64_t>(std::sqrt(static_cast<double>(radius_squared))) + 16;
    for (int64_t i = 0; i < step_limit; ++i) {
        int64_t& major = octant.x_major ? dx : dy;
        int64_t& minor = octant.x_major ? dy : dx;
        major += octant.major_step;
        // The midpoint between the two candidates, times 2 to stay in integers.
        const int64_t doubled_minor = 2 * minor + octant.minor_step;
        const int64_t midpoint = 4 * major * major + doubled_minor * doubled_minor - 4 * radius_squared;
        const bool inwards = octant.minor_step * minor < 0;
        if (inwards ? midpoint >= 0 : midpoint <= 0) {
            minor += octant.minor_step;
        }
        octant = ArcOctantOf(dx, dy);
        plot_arc_point(octant);
        const int64_t c = cross();
        if (c < 0) {
            passed_opposite = true;
        } else if (passed_opposite) {
            return;
        }
    }
}

}  // namespace qp
