// The fixed-point transform from a map's units to the pixels of a view. Map
// data is converted once per map into integer coefficients, so that every
// vertex after the first of a polyline or ring is one multiply-add per axis.
// Pixel values carry `sub_pixel_shift` fraction bits; callers shift them
// right before drawing.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <limits>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"

namespace qp {

struct DrawRequest;
struct MapDescriptor;

// In the request's order: origin terms, then the four coefficients (each the
// pixels per Resolution unit times the sub-pixel unit, rounded). The
// conversions use the same terms unrounded, per Mercator unit: whole-unit
// coefficients lose too much where a map's Resolution is small against the
// view's units per pixel (a world map of Resolution 4 seen whole has
// coefficients near 4, a twentieth off), and its lines would be drawn
// visibly shrunk or stretched.
struct MapTransform {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t c_lat_sin = 0;
    int32_t c_lon_cos = 0;
    int32_t c_lon_sin = 0;
    int32_t c_lat_cos = 0;
    double origin_x = 0.0;
    double origin_y = 0.0;
    double k_lat_sin = 0.0;
    double k_lon_cos = 0.0;
    double k_lon_sin = 0.0;
    double k_lat_cos = 0.0;
    // The origin terms with kFloorBias added (see TransformCentreOffsetUnturned).
    double biased_x = 0.0;
    double biased_y = 0.0;
};

// Added to an unturned view's origin terms so that the pixels of the canvas
// and far around it come out positive, where a truncation is the floor.
inline constexpr int64_t kFloorBias = int64_t{1} << 30;

// Makes the request's transform for the map; nothing changes while the map's
// Resolution and latitude span are those it was made for.
void SetMapTransform(DrawRequest& request, const MapDescriptor& map);
// The same from the two cache keys (a Resolution of 0 counts as 1).
void SetMapTransformFor(DrawRequest& request, uint16_t resolution, int32_t lat_span);
// Forgets the cached keys, so that the next SetMapTransform recomputes.
void ResetMapTransform(DrawRequest& request);

// floor(v) kept inside 32 bits; NaN gives 0. Every vertex of a drawn line
// goes through it twice, so the common case is a truncation and a compare.
[[nodiscard]] inline int32_t FloorToInt32(double v) {
    if (v > -2147483648.0 && v < 2147483647.0) {
        const auto t = static_cast<int32_t>(v);
        return static_cast<double>(t) > v ? t - 1 : t;
    }
    if (std::isnan(v)) {
        return 0;
    }
    return v < 0.0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
}

// v truncated toward zero, or the lowest int64 when v lies beyond 63 bits or
// is NaN: what the processor's conversion gives, without the undefined
// behaviour of a cast out of range.
[[nodiscard]] inline int64_t TruncateOrLowest(double v) {
#if defined(__x86_64__)
    return _mm_cvttsd_si64(_mm_set_sd(v));
#else
    return v > -9.2e18 && v < 9.2e18 ? static_cast<int64_t>(v) : std::numeric_limits<int64_t>::min();
#endif
}

// A difference from the view's rotation centre -> pixel times the sub-pixel
// unit, through the transform's unrounded terms.
[[nodiscard]] inline PixelPoint TransformCentreOffset(const MapTransform& t, int64_t d_lat, int64_t d_lon) {
    const auto lat = static_cast<double>(d_lat);
    const auto lon = static_cast<double>(d_lon);
    return {FloorToInt32(t.origin_x - t.k_lon_sin * lat + t.k_lon_cos * lon),
            FloorToInt32(t.origin_y - t.k_lat_cos * lat - t.k_lat_sin * lon)};
}

// The same for a view that is not turned, whose sine terms are zeros: they
// change none of the sums above, and every vertex of a frame is converted.
// Its sums are made on the biased origin, which leaves any vertex within
// 2^-22 of the sub-pixel unit from where it was, and a vertex whose sums
// come out positive and within 31 bits, as every one near the view does, is
// floored by a truncation alone; the others as above.
//
// The truncation alone gives x from d_lon and y from d_lat, each never
// falling or never rising as its difference grows: where two corners convert
// this way, so does every vertex whose differences lie between theirs, to a
// pixel between theirs. False (p as it was) where a vertex needs more.
[[nodiscard]] inline bool TransformCentreOffsetUnturnedByTruncation(const MapTransform& t, int64_t d_lat,
                                                                     int64_t d_lon, PixelPoint& p) {
    const double x = t.biased_x + t.k_lon_cos * static_cast<double>(d_lon);
    const double y = t.biased_y - t.k_lat_cos * static_cast<double>(d_lat);
    // At least 1: a sum in (-1, 1) truncates to 0, though its floor is -1
    // when it is negative.
    const int64_t fx = TruncateOrLowest(x);
    const int64_t fy = TruncateOrLowest(y);
    constexpr uint64_t kFast = (uint64_t{1} << 31) - 1;
    if (static_cast<uint64_t>(fx) - 1 < kFast && static_cast<uint64_t>(fy) - 1 < kFast) [[likely]] {
        p = {static_cast<int32_t>(fx - kFloorBias), static_cast<int32_t>(fy - kFloorBias)};
        return true;
    }
    return false;
}
[[nodiscard]] inline PixelPoint TransformCentreOffsetUnturned(const MapTransform& t, int64_t d_lat, int64_t d_lon) {
    PixelPoint p;
    if (TransformCentreOffsetUnturnedByTruncation(t, d_lat, d_lon, p)) [[likely]] {
        return p;
    }
    return {FloorToInt32(t.origin_x + t.k_lon_cos * static_cast<double>(d_lon)),
            FloorToInt32(t.origin_y - t.k_lat_cos * static_cast<double>(d_lat))};
}
[[nodiscard]] inline bool TransformTurned(const MapTransform& t) {
    return t.k_lon_sin != 0.0 || t.k_lat_sin != 0.0;
}

// A view-relative position (not rotated) -> pixel times the sub-pixel unit.
[[nodiscard]] PixelPoint MapToPixelFixed(const DrawRequest& request, int32_t lat, int32_t lon);
// The same for differences from the rotation centre that may lie beyond 32
// bits (positions followed step by step along a polyline).
[[nodiscard]] PixelPoint CentreOffsetToPixelFixed(const DrawRequest& request, int64_t d_lat, int64_t d_lon);
// A Mercator position -> pixel times the sub-pixel unit.
[[nodiscard]] PixelPoint RelativeMapToPixelFixed(const DrawRequest& request, const MPosition& position);

}  // namespace qp
