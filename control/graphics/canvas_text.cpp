// Text on a canvas: the passes of DrawText, upright and angled text,
// highlighted text and text on a wrap-around canvas.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "control/graphics/canvas.h"
#include "control/graphics/font.h"
#include "control/graphics/text_layout.h"
#include "control/mapdb/positions/memo_math.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

// The colour slots that text uses.
constexpr int32_t kColorText = 1;
constexpr int32_t kColorHalo = 2;
constexpr int32_t kColorShadowText = 3;
constexpr int32_t kColorShadow = 4;
constexpr int32_t kColorAlternate = 10;
constexpr int32_t kColorHighlightBox = 11;
constexpr int32_t kColorAlternate12 = 12;
constexpr int32_t kColorHighlightBox13 = 13;
constexpr int32_t kColorAlternate14 = 14;
constexpr int32_t kColorAlternate15 = 15;

// Slot 10, 12, 14 or 15 by flags 0x10 and 0x20.
int32_t AlternateSlot(uint16_t style) {
    const bool s10 = (style & kTextColor12) != 0;
    const bool s20 = (style & kTextShadowOrColor14) != 0;
    if (s10 && s20) {
        return kColorAlternate15;
    }
    if (s10) {
        return kColorAlternate12;
    }
    return s20 ? kColorAlternate14 : kColorAlternate;
}

// The five sectors of text angles, each with its own glyph images.
enum class TextSector { Upright, QuarterLeft, QuarterRight, Diagonal, DiagonalTurned };

TextSector SectorOf(int16_t angle) {
    if (angle >= 67) {
        return TextSector::QuarterLeft;
    }
    if (angle <= -67) {
        return TextSector::QuarterRight;
    }
    if (angle >= 24) {
        return TextSector::Diagonal;
    }
    if (angle <= -24) {
        return TextSector::DiagonalTurned;
    }
    return TextSector::Upright;
}

// Glyph runs are mostly a few pixels long: short ones are written directly
// (overlapping stores cover every length), long ones by memset.
inline void FillRun(uint8_t* out, uint8_t color, size_t length) {
    if (length >= 8) {
        std::memset(out, color, length);
    } else if (length >= 4) {
        const uint32_t four = color * 0x01010101u;
        std::memcpy(out, &four, 4);
        std::memcpy(out + length - 4, &four, 4);
    } else if (length > 0) {
        out[0] = color;
        out[length / 2] = color;
        out[length - 1] = color;
    }
}

// Sixteen pixels, written through a byte mask.
using PixelPiece = uint8_t __attribute__((vector_size(16)));

inline void FillMasked(uint8_t* out, const uint8_t* mask_bytes, const PixelPiece& fill) {
    PixelPiece pixels;
    PixelPiece mask;
    std::memcpy(&pixels, out, sizeof pixels);
    std::memcpy(&mask, mask_bytes, sizeof mask);
    pixels = (pixels & ~mask) | (fill & mask);
    std::memcpy(out, &pixels, sizeof pixels);
}

// Rows first to last of a glyph block placed with its first row at `out`,
// through its row byte masks: its strokes, or its ink.
inline void FillGlyphRows(uint8_t* out, int32_t out_stride, const uint8_t* row_bytes, int32_t block_stride,
                          int32_t first, int32_t last, bool ink, uint8_t color) {
    const PixelPiece fill = PixelPiece{} + color;
    const int32_t pieces = GlyphRowPieces(block_stride);
    for (int32_t row = first; row <= last; ++row) {
        const uint8_t* masks = GlyphRowBytes(row_bytes, block_stride, row, ink);
        uint8_t* at = out + static_cast<ptrdiff_t>(row) * out_stride;
        FillMasked(at, masks, fill);
        for (int32_t k = 1; k < pieces; ++k) {
            FillMasked(at + 16 * k, masks + 16 * k, fill);
        }
    }
}

}  // namespace

// Where the glyphs of angled text go: positions along the text direction and
// across it, turned by the angle, in 1/64 pixel.
struct GRCanvas::TextPen {
    const GRFont* font = nullptr;
    TextSector sector = TextSector::Upright;
    int64_t x64 = 0;
    int64_t y64 = 0;
    int64_t cos64 = 0;
    int64_t sin64 = 0;
    // Along the text direction in 1/64 pixel, and across it in pixels.
    int64_t along64 = 0;
    int32_t across = 0;

    // The canvas pixel of the point `across` rows below the pen.
    void Point(int32_t below, int64_t& x, int64_t& y) const {
        const int64_t v = across + below;
        x = (x64 + ((along64 * cos64) >> 6) + v * sin64 + 32) >> 6;
        y = (y64 - ((along64 * sin64) >> 6) + v * cos64 + 32) >> 6;
    }
};

