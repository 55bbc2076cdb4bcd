// Transverse Mercator on the ellipsoid of the state's datum (the series of the
// USGS projection manual, scale 1) and UTM with its Norwegian and Svalbard zone
// exceptions.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/positions/position_format_state.h"

namespace qp {

// Metres east (x) and north (y) of a projection's origin.
struct ProjectedPoint {
    double x = 0.0;
    double y = 0.0;
};

// The origin is {origin latitude, central meridian}.
void TransverseMercatorForward(const PositionFormatState& state, const RPosition& origin, const RPosition& position,
                               ProjectedPoint& out);
void TransverseMercatorInverse(const PositionFormatState& state, const RPosition& origin, RPosition& out, double x,
                               double y);

struct UTMPosition {
    int32_t Easting = 0;
    int32_t Northing = 0;
    int16_t Zone = 0;
    uint8_t North = 0;  // 1 north of the equator; the northing then has no false value
};

inline constexpr double kUTMScale = 0.9996;
inline constexpr int32_t kUTMFalseEasting = 500000;
inline constexpr int32_t kUTMFalseNorthingSouth = 10000000;

// False outside 80° S to 84° N (both included); nothing is written then.
[[nodiscard]] bool UTMForward(const PositionFormatState& state, double lat, double lon, UTMPosition& out);
void UTMInverse(const PositionFormatState& state, const UTMPosition& utm, RPosition& out);

// Degrees to radians as every table and limit of the grids computes it, so that
// a limit given in degrees compares exactly with a position made the same way.
[[nodiscard]] constexpr double Radians(double degrees) {
    return degrees * kPi / 180.0;
}
inline constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace qp
