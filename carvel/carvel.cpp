// The exports, over the library's one engine.
#include "carvel/carvel.h"

#include "carvel/cut_engine.h"
#include "outside/atlasbinder/bind_map.h"

namespace carvel {

// Called from the program's GUI thread only, so the engine takes no lock.
CCutEngine& TheEngine() {
    // The first call constructs it and all exports share it, so attributes and borders set by one
    // call hold for the next.
    static CCutEngine engine;
    return engine;
}

int32_t TAddPolyPoint(int32_t x, int32_t y) {
    return TheEngine().AddPolyPoint(x, y);
}

int32_t TAddPolyline(int32_t closed) {
    return TheEngine().AddPolyline(closed);
}

int32_t TCalcCoord(int32_t* row, int32_t* column) {
    // Both pointers are turned into references below, so null has to be turned away first, before
    // either value is changed.
    if (row == nullptr || column == nullptr) {
        return 0;
    }
    TheEngine().CalcCoord(*row, *column);
    return 1;
}

int32_t TDegree2Merc(double* longitude, double* latitude) {
    if (longitude == nullptr || latitude == nullptr) {
        return 0;
    }
    CCutEngine::Degree2Merc(*longitude, *latitude);
    return 1;
}

int32_t TDraw(platform::HDC dc, int32_t flag) {
    return TheEngine().Draw(dc, flag);
}

int32_t TGetNumPoints(int32_t i) {
    const CCutEngine& engine = TheEngine();
    // The index is checked before Polyline(i) is reached, so a caller may ask about any number and
    // gets 0 outside the range.
    return i >= 0 && i < engine.PolylineCount() ? engine.Polyline(i).GetSize() : 0;
}

int32_t TGetNumPolygons() {
    return TheEngine().PolylineCount();
}

int32_t TGetPoint(int32_t i, int32_t j, int32_t end, int32_t* x, int32_t* y) {
    if (x == nullptr || y == nullptr) {
        return 0;
    }
    *x = *y = 0;
    const CCutEngine& engine = TheEngine();
    // The order matters: j is compared with the size of polyline i, which can be read only once i
    // is known to be in range.
    if (i < 0 || i >= engine.PolylineCount() || j < 0 || j >= engine.Polyline(i).GetSize()) {
        return 0;
    }
    // To read a whole border, a caller takes the start of each segment and then the end of the
    // last: for three segments, j = 0, 1, 2 with end 0, then j = 2 with end 1.
    const CCutLine& segment = engine.Polyline(i).GetAt(j);
    *x = end != 0 ? segment.x2() : segment.x1();
    *y = end != 0 ? segment.y2() : segment.y1();
    return 1;
}

int32_t TIsPolyLineClosed(int32_t i) {
    const CCutEngine& engine = TheEngine();
    return i >= 0 && i < engine.PolylineCount() ? engine.Polyline(i).closed : 0;
}

int32_t TMakeCartridge(const char* output_path, const char* build_list_path, const char* definition_library_path,
                       const char* layer_list) {
    // Building a std::string from a null pointer is undefined, so a null argument is passed on as
    // empty text.
    const auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    return TheEngine().MakeCartridge(text(output_path), text(build_list_path), text(definition_library_path),
                                     text(layer_list), BindMap);
}

int32_t TSetBlockAttributes(int32_t block_size, int32_t style, int32_t width, int32_t colour) {
    // Only stored here; DrawTiles reads the size and pen at the next draw, so nothing is repainted
    // by this call.
    CutAttributes& a = TheEngine().attributes;
    a.block_size = block_size;
    a.block_pen = {style, width, colour};
    return 1;
}

int32_t TSetBlockSize(int32_t block_size) {
    // Changes the size alone and leaves the pen of the squares as it was.
    TheEngine().attributes.block_size = block_size;
    return 1;
}

namespace {

// Stores a size and pen into the table of a row that a caller names: 1, or 0
// for any other row, which no table has.
template <typename Store>
int32_t SetRow(int32_t row, Store store) {
    if (row != kOpenRow && row != kClosedRow) {
        return 0;
    }
    // The callback runs at once, before the setter returns, which is why the setters' lambdas may
    // capture their parameters by reference.
    store(TheEngine().attributes.rows[row]);
    return 1;
}

}  // namespace

int32_t TSetConnectionAttributes(int32_t row, int32_t /*unused*/, int32_t style, int32_t width, int32_t colour) {
    return SetRow(row, [&](CutRowAttributes& r) { r.connection_pen = {style, width, colour}; });
}

int32_t TSetCorridorAttributes(int32_t row, int32_t half_width, int32_t style, int32_t width, int32_t colour) {
    return SetRow(row, [&](CutRowAttributes& r) {
        // DrawPolyline computes the corridors afresh, so the new half-width applies to existing
        // borders at the next draw.
        r.corridor_half_width = half_width;
        r.corridor_pen = {style, width, colour};
    });
}

int32_t TSetNodeAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) {
    return SetRow(row, [&](CutRowAttributes& r) {
        // In pixels: DrawNode multiplies it by the view's scale, so nodes keep their size on
        // screen when the map is zoomed.
        r.node_size = size;
        r.node_pen = {style, width, colour};
    });
}

int32_t TSetSelectAttributes(int32_t row, int32_t size, int32_t style, int32_t width, int32_t colour) {
    return SetRow(row, [&](CutRowAttributes& r) {
        // Also in pixels, measured from the line to each side, so the box is twice this wide.
        r.select_size = size;
        r.select_pen = {style, width, colour};
    });
}

int32_t TSetCorridorWidth(int32_t /*width*/) {
    // Changes nothing; the half-width is set through TSetCorridorAttributes.
    return 1;
}

int32_t TSetNodeSize(int32_t /*size*/) {
    return 1;
}

int32_t TSetSelectWidth(int32_t /*width*/) {
    return 1;
}

int32_t TSetLayers(int32_t row, int32_t flags) {
    return TheEngine().SetLayers(row, flags) ? 1 : 0;
}

int32_t TSetRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height) {
    // Has to come before drawing or TCalcCoord, as both work with the scale that it derives.
    return TheEngine().SetRange(x0, y0, x1, y1, width, height);
}

int32_t TClearAll() {
    TheEngine().ClearAll();
    return 1;
}

int32_t TDeletePoint(int32_t x, int32_t y) {
    // The engine's code goes back unchanged, so the caller can tell a deleted node from a deleted
    // polygon.
    return TheEngine().DeletePoint(x, y);
}

int32_t TSendPoint(int32_t x, int32_t y) {
    return TheEngine().SendPoint(x, y);
}

int32_t TSetMode(int32_t mode) {
    return TheEngine().SetMode(mode);
}

int32_t TUndo() {
    return TheEngine().Undo();
}

}  // namespace carvel
