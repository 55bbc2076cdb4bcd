// Pens, lines with dash patterns and width, and filled polygons.
#include "platform/gdi/pens.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// The brush that fills every context's polygons.
constexpr COLORREF kBrushColour = RGB(255, 255, 255);
// Contexts whose `pen` is null draw with this one without being counted in `selected`; once it is
// selected explicitly it is counted like other pens.
GdiObject g_black_pen{PS_SOLID, 1, RGB(0, 0, 0), true, 0};

const GdiObject& PenOf(HDC dc) {
    return dc->pen != nullptr ? *dc->pen : g_black_pen;
}

// On/off runs in pixels of the cosmetic styles.
std::vector<int> DashPattern(int style) {
    switch (style) {
        case PS_DASH:
            return {6, 2};
        case PS_DOT:
            return {2, 2};
        case PS_DASHDOT:
            return {6, 2, 2, 2};
        case PS_DASHDOTDOT:
            return {6, 2, 2, 2, 2, 2};
        default:
            return {};
    }
}

// Runs alternate between drawn and gap, beginning with drawn. For {6, 2} the period is 8: phase 13
// gives 5, inside the first run, so the pixel is on; phase 15 gives 7, which is 1 into the second
// run, so it is off. The pattern must not be empty, as the period would then be 0; DrawLine tests
// for that first.
bool PatternOn(const std::vector<int>& pattern, int phase) {
    int period = 0;
    for (int run : pattern) {
        period += run;
    }
    int at = phase % period;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (at < pattern[i]) {
            return i % 2 == 0;
        }
        at -= pattern[i];
    }
    return true;
}

void Plot(HDC dc, int x, int y, int width, COLORREF colour) {
    Bitmap& surface = dc->Surface();
    if (width <= 1) {
        if (surface.Contains(x, y)) {
            surface.SetPixel(x, y, colour);
        }
        return;
    }
    // A wide pen is a square brush of the pen's width centred on the line.
    const int lo = -(width / 2);
    // Width 3 covers offsets -1 to 1; width 4 covers -2 to 1, the extra pixel lying towards the
    // smaller coordinates.
    for (int dy = lo; dy < lo + width; ++dy) {
        for (int dx = lo; dx < lo + width; ++dx) {
            if (surface.Contains(x + dx, y + dy)) {
                surface.SetPixel(x + dx, y + dy, colour);
            }
        }
    }
}

// Cuts the line (x0, y0)-(x1, y1) to the rectangle lo..hi on both axes
// (Liang-Barsky); false when nothing of it lies inside.
bool ClipLine(double& x0, double& y0, double& x1, double& y1, double lo_x, double lo_y, double hi_x, double hi_y) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    double t0 = 0.0;
    double t1 = 1.0;
    // A point of the line is the start plus t times (dx, dy), and each side of the rectangle
    // allows the t with p * t <= q. A negative p means the line enters across that side and raises
    // t0; a positive one means it leaves and lowers t1. For x from -10 to 30 against 0..20, t0 is
    // -10 / -40 = 0.25 and t1 is 30 / 40 = 0.75, which cuts the line to 0..20.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - lo_x, hi_x - x0, y0 - lo_y, hi_y - y0};
    for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this side, so it is either wholly outside it or not limited by
        // it, and there is nothing to divide by.
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) {
        return false;
    }
    // Both new ends are reckoned from the old start, which the next lines overwrite.
    const double ox = x0;
    const double oy = y0;
    x0 = ox + t0 * dx;
    y0 = oy + t0 * dy;
    x1 = ox + t1 * dx;
    y1 = oy + t1 * dy;
    return true;
}

