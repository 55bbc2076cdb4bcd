// Lines in the twelve line styles: clipping, the per-pixel work of each style,
// ticks, and the round pen of wide lines.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "control/graphics/canvas.h"
#include "control/graphics/line_stepping.h"

namespace qp {

struct GRCanvas::LineContext {
    // Across the line: 0 horizontal ticks, 2 vertical, 1 and 3 diagonal.
    uint16_t tick_direction = 0;
    // The row of the last pixel of styles 10 and 11; none at the start.
    int32_t last_row = INT32_MIN;
    bool steep = false;
    bool skip_first = false;
};

namespace {

bool IsPatterned(int32_t style) {
    return style >= kLineStylePatterned && style <= kLineStylePatternedTriple;
}

bool IsTicked(int32_t style) {
    return style >= kLineStyleTicked && style <= kLineStyleTickedWide;
}

// The style of the base line and of the ticks of a ticked style.
int32_t TickBaseStyle(int32_t style) {
    switch (style) {
        case kLineStyleTicked:
            return kLineStyleThin;
        case kLineStyleTickedDouble:
            return kLineStyleDouble;
        default:
            return kLineStyleWide;
    }
}

struct Offset {
    int32_t x;
    int32_t y;
};

// The point of the midpoint circle of radius r that lies farthest from the
// line through the origin along (dx, dy), on one side of it.
Offset PerpendicularOffset(int32_t dx, int32_t dy, int32_t r) {
    const int64_t d2 = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
    const int64_t length =
        d2 < kSqrtTableSize ? kSqrtTable[d2] : static_cast<int64_t>(std::sqrt(static_cast<double>(d2)) * 1024.0);
    // The direction as a vector of length 1024.
    const int64_t ux = (static_cast<int64_t>(dx) << 20) / length;
    const int64_t uy = (static_cast<int64_t>(dy) << 20) / length;
    // Mirror the plane so that the perpendicular (-uy, ux) falls in the
    // octant the circle walk covers (0 <= x <= y), distances staying the
    // same, and mirror the farthest point back.
    const bool flip_x = -uy < 0;
    const bool flip_y = ux < 0;
    const bool swap = std::abs(uy) > std::abs(ux);
    int64_t tx = flip_x ? -ux : ux;
    int64_t ty = flip_y ? -uy : uy;
    if (swap) {
        std::swap(tx, ty);
    }
    // The values rise to the farthest point and fall after it; once they
    // are a pixel below the best they cannot climb back above it.
    int64_t best = -1;
    int64_t best_x = 0;
    int64_t best_y = r;
    MidpointCircle(r, [&](int32_t x, int32_t y) {
        const int64_t value = std::llabs(x * ty - y * tx);
        if (value > best) {
            best = value;
            best_x = x;
            best_y = y;
        }
        return value >= best - 1024;
    });
    if (swap) {
        std::swap(best_x, best_y);
    }
    if (flip_x) {
        best_x = -best_x;
    }
    if (flip_y) {
        best_y = -best_y;
    }
    return {static_cast<int32_t>(best_x), static_cast<int32_t>(best_y)};
}

}  // namespace

bool GRCanvas::ClipLine(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2) const {
    const int64_t left = state.clip_left;
    const int64_t top = state.clip_top;
    const int64_t right = state.clip_right;
    const int64_t bottom = state.clip_bottom;
    int64_t ax = x1;
    int64_t ay = y1;
    int64_t bx = x2;
    int64_t by = y2;
    const auto x_outside = [&] { return (ax <= left && bx <= left) || (ax >= right && bx >= right); };
    const auto y_outside = [&] { return (ay <= top && by <= top) || (ay >= bottom && by >= bottom); };
    if (x_outside() || y_outside()) {
        return false;
    }
    // Each cut divides by the extent across the edge it cuts at; a segment
    // without that extent cannot cross the edge, and is refused.
    const auto cut_x = [&](bool first, int64_t edge) {
        if (bx == ax) {
            return false;
        }
        if (first) {
            ay = by + (by - ay) * (edge - bx) / (bx - ax);
            ax = edge;
        } else {
            by = ay + (by - ay) * (edge - ax) / (bx - ax);
            bx = edge;
        }
        return !y_outside();
    };
    const auto cut_y = [&](bool first, int64_t edge) {
        if (by == ay) {
            return false;
        }
        if (first) {
            ax = bx + (bx - ax) * (edge - by) / (by - ay);
            ay = edge;
        } else {
            bx = ax + (bx - ax) * (edge - ay) / (by - ay);
            by = edge;
        }
        return !x_outside();
    };
    if ((ax < left && !cut_x(true, left)) || (bx < left && !cut_x(false, left)) ||
        (ax > right && !cut_x(true, right)) || (bx > right && !cut_x(false, right)) ||
        (ay < top && !cut_y(true, top)) || (by < top && !cut_y(false, top)) || (ay > bottom && !cut_y(true, bottom)) ||
        (by > bottom && !cut_y(false, bottom))) {
        return false;
    }
    x1 = static_cast<int16_t>(ax);
    y1 = static_cast<int16_t>(ay);
    x2 = static_cast<int16_t>(bx);
    y2 = static_cast<int16_t>(by);
    return true;
}

void GRCanvas::DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t style, bool clip) {
    if ((style == kLineStyleFillRight || style == kLineStyleFillLeft) && y1 >= y2) {
        style = style == kLineStyleFillRight ? kLineStyleFillLeft : kLineStyleFillRight;
    } else if (style < 0 || style > kLineStyleFillLeft) {
        style = kLineStyleThin;
    }
    LineContext context;
    if (IsTicked(style)) {
        DrawLine(x1, y1, x2, y2, TickBaseStyle(style), clip);
        context.skip_first = true;
    }
    if (clip) {
        const bool upwards = y1 >= y2;
        if (!ClipLine(x1, y1, x2, y2)) {
            return;
        }
        if (style == kLineStyleFillRight || style == kLineStyleFillLeft) {
            // The half-plane goes on above and below the line, up to the row
            // before the clip rectangle's last.
            const auto extend = [&](int32_t from_row, int32_t to_row, int32_t x) {
                for (int32_t y = from_row; y <= to_row; ++y) {
                    if (style == kLineStyleFillLeft) {
                        DrawHLine(state.clip_left, y, x);
                    } else {
                        DrawHLine(x, y, state.clip_right);
                    }
                }
            };
            const GRPoint upper = upwards ? GRPoint{x2, y2} : GRPoint{x1, y1};
            const GRPoint lower = upwards ? GRPoint{x1, y1} : GRPoint{x2, y2};
            extend(state.clip_top, upper.y - 1, upper.x);
            extend(lower.y, state.clip_bottom - 1, lower.x);
        }
    }
    const int32_t dx = std::abs(x2 - x1);
    const int32_t dy = std::abs(y2 - y1);
    context.steep = dy > dx;
    if (IsTicked(style)) {
        const bool same_signs = (x2 >= x1) == (y2 >= y1);
        if (dx > 2 * dy) {
            context.tick_direction = 2;
        } else if (dy > 2 * dx) {
            context.tick_direction = 0;
        } else {
            context.tick_direction = same_signs ? 1 : 3;
        }
    }
    if (style == kLineStyleWide) {
        DrawWideLine(x1, y1, x2, y2);
        return;
    }
    BresenhamLine(x1, y1, x2, y2, [&](int32_t x, int32_t y) { LinePixel(context, style, x, y); });
    if (IsPatterned(style)) {
        // One step back, so that the end pixel shared by two joined lines
        // takes one pattern position and a polyline carries its pattern on.
        const uint32_t carry = (state.line_pattern & state.line_pattern_mask) != 0 ? 1 : 0;
        state.line_pattern = state.line_pattern * 2 + carry;
    }
}

