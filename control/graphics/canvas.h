// GRCanvas: a rectangle of palette-indexed pixels in the counted heap with its
// drawing state, a stack of ten saved states and, when asked for, the one-bit
// polygon plane. All drawing on a canvas goes through the operations below.
//
// Raw operations (pixels, spans, fills, lines without clipping, areas) trust
// their caller to stay on the canvas, as the drawing code does; pixels that
// fall off the canvas all the same are dropped, so that coordinates passed in
// from outside never reach memory beyond the pixel block.
#pragma once

#include <array>
#include <cstdint>

#include "control/graphics/bitmap.h"
#include "control/graphics/drawing_state.h"
#include "control/graphics/graphics_types.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/sync/recursive_lock.h"
#include "control/runtime/directory/resource_registry.h"

namespace qp {

struct TextExtent;

struct GlyphRecord;
struct SymbolLibrary;

inline constexpr uint16_t kStateStackSize = 10;

// LineStyle codes of DrawLine.
inline constexpr int32_t kLineStyleThin = 0;
inline constexpr int32_t kLineStyleDouble = 1;
inline constexpr int32_t kLineStyleTriple = 2;
inline constexpr int32_t kLineStylePatterned = 3;
inline constexpr int32_t kLineStylePatternedDouble = 4;
inline constexpr int32_t kLineStylePatternedTriple = 5;
inline constexpr int32_t kLineStyleWide = 6;
inline constexpr int32_t kLineStyleTicked = 7;
inline constexpr int32_t kLineStyleTickedDouble = 8;
inline constexpr int32_t kLineStyleTickedWide = 9;
inline constexpr int32_t kLineStyleFillRight = 10;
inline constexpr int32_t kLineStyleFillLeft = 11;

// Circle styles of DrawCircle.
inline constexpr int32_t kCircleThin = 0;
inline constexpr int32_t kCircleThick = 1;
inline constexpr int32_t kCircleFilled = 2;
inline constexpr int32_t kCircleFilledOutlined = 3;
inline constexpr int32_t kCircleOutside = 4;

// The one-bit plane of polygon layers: one row of words per canvas row, a bit
// set where the inside of the layer changes along the row.
struct PolygonPlane {
    CountedPtr<uint32_t> words;
    uint32_t words_per_row = 0;
    int32_t first_toggled_row = 0;
    int32_t last_toggled_row = 0;
};

// What a polygon's edges leave behind for the next edge and for EndPolygon.
struct PolygonEdgeState {
    // +1 down, -1 up, 0 before the first sloped edge.
    int16_t last_direction = 0;
    int16_t first_direction = 0;
    // Any point may be a vertex, (-1, -1) too (a clipper's corner beyond the
    // canvas): whether there is one before is kept apart.
    bool has_previous_vertex = false;
    GRPoint previous_vertex{-1, -1};
    GRPoint first_edge_start{-1, -1};
};

// One piece of a rectangle split on a wrap-around canvas.
struct GRRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const GRRect&, const GRRect&) = default;
};

struct WrappedPieces {
    std::array<GRRect, 4> pieces;
    int32_t count = 0;
};

// The pieces of the rectangle (x, y, width, height) on a canvas of the given
// size whose coordinates wrap around at its edges.
[[nodiscard]] WrappedPieces SplitWrapped(int32_t x, int32_t y, int32_t width, int32_t height, GRSize canvas);
// How far into a rectangle that starts at `start` one of its pieces starts,
// along an axis of the given size.
[[nodiscard]] inline int32_t WrappedOffset(int32_t piece_start, int32_t start, int32_t size) {
    // In 64 bits: the start may lie anywhere in 32 bits.
    return static_cast<int32_t>(((int64_t{piece_start} - start) % size + size) % size);
}

class GRCanvas;

// Copies an area of another canvas (or of the same one) under both canvases'
// locks. The locks are always taken in one order, whatever the direction of
// the copy, so that two threads copying between the same two canvases in
// opposite directions cannot hold one lock each and wait for the other.
void CopyCanvasArea(GRCanvas& destination, GRCanvas& source, int32_t size_x, int32_t size_y, int16_t source_left,
                    int16_t source_top, int16_t dest_left, int16_t dest_top, bool transparent);

// The pixel-copy rules: a width x height rectangle between two blocks with
// their own strides. BlitPixels turns 254 into c254 and 253 into c253 and then
// leaves 255 unwritten; CopyPixels copies the bytes as they are.
void BlitPixels(uint8_t* destination, int32_t destination_stride, const uint8_t* source, int32_t source_stride,
                int32_t width, int32_t height, uint8_t c254, uint8_t c253);
