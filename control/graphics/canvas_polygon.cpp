// Polygon layers: the edges of every polygon of a layer toggle a one-bit
// plane, row by row to the row's end, and one pass paints the set bits, which
// fills the layer by the even-odd rule with each pixel touched once. The plane
// keeps only where each toggle starts; the paint adds them up along the row.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "control/graphics/canvas.h"

namespace qp {
namespace {

// Rounds down for any sign of a; b is positive.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// floor((a + b m) / d) for m = m0, m0 + 1, ... (d positive), one step at a
// time with no division.
class LinearFloor {
public:
    LinearFloor(int64_t a, int64_t b, int64_t d, int64_t m0)
        : d_(d), step_quotient_(FloorDiv(b, d)), step_remainder_(b - FloorDiv(b, d) * d) {
        const int64_t n = a + b * m0;
        quotient_ = FloorDiv(n, d);
        remainder_ = n - quotient_ * d;
    }
    [[nodiscard]] int64_t Value() const { return quotient_; }
    void Next() {
        quotient_ += step_quotient_;
        remainder_ += step_remainder_;
        if (remainder_ >= d_) {
            remainder_ -= d_;
            ++quotient_;
        }
    }

private:
    int64_t d_;
    int64_t step_quotient_;
    int64_t step_remainder_;
    int64_t quotient_ = 0;
    int64_t remainder_ = 0;
};

// The rows of an edge that is not horizontal, as BresenhamLine steps it: row m
// (0 at the first point, |dy| at the last) and the leftmost pixel the line
// covers in it, for a range of rows without stepping the rows before it.
// BresenhamLine's error after i steps along the major axis is e0 + 2 i minor,
// less 2 major for each step across, and stays in [-2 major, 0): so the steps
// across after i steps are floor((e0 + 2 i minor) / (2 major)) + 1.
class EdgeRows {
public:
    EdgeRows(GRPoint p, GRPoint q)
        : x1_(p.x),
          y1_(p.y),
          adx_(std::abs(int64_t{q.x} - p.x)),
          ady_(std::abs(int64_t{q.y} - p.y)),
          sx_(q.x < p.x ? -1 : 1),
          sy_(q.y < p.y ? -1 : 1) {}

    // The rows from the first that lies in [low, high], and past the last.
    [[nodiscard]] std::pair<int64_t, int64_t> RowsWithin(int32_t low, int32_t high) const {
        const int64_t a = sy_ > 0 ? int64_t{low} - y1_ : y1_ - int64_t{high};
        const int64_t b = sy_ > 0 ? int64_t{high} - y1_ : y1_ - int64_t{low};
        return {std::max<int64_t>(a, 0), std::min(b + 1, ady_ + 1)};
    }