void GRCanvas::LinePixel(LineContext& context, int32_t style, int32_t x, int32_t y) {
    switch (style) {
        case kLineStyleDouble:
        case kLineStyleTriple:
            PlotPixel(x, y);
            if (context.steep) {
                if (x < state.clip_right) {
                    PlotPixel(x + 1, y);
                }
                if (style == kLineStyleTriple && x > state.clip_left) {
                    PlotPixel(x - 1, y);
                }
            } else {
                if (y < state.clip_bottom) {
                    PlotPixel(x, y + 1);
                }
                if (style == kLineStyleTriple && y > state.clip_top) {
                    PlotPixel(x, y - 1);
                }
            }
            return;
        case kLineStylePatterned:
        case kLineStylePatternedDouble:
        case kLineStylePatternedTriple:
            if ((state.line_pattern & 1) != 0) {
                state.line_pattern = state.line_pattern_mask | (state.line_pattern >> 1);
                LinePixel(context, style - kLineStylePatterned, x, y);
            } else {
                state.line_pattern >>= 1;
            }
            return;
        case kLineStyleTicked:
        case kLineStyleTickedDouble:
        case kLineStyleTickedWide: {
            if (context.skip_first) {
                context.skip_first = false;
                return;
            }
            const uint16_t old = state.tick_countdown;
            state.tick_countdown = static_cast<uint16_t>(old - 1);
            if (old != 0) {
                return;
            }
            int32_t half_length = 2;
            if (style == kLineStyleTicked) {
                state.tick_countdown = 8;
            } else if (style == kLineStyleTickedDouble) {
                state.tick_countdown = 16;
                half_length = 4;
            } else {
                state.tick_countdown = static_cast<uint16_t>(8 * state.line_width);
                half_length = static_cast<int16_t>(2 * state.line_width);
            }
            DrawTick(context, x, y, half_length, TickBaseStyle(style));
            return;
        }
        case kLineStyleFillRight:
        case kLineStyleFillLeft:
            if (y == context.last_row) {
                PlotPixel(x, y);
            } else if (style == kLineStyleFillRight && x <= state.clip_right) {
                DrawHLine(x, y, state.clip_right);
            } else if (style == kLineStyleFillLeft && state.clip_left <= x) {
                DrawHLine(state.clip_left, y, x);
            }
            context.last_row = y;
            return;
        default:
            PlotPixel(x, y);
            return;
    }
}