void GRCanvas::BlitClipped(int64_t x, int64_t y, int32_t width, int32_t height, const uint8_t* source,
                           int32_t source_stride, uint8_t c254, uint8_t c253, const uint16_t* runs,
                           const uint8_t* row_bytes) {
    const int64_t left = std::max<int64_t>(x, state.clip_left);
    const int64_t top = std::max<int64_t>(y, state.clip_top);
    const int64_t right = std::min<int64_t>(x + width - 1, state.clip_right);
    const int64_t bottom = std::min<int64_t>(y + height - 1, state.clip_bottom);
    if (source == nullptr || left > right || top > bottom || bitmap.pixels.Get() == nullptr) {
        return;
    }
    // Text is drawn in one colour over 254 only, or over 253 and 254 alike:
    // then every run is one fill. Other pairs go pixel by pixel.
    const bool strokes_only = c253 == kPixelTransparent && c254 != kPixelTransparent;
    const bool all_ink = c253 == c254 && c254 != kPixelTransparent;
    if (runs != nullptr && (strokes_only || all_ink)) {
        // Most glyphs lie wholly inside the clip: their runs need no cutting,
        // and where the clip also holds the pixels up to the last piece's end
        // (which the masks leave as they are) the rows go by pieces.
        const bool whole_rows = left == x && right == x + width - 1;
        const int32_t pieces = GlyphRowPieces(width);
        if (whole_rows && row_bytes != nullptr && x + int64_t{16} * pieces - 1 <= state.clip_right &&
            x + int64_t{16} * pieces <= Size().width) {
            FillGlyphRows(bitmap.Row(static_cast<int32_t>(y)) + x, bitmap.stride, row_bytes, width,
                          static_cast<int32_t>(top - y), static_cast<int32_t>(bottom - y), !strokes_only, c254);
            return;
        }
        for (int64_t row_y = top; row_y <= bottom; ++row_y) {
            const GlyphRowRuns row = GlyphRunsOfRow(runs, static_cast<int32_t>(row_y - y));
            const uint16_t* run = strokes_only ? row.strokes : row.ink;
            uint8_t* out = bitmap.Row(static_cast<int32_t>(row_y));
            if (whole_rows) {
                out += x;
                for (uint16_t k = 0; k < run[0]; ++k) {
                    FillRun(out + run[1 + 2 * k], c254, run[2 + 2 * k]);
                }
                continue;
            }
            for (uint16_t k = 0; k < run[0]; ++k) {
                const int64_t first = std::max<int64_t>(x + run[1 + 2 * k], left);
                const int64_t last = std::min<int64_t>(x + run[1 + 2 * k] + run[2 + 2 * k] - 1, right);
                if (first <= last) {
                    FillRun(out + first, c254, static_cast<size_t>(last - first + 1));
                }
            }
        }
        return;
    }
    BlitPixels(bitmap.Row(static_cast<int32_t>(top)) + left, bitmap.stride,
               source + (top - y) * source_stride + (left - x), source_stride, static_cast<int32_t>(right - left + 1),
               static_cast<int32_t>(bottom - top + 1), c254, c253);
}

void GRCanvas::BlitColumn(int64_t x, int64_t y, int32_t step, const uint8_t* source, int32_t count, uint8_t c254,
                          uint8_t c253) {
    if (x < state.clip_left || x > state.clip_right || count <= 0 || bitmap.pixels.Get() == nullptr) {
        return;
    }
    // The source pixels whose rows lie inside the clip rectangle.
    int32_t first = 0;
    int32_t last = count - 1;
    const auto row_of = [&](int32_t i) { return y + static_cast<int64_t>(i) * step; };
    while (first <= last && (row_of(first) < state.clip_top || row_of(first) > state.clip_bottom)) {
        ++first;
    }
    while (last >= first && (row_of(last) < state.clip_top || row_of(last) > state.clip_bottom)) {
        --last;
    }
    if (first > last) {
        return;
    }
    BlitPixels(bitmap.Row(static_cast<int32_t>(row_of(first))) + x, step * bitmap.stride, source + first, 1, 1,
               last - first + 1, c254, c253);
}

void GRCanvas::BlitWrapped(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* source,
                           int32_t source_stride, uint8_t c254, uint8_t c253) {
    const GRSize size = Size();
    const WrappedPieces split = SplitWrapped(x, y, width, height, size);
    for (int32_t p = 0; p < split.count; ++p) {
        const GRRect& piece = split.pieces[p];
        const int32_t sx = WrappedOffset(piece.x, x, size.width);
        const int32_t sy = WrappedOffset(piece.y, y, size.height);
        BlitPixels(bitmap.Row(piece.y) + piece.x, bitmap.stride, source + sy * source_stride + sx, source_stride,
                   piece.width, piece.height, c254, c253);
    }
}

