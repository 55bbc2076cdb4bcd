// Great-circle legs and Mercator-plane distances.
#include "control/mapdb/positions/great_circle.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "control/mapdb/positions/int32_arithmetic.h"
#include "control/mapdb/positions/memo_math.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

// Computes navigation values for a leg on a sphere and measures distances on the Mercator plane.
// The leg functions share the caller's struct: the setters store sines and cosines, the distance
// and bearing functions read those, and cross-track, along-track and time to go build on the
// stored results. The plane functions keep no state and take longitude differences through one
// wrapping helper.
constexpr double kSecondsPerHour = 3600.0;

// Caps the upper end only, since the caller passes a square root. Axis differences of 2^31 each
// give about 3.04e9, which becomes 2147483647.
int32_t RoundToInt32Saturated(double value) {
    const int64_t rounded = RoundDoubleToInt(value);
    return rounded > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(rounded);
}

// Whether the foot lies between a and b (ends included), measured along the
// segment's longer axis.
bool FootOnSegment(const MPosition& a, const MPosition& b, const MPosition& foot, int32_t ab_lon, double ab_lat) {
    if (MPositionEquals(a, b)) {
        // A segment of no length is its one point; the foot would only share
        // its longitude.
        return false;
    }
    if (std::abs(static_cast<double>(ab_lon)) >= std::abs(ab_lat)) {
        // Offsets from a stay continuous across the 180° meridian; the sign of ab_lon tells which
        // way the range runs.
        const int32_t t = MercatorLonDelta(foot.MLon, a.MLon);
        return ab_lon >= 0 ? (t >= 0 && t <= ab_lon) : (t <= 0 && t >= ab_lon);
    }
    return foot.MLat >= std::min(a.MLat, b.MLat) && foot.MLat <= std::max(a.MLat, b.MLat);
}

}  // namespace

void GreatCircleLegInit(GreatCircleLeg& leg) {
    leg.Valid = 0;
}

void GreatCircleLegSetLeg(GreatCircleLeg& leg, const RPosition& start, const RPosition& destination) {
    leg.Start = start;
    // Comes before the bearing below, which reads the destination's sine and cosine stored here.
    GreatCircleLegSetDestination(leg, destination);
    const double delta_lon = start.RLon - destination.RLon;
    leg.LegReverseCourse = GreatCircleBearing(leg.SinDestinationLat, leg.CosDestinationLat, MemoSin(start.RLat),
                                              MemoCos(start.RLat), MemoSin(delta_lon), MemoCos(delta_lon));
}

// Keeps the old reverse course and longitude-difference terms; GreatCircleLegSetPosition must
// follow before distances and bearings fit the new destination.
void GreatCircleLegSetDestination(GreatCircleLeg& leg, const RPosition& destination) {
    leg.Destination = destination;
    leg.SinDestinationLat = MemoSin(destination.RLat);
    leg.CosDestinationLat = MemoCos(destination.RLat);
}

void GreatCircleLegSetPosition(GreatCircleLeg& leg) {
    leg.SinPresentLat = MemoSin(leg.PresentLat);
    leg.CosPresentLat = MemoCos(leg.PresentLat);
    const double delta_lon = leg.Destination.RLon - leg.PresentLon;
    leg.CosDeltaLon = MemoCos(delta_lon);
    leg.SinDeltaLon = MemoSin(delta_lon);
    leg.Valid = 1;
}

double GreatCircleLegDistance(GreatCircleLeg& leg) {
    double d = MemoAcos(leg.CosDeltaLon * leg.CosDestinationLat * leg.CosPresentLat +
                        leg.SinDestinationLat * leg.SinPresentLat) *
               kNauticalMilesPerRadian;
    // Near the destination the arc cosine loses its precision, and for equal
    // positions rounding can push its argument just above 1 (NaN): both go the
    // planar way.
    if (!(d >= kPlanarDistanceNm)) {
        // At 0.1 nautical miles the cosine of the angle differs from 1 by about 4e-10; plain
        // differences keep their digits.
        const double d_lat = leg.PresentLat - leg.Destination.RLat;
        RPosition delta{0.0, leg.PresentLon - leg.Destination.RLon};
        RPositionWrapLon(delta);
        const double d_lon = delta.RLon * leg.CosPresentLat;
        d = std::sqrt(d_lon * d_lon + d_lat * d_lat) * kNauticalMilesPerRadian;
    }
    leg.Distance = d;
    return d;
}

double GreatCircleLegBearing(GreatCircleLeg& leg) {
    leg.Bearing = GreatCircleBearing(leg.SinPresentLat, leg.CosPresentLat, leg.SinDestinationLat, leg.CosDestinationLat,
                                     leg.SinDeltaLon, leg.CosDeltaLon);
    return leg.Bearing;
}

double GreatCircleLegReverseBearing(GreatCircleLeg& leg) {
    // Swapping the ends negates the longitude difference, which flips its sine and leaves its
    // cosine unchanged.
    leg.ReverseBearing = GreatCircleBearing(leg.SinDestinationLat, leg.CosDestinationLat, leg.SinPresentLat,
                                            leg.CosPresentLat, -leg.SinDeltaLon, leg.CosDeltaLon);
    return leg.ReverseBearing;
}

double GreatCircleLegLocalCourse(GreatCircleLeg& leg) {
    RPosition abeam = leg.Destination;
    // Goes back along the leg to the point abeam. The floor of 1 nautical mile keeps that point
    // apart from the destination, even when the along-track is zero or negative.
    RPositionProject(abeam, leg.AlongTrack > 1.0 ? leg.AlongTrack : 1.0, leg.LegReverseCourse);
    const double delta_lon = leg.Destination.RLon - abeam.RLon;
    leg.LocalCourse = GreatCircleBearing(std::sin(abeam.RLat), std::cos(abeam.RLat), leg.SinDestinationLat,
                                         leg.CosDestinationLat, std::sin(delta_lon), std::cos(delta_lon));
    return leg.LocalCourse;
}

