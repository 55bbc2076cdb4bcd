// Triangles turned and scaled about a point: the shapes of map labels, filled,
// outlined, and haloed.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "control/graphics/canvas.h"
#include "control/mapdb/positions/memo_math.h"

namespace qp {
namespace {

enum ShapeMode : int32_t {
    kShapeOutline = 0,
    kShapeFill = 1,
    kShapeHaloed = 3,
    kShapeOpenHaloed = 4,
};

// Edge positions are kept in 1/256 pixel and rounded half away from zero.
int32_t RoundFixed(int64_t v) {
    return static_cast<int32_t>(v >= 0 ? (v + 128) >> 8 : -((-v + 128) >> 8));
}

int64_t FixedSlope(GRPoint from, GRPoint to) {
    if (to.y <= from.y) {
        return 0;
    }
    return (static_cast<int64_t>(to.x - from.x) << 8) / (to.y - from.y);
}

// The pixel to the side of an edge by which its halo is moved: below or above
// mostly horizontal edges, right or left of the others.
GRPoint HaloOffset(GRPoint a, GRPoint b) {
    const int32_t dx = b.x - a.x;
    const int32_t dy = b.y - a.y;
    if (std::abs(dy) < std::abs(dx)) {
        return {0, static_cast<int16_t>(dx >= 1 ? 1 : -1)};
    }
    return {static_cast<int16_t>(dy >= 1 ? 1 : -1), 0};
}

GRPoint Moved(GRPoint p, GRPoint by) {
    return {static_cast<int16_t>(p.x + by.x), static_cast<int16_t>(p.y + by.y)};
}

}  // namespace

void GRCanvas::FillTriangle(const std::array<GRPoint, 3>& v) {
    int32_t top = 0;
    for (int32_t i = 1; i < 3; ++i) {
        if (v[i].y < v[top].y) {
            top = i;
        }
    }
    int32_t mid = top == 0 ? 1 : 0;
    int32_t bottom = 3 - top - mid;
    if (v[bottom].y < v[mid].y) {
        std::swap(mid, bottom);
    }
    const GRPoint t = v[top];
    const GRPoint m = v[mid];
    const GRPoint b = v[bottom];
    // The short edge runs to the middle vertex and then on to the bottom; the
    // long edge runs from the top to the bottom.
    int64_t short_x = static_cast<int64_t>(t.x) << 8;
    int64_t short_step = FixedSlope(t, m);
    int64_t long_x = static_cast<int64_t>(t.x) << 8;
    const int64_t long_step = FixedSlope(t, b);
    const uint8_t pen = std::exchange(state.colors[kColorPen], state.colors[kColorFill]);
    for (int32_t y = t.y; y < b.y; ++y) {
        if (y == m.y) {
            short_x = static_cast<int64_t>(m.x) << 8;
            short_step = FixedSlope(m, b);
        }
        DrawHLineClipped(RoundFixed(short_x), y, RoundFixed(long_x));
        short_x += short_step;
        long_x += long_step;
    }
    if (m.y == b.y) {
        short_x = static_cast<int64_t>(m.x) << 8;
    }
    if (RoundFixed(short_x) != RoundFixed(long_x)) {
        DrawHLineClipped(RoundFixed(short_x), b.y, RoundFixed(long_x));
    }
    state.colors[kColorPen] = pen;
}

void GRCanvas::DrawShape(const std::array<GRPoint, 3>& points, int32_t mode, int16_t angle, int32_t scale,
                         GRPoint position) {
    std::array<GRPoint, 3> v = points;
    if (scale != 0) {
        const int64_t s = static_cast<int64_t>(SinDeg(angle) * 1024) * scale;
        const int64_t c = static_cast<int64_t>(CosDeg(angle) * 1024) * scale;
        for (GRPoint& p : v) {
            const int64_t x = p.x;
            const int64_t y = p.y;
            p = {static_cast<int16_t>(((x * c - y * s) >> 10) + position.x),
                 static_cast<int16_t>(((y * c + x * s) >> 10) + position.y)};
        }
    }
    if (mode != kShapeOutline) {
        FillTriangle(v);
    }
    if (mode == kShapeFill) {
        return;
    }
    const int32_t edge_count = mode == kShapeOpenHaloed ? 2 : 3;
    const auto line = [&](GRPoint a, GRPoint b) { DrawLine(a.x, a.y, b.x, b.y, kLineStyleThin, true); };
    for (int32_t i = 0; i < edge_count; ++i) {
        line(v[i], v[(i + 1) % 3]);
    }
    if (mode != kShapeHaloed && mode != kShapeOpenHaloed) {
        return;
    }
    const uint8_t pen = std::exchange(state.colors[kColorPen], state.colors[7]);
    std::array<GRPoint, 3> offsets;
    for (int32_t i = 0; i < edge_count; ++i) {
        offsets[i] = HaloOffset(v[i], v[(i + 1) % 3]);
        line(Moved(v[i], offsets[i]), Moved(v[(i + 1) % 3], offsets[i]));
    }
    // Where two moved edges meet at a vertex, the pixel diagonal to it closes
    // the gap between them; an open outline has no edge after its last.
    for (int32_t i = 0; i < edge_count; ++i) {
        const int32_t next = (i + 1) % 3;
        if (next >= edge_count) {
            break;
        }
        const GRPoint before = offsets[i];
        const GRPoint after = offsets[next];
        PlotClipped(v[next].x + (before.x != 0 ? before.x : after.x), v[next].y + (before.y != 0 ? before.y : after.y));
    }
    state.colors[kColorPen] = pen;
}

}  // namespace qp