    // visit(m, y, leftmost x) for the rows [first, end).
    template <typename Visit>
    void ForEachRow(int64_t first, int64_t end, Visit&& visit) const {
        const auto row = [&](int64_t m) { return static_cast<int32_t>(y1_ + sy_ * m); };
        if (adx_ < ady_) {
            // One pixel a row, at step m.
            LinearFloor across(-ady_ - (sx_ < 0 ? 1 : 0), 2 * adx_, 2 * ady_, first);
            for (int64_t m = first; m < end; ++m, across.Next()) {
                visit(m, row(m), static_cast<int32_t>(x1_ + sx_ * (across.Value() + 1)));
            }
            return;
        }
        // Steps along x: row m starts at step -floor((e0 + 2 adx - 2 adx m) /
        // (2 ady)), the least i with e0 + 2 i ady >= 2 adx (m - 1) (0 for row 0),
        // and ends where row m + 1 starts (the last row at adx).
        const int64_t e0 = -adx_ - (sy_ < 0 ? 1 : 0);
        LinearFloor start(e0 + 2 * adx_, -2 * adx_, 2 * ady_, sx_ > 0 ? first : first + 1);
        for (int64_t m = first; m < end; ++m, start.Next()) {
            const int64_t step = sx_ > 0 ? std::max<int64_t>(-start.Value(), 0)
                                         : (m == ady_ ? adx_ : -start.Value() - 1);
            visit(m, row(m), static_cast<int32_t>(x1_ + sx_ * step));
        }
    }

private:
    int64_t x1_;
    int64_t y1_;
    int64_t adx_;
    int64_t ady_;
    int32_t sx_;
    int32_t sy_;
};

}  // namespace

void GRCanvas::TogglePlane(int32_t x, int32_t y) {
    // A toggle inverts the row from x to its end: the plane keeps where the
    // inversions start, and the paint adds them up along the row. Left of the
    // canvas it starts at the row's start; right of it, nothing visible.
    if (y < 0 || y >= bitmap.height || x >= bitmap.width) {
        return;
    }
    x = std::max(x, 0);
    uint32_t* row = plane.words.Get() + static_cast<size_t>(y) * plane.words_per_row;
    row[static_cast<uint32_t>(x) >> 5] ^= 1u << (x & 31);
    plane.first_toggled_row = std::min(plane.first_toggled_row, y);
    plane.last_toggled_row = std::max(plane.last_toggled_row, y);
}

void GRCanvas::StartPolygonLayer() {
    if (!plane.words) {
        return;
    }
    std::memset(plane.words.Get(), 0, static_cast<size_t>(plane.words_per_row) * bitmap.height * sizeof(uint32_t));
    plane.first_toggled_row = bitmap.height + 1;
    plane.last_toggled_row = -1;
}

void GRCanvas::StartPolygon(uint32_t fill_style) {
    if (!plane.words) {
        return;
    }
    state.polygon_fill_style = state.fill_pattern ? fill_style : 0;
    edges = PolygonEdgeState{};
}

void GRCanvas::DrawPolygonLine(int16_t vertex_x, int16_t vertex_y) {
    if (!plane.words) {
        return;
    }
    const GRPoint q{vertex_x, vertex_y};
    const GRPoint p = std::exchange(edges.previous_vertex, q);
    if (!std::exchange(edges.has_previous_vertex, true)) {
        return;
    }
    const uint8_t pen = std::exchange(state.colors[kColorPen], state.colors[kColorFill]);
    if (p.y == q.y) {
        // The plane would never see a horizontal edge; paint it here.
        const int32_t low = std::min(p.x, q.x);
        const int32_t high = std::max(p.x, q.x);
        const GRBitmap* pattern = state.fill_pattern.Get();
        if (state.polygon_fill_style == 0) {
            DrawHLine(low, p.y, high);
        } else if (pattern != nullptr && pattern->pixels && p.y >= 0 && p.y < bitmap.height) {
            const uint8_t* tile_row = pattern->Row(p.y % pattern->height);
            uint8_t* out = bitmap.Row(p.y);
            for (int32_t x = std::max(low, 0); x < std::min(high, static_cast<int32_t>(bitmap.width)); ++x) {
                const uint8_t pixel = tile_row[x % pattern->width];
                if (pixel != kPixelTransparent) {
                    out[x] = pixel;
                }
            }
        }
        state.colors[kColorPen] = pen;
        return;
    }
    const int16_t direction = q.y > p.y ? 1 : -1;
    const bool reverses = edges.last_direction != 0 && edges.last_direction != direction;
    // Every row after P's gets one toggle at the leftmost pixel the edge covers
    // there. P's row is toggled only at a local top or bottom; otherwise the
    // incoming edge has toggled it, and what a leftward run adds left of P is
    // painted. Rows off the canvas change nothing, so only the canvas's rows
    // are visited.
    const EdgeRows rows(p, q);
    const auto [first, end] = rows.RowsWithin(0, bitmap.height - 1);
    rows.ForEachRow(first, end, [&](int64_t m, int32_t row, int32_t row_left) {
        if (m != 0 || reverses) {
            TogglePlane(row_left, row);
        } else if (row_left < p.x) {
            DrawHLine(row_left, row, p.x - 1);
        }
    });
    edges.last_direction = direction;
    if (edges.first_direction == 0) {
        edges.first_direction = direction;
        edges.first_edge_start = p;
    }
    state.colors[kColorPen] = pen;
}

void GRCanvas::EndPolygon() {
    if (!plane.words) {
        return;
    }
    // The closing vertex is a local top or bottom: its row takes the toggle
    // that the first edge left out.
    if (edges.last_direction != edges.first_direction && edges.first_direction != 0) {
        TogglePlane(edges.first_edge_start.x, edges.first_edge_start.y);
    }
}

void GRCanvas::EndPolygonLayer() {
    if (!plane.words) {
        return;
    }
    const bool patterned = state.polygon_fill_style != 0;
    const GRBitmap* pattern = state.fill_pattern.Get();
    if (patterned && (pattern == nullptr || !pattern->pixels)) {
        return;
    }
    const uint8_t fill = state.colors[kColorFill];
    const int32_t last_row = std::min(plane.last_toggled_row, bitmap.height - 1);
    for (int32_t y = std::max(plane.first_toggled_row, 0); y <= last_row; ++y) {
        const uint32_t* words = plane.words.Get() + static_cast<size_t>(y) * plane.words_per_row;
        uint8_t* out = bitmap.Row(y);
        const uint8_t* tile_row = patterned ? pattern->Row(y % pattern->height) : nullptr;
        // Each bit becomes the parity of the toggles up to it: set inside.
        uint32_t inside_before = 0;
        for (uint32_t k = 0; k < plane.words_per_row; ++k) {
            uint32_t bits = words[k];
            bits ^= bits << 1;
            bits ^= bits << 2;
            bits ^= bits << 4;
            bits ^= bits << 8;
            bits ^= bits << 16;
            bits ^= inside_before;
            inside_before = (bits >> 31) != 0 ? 0xFFFFFFFFu : 0;
            if (bits == 0) {
                continue;
            }
            const int32_t base = static_cast<int32_t>(k * 32);
            const int32_t count = std::min(32, bitmap.width - base);
            if (!patterned && bits == 0xFFFFFFFFu) {
                std::memset(out + base, fill, static_cast<size_t>(count));
                continue;
            }
            for (int32_t b = 0; b < count; ++b) {
                if ((bits >> b & 1) == 0) {
                    continue;
                }
                const int32_t x = base + b;
                if (!patterned) {
                    out[x] = fill;
                } else if (const uint8_t pixel = tile_row[x % pattern->width]; pixel != kPixelTransparent) {
                    out[x] = pixel;
                }
            }
        }
    }
}

}  // namespace qp