uint8_t GRCanvas::TextColor(uint16_t style, uint8_t color) const {
    return (style & kTextAlternateColor) ? state.colors[AlternateSlot(style)] : color;
}

void GRCanvas::DrawText(int32_t x, int32_t y, uint16_t style, int16_t angle, const CellString& text) {
    if ((style & kTextShadowOrColor14) && !(style & kTextAlternateColor)) {
        // Both passes keep the style as given: with 0x400 each is a halo pass
        // in slot 2, so the shadow of haloed text is its halo moved.
        DrawTextPass(int64_t{x} + 1, int64_t{y} + 1, style, angle, text, state.colors[kColorShadow]);
        DrawTextPass(x, y, style, angle, text, state.colors[kColorShadowText]);
        return;
    }
    if (style & kTextHalo) {
        if (angle == 0 && state.font != nullptr) {
            // Both passes place the text alike: it is measured once.
            const TextExtent extent = MeasureText(*state.font, text);
            if (state.colors[kColorHalo] != kPixelTransparent) {
                DrawUprightText(x, y, style, text, state.colors[kColorHalo], &extent);
            }
            DrawUprightText(x, y, static_cast<uint16_t>(style & ~kTextHalo), text, state.colors[kColorText], &extent);
            return;
        }
        if (state.colors[kColorHalo] != kPixelTransparent) {
            DrawTextPass(x, y, style, angle, text, state.colors[kColorHalo]);
        }
        DrawTextPass(x, y, static_cast<uint16_t>(style & ~kTextHalo), angle, text, state.colors[kColorText]);
        return;
    }
    DrawTextPass(x, y, style, angle, text, state.colors[kColorText]);
}

void GRCanvas::DrawTextPass(int64_t x, int64_t y, uint16_t style, int16_t angle, const CellString& text,
                            uint8_t color) {
    if (angle == 0) {
        DrawUprightText(x, y, style, text, color);
    } else {
        DrawAngledText(x, y, style, angle, text, color);
    }
}

void GRCanvas::DrawUprightText(int64_t x, int64_t y, uint16_t style, const CellString& text, uint8_t color,
                               const TextExtent* measured) {
    const GRFont* font = state.font;
    if (font == nullptr || text.length == 0) {
        return;
    }
    color = TextColor(style, color);
    const int32_t m = font->halo;
    const TextExtent extent = measured != nullptr ? *measured : MeasureText(*font, text);
    x -= m;
    y -= m;
    AlignText(*font, style, extent, x, y);
    if (x > state.clip_right || y > state.clip_bottom || x + extent.width + 2 * m - 1 < state.clip_left ||
        y + extent.height + 2 * m - 1 < state.clip_top) {
        return;
    }
    const bool halo_pass = (style & kTextHalo) != 0;
    const uint8_t c254 = halo_pass ? state.colors[kColorHalo] : color;
    const uint8_t c253 = halo_pass ? state.colors[kColorHalo] : kPixelTransparent;
    if (c254 == kPixelTransparent) {
        return;
    }
    const int64_t line_start = x;
    // Glyphs with their masks' pieces wholly inside the clip are written here
    // directly; the others are cut by BlitClipped.
    const bool ink = c253 == c254;
    const int64_t width_limit = std::min<int64_t>(int64_t{state.clip_right} + 1, Size().width);
    for (int32_t i = 0; i < text.length; ++i) {
        const CharCell cell = text.cells[i];
        if (cell.code == kNewlineCode) {
            x = line_start;
            y += font->LineAdvance();
            if (y > state.clip_bottom) {
                return;
            }
            continue;
        }
        const GlyphRecord& glyph = font->Glyph(cell);
        const int64_t glyph_top = y + glyph.top;
        const int32_t rows = glyph.height + 2 * m;
        if (glyph.row_bytes != nullptr && glyph.height != 0 && x >= state.clip_left &&
            x + int64_t{16} * GlyphRowPieces(glyph.stride) <= width_limit && glyph_top >= state.clip_top &&
            glyph_top + rows - 1 <= state.clip_bottom && bitmap.pixels.Get() != nullptr) {
            FillGlyphRows(bitmap.Row(static_cast<int32_t>(glyph_top)) + x, bitmap.stride, glyph.row_bytes, glyph.stride,
                          0, rows - 1, ink, c254);
        } else if (glyph.height != 0) {
            BlitClipped(x, y + glyph.top, glyph.stride, glyph.height + 2 * m, glyph.pixels, glyph.stride, c254, c253,
                        glyph.runs, glyph.row_bytes);
        }
        x += glyph.width + font->spacing;
    }
}

