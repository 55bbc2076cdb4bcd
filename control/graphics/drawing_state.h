// The drawing state of a canvas: font, line pattern, clip rectangle, fill
// pattern, colour slots, line width and symbol library. A copy shares the fill
// pattern with the state it was copied from.
#pragma once

#include <array>
#include <cstdint>

#include "control/graphics/bitmap.h"
#include "control/graphics/graphics_types.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

struct GRFont;
struct SymbolLibrary;

struct DrawingState {
    // Built-in data, never counted.
    const GRFont* font = nullptr;
    uint32_t line_pattern = 0;
    // The bit that marks the pattern's last position.
    uint32_t line_pattern_mask = 0;
    // Counts down the pixels between the ticks of line styles 7 to 9.
    uint16_t tick_countdown = 0;
    // The clip rectangle, all four bounds inclusive.
    int16_t clip_left = 0;
    int16_t clip_top = 0;
    int16_t clip_right = 0;
    int16_t clip_bottom = 0;
    CountedPtr<GRBitmap> fill_pattern;
    // 0 fills polygons in the fill colour, anything else with the fill pattern.
    uint32_t polygon_fill_style = 0;
    std::array<uint8_t, kColorTypeCount> colors{};
    uint16_t line_width = 0;
    // One of the graphics manager's slots, which outlive every canvas.
    SymbolLibrary* symbol_library = nullptr;
};

}  // namespace qp
