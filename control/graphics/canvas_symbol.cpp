// Symbols on a canvas: drawn at a point or centred on it, with an optional
// border around their silhouette, and on a wrap-around canvas.
#include <algorithm>
#include <array>

#include "control/graphics/canvas.h"
#include "control/graphics/graphics_manager.h"

namespace qp {
namespace {

// Draws symbols by id from the canvas's current library, in the pen colour where the bitmap holds
// placeholder pixels. Both drawing calls first check that a library is set, then ask SymbolToDraw
// for the bitmap, which keeps the last one resolved so that repeated symbols need no new lookup.
// The plain call clips and can centre and border the symbol; the wrapped one splits it at the
// canvas edges.
constexpr int32_t kColorSymbolBorder = 16;

// Where the silhouette goes around a symbol with a border.
constexpr std::array<GRPoint, 12> kBorderOffsets = {{
    {0, 1},
    {0, -1},
    {0, -2},
    {0, 2},
    {1, 0},
    {1, 1},
    {1, -1},
    {-1, 0},
    {-1, 1},
    {-1, -1},
    {2, 0},
    {-2, 0},
}};

}  // namespace

// Needs a library that is not null. The result points into last_symbol_, so the next call for
// another symbol overwrites it.
const GRCanvas::LastSymbol* GRCanvas::SymbolToDraw(int32_t symbol_id) {
    const uint32_t changes = TheGraphicsManager().symbol_changes.load(std::memory_order_acquire);
    if (last_symbol_.library != state.symbol_library || last_symbol_.id != symbol_id ||
        last_symbol_.changes != changes) {
        SymbolForDrawing symbol;
        uint32_t resolved_at = 0;
        // A failed lookup is remembered too, and is not tried again until the library, the id or
        // the change count differs.
        last_symbol_.found = ResolveSymbol(*state.symbol_library, symbol_id, symbol, &resolved_at);
        last_symbol_.library = state.symbol_library;
        last_symbol_.id = symbol_id;
        // The count reported by the lookup is kept, not the one loaded above, as symbols may
        // change between the two.
        last_symbol_.changes = resolved_at;
        last_symbol_.bitmap = std::move(symbol.bitmap);
        last_symbol_.centre = symbol.centre;
    }
    if (!last_symbol_.found || !last_symbol_.bitmap || !last_symbol_.bitmap->pixels) {
        return nullptr;
    }
    return &last_symbol_;
}

void GRCanvas::DrawSymbol(int32_t at_x, int32_t at_y, int32_t symbol_id, bool center, bool draw_border) {
    if (state.symbol_library == nullptr) {
        return;
    }
    const LastSymbol* symbol = SymbolToDraw(symbol_id);
    if (symbol == nullptr) {
        return;
    }
    const GRBitmap& b = *symbol->bitmap;
    // In 64 bits: the point may lie anywhere in 32 bits.
    int64_t x = at_x;
    int64_t y = at_y;
    if (center) {
        x -= symbol->centre.x;
        y -= symbol->centre.y;
    }
    if (draw_border) {
        const uint8_t border = state.colors[kColorSymbolBorder];
        for (const GRPoint offset : kBorderOffsets) {
            // Clipping comes before the casts to 32 bits, so the row numbers fit. With y 50,
            // offset -2 and a clip top of 50, drawing starts at bitmap row 2.
            const int64_t left = std::max<int64_t>(x + offset.x, state.clip_left);
            const int64_t top = std::max<int64_t>(y + offset.y, state.clip_top);
            const int64_t right = std::min<int64_t>(x + offset.x + b.width - 1, state.clip_right);
            const int64_t bottom = std::min<int64_t>(y + offset.y + b.height - 1, state.clip_bottom);
            for (int64_t py = top; py <= bottom; ++py) {
                const uint8_t* in = b.Row(static_cast<int32_t>(py - y - offset.y));
                uint8_t* out = bitmap.Row(static_cast<int32_t>(py));
                for (int64_t px = left; px <= right; ++px) {
                    if (in[px - x - offset.x] != kPixelTransparent) {
                        out[px] = border;
                    }
                }
            }
        }
    }
    // The placeholder pixels take the pen colour, as on a wrap-around canvas.
    const uint8_t mark = state.colors[kColorPen];
    // Drawn after the border, so that the symbol covers the silhouettes beneath it.
    BlitClipped(x, y, b.width, b.height, b.pixels.Get(), b.stride, mark, mark);
}

// Takes x and y as the upper left corner, without centring.
void GRCanvas::DrawWrappedSymbol(int32_t x, int32_t y, int32_t symbol_id) {
    if (state.symbol_library == nullptr) {
        return;
    }
    const LastSymbol* symbol = SymbolToDraw(symbol_id);
    if (symbol == nullptr) {
        return;
    }
    const GRBitmap& b = *symbol->bitmap;
    BlitWrapped(x, y, b.width, b.height, b.pixels.Get(), b.stride, state.colors[kColorPen], state.colors[kColorFill]);
}

}  // namespace qp
