// Mercator and radian positions.
#include "control/mapdb/positions/mercator_position.h"

#include <cmath>

#include "control/mapdb/positions/int32_arithmetic.h"
#include "control/mapdb/positions/memo_math.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

int32_t RoundToInt32(double value) {
    return static_cast<int32_t>(RoundDoubleToInt(value));
}

// No double is exactly π/2 and the cosine of the nearest is 6e-17, not 0: a
// latitude at the pole is tested as such, so that no longitude step is made
// from noise.
bool AtPole(double lat, double cos_lat) {
    return cos_lat == 0.0 || std::abs(lat) >= kHalfPi;
}

}  // namespace

// The longitude is scaled linearly, while the latitude is stretched by ln tan((lat + π/2) / 2),
// which gives 0 at the equator. The poles are tested first because that logarithm runs to infinity
// there. Just short of a pole it stays near ±37, about 2.4e8 units, so kMercatorPoleLat cannot be
// mistaken for an ordinary latitude.
MPosition MPositionFromRPosition(const RPosition& r) {
    MPosition m;
    m.MLon = RoundToInt32(r.RLon * kMercatorRadius);
    if (r.RLat >= kHalfPi) {
        m.MLat = kMercatorPoleLat;
    } else if (r.RLat <= -kHalfPi) {
        m.MLat = -kMercatorPoleLat;
    } else {
        m.MLat = RoundToInt32(kMercatorRadius * std::log(MemoTan((r.RLat + kHalfPi) * 0.5)));
    }
    return m;
}

// Inverts the stretch with 2 atan(exp(y)) - π/2. For kMercatorPoleLat the exponent is about 169,
// still finite as a double, so the arc tangent gives π/2 and the pole survives the round trip.
RPosition RPositionFromMPosition(const MPosition& m) {
    RPosition r;
    r.RLon = m.MLon * kMercatorInverseRadius;
    r.RLat = 2.0 * MemoAtan(std::exp(m.MLat * kMercatorInverseRadius)) - kHalfPi;
    return r;
}

bool MPositionEquals(const MPosition& a, const MPosition& b) {
    return a.MLat == b.MLat && a.MLon == b.MLon;
}

// Exact comparison without wrapping: π and -π count as different longitudes, and a NaN is unequal
// even to itself.
bool RPositionEquals(const RPosition& a, const RPosition& b) {
    return a.RLat == b.RLat && a.RLon == b.RLon;
}

bool RPositionNotEquals(const RPosition& a, const RPosition& b) {
    return !RPositionEquals(a, b);
}

void RPositionWrapLon(RPosition& r) {
    if (r.RLon > kPi) {
        r.RLon -= kTwoPi;
    }
    if (r.RLon < -kPi) {
        r.RLon += kTwoPi;
    }
}

// The longitude is wrapped last because a latitude fold adds π to it: 100° north becomes 80° north
// on the opposite meridian.
void RPositionNormalize(RPosition& r) {
    if (r.RLat > kHalfPi) {
        r.RLat = kPi - r.RLat;
        r.RLon += kPi;
    }
    if (r.RLat < -kHalfPi) {
        r.RLat = -kPi - r.RLat;
        r.RLon += kPi;
    }
    // Keeps the loops below short for wild values.
    if (r.RLon > 100.0 || r.RLon < -100.0) {
        // The remainder keeps its sign and lies within one turn, so at most one step of a loop
        // below is left.
        r.RLon = std::fmod(r.RLon, kTwoPi);
    }
    while (r.RLon > kPi) {
        r.RLon -= kTwoPi;
    }
    while (r.RLon < -kPi) {
        r.RLon += kTwoPi;
    }
}

void RPositionProject(RPosition& r, double distance_nm, double bearing) {
    const double d = distance_nm * kRadiansPerNauticalMile;
    const double lat1 = r.RLat;
    const double sin_d = MemoSin(d);
    const double cos_d = MemoCos(d);
    const double sin_lat1 = MemoSin(lat1);
    const double cos_lat1 = MemoCos(lat1);
    // Spherical law of cosines for the new latitude; 60 nautical miles make d one degree of arc.
    const double lat2 = MemoAsin(sin_lat1 * cos_d + cos_lat1 * sin_d * MemoCos(bearing));
    r.RLat = lat2;
    const double cos_lat2 = MemoCos(lat2);
    double delta_lon = 0.0;
    if (!AtPole(lat1, cos_lat1) && !AtPole(lat2, cos_lat2)) {
        delta_lon = MemoAcos((cos_d - sin_lat1 * MemoSin(lat2)) / (cos_lat1 * cos_lat2));
    }
    // Written as a negated range so that a NaN from the arc cosine also lands here; rounding can
    // push its argument just past 1.
    if (!(delta_lon >= -kTwoPi && delta_lon <= kTwoPi)) {
        delta_lon = 0.0;
    }
    // The arc cosine gives an unsigned step, so the bearing supplies the side: up to π goes east,
    // and 3π/2 goes west. This fits bearings from 0 to 2π.
    r.RLon = bearing <= kPi ? r.RLon + delta_lon : r.RLon - delta_lon;
    RPositionWrapLon(r);
}

BinaryStream& WriteMPosition(BinaryStream& s, const MPosition& m) {
    StreamWriteU32(s, static_cast<uint32_t>(m.MLat));
    return StreamWriteU32(s, static_cast<uint32_t>(m.MLon));
}

BinaryStream& ReadMPosition(BinaryStream& s, MPosition& m) {
    StreamReadU32(s, m.MLat);
    return StreamReadU32(s, m.MLon);
}

BinaryStream& WriteMRect(BinaryStream& s, const MRect& r) {
    return WriteMRectFields(s, r.MinLat, r.MinLon, r.MaxLat, r.MaxLon);
}

BinaryStream& ReadMRect(BinaryStream& s, MRect& r) {
    return ReadMRectFields(s, r.MinLat, r.MinLon, r.MaxLat, r.MaxLon);
}

// Two positions in a row, the same 16 bytes that ReadMRectFields takes back one field at a time.
BinaryStream& WriteMRectFields(BinaryStream& s, int32_t min_lat, int32_t min_lon, int32_t max_lat, int32_t max_lon) {
    WriteMPosition(s, {min_lat, min_lon});
    return WriteMPosition(s, {max_lat, max_lon});
}

BinaryStream& ReadMRectFields(BinaryStream& s, int32_t& min_lat, int32_t& min_lon, int32_t& max_lat, int32_t& max_lon) {
    StreamReadU32(s, min_lat);
    StreamReadU32(s, min_lon);
    StreamReadU32(s, max_lat);
    return StreamReadU32(s, max_lon);
}

}  // namespace qp
