// CanvasRef: the canvas part of a graphics handle, through which code outside
// the graphics library draws on one canvas. It holds a counted reference to
// the canvas it is bound to, so that the canvas lives while it is bound; every
// drawing call does nothing while no canvas is bound. The calls run on the
// caller's thread without a lock, except the area copies between canvases.
#pragma once

#include <array>
#include <cstdint>

#include "control/graphics/bitmap.h"
#include "control/graphics/canvas.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

class CanvasRef {
public:
    CanvasRef() = default;
    virtual ~CanvasRef() = default;
    CanvasRef(const CanvasRef&) = delete;
    CanvasRef& operator=(const CanvasRef&) = delete;

    // The canvas found for the handle's resource, or null.
    void SetCanvas(CountedPtr<GRCanvas> canvas) { canvas_ = std::move(canvas); }
    [[nodiscard]] GRCanvas* Canvas() const { return canvas_.Get(); }

    void DrawText(int32_t x, int32_t y, uint16_t style, int16_t angle, const CellString& text);
    void DrawHighlightText(const CellString& text, int32_t x, int32_t y, uint16_t style, int32_t start_char,
                           int32_t stop_char, int32_t border_above, int32_t border_below);
    void PlotClipped(int32_t x, int32_t y);
    void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t style, bool clip);
    void DrawVLine(int32_t x1, int32_t y1, int32_t y2);
    void DrawHLine(int32_t x1, int32_t y1, int32_t x2);
    void DrawArea(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t style);
    void DrawCircle(int32_t x, int32_t y, int32_t radius, int32_t style);
    // The radius squared is taken from the centre and the start point in 64
    // bits; style 1 draws two pixels thick.
    void DrawArc(int32_t x, int32_t y, int32_t start_x, int32_t start_y, int32_t end_x, int32_t end_y, int32_t style);
    void DrawBitmap(int16_t x, int16_t y, const GRImage& image, bool transparent);
    void DrawShape(const std::array<GRPoint, 3>& points, int32_t mode, int16_t angle, int32_t scale, GRPoint position);
    void DrawSymbol(int32_t x, int32_t y, int32_t symbol_id, bool center, bool draw_border);
    void StartPolygonLayer();
    void StartPolygon(uint32_t fill_style);
    void DrawPolygonLine(int16_t vertex_x, int16_t vertex_y);
    void EndPolygon();
    void EndPolygonLayer();
    void DrawWrappedText(int32_t x, int32_t y, const CellString& text);
    void DrawWrappedSymbol(int32_t x, int32_t y, int32_t symbol_id);
    // From the canvas found for the source handle; nothing without one.
    void CopyArea(GRSize size, GRCanvas* source, GRPoint source_point, GRPoint dest_point, bool transparent);
    // As CopyArea, the destination rectangle wrapping around this canvas.
    void CopyWrappedArea(GRSize size, GRCanvas* source, GRPoint source_point, GRPoint dest_point, bool transparent);
    void MoveArea(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dx, int16_t dy);
    void ScaleArea(int16_t upper_left_x, int16_t upper_left_y, int16_t lower_right_x, int16_t lower_right_y,
                   int16_t from_x_scale, int16_t to_x_scale, int16_t from_y_scale, int16_t to_y_scale);
    void SetColor(int32_t color_type, int32_t color);
    void SetSchemeColor(int32_t color_type, int32_t scheme_color);
    void SetFont(int32_t font_id);
    void SetSymbolLibrary(int32_t library_id);
    void SetLinePattern(uint32_t pattern, int32_t pattern_length);
    void SetLineWidth(uint16_t width);
    void SetTickCounter(int32_t value);
    void SetClipRegion(int16_t upper_left_x, int16_t upper_left_y, int16_t lower_right_x, int16_t lower_right_y);
    void SetFillPatternSymbol(int32_t symbol_id);
    void PushState();
    void PopState();

private:
    CountedPtr<GRCanvas> canvas_;
};

}  // namespace qp
