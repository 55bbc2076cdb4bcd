// Great circles on the sphere of the Mercator units: distances and courses in
// nautical miles and radians, and the chain of straight pieces a great circle
// is drawn as.
#pragma once

#include <utility>
#include <vector>

#include "pendrow/pendrow.h"

namespace pendrow {

inline constexpr double kEarthRadius = 6356752.3142;
inline constexpr double kNauticalMilesPerRadian = 3437.746770784939;

// Latitude and longitude in radians.
struct GeoPoint {
    double lat;
    double lon;
};

[[nodiscard]] GeoPoint MapToGeo(const MapPoint& point);
// A pole or beyond gives y = ±0x3FFFFFFF.
[[nodiscard]] MapPoint GeoToMap(const GeoPoint& point);

[[nodiscard]] double DistanceNm(const GeoPoint& from, const GeoPoint& to);
// The initial course from `from` toward `to`, in [0, 2π).
[[nodiscard]] double InitialCourse(const GeoPoint& from, const GeoPoint& to);
// The point `distance_nm` along `course` from `from`, its longitude in [-π, π].
[[nodiscard]] GeoPoint PointAlongCourse(const GeoPoint& from, double course, double distance_nm);

using MapPiece = std::pair<MapPoint, MapPoint>;

// The pieces that draw the great circle from `start` to `end`, in drawing order:
// one straight piece below 25 nautical miles; otherwise 2n + 1 pieces of equal
// length (n = distance / 100 miles, rounded down), n walking out from each end
// along its own initial course and the middle piece joining the two walks.
[[nodiscard]] std::vector<MapPiece> GreatCirclePieces(const MapPoint& start, const MapPoint& end);

}  // namespace pendrow
