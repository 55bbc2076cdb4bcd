// The drawing calls of a graphics handle.
#include "control/graphics/canvas_ref.h"

#include <cstdint>


namespace qp {

// Passes drawing calls on to the GRCanvas held in canvas_, testing the pointer anew in each method
// and dropping the call without a report when it is null. Arguments go through unchanged, apart
// from the arc, which first gets its squared radius, and the two copies from a source canvas,
// which go through CopyCanvasArea. Colours, font, symbol library and clip are kept in the canvas
// and not here, so a setter called before a canvas is bound is lost, and drawing uses whatever the
// canvas holds at that moment. Callers therefore bind first, then set, then draw.
void CanvasRef::DrawText(int32_t x, int32_t y, uint16_t style, int16_t angle, const CellString& text) {
    if (canvas_) {
        canvas_->DrawText(x, y, style, angle, text);
    }
}

// start_char and stop_char are cell indexes into the text, newline cells included, and the stop
// cell is itself highlighted: 2 and 4 colour cells 2, 3 and 4. The canvas paints the highlight box
// before the glyphs, so the glyphs lie on top of it.
void CanvasRef::DrawHighlightText(const CellString& text, int32_t x, int32_t y, uint16_t style, int32_t start_char,
                                  int32_t stop_char, int32_t border_above, int32_t border_below) {
    if (canvas_) {
        canvas_->DrawHighlightText(text, x, y, style, start_char, stop_char, border_above, border_below);
    }
}

void CanvasRef::PlotClipped(int32_t x, int32_t y) {
    if (canvas_) {
        canvas_->PlotClipped(x, y);
    }
}

// The coordinates are 16 bits wide, unlike those of DrawVLine and DrawHLine. A wider value is
// narrowed at the call, before any clipping: 40000 arrives as -25536.
void CanvasRef::DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t style, bool clip) {
    if (canvas_) {
        canvas_->DrawLine(x1, y1, x2, y2, style, clip);
    }
}

void CanvasRef::DrawVLine(int32_t x1, int32_t y1, int32_t y2) {
    if (canvas_) {
        canvas_->DrawVLine(x1, y1, y2);
    }
}

void CanvasRef::DrawHLine(int32_t x1, int32_t y1, int32_t x2) {
    if (canvas_) {
        canvas_->DrawHLine(x1, y1, x2);
    }
}

void CanvasRef::DrawArea(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t style) {
    if (canvas_) {
        canvas_->DrawArea(x1, y1, x2, y2, style);
    }
}

void CanvasRef::DrawCircle(int32_t x, int32_t y, int32_t radius, int32_t style) {
    if (canvas_) {
        canvas_->DrawCircle(x, y, radius, style);
    }
}

void CanvasRef::DrawArc(int32_t x, int32_t y, int32_t start_x, int32_t start_y, int32_t end_x, int32_t end_y,
                        int32_t style) {
    if (canvas_) {
        // Widened before subtracting, since two 32-bit coordinates can differ by almost 2^32. A
        // centre of (10, 10) and a start of (13, 14) give 3 and 4, so a squared radius of 25.
        const int64_t dx = static_cast<int64_t>(start_x) - x;
        const int64_t dy = static_cast<int64_t>(start_y) - y;
        // Up to 2^65 for points at opposite ends of the 32-bit range; a circle
        // of 2^32 or more in radius passes no pixel of any canvas, every pixel
        // lying nearer than that to any 32-bit centre.
        const unsigned __int128 radius_squared = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx) +
                                                 static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
        // Without this test the cast below would drop the high bits and a huge arc would be drawn
        // with a small radius.
        if (radius_squared > UINT64_MAX) {
            return;
        }
        canvas_->DrawArc(x, y, start_x, start_y, end_x, end_y, static_cast<uint64_t>(radius_squared), style == 1);
    }
}

void CanvasRef::DrawBitmap(int16_t x, int16_t y, const GRImage& image, bool transparent) {
    if (canvas_) {
        canvas_->DrawBitmap(x, y, image, transparent);
    }
}

// Scale 0 means the points are canvas coordinates already: the canvas then ignores angle and
// position. Otherwise it scales and turns them about the origin and adds position. With scale 2,
// angle 0 and position (10, 10), the point (3, 4) lands on (16, 18).
void CanvasRef::DrawShape(const std::array<GRPoint, 3>& points, int32_t mode, int16_t angle, int32_t scale,
                          GRPoint position) {
    if (canvas_) {
        canvas_->DrawShape(points, mode, angle, scale, position);
    }
}

void CanvasRef::DrawSymbol(int32_t x, int32_t y, int32_t symbol_id, bool center, bool draw_border) {
    if (canvas_) {
        canvas_->DrawSymbol(x, y, symbol_id, center, draw_border);
    }
}

// The polygon calls form a bracketed sequence, yet each is sent to whichever canvas is bound at
// that moment. Keep the same binding from here to EndPolygonLayer, or the start and the end reach
// different canvases.
void CanvasRef::StartPolygonLayer() {
    if (canvas_) {
        canvas_->StartPolygonLayer();
    }
}

void CanvasRef::StartPolygon(uint32_t fill_style) {
    if (canvas_) {
        canvas_->StartPolygon(fill_style);
    }
}