void CopyPixels(uint8_t* destination, int32_t destination_stride, const uint8_t* source, int32_t source_stride,
                int32_t width, int32_t height);

// Registered as a shared resource, so that tasks and hosts name it by its
// resource handle; it is freed with its last counted reference.
class GRCanvas : public SharedResource {
public:
    // Made by the graphics manager. Priority 1 first offers the display a
    // chance to supply the pixels. When the pixels or the plane cannot be
    // allocated the canvas is still made, with accounted size 0, and the
    // manager drops it.
    [[nodiscard]] static CountedPtr<GRCanvas> Create(GRSize size, uint8_t support_polygons, uint32_t priority);

    GRCanvas(GRSize size, uint8_t support_polygons, uint32_t priority);
    ~GRCanvas() override;

    GRCanvas(const GRCanvas&) = delete;
    GRCanvas& operator=(const GRCanvas&) = delete;

    [[nodiscard]] GRSize Size() const { return bitmap.Size(); }
    // The canvas's share of the graphics manager's total.
    [[nodiscard]] static uint64_t AccountedSize(GRSize size, uint8_t support_polygons);

    // State setters.
    void SetColor(int32_t color_type, int32_t color);
    void SetSchemeColor(int32_t color_type, int32_t scheme_color);
    void SetFont(int32_t font_id);
    void SetSymbolLibrary(int32_t library_id);
    void SetFillPatternSymbol(int32_t symbol_id);
    void SetLinePattern(uint32_t pattern, int32_t pattern_length);
    void SetLineWidth(uint16_t width);
    void SetTickCounter(int32_t value);
    void SetClipRegion(int16_t upper_left_x, int16_t upper_left_y, int16_t lower_right_x, int16_t lower_right_y);
    void PushState();
    void PopState();

    // Pixels and spans in the pen colour.
    void PlotPixel(int32_t x, int32_t y);
    void PlotClipped(int32_t x, int32_t y);
    void PlotClipped2x2(int32_t x, int32_t y);
    void DrawHLine(int32_t x1, int32_t y1, int32_t x2);
    void DrawVLine(int32_t x1, int32_t y1, int32_t y2);
    void DrawHLineClipped(int32_t x1, int32_t y, int32_t x2);
    void DrawVLineClipped(int32_t x, int32_t y1, int32_t y2);
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t color);
    void PatternPixel(int32_t x, int32_t y);

    // Images and areas.
    void DrawBitmap(int16_t upper_left_x, int16_t upper_left_y, const GRImage& image, bool transparent);
    void CopyArea(int32_t size_x, int32_t size_y, const GRBitmap& source, int16_t source_left, int16_t source_top,
                  int16_t dest_left, int16_t dest_top, bool transparent);
    void MoveArea(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dx, int16_t dy);
    void ScaleArea(int16_t upper_left_x, int16_t upper_left_y, int16_t lower_right_x, int16_t lower_right_y,
                   int16_t from_x_scale, int16_t to_x_scale, int16_t from_y_scale, int16_t to_y_scale);
    // Hands the pixels to the display and records where they now are.
    void DisplayCanvas();

    // Lines.
    void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t style, bool clip);
    // Cuts the segment to the clip rectangle in place; false when nothing of it
    // is visible.
    [[nodiscard]] bool ClipLine(int16_t& x1, int16_t& y1, int16_t& x2, int16_t& y2) const;

    // Circles, arcs, areas and shapes.
    void DrawCircle(int32_t x, int32_t y, int32_t radius, int32_t style);
    // Clockwise from the start point until the walk passes the ray from the
    // centre through the end point; `thick` draws two pixels wide.
    void DrawArc(int32_t x, int32_t y, int32_t start_x, int32_t start_y, int32_t end_x, int32_t end_y,
                 uint64_t radius_squared, bool thick);
    void DrawArea(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int32_t style);
    void DrawShape(const std::array<GRPoint, 3>& points, int32_t mode, int16_t angle, int32_t scale, GRPoint position);

    // Text in the current font (canvas_text.cpp). Angle 0 draws upright, any
    // other angle along that direction in whole degrees, anticlockwise.
    void DrawText(int32_t x, int32_t y, uint16_t style, int16_t angle, const CellString& text);
    void DrawHighlightText(const CellString& text, int32_t x, int32_t y, uint16_t style, int32_t start_char,
                           int32_t stop_char, int32_t border_above, int32_t border_below);
    // For a canvas whose coordinates wrap around at its edges.
    void DrawWrappedText(int32_t x, int32_t y, const CellString& text);

    // Symbols of the selected library (canvas_symbol.cpp).
    void DrawSymbol(int32_t x, int32_t y, int32_t symbol_id, bool center, bool draw_border);
    void DrawWrappedSymbol(int32_t x, int32_t y, int32_t symbol_id);

    // Copies a rectangle of pixels by the copy rules of BlitPixels, cut to the
    // clip rectangle.
    // With the block's runs (GlyphRunsOfRow), the same pixels a run at a time,
    // or with its row byte masks (GlyphRowBytes) sixteen at a time.
    void BlitClipped(int64_t x, int64_t y, int32_t width, int32_t height, const uint8_t* source, int32_t source_stride,
                     uint8_t c254, uint8_t c253, const uint16_t* runs = nullptr, const uint8_t* row_bytes = nullptr);
    // The same on a canvas whose coordinates wrap around at its edges, split
    // into the pieces that SplitWrapped gives; no clipping.
    void BlitWrapped(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* source, int32_t source_stride,
                     uint8_t c254, uint8_t c253);

    // Polygon layers.
    void StartPolygonLayer();
    void StartPolygon(uint32_t fill_style);
    void DrawPolygonLine(int16_t vertex_x, int16_t vertex_y);
    void EndPolygon();
    void EndPolygonLayer();

    GRBitmap bitmap;
    // Set by the graphics manager; no drawing reads it.
    uint32_t graphics_priority = 0;
    // Held only while an area is copied from another canvas.
    RecursiveLock lock;
    uint32_t accounted_size = 0;
    // The id under which display hardware shows the canvas; 0 in this system.
    uint32_t display_id = 0;
    uint8_t support_polygons = 0;
    uint8_t* pixel_address = nullptr;
    PolygonPlane plane;
    PolygonEdgeState edges;
    DrawingState state;
    uint16_t stack_depth = 0;
    std::array<CountedPtr<DrawingState>, kStateStackSize> stack;

