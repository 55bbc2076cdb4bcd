// The fixed-point transform from a map's units to the pixels of a view. Map
// data is converted once per map into integer coefficients, so that every
// vertex after the first of a polyline or ring is one multiply-add per axis.
// Pixel values carry `sub_pixel_shift` fraction bits; callers shift them
// right before drawing.
#pragma once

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
};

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
[[nodiscard]] inline PixelPoint TransformCentreOffsetUnturned(const MapTransform& t, int64_t d_lat, int64_t d_lon) {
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
// A step of (dlat, dlon) Resolution units -> pixel step times the sub-pixel
// unit.
[[nodiscard]] PixelPoint MapStepToPixelFixed(const DrawRequest& request, int32_t dlat, int32_t dlon);
// A step stored in units of `scale` Mercator units; the same as above when
// the scale is the map's Resolution, as it is in every map written so far.
[[nodiscard]] PixelPoint MapStepToPixelFixed(const DrawRequest& request, int32_t dlat, int32_t dlon, uint16_t scale);

}  // namespace qp
