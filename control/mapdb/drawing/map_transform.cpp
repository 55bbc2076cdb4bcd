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

// trunc(v + 0.5) kept inside 32 bits; NaN gives 0.
int32_t TruncHalfUp(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    return Saturate(static_cast<int64_t>(std::trunc(std::clamp(v + 0.5, -9.0e18, 9.0e18))));
}

// A coefficient times a difference of two 32-bit values: below 2^63, but two
// of them summed might not be, so each stops at 2^61.
int64_t Product(int32_t c, int64_t d) {
    constexpr int64_t kLimit = int64_t{1} << 61;
    return std::clamp(int64_t{c} * d, -kLimit, kLimit);
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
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
    t.x0 = TruncHalfUp(view.RotateLon * u * p_lon);
    t.y0 = TruncHalfUp((static_cast<double>(view.ExtentLat) - view.RotateLat) * u * p_lat);
    t.c_lon_cos = TruncHalfUp(u * r * p_lon * cos_r);
    t.c_lon_sin = TruncHalfUp(u * r * p_lon * sin_r);
    t.c_lat_sin = TruncHalfUp(u * r * p_lat * sin_r);
    t.c_lat_cos = TruncHalfUp(u * r * p_lat * cos_r);
    request.overflow_limit_lat = OverflowLimit(t.c_lon_sin, t.c_lat_cos);
    request.overflow_limit_lon = OverflowLimit(t.c_lon_cos, t.c_lat_sin);
}

PixelPoint MapToPixelFixed(const DrawRequest& request, int32_t lat, int32_t lon) {
    const MapTransform& t = request.transform;
    const int64_t r = std::max<int64_t>(request.transform_resolution, 1);
    const int64_t d_lat = int64_t{lat} - request.view.RotateLat;
    const int64_t d_lon = int64_t{lon} - request.view.RotateLon;
    int64_t x = 0;
    int64_t y = 0;
    if (std::llabs(d_lon) < request.overflow_limit_lon && std::llabs(d_lat) < request.overflow_limit_lat) {
        x = t.x0 - Product(t.c_lon_sin, d_lat) / r + Product(t.c_lon_cos, d_lon) / r;
        y = t.y0 - Product(t.c_lat_cos, d_lat) / r - Product(t.c_lat_sin, d_lon) / r;
    } else {
        const int64_t q_lat = FloorDiv(d_lat, r);
        const int64_t q_lon = FloorDiv(d_lon, r);
        x = t.x0 - Product(t.c_lon_sin, q_lat) + Product(t.c_lon_cos, q_lon);
        y = t.y0 - Product(t.c_lat_cos, q_lat) - Product(t.c_lat_sin, q_lon);
    }
    return {Saturate(x), Saturate(y)};
}

PixelPoint RelativeMapToPixelFixed(const DrawRequest& request, const MPosition& position) {
    MPosition p = position;
    MapViewToRelative(request.view, p);
    return MapToPixelFixed(request, p.MLat, p.MLon);
}

PixelPoint MapStepToPixelFixed(const DrawRequest& request, int32_t dlat, int32_t dlon) {
    const MapTransform& t = request.transform;
    const int64_t x = Product(t.c_lon_cos, dlon) - Product(t.c_lon_sin, dlat);
    const int64_t y = -(Product(t.c_lat_sin, dlon) + Product(t.c_lat_cos, dlat));
    return {Saturate(x), Saturate(y)};
}

PixelPoint MapStepToPixelFixed(const DrawRequest& request, int32_t dlat, int32_t dlon, uint16_t scale) {
    const int64_t r = std::max<int64_t>(request.transform_resolution, 1);
    if (scale == r) {
        return MapStepToPixelFixed(request, dlat, dlon);
    }
    const MapTransform& t = request.transform;
    const int64_t m_lat = int64_t{dlat} * scale;
    const int64_t m_lon = int64_t{dlon} * scale;
    const int64_t x = (Product(t.c_lon_cos, m_lon) - Product(t.c_lon_sin, m_lat)) / r;
    const int64_t y = -(Product(t.c_lat_sin, m_lon) + Product(t.c_lat_cos, m_lat)) / r;
    return {Saturate(x), Saturate(y)};
}

}  // namespace qp
