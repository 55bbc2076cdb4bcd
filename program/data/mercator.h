// The program's own conversions between integer Mercator units and degrees, and
// its distances. They use the program's truncated degree and pi constants, on
// which stored positions depend, not the firmware's.
#pragma once

#include <cstdint>

namespace ktv {

// The sphere radius in map units.
inline constexpr double kEarthRadius = 6356752.3142;
// pi / 180 and pi as the conversions from degrees and back to latitude use them.
inline constexpr double kRadiansPerDegree = 0.017453292;
inline constexpr double kPi = 3.141592654;
// Map units per degree of longitude: kEarthRadius * kRadiansPerDegree.
inline constexpr double kUnitsPerDegreeLongitude = 110946.25431140834;
inline constexpr double kNauticalMilesPerRadian = 3437.7467703360626;
inline constexpr double kStatuteMilesPerNauticalMile = 1.15078;

[[nodiscard]] double MercatorYToLatitude(double y);
[[nodiscard]] double MercatorXToLongitude(double x);
// The Mercator units of a latitude and a longitude, not rounded.
[[nodiscard]] double MercatorYOfLatitude(double latitude);
[[nodiscard]] double MercatorXOfLongitude(double longitude);
// Rounded to the nearest unit, halves to even; platform::OverflowError when the
// result does not fit 32 bits (a latitude at or beyond a pole among them).
[[nodiscard]] int32_t LatitudeToMercatorY(double latitude);
[[nodiscard]] int32_t LongitudeToMercatorX(double longitude);

// Whether a record may hold the position of these units: one the point
// editors show and take, and that the text export writes as a latitude and
// longitude its import takes back (89.99999999 degrees north or south at
// most, 180 east or west).
[[nodiscard]] bool IsRecordPosition(double x, double y);
// The largest whole units of a latitude (or a longitude) that a record holds.
[[nodiscard]] int32_t LargestRecordUnits(bool latitude);

// The great-circle distance in statute miles; below 0.1 nautical miles the
// plain planar distance of the two points in radians.
[[nodiscard]] double GreatCircleDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The arc cosine in radians of a value from -1 to 1.
[[nodiscard]] double ArcCos(double value);
// The straight distance from (a1, a2) to (b1, b2).
[[nodiscard]] double Distance(double a1, double a2, double b1, double b2);

}  // namespace ktv