void CanvasRef::DrawPolygonLine(int16_t vertex_x, int16_t vertex_y) {
    if (canvas_) {
        canvas_->DrawPolygonLine(vertex_x, vertex_y);
    }
}

void CanvasRef::EndPolygon() {
    if (canvas_) {
        canvas_->EndPolygon();
    }
}

void CanvasRef::EndPolygonLayer() {
    if (canvas_) {
        canvas_->EndPolygonLayer();
    }
}

void CanvasRef::DrawWrappedText(int32_t x, int32_t y, const CellString& text) {
    if (canvas_) {
        canvas_->DrawWrappedText(x, y, text);
    }
}

void CanvasRef::DrawWrappedSymbol(int32_t x, int32_t y, int32_t symbol_id) {
    if (canvas_) {
        canvas_->DrawWrappedSymbol(x, y, symbol_id);
    }
}

void CanvasRef::CopyArea(GRSize size, GRCanvas* source, GRPoint source_point, GRPoint dest_point, bool transparent) {
    if (canvas_ && source != nullptr) {
        CopyCanvasArea(*canvas_, *source, size.width, size.height, source_point.x, source_point.y, dest_point.x,
                       dest_point.y, transparent);
    }
}

// Each piece of the destination that SplitWrapped yields is copied separately, from the matching
// part of the source. On a canvas 100 wide, 20 columns placed at x 90 become ten at 90 and ten at
// 0; their offsets are 0 and 10, so with a source x of 5 they are read from 5 and 15.
void CanvasRef::CopyWrappedArea(GRSize size, GRCanvas* source, GRPoint source_point, GRPoint dest_point,
                                bool transparent) {
    if (!canvas_ || source == nullptr) {
        return;
    }
    // Only the destination wraps, so the size of this canvas is used for both the split and the
    // offsets, never that of the source.
    const GRSize canvas = canvas_->Size();
    const WrappedPieces split = SplitWrapped(dest_point.x, dest_point.y, size.width, size.height, canvas);
    for (int32_t p = 0; p < split.count; ++p) {
        const GRRect& piece = split.pieces[p];
        const int32_t dx = WrappedOffset(piece.x, dest_point.x, canvas.width);
        const int32_t dy = WrappedOffset(piece.y, dest_point.y, canvas.height);
        CopyCanvasArea(*canvas_, *source, piece.width, piece.height, static_cast<int16_t>(source_point.x + dx),
                       static_cast<int16_t>(source_point.y + dy), static_cast<int16_t>(piece.x),
                       static_cast<int16_t>(piece.y), transparent);
    }
}

void CanvasRef::MoveArea(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dx, int16_t dy) {
    if (canvas_) {
        canvas_->MoveArea(x1, y1, x2, y2, dx, dy);
    }
}

void CanvasRef::ScaleArea(int16_t upper_left_x, int16_t upper_left_y, int16_t lower_right_x, int16_t lower_right_y,
                          int16_t from_x_scale, int16_t to_x_scale, int16_t from_y_scale, int16_t to_y_scale) {
    if (canvas_) {
        canvas_->ScaleArea(upper_left_x, upper_left_y, lower_right_x, lower_right_y, from_x_scale, to_x_scale,
                           from_y_scale, to_y_scale);
    }
}

void CanvasRef::SetColor(int32_t color_type, int32_t color) {
    if (canvas_) {
        canvas_->SetColor(color_type, color);
    }
}

void CanvasRef::SetSchemeColor(int32_t color_type, int32_t scheme_color) {
    if (canvas_) {
        canvas_->SetSchemeColor(color_type, scheme_color);
    }
}

// Text calls on the canvas return without drawing while its font is null.
void CanvasRef::SetFont(int32_t font_id) {
    if (canvas_) {
        canvas_->SetFont(font_id);
    }
}

void CanvasRef::SetSymbolLibrary(int32_t library_id) {
    if (canvas_) {
        canvas_->SetSymbolLibrary(library_id);
    }
}

void CanvasRef::SetLinePattern(uint32_t pattern, int32_t pattern_length) {
    if (canvas_) {
        canvas_->SetLinePattern(pattern, pattern_length);
    }
}

void CanvasRef::SetLineWidth(uint16_t width) {
    if (canvas_) {
        canvas_->SetLineWidth(width);
    }
}

void CanvasRef::SetTickCounter(int32_t value) {
    if (canvas_) {
        canvas_->SetTickCounter(value);
    }
}

// The blits of the canvas count the right and bottom clip edges as inside: a clip from column 10
// to 19 leaves ten columns. Wrapped text and symbols are split by the canvas size alone and do not
// heed this rectangle.
void CanvasRef::SetClipRegion(int16_t upper_left_x, int16_t upper_left_y, int16_t lower_right_x,
                              int16_t lower_right_y) {
    if (canvas_) {
        canvas_->SetClipRegion(upper_left_x, upper_left_y, lower_right_x, lower_right_y);
    }
}

void CanvasRef::SetFillPatternSymbol(int32_t symbol_id) {
    if (canvas_) {
        canvas_->SetFillPatternSymbol(symbol_id);
    }
}

// Push and pop must reach the same canvas, so do not rebind between them.
void CanvasRef::PushState() {
    if (canvas_) {
        canvas_->PushState();
    }
}

void CanvasRef::PopState() {
    if (canvas_) {
        canvas_->PopState();
    }
}

}  // namespace qp
