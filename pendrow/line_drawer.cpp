/*
 * Draws polylines and great circles into a device context piece by piece: clip to the view, scale
 * to 16-bit pixels, hand over to RasterLine. The two polyline calls share BeginPolyline and
 * DrawStraightPiece, while the great circle call has its own scales and gets its pieces from
 * GreatCirclePieces. Colours, context and clip bounds live in globals_ and outlast a call, so the
 * order of calls matters. The drawing calls return 1 whether or not anything was drawn.
 */
#include "pendrow/line_drawer.h"

#include <cmath>

#include "pendrow/great_circle.h"
#include "pendrow/raster_line.h"

namespace pendrow {
namespace {

// Pixel coordinates are 16-bit values: `v` rounded to nearest, halves away
// from zero, and kept to 16 bits as it would be in a 16-bit store.
int16_t PixelOf(double v) {
    // fmod first brings the value within ±65535, where the conversion to int32_t is defined; 40000
    // then ends as -25536 and 70000 as 4464.
    return static_cast<int16_t>(static_cast<int32_t>(std::fmod(std::round(v), 65536.0)));
}

LineStyle StyleOf(int32_t line_type, int32_t pattern) {
    return {static_cast<uint16_t>(line_type), static_cast<uint16_t>(pattern)};
}

// i32 arithmetic that wraps the way the callers' integers do.
int32_t AddWrapping(int32_t a, int32_t b) {
    // Signed overflow is undefined in C++, so the sum is taken unsigned: 2147483647 + 1 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

MapPoint Advance(const MapPoint& from, const MapStep& step, int16_t factor) {
    return {AddWrapping(from.x, factor * step.dx), AddWrapping(from.y, factor * step.dy)};
}

}  // namespace

bool LineDrawer::BeginPolyline(platform::COLORREF colour, platform::COLORREF second_colour, const MapPoint* lower_left,
                               const MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc,
                               StraightProjection* projection) {
    // The globals are written before the checks, so a call that draws nothing still changes them,
    // and with them the clip bounds of a later great circle.
    globals_.colour = colour;
    globals_.second_colour = second_colour;
    globals_.dc = dc;
    globals_.clip_left = 0;
    globals_.clip_top = 0;
    globals_.clip_right = static_cast<int16_t>(int64_t{width} - 5);
    globals_.clip_bottom = static_cast<int16_t>(int64_t{height} - 5);
    if (lower_left == nullptr || upper_right == nullptr) {
        return false;
    }
    projection->view = MakeMapView(*lower_left, *upper_right);
    if (!projection->view.IsUsable()) {
        return false;
    }
    // One single-precision scale serves both axes.
    projection->scale = static_cast<float>(int64_t{width} - 5) / static_cast<float>(projection->view.extent_x);
    projection->bottom = int64_t{height} - 5;
    return true;
}

void LineDrawer::DrawStraightPiece(const StraightProjection& projection, LineStyle& style, const MapPoint& a,
                                   const MapPoint& b) {
    ViewPiece piece;
    if (!ClipToView(projection.view, a, b, &piece)) {
        return;
    }
    const double s = projection.scale;
    const double bottom = projection.bottom;
    // View y grows upward and pixel y downward, hence the subtraction. The scaled y is rounded
    // before it: with bottom 300, a scaled y of 10.5 gives 300 - 11 = 289, where rounding the
    // difference 289.5 would give 290.
    const PixelPoint from{PixelOf(piece.x1 * s), PixelOf(bottom - std::round(piece.y1 * s))};
    const PixelPoint to{PixelOf(piece.x2 * s), PixelOf(bottom - std::round(piece.y2 * s))};
    // A piece that shrinks to a single pixel is left out and does not touch the style.
    if (from.x == to.x && from.y == to.y) {
        return;
    }
    RasterLine(globals_, style, from, to);
}

int32_t LineDrawer::DrawAbsLine(const MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                                platform::COLORREF colour, platform::COLORREF second_colour, const MapPoint* lower_left,
                                const MapPoint* upper_right, int32_t width, int32_t height, platform::HDC dc) {
    StraightProjection projection;
    if (!BeginPolyline(colour, second_colour, lower_left, upper_right, width, height, dc, &projection) ||
        points == nullptr || count < 2) {
        return 1;
    }
    // One style serves the whole polyline and goes by reference, so whatever a piece changes in it
    // carries over to the next.
    LineStyle style = StyleOf(line_type, pattern);
    for (int32_t i = 1; i < count; ++i) {
        DrawStraightPiece(projection, style, points[i - 1], points[i]);
    }
    return 1;
}

int32_t LineDrawer::DrawLine(const MapPoint* base, const MapStep* steps, int32_t count, int32_t factor,
                             int32_t line_type, int32_t pattern, platform::COLORREF colour,
                             platform::COLORREF second_colour, const MapPoint* lower_left, const MapPoint* upper_right,
                             int32_t width, int32_t height, platform::HDC dc) {
    StraightProjection projection;
    if (!BeginPolyline(colour, second_colour, lower_left, upper_right, width, height, dc, &projection) ||
        base == nullptr || steps == nullptr || count < 2) {
        return 1;
    }
    LineStyle style = StyleOf(line_type, pattern);
    // Only the low 16 bits of the factor count: 65537 acts as 1.
    const auto step_factor = static_cast<int16_t>(factor);
    // The first step leads from the base to the first vertex and is not drawn, so count steps give
    // count - 1 pieces. With base (100, 100), factor 2 and steps (5, 0) and (10, -3), the one
    // piece runs from (110, 100) to (130, 94).
    MapPoint previous = Advance(*base, steps[0], step_factor);
    for (int32_t i = 1; i < count; ++i) {
        const MapPoint next = Advance(previous, steps[i], step_factor);
        DrawStraightPiece(projection, style, previous, next);
        previous = next;
    }
    return 1;
}

int32_t LineDrawer::DrawGreatCircleLine(const MapPoint* start, const MapPoint* end, int32_t line_type, int32_t pattern,
                                        platform::COLORREF colour, platform::COLORREF second_colour,
                                        const MapPoint* lower_left, const MapPoint* upper_right, int32_t width,
                                        int32_t height, platform::HDC dc) {
    // The clip bounds stay those of the last polyline call.
    globals_.colour = colour;
    globals_.second_colour = second_colour;
    globals_.dc = dc;
    if (start == nullptr || end == nullptr || lower_left == nullptr || upper_right == nullptr) {
        return 1;
    }
    const MapView view = MakeMapView(*lower_left, *upper_right);
    if (!view.IsUsable()) {
        return 1;
    }
    // Each axis has its own scale here, unlike the polylines: a width of 406 over 800 view units
    // gives 0.5 across, whatever the height gives.
    const double sx = static_cast<double>(int64_t{width} - 6) / static_cast<double>(view.extent_x);
    const double sy = static_cast<double>(int64_t{height} - 6) / static_cast<double>(view.extent_y);
    LineStyle style = StyleOf(line_type, pattern);
    for (const MapPiece& map_piece : GreatCirclePieces(*start, *end)) {
        ViewPiece piece;
        if (!ClipToView(view, map_piece.first, map_piece.second, &piece)) {
            // A great circle can leave the view and come back, so the pieces after this one are
            // still tried.
            continue;
        }
        // y is flipped in view units before scaling, so the view's top edge lands on pixel row 0
        // and its bottom edge on height - 6.
        const PixelPoint from{PixelOf(piece.x1 * sx), PixelOf((view.extent_y - piece.y1) * sy)};
        const PixelPoint to{PixelOf(piece.x2 * sx), PixelOf((view.extent_y - piece.y2) * sy)};
        RasterLine(globals_, style, from, to);
    }
    return 1;
}

}  // namespace pendrow
