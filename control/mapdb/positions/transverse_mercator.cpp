// Transverse Mercator and UTM.
#include "control/mapdb/positions/transverse_mercator.h"

#include <cmath>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/memo_math.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

// Projects latitude and longitude to metres east and north of an origin and back by power series,
// and puts the UTM zones, scale and false offsets around that. UTMForward picks the zone, runs
// TransverseMercatorForward from that zone's origin on the equator, then scales, rounds and
// offsets. UTMInverse takes off the offsets and the scale before it calls
// TransverseMercatorInverse. Both directions take the ellipsoid from the caller's state, so a
// position has to be converted back with the datum it was projected with.
constexpr double kUTMInverseScale = 1.0004001600640255;

// The coefficients of the meridian distance series.
struct MeridianSeries {
    double c0, c2, c4, c6;
};

// The coefficients are expansions in the squared eccentricity, cut off after its cube. For a
// sphere (e2 = 0) they are 1, 0, 0 and 0, and the distance is simply a times lat.
MeridianSeries MeridianSeriesOf(double e2) {
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    return {1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0, 3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0,
            15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0, 35.0 * e6 / 3072.0};
}

// The distance along the meridian from the equator to the latitude.
double MeridianDistance(double a, const MeridianSeries& s, double lat) {
    return a * (s.c0 * lat - s.c2 * MemoSin(2.0 * lat) + s.c4 * MemoSin(4.0 * lat) - s.c6 * MemoSin(6.0 * lat));
}

// The central meridian is the middle of the zone's 6° strip: zone 1 gives −177°, zone 31 gives 3°
// and zone 60 gives 177°.
RPosition UTMOrigin(int16_t zone) {
    RPosition origin{0.0, Radians(6.0 * zone - 183.0)};
    RPositionWrapLon(origin);
    return origin;
}

// The zone of the usual 6° strips, or of the exceptions off Norway and around
// Svalbard. A longitude beyond ±180° is taken round the world, so that 180°
// itself lies in zone 1 as −180° does.
int16_t UTMZone(double lat, double lon) {
    // Only the odd zones 31 to 37 are used here, widened over the strips of 32, 34 and 36: 78° N,
    // 10° E lies in 33, where the plain strips give 32.
    if (lat > Radians(72.0) && lat < Radians(84.0) && lon > 0.0 && lon < Radians(42.0)) {
        if (lon < Radians(9.0)) {
            return 31;
        }
        if (lon < Radians(21.0)) {
            return 33;
        }
        return lon < Radians(33.0) ? 35 : 37;
    }
    // Zone 32 reaches west to 3° E here: 60° N, 5° E lies in 32, where the plain strips give 31.
    if (lat > Radians(56.0) && lat < Radians(64.0) && lon > 0.0 && lon < Radians(12.0)) {
        return lon < Radians(3.0) ? 31 : 32;
    }
    // Counting from 0 lets the remainder run round the world: 180° gives 61, then 60, remainder 0
    // and so zone 1. fmod keeps the sign of its dividend, hence the 60 added to a negative
    // remainder.
    double zone = std::fmod(std::trunc((lon * kDegreesPerRadian + 180.0) / 6.0 + 1.0) - 1.0, 60.0);
    if (zone < 0.0) {
        zone += 60.0;
    }
    return static_cast<int16_t>(zone + 1.0);
}

}  // namespace

void TransverseMercatorForward(const PositionFormatState& state, const RPosition& origin, const RPosition& position,
                               ProjectedPoint& out) {
    const EllipsoidShape el = StateEllipsoid(state);
    const MeridianSeries series = MeridianSeriesOf(el.e2);
    const double lat = position.RLat;
    // The difference is wrapped because the point and the meridian may lie on either side of 180°:
    // −179° less 177° is −356°, but the point is only 4° east.
    RPosition delta{0.0, position.RLon - origin.RLon};
    RPositionWrapLon(delta);
    const double sin_lat = MemoSin(lat);
    const double cos_lat = MemoCos(lat);
    const double n = el.a / std::sqrt(1.0 - el.e2 * sin_lat * sin_lat);
    const double tan_lat = sin_lat / cos_lat;
    const double t = tan_lat * tan_lat;
    const double c = el.second_e2 * cos_lat * cos_lat;
    const double a = delta.RLon * cos_lat;
    const double a2 = a * a;
    const double m = MeridianDistance(el.a, series, lat);
    const double m0 = MeridianDistance(el.a, series, origin.RLat);
    out.x = n * (a + (1.0 - t + c) * a2 * a / 6.0 +
                 (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * el.second_e2) * a2 * a2 * a / 120.0);
    // Subtracting m0 makes y count from the origin's latitude instead of the equator. The other
    // term has only even powers of a, so points equally far east and west of the meridian get the
    // same y.
    out.y = m - m0 +
            n * tan_lat *
                (a2 / 2.0 + (5.0 - t + 9.0 * c + 4.0 * c * c) * a2 * a2 / 24.0 +
                 (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * el.second_e2) * a2 * a2 * a2 / 720.0);
}

