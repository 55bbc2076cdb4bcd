// Weak stand-ins of the feature-layer side (feature_side.h): a transform
// through the float view, a clipper that hands the ring to the polygon plane
// as it comes, and feature layers that draw nothing.
#include <algorithm>
#include <cmath>

#include "control/mapdb/drawing/feature_side.h"

namespace qp {
namespace {

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536 and
// throw the vertex to the opposite side.
int16_t ToPixel16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

[[gnu::weak]] void SetMapTransform(DrawRequest& request, const MapDescriptor&) {
    // Shift and unit must agree (1 << 4 = 16): MapToPixelFixed multiplies by the unit, and callers
    // shift right to get whole pixels back.
    request.sub_pixel_shift = 4;
    request.sub_pixel_unit = 1 << 4;
}

[[gnu::weak]] PixelPoint MapToPixelFixed(const DrawRequest& request, int32_t lat, int32_t lon) {
    MPosition relative{lat, lon};
    MapViewRotate(request.view, relative);
    const double x = static_cast<double>(relative.MLon) * request.view.PixelsPerUnitX;
    // Rows count downwards while latitude grows northwards, so a relative latitude equal to
    // ExtentLat lands on row 0.
    const double y = (static_cast<double>(request.view.ExtentLat) - relative.MLat) * request.view.PixelsPerUnitY;
    const double unit = request.sub_pixel_unit;
    // Clamped before rounding, since 1e9 still fits 32 bits and a far-off vertex could otherwise
    // overflow the cast.
    return {static_cast<int32_t>(std::lround(std::clamp(x * unit, -1e9, 1e9))),
            static_cast<int32_t>(std::lround(std::clamp(y * unit, -1e9, 1e9)))};
}

[[gnu::weak]] void ClipStartPolygon(DrawRequest& request, PixelPoint point, uint32_t fill_style) {
    request.clipper = PolygonClipperState{};
    request.clipper.started = 1;
    // Kept because ClipEndPolygon gets no point of its own and needs this one to close the ring.
    request.clipper.first_point = point;
    request.graphics->StartPolygon(fill_style);
    request.graphics->DrawPolygonLine(ToPixel16(point.x), ToPixel16(point.y));
}

[[gnu::weak]] void ClipPolygonLine(DrawRequest& request, PixelPoint point) {
    request.graphics->DrawPolygonLine(ToPixel16(point.x), ToPixel16(point.y));
}

[[gnu::weak]] void ClipEndPolygon(DrawRequest& request, uint32_t) {
    const PixelPoint first = request.clipper.first_point;
    // The closing edge must go in before EndPolygon, as callers do not repeat the first vertex.
    request.graphics->DrawPolygonLine(ToPixel16(first.x), ToPixel16(first.y));
    request.graphics->EndPolygon();
    request.clipper.started = 0;
}

[[gnu::weak]] void DrawFeatureLayer(DrawRequest&) {}

}  // namespace qp
