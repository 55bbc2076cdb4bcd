// Integer Mercator positions (MPosition), radian positions (RPosition), Mercator
// rectangles (MRect): the conversions between them, the longitude wraps, the
// step along a great circle and their stream forms.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/int32_arithmetic.h"
#include "control/runtime/streams/binary_stream.h"

namespace qp {

// Metres on a sphere of this radius, spherical Mercator.
inline constexpr double kMercatorRadius = 6356752.3142;
inline constexpr double kMercatorInverseRadius = 1.5731303511168036e-07;
// Fixed numbers, not derived from the radius (2πR would be 39940652.74).
inline constexpr int32_t kMercatorWorldWidth = 39940650;
inline constexpr int32_t kMercatorLonLimit = 19970325;
// MLat of the poles.
inline constexpr int32_t kMercatorPoleLat = 1073741823;

inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
// One degree of arc in radians.
inline constexpr double kDegree = kPi / 180.0;
// One nautical mile is one minute of arc.
inline constexpr double kRadiansPerNauticalMile = 0.0002908882086657216;

struct MPosition {
    int32_t MLat = 0;
    int32_t MLon = 0;
};

// Radians, north and east positive.
struct RPosition {
    double RLat = 0.0;
    double RLon = 0.0;
};

struct MRect {
    int32_t MinLat = 0;
    int32_t MinLon = 0;
    int32_t MaxLat = 0;
    int32_t MaxLon = 0;
};

// The longitude is not wrapped: ±π gives one unit beyond the wrap limit.
// Latitudes at or beyond a pole clamp to ±kMercatorPoleLat.
[[nodiscard]] MPosition MPositionFromRPosition(const RPosition& r);
[[nodiscard]] RPosition RPositionFromMPosition(const MPosition& m);

[[nodiscard]] bool MPositionEquals(const MPosition& a, const MPosition& b);
[[nodiscard]] bool RPositionEquals(const RPosition& a, const RPosition& b);
[[nodiscard]] bool RPositionNotEquals(const RPosition& a, const RPosition& b);

// One wrap step, not a loop: a value more than one world width outside stays
// outside. Returns the new MLon. Inline, as it is taken per vertex and point.
inline int32_t MPositionWrapLon(MPosition& m) {
    if (m.MLon > kMercatorLonLimit) {
        m.MLon -= kMercatorWorldWidth;
    } else if (m.MLon < -kMercatorLonLimit) {
        m.MLon += kMercatorWorldWidth;
    }
    return m.MLon;
}
// One step: above π loses 2π, then below -π gains 2π; ±π are kept.
void RPositionWrapLon(RPosition& r);
// Folds the latitude over the poles and brings the longitude into [-π, π].
void RPositionNormalize(RPosition& r);
// Moves the position along a great circle by a distance in nautical miles on a
// bearing in radians clockwise from north. An impossible longitude step (at a
// pole, or out of the arc cosine's domain) becomes no step.
void RPositionProject(RPosition& r, double distance_nm, double bearing);

// The difference to - from of two longitudes, wrapped once.
[[nodiscard]] inline int32_t MercatorLonDelta(int32_t to, int32_t from) {
    MPosition delta{0, SubInt32(to, from)};
    return MPositionWrapLon(delta);
}

// 8 bytes: u32 MLat, u32 MLon.
BinaryStream& WriteMPosition(BinaryStream& s, const MPosition& m);
BinaryStream& ReadMPosition(BinaryStream& s, MPosition& m);
// 16 bytes: MinLat, MinLon, MaxLat, MaxLon.
BinaryStream& WriteMRect(BinaryStream& s, const MRect& r);
BinaryStream& ReadMRect(BinaryStream& s, MRect& r);
BinaryStream& WriteMRectFields(BinaryStream& s, int32_t min_lat, int32_t min_lon, int32_t max_lat, int32_t max_lon);
BinaryStream& ReadMRectFields(BinaryStream& s, int32_t& min_lat, int32_t& min_lon, int32_t& max_lat, int32_t& max_lon);

}  // namespace qp