// Bresenham from (x0, y0) towards (x1, y1), the last pixel left out. A line
// reaching far beyond the surface is first cut to a margin around it, so
// that huge coordinates cost no more than the pixels that can show.
void DrawLine(HDC dc, int x0, int y0, int x1, int y1) {
    const GdiObject& pen = PenOf(dc);
    if (pen.style == PS_NULL) {
        return;
    }
    // An empty pattern draws every pixel, which is also what PS_SOLID gets.
    const std::vector<int> pattern = pen.width > 1 ? std::vector<int>{} : DashPattern(pen.style);
    // The brush reaches at most half the pen's width from the line, so an end cut at this distance
    // leaves no mark on the surface.
    const int64_t margin = int64_t{pen.width} + 2;
    const int64_t w = dc->Surface().Width();
    const int64_t h = dc->Surface().Height();
    const auto far = [&](int64_t x, int64_t y) { return x < -margin || y < -margin || x > w + margin || y > h + margin; };
    int64_t from_x = x0, from_y = y0, to_x = x1, to_y = y1;
    bool include_last = false;
    if (far(from_x, from_y) || far(to_x, to_y)) {
        double ax = x0, ay = y0, bx = x1, by = y1;
        if (!ClipLine(ax, ay, bx, by, -margin, -margin, w + margin, h + margin)) {
            return;
        }
        // Only the caller's own end point is left out. Where the far end was cut off, the new end
        // is a pixel in the middle of the line and is drawn.
        include_last = far(to_x, to_y);
        from_x = std::llround(ax), from_y = std::llround(ay), to_x = std::llround(bx), to_y = std::llround(by);
    }
    int64_t x = from_x;
    int64_t y = from_y;
    const int64_t dx = std::llabs(to_x - from_x);
    const int64_t dy = -std::llabs(to_y - from_y);
    const int sx = from_x < to_x ? 1 : -1;
    const int sy = from_y < to_y ? 1 : -1;
    // `dy` is kept negative, so one error term serves both axes. From (0, 0) to (3, 1) it starts
    // at 3 - 1 = 2 and the three steps plot (0, 0), (1, 0) and (2, 1), leaving out (3, 1).
    int64_t err = dx + dy;
    const int64_t steps = std::max(dx, -dy) + (include_last ? 1 : 0);
    for (int64_t i = 0; i < steps; ++i) {
        if (pattern.empty() || PatternOn(pattern, dc->pattern_phase)) {
            Plot(dc, static_cast<int>(x), static_cast<int>(y), pen.width, pen.colour);
        }
        // Gap pixels count as well, or the pattern would never get past its first gap.
        ++dc->pattern_phase;
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Fills row by row between pairs of edge crossings. It reads points[0] at once, so the caller must
// pass at least one point.
void FillPolygon(HDC dc, const POINT* points, int count, COLORREF colour) {
    Bitmap& surface = dc->Surface();
    int min_y = points[0].y;
    int max_y = points[0].y;
    for (int i = 1; i < count; ++i) {
        min_y = std::min(min_y, points[i].y);
        max_y = std::max(max_y, points[i].y);
    }
    min_y = std::max(min_y, 0);
    max_y = std::min(max_y, surface.Height() - 1);
    std::vector<double> crossings;
    for (int y = min_y; y <= max_y; ++y) {
        // Points have whole coordinates, so a row sampled at its centre never runs through a
        // corner. Horizontal edges are therefore never crossed, and the division below never meets
        // equal heights.
        const double cy = y + 0.5;
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const POINT& a = points[i];
            const POINT& b = points[(i + 1) % count];
            if ((a.y <= cy) != (b.y <= cy)) {
                crossings.push_back(a.x + (cy - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        // Clamped to the surface before they become pixels: a span that ends
        // on the first column of the coordinate range ends one column before
        // it, which no int holds.
        const double width = surface.Width();
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // A pixel belongs to the span when its centre is at or after the first crossing and
            // before the second. Crossings at 2.0 and 5.0 give pixels 2 to 4, so a neighbouring
            // shape that starts at 5 shares no column. A span wholly off the surface ends up with
            // `from` greater than `to`.
            const int from = static_cast<int>(std::clamp(std::ceil(crossings[i] - 0.5), 0.0, width));
            const int to = static_cast<int>(std::clamp(std::ceil(crossings[i + 1] - 0.5) - 1, -1.0, width - 1));
            for (int x = from; x <= to; ++x) {
                surface.SetPixel(x, y, colour);
            }
        }
    }
}

}  // namespace

void ForgetDeviceContextNumber(int32_t number);

DeviceContext::~DeviceContext() {
    // The number goes first, so that lookups stop finding the context before its pen is given
    // back. That pen still exists, because DeleteObject refuses one that is counted as selected.
    ForgetDeviceContextNumber(number_);
    if (pen != nullptr) {
        --pen->selected;
    }
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style < PS_SOLID || style > PS_NULL) {
        return nullptr;
    }
    // The high byte is cleared here because Plot hands the colour to the bitmap as it is.
    return new GdiObject{style, std::max(width, 1), colour & 0x00FFFFFFu, false, 0};
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr || object == nullptr) {
        return nullptr;
    }
    // A null pen was never counted, so it is answered as the stock pen with no count taken off.
    // Selecting the pen already held takes its count down and up again, which leaves it unchanged.
    GdiObject* previous = dc->pen;
    if (previous == nullptr) {
        previous = &g_black_pen;
    } else {
        --previous->selected;
    }
    ++object->selected;
    dc->pen = object;
    dc->pattern_phase = 0;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    // The stock pen is a static object, not one made with new, so it must never reach the delete.
    if (object == nullptr || object->stock || object->selected > 0) {
        return false;
    }
    delete object;
    return true;
}

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr) {
        return false;
    }
    if (previous != nullptr) {
        *previous = {dc->position_x, dc->position_y};
    }
    dc->position_x = x;
    dc->position_y = y;
    // A move begins a new figure and restarts the dashes; LineTo leaves the phase alone, so joined
    // lines carry the pattern on.
    dc->pattern_phase = 0;
    return true;
}

bool LineTo(HDC dc, int x, int y) {
    if (dc == nullptr) {
        return false;
    }
    // The end pixel left out here is the first one that a following LineTo draws.
    DrawLine(dc, dc->position_x, dc->position_y, x, y);
    dc->position_x = x;
    dc->position_y = y;
    return true;
}

bool Polyline(HDC dc, const POINT* points, int count) {
    if (dc == nullptr || points == nullptr || count < 2) {
        return false;
    }
    dc->pattern_phase = 0;
    for (int i = 1; i < count; ++i) {
        DrawLine(dc, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
    }
    return true;
}

bool Polygon(HDC dc, const POINT* points, int count) {
    if (dc == nullptr || points == nullptr || count < 2) {
        return false;
    }
    // Filled before the outline is drawn, so that the fill does not cover the inner half of a wide
    // pen's edge.
    FillPolygon(dc, points, count, kBrushColour);
    dc->pattern_phase = 0;
    for (int i = 0; i < count; ++i) {
        const POINT& a = points[i];
        // The remainder closes the figure: with 3 points the last edge runs from point 2 back to
        // point 0. Each corner starts one edge, so leaving out last pixels opens no gap.
        const POINT& b = points[(i + 1) % count];
        DrawLine(dc, a.x, a.y, b.x, b.y);
    }
    return true;
}

}  // namespace platform