void TransverseMercatorInverse(const PositionFormatState& state, const RPosition& origin, RPosition& out, double x,
                               double y) {
    const EllipsoidShape el = StateEllipsoid(state);
    const MeridianSeries series = MeridianSeriesOf(el.e2);
    const double m = MeridianDistance(el.a, series, origin.RLat) + y;
    const double mu = m / (el.a * series.c0);
    const double root = std::sqrt(1.0 - el.e2);
    const double e1 = (1.0 - root) / (1.0 + root);
    const double e1_2 = e1 * e1;
    const double e1_3 = e1_2 * e1;
    const double e1_4 = e1_2 * e1_2;
    // lat1 is the footpoint latitude, whose distance along the meridian is m. The series in e1
    // gives it directly, without iterating on MeridianDistance.
    const double lat1 = mu + (3.0 * e1 / 2.0 - 27.0 * e1_3 / 32.0) * MemoSin(2.0 * mu) +
                        (21.0 * e1_2 / 16.0 - 55.0 * e1_4 / 32.0) * MemoSin(4.0 * mu) +
                        (151.0 * e1_3 / 96.0) * MemoSin(6.0 * mu) + (1097.0 * e1_4 / 512.0) * MemoSin(8.0 * mu);
    const double sin_lat1 = MemoSin(lat1);
    const double cos_lat1 = MemoCos(lat1);
    const double tan_lat1 = sin_lat1 / cos_lat1;
    const double c1 = el.second_e2 * cos_lat1 * cos_lat1;
    const double t1 = tan_lat1 * tan_lat1;
    const double w = 1.0 - el.e2 * sin_lat1 * sin_lat1;
    const double n1 = el.a / std::sqrt(w);
    const double r1 = el.a * (1.0 - el.e2) / (w * std::sqrt(w));
    const double d = x / n1;
    const double d2 = d * d;
    out.RLat =
        lat1 - (n1 * tan_lat1 / r1) *
                   (d2 / 2.0 - (5.0 + 3.0 * t1 + 10.0 * c1 - 4.0 * c1 * c1 - 9.0 * el.second_e2) * d2 * d2 / 24.0 +
                    (61.0 + 90.0 * t1 + 298.0 * c1 + 45.0 * t1 * t1 - 252.0 * el.second_e2 - 3.0 * c1 * c1) * d2 * d2 *
                        d2 / 720.0);
    out.RLon = origin.RLon + (d - (1.0 + 2.0 * t1 + c1) * d2 * d / 6.0 +
                              (5.0 - 2.0 * c1 + 28.0 * t1 - 3.0 * c1 * c1 + 8.0 * el.second_e2 + 24.0 * t1 * t1) * d2 *
                                  d2 * d / 120.0) /
                                 cos_lat1;
    // The sum can pass 180°: 177° plus 4° is 181°, which is −179°.
    RPositionWrapLon(out);
}

bool UTMForward(const PositionFormatState& state, double lat, double lon, UTMPosition& out) {
    // The latitude range is tested negated so that NaN fails it too. The longitude must be finite
    // because UTMZone converts a value computed from it to an integer, which is undefined for NaN.
    if (!(lat <= Radians(84.0) && lat >= Radians(-80.0)) || !std::isfinite(lon)) {
        return false;
    }
    const int16_t zone = UTMZone(lat, lon);
    ProjectedPoint p;
    TransverseMercatorForward(state, UTMOrigin(zone), {lat, lon}, p);
    out.Zone = zone;
    out.Easting = static_cast<int32_t>(RoundDoubleToInt(p.x * kUTMScale)) + kUTMFalseEasting;
    out.Northing = static_cast<int32_t>(RoundDoubleToInt(p.y * kUTMScale));
    // The hemisphere follows the rounded northing, not the latitude: a point a few centimetres
    // south of the equator rounds to 0 and counts as north, while −5 becomes 9999995 with North 0.
    if (out.Northing < 0) {
        out.Northing += kUTMFalseNorthingSouth;
        out.North = 0;
    } else {
        out.North = 1;
    }
    return true;
}

void UTMInverse(const PositionFormatState& state, const UTMPosition& utm, RPosition& out) {
    double y = utm.Northing;
    if (utm.North == 0) {
        y -= kUTMFalseNorthingSouth;
    }
    // The steps of UTMForward in reverse, offset first and then scale: easting 600000 is 100000
    // grid metres, or about 100040 m at scale 1.
    const double x = (static_cast<double>(utm.Easting) - kUTMFalseEasting) * kUTMInverseScale;
    TransverseMercatorInverse(state, UTMOrigin(utm.Zone), out, x, y * kUTMInverseScale);
}

}  // namespace qp
