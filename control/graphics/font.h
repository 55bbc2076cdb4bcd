// The built-in bitmap fonts: GRFont, a header of metrics with a code map per
// character set and the glyph tables, and GlyphRecord, one glyph with its
// pixel block and, in the fonts that have them, its image at 45 degrees.
// Pixels are 254 for strokes, 253 for the halo around them and 255 for
// transparent, with a margin of the halo's width on every side.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/text/cell_string.h"

namespace qp {

inline constexpr int32_t kCharacterSetCount = 3;

struct GlyphRecord {
    // Ink width; negative for the missing glyph, which still advances by
    // width + spacing.
    int8_t width = 0;
    // 0 for glyphs without pixels, such as the space.
    uint8_t height = 0;
    // Rows from the top of the text line to the glyph's first row.
    uint8_t top = 0;
    // Bytes per pixel row: width + 2 x halo margin.
    uint8_t stride = 0;
    uint8_t diagonal_width = 0;
    uint8_t diagonal_height = 0;
    uint8_t diagonal_stride = 0;
    // The diagonal image's ink box from the glyph's baseline point: columns to
    // its left edge and rows up to its top edge.
    int8_t diagonal_x_offset = 0;
    uint8_t diagonal_y_offset = 0;
    // Along the text direction, before the diagonal spacing.
    uint8_t diagonal_advance = 0;
    uint8_t zero[2] = {0, 0};
    // (width + 2m) x (height + 2m) bytes; null when the height is 0.
    const uint8_t* pixels = nullptr;
    // diagonal stride x (diagonal height + 2m) bytes, or null.
    const uint8_t* diagonal_pixels = nullptr;
    // The same blocks as runs (see GlyphRunsOfRow), so that text is drawn a
    // run at a time rather than a pixel at a time; null for a block with
    // other values than 253, 254 and 255, or where none were made.
    const uint16_t* runs = nullptr;
    const uint16_t* diagonal_runs = nullptr;
    // The upright block's rows as byte masks (see GlyphRowBytes), so that a
    // row is written sixteen pixels at a time; null where there are no runs.
    const uint8_t* row_bytes = nullptr;
};

// Per row of a block with runs, in pieces of sixteen pixels: the pieces of
// its stroke mask (255 at the pixels 254, else 0), then those of its ink mask
// (255 at 253 and 254).
[[nodiscard]] inline int32_t GlyphRowPieces(int32_t stride) {
    return (stride + 15) / 16;
}
[[nodiscard]] inline const uint8_t* GlyphRowBytes(const uint8_t* row_bytes, int32_t stride, int32_t row, bool ink) {
    const int32_t pieces = GlyphRowPieces(stride);
    return row_bytes + (2 * row + (ink ? 1 : 0)) * pieces * 16;
}

// The runs of a pixel block: per row an offset (from the start) to the row's
// stroke runs (pixels 254) and ink runs (253 and 254 together), each a count
// followed by that many (first column, length) pairs.
struct GlyphRowRuns {
    const uint16_t* strokes;
    const uint16_t* ink;
};
[[nodiscard]] inline GlyphRowRuns GlyphRunsOfRow(const uint16_t* runs, int32_t row) {
    const uint16_t* strokes = runs + runs[row];
    return {strokes, strokes + 1 + 2 * strokes[0]};
}

struct GRFont {
    // Header bytes 0 to 9.
    uint8_t line_height = 0;
    uint8_t line_gap = 0;
    uint8_t spacing = 0;
    uint8_t top_margin = 0;
    uint8_t cap_height = 0;
    // m: the halo's width, and the pixel blocks' margin.
    uint8_t halo = 0;
    // Metrics of the diagonal glyphs, zero in fonts without them; byte 7 (the
    // second) is their spacing.
    std::array<uint8_t, 4> diagonal{};
    // Code to glyph index per character set; glyph 0 is the missing glyph.
    std::array<std::array<uint8_t, 256>, kCharacterSetCount> maps{};
    std::array<const GlyphRecord*, kCharacterSetCount> glyphs{};

    [[nodiscard]] bool HasDiagonalGlyphs() const { return diagonal[0] != 0; }
    [[nodiscard]] uint8_t DiagonalSpacing() const { return diagonal[1]; }
    // Rows from one line's top to the next one's.
    [[nodiscard]] int32_t LineAdvance() const { return line_height + line_gap - top_margin; }
    // The glyph that shows a cell; a set outside 0 to 2 shows the missing glyph.
    [[nodiscard]] const GlyphRecord& Glyph(CharCell cell) const {
        if (cell.set >= kCharacterSetCount) {
            return glyphs[0][0];
        }
        return glyphs[cell.set][maps[cell.set][cell.code]];
    }
};

}  // namespace qp