private:
    struct LineContext;
    struct TextPen;
    // The symbol resolved last, and the manager's count of symbol library
    // changes it holds for: a frame draws the same few symbols many times,
    // and each would otherwise take the graphics lock.
    struct LastSymbol {
        const SymbolLibrary* library = nullptr;
        int32_t id = 0;
        uint32_t changes = 0;
        bool found = false;
        CountedPtr<GRBitmap> bitmap;
        GRPoint centre;
    };
    // The selected library's symbol by id or alias; null for none, or one
    // without pixels.
    [[nodiscard]] const LastSymbol* SymbolToDraw(int32_t symbol_id);
    LastSymbol last_symbol_;
    void DrawTextPass(int64_t x, int64_t y, uint16_t style, int16_t angle, const CellString& text, uint8_t color);
    // `measured`: the text's extent in the selected font, when known.
    void DrawUprightText(int64_t x, int64_t y, uint16_t style, const CellString& text, uint8_t color,
                         const TextExtent* measured = nullptr);
    void DrawAngledText(int64_t x, int64_t y, uint16_t style, int16_t angle, const CellString& text, uint8_t color);
    void DrawAngledGlyph(const TextPen& pen, const GlyphRecord& glyph, uint8_t c254, uint8_t c253);
    // Pixel i of the source goes to (x, y + i x step), cut to the clip rectangle.
    void BlitColumn(int64_t x, int64_t y, int32_t step, const uint8_t* source, int32_t count, uint8_t c254,
                    uint8_t c253);
    [[nodiscard]] uint8_t TextColor(uint16_t style, uint8_t color) const;
    void LinePixel(LineContext& context, int32_t style, int32_t x, int32_t y);
    void DrawTick(const LineContext& context, int32_t x, int32_t y, int32_t half_length, int32_t style);
    void DrawWideLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DrawLargeCircle(int32_t x, int32_t y, int32_t radius, bool thick);
    void FillLargeDisc(int64_t x, int64_t y, int32_t radius);
    // DrawArc in 64-bit coordinates. It skips the stretches of the circle
    // that lie well outside the clip rectangle, so that its work follows the
    // pixels it can reach rather than the length of the circle.
    void WalkArc(int64_t x, int64_t y, int64_t start_x, int64_t start_y, int64_t end_x, int64_t end_y,
                 uint64_t radius_squared, bool thick);
    void FillTriangle(const std::array<GRPoint, 3>& v);
    void TogglePlane(int32_t x, int32_t y);
    [[nodiscard]] bool Contains(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < bitmap.width && y < bitmap.height;
    }
    [[nodiscard]] bool InsideClip(int32_t x, int32_t y) const {
        return x >= state.clip_left && x <= state.clip_right && y >= state.clip_top && y <= state.clip_bottom;
    }
};

}  // namespace qp