void GRCanvas::DrawAngledText(int64_t x, int64_t y, uint16_t style, int16_t angle, const CellString& text,
                              uint8_t color) {
    const GRFont* font = state.font;
    if (font == nullptr || text.length == 0) {
        return;
    }
    color = TextColor(style, color);
    const bool halo_pass = (style & kTextHalo) != 0;
    const uint8_t c254 = halo_pass ? state.colors[kColorHalo] : color;
    const uint8_t c253 = halo_pass ? state.colors[kColorHalo] : kPixelTransparent;
    if (c254 == kPixelTransparent) {
        return;
    }
    TextPen pen;
    pen.font = font;
    pen.sector = SectorOf(angle);
    pen.cos64 = RoundDoubleToInt(CosDeg(angle) * 64.0);
    pen.sin64 = RoundDoubleToInt(SinDeg(angle) * 64.0);
    // The alignment flags move the start along and across the text direction.
    int64_t along = 0;
    int64_t across = 0;
    AlignText(*font, style, MeasureText(*font, text), along, across);
    pen.x64 = x * 64 + along * pen.cos64 + across * pen.sin64;
    pen.y64 = y * 64 - along * pen.sin64 + across * pen.cos64;
    const bool diagonal = pen.sector == TextSector::Diagonal || pen.sector == TextSector::DiagonalTurned;
    for (int32_t i = 0; i < text.length; ++i) {
        const CharCell cell = text.cells[i];
        if (cell.code == kNewlineCode) {
            pen.along64 = 0;
            pen.across += font->LineAdvance();
            continue;
        }
        const GlyphRecord& glyph = font->Glyph(cell);
        DrawAngledGlyph(pen, glyph, c254, c253);
        const int32_t advance =
            diagonal ? glyph.diagonal_advance + font->DiagonalSpacing() : glyph.width + font->spacing;
        pen.along64 += static_cast<int64_t>(advance) << 6;
    }
}

void GRCanvas::DrawAngledGlyph(const TextPen& pen, const GlyphRecord& glyph, uint8_t c254, uint8_t c253) {
    const GRFont& font = *pen.font;
    const int32_t m = font.halo;
    int64_t x = 0;
    int64_t y = 0;
    switch (pen.sector) {
        case TextSector::Upright:
            if (glyph.height != 0) {
                pen.Point(0, x, y);
                BlitClipped(x - m, y - m + glyph.top, glyph.stride, glyph.height + 2 * m, glyph.pixels, glyph.stride,
                            c254, c253, glyph.runs, glyph.row_bytes);
            }
            return;
        case TextSector::QuarterLeft:
            // Row b of the glyph becomes the column b to the right, running up.
            pen.Point(0, x, y);
            for (int32_t b = 0; glyph.height != 0 && b < glyph.height + 2 * m; ++b) {
                BlitColumn(x + glyph.top + b - m, y + m, -1, glyph.pixels + b * glyph.stride, glyph.stride, c254, c253);
            }
            return;
        case TextSector::QuarterRight:
            pen.Point(0, x, y);
            for (int32_t b = 0; glyph.height != 0 && b < glyph.height + 2 * m; ++b) {
                BlitColumn(x - glyph.top - b + m, y - m, 1, glyph.pixels + b * glyph.stride, glyph.stride, c254, c253);
            }
            return;
        case TextSector::Diagonal:
        case TextSector::DiagonalTurned:
            break;
    }
    if (!font.HasDiagonalGlyphs() || glyph.diagonal_pixels == nullptr) {
        return;
    }
    // The diagonal images hang from the glyph's baseline point.
    pen.Point(font.top_margin + font.cap_height, x, y);
    const int32_t rows = glyph.diagonal_height + 2 * m;
    if (pen.sector == TextSector::Diagonal) {
        BlitClipped(x + glyph.diagonal_x_offset - m, y - glyph.diagonal_y_offset - m, glyph.diagonal_stride, rows,
                    glyph.diagonal_pixels, glyph.diagonal_stride, c254, c253, glyph.diagonal_runs);
        return;
    }
    // Turned a quarter clockwise: row b becomes a column running down.
    for (int32_t b = 0; b < rows; ++b) {
        BlitColumn(x + glyph.diagonal_y_offset + m - b, y + glyph.diagonal_x_offset - m, 1,
                   glyph.diagonal_pixels + b * glyph.diagonal_stride, glyph.diagonal_stride, c254, c253);
    }
}

