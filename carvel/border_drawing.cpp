// The view transform and the drawing of the borders into a device context:
// nodes, connecting lines, joined corridors, select boxes and tile squares.
#include <cmath>

#include "carvel/cut_engine.h"
#include "platform/gdi/pens.h"

namespace carvel {
namespace {

// Wider pens would cost their width squared per pixel for nothing visible.
constexpr int32_t kMaxPenWidth = 64;

// A pen of the attributes, selected for the life of the object.
class ScopedPen {
public:
    // Keeps the object that the pen replaces, so the destructor can put it back. Callers test the
    // object before drawing.
    ScopedPen(platform::HDC dc, const CutPen& pen) : dc_(dc) {
        const int32_t width = pen.width > kMaxPenWidth ? kMaxPenWidth : pen.width;
        pen_ = platform::CreatePen(pen.style, width, static_cast<platform::COLORREF>(pen.colour));
        if (pen_ != nullptr) {
            previous_ = platform::SelectObject(dc_, pen_);
        }
    }
    ~ScopedPen() {
        if (pen_ != nullptr) {
            // The former object goes back first, since a pen must not be deleted while it is
            // selected into a context.
            platform::SelectObject(dc_, previous_);
            (void)platform::DeleteObject(pen_);
        }
    }
    // A copy would restore the context and delete the same pen a second time.
    ScopedPen(const ScopedPen&) = delete;
    ScopedPen& operator=(const ScopedPen&) = delete;
    // An unknown style makes no pen, and nothing is drawn with it.
    explicit operator bool() const { return pen_ != nullptr; }

private:
    platform::HDC dc_;
    platform::HPEN pen_ = nullptr;
    platform::HGDIOBJ previous_ = nullptr;
};

platform::POINT Screen(const CCutLine& segment, CutPoint p) {
    const CutPoint s = segment.MapToScreen(p.x, p.y);
    return {s.x, s.y};
}

}  // namespace

int CCutEngine::SetRange(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height) {
    // A view of no width has no scale; every later transform would divide
    // by zero.
    if (width == 0) {
        return 0;
    }
    attributes.map_x0 = x0;
    attributes.map_y0 = y0;
    attributes.map_x1 = x1;
    attributes.map_y1 = y1;
    attributes.view_right = width;
    attributes.view_bottom = height;
    // Map units per pixel, taken from the width and used for both axes: 0 to 8,000 across 400
    // pixels gives 20. The cast makes the subtraction run in double, where two far apart 32-bit
    // ends cannot overflow.
    attributes.scale = (static_cast<double>(x1) - x0) / width;
    return 1;
}

void CCutEngine::Degree2Merc(double& longitude, double& latitude) {
    constexpr double kRadius = 6356752.3142;
    constexpr double kRadiansPerDegree = 0.017453292519943295;
    constexpr double kQuarterTurn = 1.5707963267948966;
    // The spherical Mercator formula, R * ln(tan((latitude + 90 degrees) / 2)). Latitude 0 gives
    // tan(45 degrees) = 1 and so about 0; towards the poles the result grows without bound. One
    // degree of longitude comes to about 110,946 units.
    latitude = kRadius * std::log(std::tan((latitude * kRadiansPerDegree + kQuarterTurn) / 2));
    longitude = longitude * kRadiansPerDegree * kRadius;
}

void CCutEngine::CalcCoord(int32_t& row, int32_t& column) const {
    // Pixel rows count downwards while map y grows upwards, so the row is taken from the view's
    // height. With height 300, scale 20 and map_y0 1,000, row 100 becomes (300 - 100) * 20 + 1,000
    // = 5,000.
    const double y = (static_cast<double>(attributes.view_bottom) - row) * attributes.scale + attributes.map_y0;
    const double x = column * attributes.scale + attributes.map_x0;
    row = TruncToI32(y);
    column = TruncToI32(x);
}

bool CCutEngine::SetLayers(int32_t row, int32_t flags) {
    if (row != kOpenRow && row != kClosedRow) {
        return false;
    }
    // Every flag is written, so a bit left out switches its layer off. Flags 21 (16 + 4 + 1) turn
    // on nodes, corridor and line, and turn off the select box and the tile squares, the latter
    // for both rows.
    CutRowAttributes& r = attributes.rows[row];
    r.draw_line = (flags & 1) != 0 ? 1 : 0;
    r.draw_select_box = (flags & 2) != 0 ? 1 : 0;
    r.draw_corridor = (flags & 4) != 0 ? 1 : 0;
    attributes.draw_blocks = (flags & 8) != 0 ? 1 : 0;
    r.draw_nodes = (flags & 16) != 0 ? 1 : 0;
    return true;
}

int CCutEngine::Draw(platform::HDC dc, int32_t flag) {
    if (flag != kDrawSettled && flag != kDrawWithTiles) {
        return 1;
    }
    for (CCutPolyline& polyline : polylines_) {
        DrawPolyline(dc, polyline);
    }
    // Tiles are drawn after all the polylines, so their squares lie on top.
    if (flag == kDrawWithTiles || settled_ == 1) {
        DrawTiles(dc);
    }
    return 1;
}

void CCutEngine::DrawPolyline(platform::HDC dc, CCutPolyline& polyline) {
    if (polyline.IsEmpty()) {
        return;
    }
    // Corridors as they stand now: a changed half-width shows at once.
    for (int i = 0; i < polyline.GetSize(); ++i) {
        polyline.GetAt(i).ComputeCorridor();
    }
    // A second pass, because DrawSegment hands the whole polyline to JoinCorridorEdges: all
    // corridors have to be computed before the first join.
    for (int i = 0; i < polyline.GetSize(); ++i) {
        DrawSegment(dc, polyline, polyline.GetAt(i));
    }
    // DrawSegment marks only the start of a segment, so the end of the last one is added here:
    // three segments show four nodes.
    CCutLine& last = polyline.GetAt(polyline.GetSize() - 1);
    DrawNode(dc, last, last.x2(), last.y2());
}

void CCutEngine::DrawSegment(platform::HDC dc, CCutPolyline& polyline, CCutLine& segment) {
    const CutRowAttributes& row = attributes.Row(segment.row());
    // A point has no direction to build a corridor or box from, so it gets its node and nothing
    // else.
    if (segment.IsPoint()) {
        DrawNode(dc, segment, segment.x1(), segment.y1());
        return;
    }
    // Only the node depends on the start being in view, edges included. The line is drawn
    // regardless, as it can cross the view with both ends outside.
    if (segment.x1() >= attributes.map_x0 && segment.x1() <= attributes.map_x1 && segment.y1() >= attributes.map_y0 &&
        segment.y1() <= attributes.map_y1) {
        DrawNode(dc, segment, segment.x1(), segment.y1());
    }
    if (row.draw_line == 1) {
        ScopedPen pen(dc, row.connection_pen);
        if (pen) {
            const platform::POINT a = Screen(segment, segment.Start());
            const platform::POINT b = Screen(segment, segment.End());
            platform::MoveToEx(dc, a.x, a.y, nullptr);
            platform::LineTo(dc, b.x, b.y);
        }
    }
    // Joined before the layer test, so the segment's joined corners are renewed even when the
    // corridor is not drawn.
    segment.JoinCorridorEdges(polyline);
    if (row.draw_corridor == 1) {
        ScopedPen pen(dc, row.corridor_pen);
        if (pen) {
            const CutPoint* p = segment.joined();
            // The first corner is repeated as the fifth point because Polyline does not close its
            // figure.
            const platform::POINT outline[5] = {Screen(segment, p[0]), Screen(segment, p[1]), Screen(segment, p[2]),
                                                Screen(segment, p[3]), Screen(segment, p[0])};
            platform::Polyline(dc, outline, 5);
        }
    }
    segment.set_select_size(row.select_size);
    // The size is in pixels and becomes whole map units: 5 pixels at scale 2.5 give 12.5, cut to
    // 12.
    const double reach = std::trunc(row.select_size * attributes.scale);
    if (row.draw_select_box == 1) {
        ScopedPen pen(dc, row.select_pen);
        if (pen) {
            // Each end is moved sideways by the reach, to the left and to the right. Going start
            // left, end left, end right, start right keeps the outline from crossing itself.
            const CutPoint sl = CCutLine::OffsetPoint(segment.x1(), segment.y1(), reach, segment.left_bearing());
            const CutPoint el = CCutLine::OffsetPoint(segment.x2(), segment.y2(), reach, segment.left_bearing());
            const CutPoint er = CCutLine::OffsetPoint(segment.x2(), segment.y2(), reach, segment.right_bearing());
            const CutPoint sr = CCutLine::OffsetPoint(segment.x1(), segment.y1(), reach, segment.right_bearing());
            const platform::POINT box[5] = {Screen(segment, sl), Screen(segment, el), Screen(segment, er),
                                            Screen(segment, sr), Screen(segment, sl)};
            platform::Polyline(dc, box, 5);
        }
    }
}

void CCutEngine::DrawNode(platform::HDC dc, CCutLine& segment, int32_t x, int32_t y) {
    const CutRowAttributes& row = attributes.Row(segment.row());
    if (row.draw_nodes != 1) {
        return;
    }
    segment.set_node_size(row.node_size);
    // Half the side of the square, in map units: size 4 at scale 2.5 gives 10, so the node is 20
    // units or 8 pixels across. Held in 64 bits so that -r cannot overflow.
    const int64_t r = TruncToI32(row.node_size * attributes.scale);
    ScopedPen pen(dc, row.node_pen);
    if (!pen) {
        return;
    }
    const platform::POINT square[5] = {
        Screen(segment, {AddClamped(x, -r), AddClamped(y, -r)}), Screen(segment, {AddClamped(x, -r), AddClamped(y, r)}),
        Screen(segment, {AddClamped(x, r), AddClamped(y, r)}), Screen(segment, {AddClamped(x, r), AddClamped(y, -r)}),
        Screen(segment, {AddClamped(x, -r), AddClamped(y, -r)})};
    // Unlike Polyline, Polygon also fills the square, with the brush selected in the context.
    platform::Polygon(dc, square, 5);
}

void CCutEngine::DrawTiles(platform::HDC dc) {
    // Tested before BuildTileList, so no list is built when the squares would not be shown.
    if (current_polyline_ == -1 || polylines_.empty() || attributes.draw_blocks != 1) {
        return;
    }
    TileList list;
    BuildTileList(list);
    if (list.IsEmpty()) {
        return;
    }
    ScopedPen pen(dc, attributes.block_pen);
    if (!pen) {
        return;
    }
    // A bare segment of this engine converts points to pixels in its view.
    const CCutLine view(&attributes);
    const int64_t bs = attributes.block_size;
    for (const Tile& tile : list.Tiles()) {
        // Tile indexes count whole tiles from the map's origin: index 3 with a block size of 1,000
        // spans 3,000 to 4,000. The product is formed in 64 bits before it is narrowed.
        const int32_t x = TruncToI32(static_cast<double>(tile.xi * bs));
        const int32_t y = TruncToI32(static_cast<double>(tile.yi * bs));
        const platform::POINT square[5] = {Screen(view, {x, y}), Screen(view, {x, AddClamped(y, bs)}),
                                           Screen(view, {AddClamped(x, bs), AddClamped(y, bs)}),
                                           Screen(view, {AddClamped(x, bs), y}), Screen(view, {x, y})};
        platform::Polyline(dc, square, 5);
    }
}

}  // namespace carvel
