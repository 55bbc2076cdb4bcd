// Polygon layers: the edges of every polygon of a layer toggle a one-bit
// plane, row by row to the row's end, and one pass paints the set bits, which
// fills the layer by the even-odd rule with each pixel touched once.
#include <algorithm>
#include <cstring>
#include <utility>

#include "control/graphics/canvas.h"
#include "control/graphics/line_stepping.h"

namespace qp {
namespace {

constexpr GRPoint kNoVertex{-1, -1};

}  // namespace

void GRCanvas::TogglePlane(int32_t x, int32_t y) {
    // Toggling left of the canvas inverts the whole visible row; right of it,
    // nothing visible.
    if (y < 0 || y >= bitmap.height || x >= bitmap.width) {
        return;
    }
    x = std::max(x, 0);
    uint32_t* row = plane.words.Get() + static_cast<size_t>(y) * plane.words_per_row;
    const uint32_t first_word = static_cast<uint32_t>(x) >> 5;
    row[first_word] ^= 0xFFFFFFFFu << (x & 31);
    for (uint32_t k = first_word + 1; k < plane.words_per_row; ++k) {
        row[k] = ~row[k];
    }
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
    const GRPoint p = std::exchange(edges.previous_vertex, GRPoint{vertex_x, vertex_y});
    const GRPoint q{vertex_x, vertex_y};
    if (p == kNoVertex) {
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
    // painted.
    int32_t row = p.y;
    int32_t row_left = p.x;
    const auto finish_row = [&] {
        if (row != p.y || reverses) {
            TogglePlane(row_left, row);
        } else if (row_left < p.x) {
            DrawHLine(row_left, row, p.x - 1);
        }
    };
    BresenhamLine(p.x, p.y, q.x, q.y, [&](int32_t x, int32_t y) {
        if (y == row) {
            row_left = std::min(row_left, x);
            return;
        }
        finish_row();
        row = y;
        row_left = x;
    });
    finish_row();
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
        for (uint32_t k = 0; k < plane.words_per_row; ++k) {
            const uint32_t bits = words[k];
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