void GRCanvas::DrawHighlightText(const CellString& text, int32_t start_x, int32_t start_y, uint16_t style,
                                 int32_t start_char, int32_t stop_char, int32_t border_above, int32_t border_below) {
    const GRFont* font = state.font;
    if (font == nullptr || text.length == 0) {
        return;
    }
    const int32_t m = font->halo;
    const HighlightExtent extent = MeasureHighlight(*font, start_char, stop_char, text);
    int64_t x = start_x;
    int64_t y = start_y;
    AlignText(*font, style, extent.text, x, y);
    int64_t above = border_above;
    if (style & kTextAboveTopMargin) {
        above = std::max<int64_t>(0, above - font->top_margin);
    }
    if (x > state.clip_right || y > state.clip_bottom || x + extent.text.width - 1 < state.clip_left ||
        y + extent.text.height - 1 < state.clip_top) {
        return;
    }
    const uint8_t box = state.colors[(style & kTextColor12) ? kColorHighlightBox13 : kColorHighlightBox];
    const int64_t box_left = std::max<int64_t>(x + extent.offset, state.clip_left);
    const int64_t box_top = std::max<int64_t>(y - above, state.clip_top);
    const int64_t box_right = std::min<int64_t>(x + extent.offset + extent.width - 1, state.clip_right);
    const int64_t box_bottom = std::min<int64_t>(y + font->line_height - 1 + int64_t{border_below}, state.clip_bottom);
    if (box_left <= box_right && box_top <= box_bottom) {
        FillRect(static_cast<int32_t>(box_left), static_cast<int32_t>(box_top), static_cast<int32_t>(box_right),
                 static_cast<int32_t>(box_bottom), box);
    }
    const uint8_t highlight = state.colors[AlternateSlot(style)];
    uint8_t color = state.colors[kColorText];
    const int64_t line_start = x;
    // Past the clip's right edge the rest of a line is not drawn; the next
    // line starts again at the left.
    bool line_cut = false;
    for (int32_t i = 0; i < text.length; ++i) {
        if (text.cells[i].code == kNewlineCode) {
            x = line_start;
            y += font->LineAdvance();
            if (y > state.clip_bottom) {
                return;
            }
            line_cut = false;
            continue;
        }
        line_cut = line_cut || x > state.clip_right;
        if (line_cut) {
            // The colour still follows the cells, for the lines below.
            color = i == stop_char ? state.colors[kColorText] : (i == start_char ? highlight : color);
            continue;
        }
        if (i == start_char) {
            x += font->spacing;
            color = highlight;
        }
        const GlyphRecord& glyph = font->Glyph(text.cells[i]);
        if (glyph.height != 0 && color != kPixelTransparent) {
            BlitClipped(x - m, y - m + glyph.top, glyph.stride, glyph.height + 2 * m, glyph.pixels, glyph.stride, color,
                        kPixelTransparent, glyph.runs, glyph.row_bytes);
        }
        x += glyph.width + font->spacing;
        if (i == stop_char) {
            x += font->spacing;
            color = state.colors[kColorText];
        }
    }
}

void GRCanvas::DrawWrappedText(int32_t x, int32_t y, const CellString& text) {
    const GRFont* font = state.font;
    if (font == nullptr || text.length == 0) {
        return;
    }
    const int32_t m = font->halo;
    // The whole halo first, so that no glyph's halo covers its neighbour's
    // strokes.
    const uint8_t passes[2][2] = {{kPixelTransparent, state.colors[kColorHalo]},
                                  {state.colors[kColorText], kPixelTransparent}};
    // Coordinates wrap, so the pen is kept within one canvas width of the
    // canvas and never runs past 32 bits, however long the text.
    const GRSize size = Size();
    if (size.width == 0 || size.height == 0) {
        return;
    }
    const auto wrap = [](int64_t v, int32_t extent) { return static_cast<int32_t>(((v % extent) + extent) % extent); };
    const int32_t top = wrap(int64_t{y} - m, size.height);
    for (const auto& colors : passes) {
        int32_t pen = wrap(x, size.width);
        for (int32_t i = 0; i < text.length; ++i) {
            const GlyphRecord& glyph = font->Glyph(text.cells[i]);
            if (glyph.height != 0) {
                BlitWrapped(pen - m, top + glyph.top, glyph.stride, glyph.height + 2 * m, glyph.pixels, glyph.stride,
                            colors[0], colors[1]);
            }
            pen = wrap(int64_t{pen} + glyph.width + font->spacing, size.width);
        }
    }
}

}  // namespace qp