void GRCanvas::DrawTick(const LineContext& context, int32_t x, int32_t y, int32_t half_length, int32_t style) {
    const bool clip = style != kLineStyleWide;
    const auto line = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        DrawLine(static_cast<int16_t>(ax), static_cast<int16_t>(ay), static_cast<int16_t>(bx), static_cast<int16_t>(by),
                 style, clip);
    };
    const int32_t d = (half_length >> 2) + (half_length >> 1) + 1;
    switch (context.tick_direction) {
        case 0:
            line(x - half_length, y, x + half_length, y);
            return;
        case 2:
            line(x, y - half_length, x, y + half_length);
            return;
        case 1:
            line(x - d, y + d, x + d, y - d);
            return;
        default:
            line(x - d, y - d, x + d, y + d);
            return;
    }
}

void GRCanvas::DrawWideLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int16_t r = static_cast<int16_t>(state.line_width >> 1);
    state.colors[kColorFill] = state.colors[kColorPen];
    DrawCircle(x1, y1, r, kCircleFilled);
    const int32_t dx = std::abs(x2 - x1);
    const int32_t dy = std::abs(y2 - y1);
    if (dx == 0 && dy == 0) {
        return;
    }
    DrawCircle(x2, y2, r, kCircleFilled);
    if (dx < 2 && dy < 2) {
        return;
    }
    Offset o = PerpendicularOffset(x2 - x1, y2 - y1, r);
    // Edge A trails on the side the stepping comes from, B leads.
    if (dx > dy) {
        if (x2 > x1 ? o.x > 0 : o.x < 0) {
            o = {-o.x, -o.y};
        }
        BresenhamEdges(x1 + o.x, y1 + o.y, x2 + o.x, y2 + o.y, x1 - o.x, y1 - o.y,
                       [&](int32_t x, int32_t ya, int32_t yb) { DrawVLineClipped(x, ya, yb); });
    } else {
        if (y2 > y1 ? o.y > 0 : o.y < 0) {
            o = {-o.x, -o.y};
        }
        BresenhamEdges(x1 + o.x, y1 + o.y, x2 + o.x, y2 + o.y, x1 - o.x, y1 - o.y,
                       [&](int32_t xa, int32_t y, int32_t xb) { DrawHLineClipped(xa, y, xb); });
    }
}

}  // namespace qp