double GreatCircleLegCrossTrack(GreatCircleLeg& leg) {
    // Positive means right of the leg when facing the destination: 10 nautical miles away at an
    // angle of 30°, the result is about 5.
    leg.CrossTrack = MemoAsin(std::sin(leg.Distance * kRadiansPerNauticalMile) *
                              std::sin(leg.LegReverseCourse - leg.ReverseBearing)) *
                     kNauticalMilesPerRadian;
    return leg.CrossTrack;
}

double GreatCircleLegAlongTrack(GreatCircleLeg& leg) {
    // Flat-triangle approximation: 10 nautical miles at 30° gives 8.66. Past the destination it
    // turns negative.
    leg.AlongTrack = std::cos(leg.LegReverseCourse - leg.ReverseBearing) * leg.Distance;
    return leg.AlongTrack;
}

double GreatCircleLegVelocityMadeGood(GreatCircleLeg& leg) {
    // 100 knots at 60° off the bearing gives 50; beyond 90° the result is negative.
    leg.VelocityMadeGood = leg.Speed * std::cos(leg.Bearing - leg.Course);
    return leg.VelocityMadeGood;
}

int32_t GreatCircleLegTimeToGo(GreatCircleLeg& leg) {
    leg.TimeToGo = kTimeToGoNotComputable;
    if (leg.VelocityMadeGood != 0.0) {
        // Moving away (negative), NaN (which rounds to the indefinite value)
        // and times beyond the 32-bit range are all not computable.
        const int64_t t = RoundDoubleToInt(leg.Distance / leg.VelocityMadeGood * kSecondsPerHour);
        if (t >= 0 && t <= kTimeToGoNotComputable) {
            leg.TimeToGo = static_cast<int32_t>(t);
        }
    }
    return leg.TimeToGo;
}

double GreatCircleBearing(double sin_lat1, double cos_lat1, double sin_lat2, double cos_lat2, double sin_delta_lon,
                          double cos_delta_lon) {
    const double y = cos_lat2 * sin_delta_lon;
    const double x = cos_lat1 * sin_lat2 - sin_lat1 * cos_lat2 * cos_delta_lon;
    // With signed zeros atan2 could return π, so equal points get 0 explicitly.
    if (x == 0.0 && y == 0.0) {
        return 0.0;
    }
    const double bearing = std::atan2(y, x);
    // A hair west of north would round up to a full turn.
    const double turned = bearing < 0.0 ? bearing + kTwoPi : bearing;
    return turned < kTwoPi ? turned : 0.0;
}

double MercatorDistanceNm(const RPosition& a, const RPosition& b) {
    const MPosition ma = MPositionFromRPosition(a);
    const MPosition mb = MPositionFromRPosition(b);
    const double d_lat = static_cast<double>(mb.MLat) - ma.MLat;
    const double d_lon = MercatorLonDelta(mb.MLon, ma.MLon);
    // Mercator stretches lengths by 1/cos(latitude); at 60°, 2000 units are 1000 metres or 0.54
    // nautical miles.
    return MemoCos(a.RLat) * std::sqrt(d_lat * d_lat + d_lon * d_lon) * kNauticalMilesPerMetre;
}

void MercatorSegmentDistance(const MPosition& a, const MPosition& b, const MPosition& p, int32_t& distance,
                             bool& closest_is_a) {
    const int32_t ab_lon = MercatorLonDelta(b.MLon, a.MLon);
    const double ab_lat = static_cast<double>(b.MLat) - a.MLat;

    // The foot of the perpendicular from p on the line through a and b.
    MPosition foot{p.MLat, b.MLon};
    // A zero longitude difference would divide by zero; the foot set above already fits a line
    // along a meridian.
    if (ab_lon != 0) {
        const double m = ab_lat / ab_lon;
        const double m2 = m * m;
        // Meets the line of slope m through b with its perpendicular through p. For a = (0, 0), b
        // = (10, 10) and p at latitude 0, longitude 10, the foot is (5, 5).
        const double foot_lat = (MercatorLonDelta(p.MLon, b.MLon) * m + p.MLat * m2 + b.MLat) / (m2 + 1.0);
        foot.MLat = static_cast<int32_t>(RoundDoubleToInt(foot_lat));
        foot.MLon = static_cast<int32_t>(RoundDoubleToInt(p.MLon - (foot_lat - p.MLat) * m));
    }

    const bool on_segment = FootOnSegment(a, b, foot, ab_lon, ab_lat);
    MPosition closest = foot;
    if (!on_segment) {
        double from_a = 0.0;
        double from_b = 0.0;
        // a, b and the foot share one line, so a single axis ranks the ends by distance from the
        // foot.
        if (a.MLat != b.MLat) {
            from_a = std::abs(static_cast<double>(foot.MLat) - a.MLat);
            from_b = std::abs(static_cast<double>(foot.MLat) - b.MLat);
        } else {
            from_a = std::abs(static_cast<double>(MercatorLonDelta(foot.MLon, a.MLon)));
            from_b = std::abs(static_cast<double>(MercatorLonDelta(foot.MLon, b.MLon)));
        }
        // A tie goes to a, which also covers a segment of no length.
        closest = from_b < from_a ? b : a;
    }

    const double d_lat = static_cast<double>(closest.MLat) - p.MLat;
    const double d_lon = MercatorLonDelta(closest.MLon, p.MLon);
    distance = RoundToInt32Saturated(std::sqrt(d_lat * d_lat + d_lon * d_lon));
    closest_is_a = MPositionEquals(closest, a);
}

}  // namespace qp
