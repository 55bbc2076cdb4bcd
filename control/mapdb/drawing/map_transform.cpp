// The fixed-point map transform.
#include "control/mapdb/drawing/map_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/int32_arithmetic.h"
#include "control/mapdb/service/draw_request.h"

namespace qp {
namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// Values outside 32 bits (from a view or map far beyond what the canvas shows)
// stop at its ends instead of wrapping.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp(v, kInt32Min, kInt32Max));
}

// Rounded half away from zero and kept inside 32 bits; NaN gives 0. (Adding
// 0.5 and truncating would round negative coefficients, those of turned
// views, up to a whole unit toward zero.)
int32_t RoundHalfAway(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    v = std::clamp(v, -9.0e18, 9.0e18);
    return Saturate(static_cast<int64_t>(std::trunc(v >= 0.0 ? v + 0.5 : v - 0.5)));
}

int32_t OverflowLimit(int32_t a, int32_t b) {
    const int64_t m = std::max(std::llabs(a), std::llabs(b));
    return m == 0 ? static_cast<int32_t>(kInt32Max) : static_cast<int32_t>(kInt32Max / m);
}

// The fraction bits that keep the products of a map's full latitude span in
// 32 bits.
uint8_t SubPixelShift(double v) {
    if (v >= 65536.0) {
        return 16;
    }
    for (uint8_t s = 15; s >= 5; --s) {
        if (static_cast<double>(int64_t{1} << s) <= v) {
            return s;
        }
    }
    return 4;
}

}  // namespace

void SetMapTransform(DrawRequest& request, const MapDescriptor& map) {
    SetMapTransformFor(request, map.Resolution, SubInt32(map.north_east.MLat, map.south_west.MLat));
}

void ResetMapTransform(DrawRequest& request) {
    request.transform_resolution = 0;
    request.transform_span = 0;
}

void SetMapTransformFor(DrawRequest& request, uint16_t resolution, int32_t lat_span) {
    // A Resolution of 0 in a file would divide by zero everywhere.
    const uint32_t r = std::max<uint32_t>(resolution, 1);
    if (r == request.transform_resolution && lat_span == request.transform_span) {
        return;
    }
    request.transform_resolution = r;
    request.transform_span = lat_span;

    const MapView& view = request.view;
    const double p_lon = view.PixelsPerUnitX;
    const double p_lat = view.PixelsPerUnitY;
    // A span of 0 or less (a degenerate map) is taken as 1 unit.
    const double span = lat_span > 0 ? static_cast<double>(lat_span) : 1.0;
    double v = 0.0;
    if (p_lat > 0.0 && std::isfinite(p_lat)) {
        v = std::trunc(std::trunc(static_cast<double>(kInt32Max / r)) / p_lat / span);
    }
    const uint8_t s = SubPixelShift(v);
    const double u = static_cast<double>(int64_t{1} << s);
    request.sub_pixel_shift = s;
    request.sub_pixel_unit = static_cast<int32_t>(int64_t{1} << s);

    const double cos_r = view.CosRotate;
    const double sin_r = view.SinRotate;
    MapTransform& t = request.transform;
    t.x0 = RoundHalfAway(view.RotateLon * u * p_lon);
    t.y0 = RoundHalfAway((static_cast<double>(view.ExtentLat) - view.RotateLat) * u * p_lat);
    t.c_lon_cos = RoundHalfAway(u * r * p_lon * cos_r);
    t.c_lon_sin = RoundHalfAway(u * r * p_lon * sin_r);
    t.c_lat_sin = RoundHalfAway(u * r * p_lat * sin_r);
    t.c_lat_cos = RoundHalfAway(u * r * p_lat * cos_r);
    // Half a pixel more, so that shifting the fraction bits off rounds to
    // the nearest pixel as the view's own conversion does; the map's pixels
    // then meet those of layers drawn through the view.
    t.origin_x = view.RotateLon * u * p_lon + u / 2;
    t.origin_y = (static_cast<double>(view.ExtentLat) - view.RotateLat) * u * p_lat + u / 2;
    t.k_lon_cos = u * p_lon * cos_r;
    t.k_lon_sin = u * p_lon * sin_r;
    t.k_lat_sin = u * p_lat * sin_r;
    t.k_lat_cos = u * p_lat * cos_r;
    t.biased_x = t.origin_x + static_cast<double>(kFloorBias);
    t.biased_y = t.origin_y + static_cast<double>(kFloorBias);
    request.overflow_limit_lat = OverflowLimit(t.c_lon_sin, t.c_lat_cos);
    request.overflow_limit_lon = OverflowLimit(t.c_lon_cos, t.c_lat_sin);
}

PixelPoint CentreOffsetToPixelFixed(const DrawRequest& request, int64_t d_lat, int64_t d_lon) {
    return TransformCentreOffset(request.transform, d_lat, d_lon);
}

PixelPoint MapToPixelFixed(const DrawRequest& request, int32_t lat, int32_t lon) {
    return CentreOffsetToPixelFixed(request, int64_t{lat} - request.view.RotateLat,
                                    int64_t{lon} - request.view.RotateLon);
}

PixelPoint RelativeMapToPixelFixed(const DrawRequest& request, const MPosition& position) {
    MPosition p = position;
    MapViewToRelative(request.view, p);
    return MapToPixelFixed(request, p.MLat, p.MLon);
}

}  // namespace qp
