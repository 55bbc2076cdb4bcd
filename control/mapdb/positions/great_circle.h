// Great-circle navigation legs (distance, bearings, cross-track, along-track,
// speed made good and time to go) and two planar distances in Mercator units.
// Angles are radians, distances nautical miles.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"

namespace qp {

inline constexpr double kNauticalMilesPerRadian = 3437.746770784939;
inline constexpr double kNauticalMilesPerMetre = 0.0005399565444631763;
// Below this distance the leg uses a planar formula.
inline constexpr double kPlanarDistanceNm = 0.1;
inline constexpr int32_t kTimeToGoNotComputable = 2147483647;

// One leg from a start to a destination and the present position. A leg
// belongs to its caller. The caller writes the present position (and speed and
// course), calls GreatCircleLegSetPosition, then asks for the values; the
// cross-track, along-track and time-to-go values use the distance, bearing and
// reverse bearing stored by the calls that compute those, which come first.
struct GreatCircleLeg {
    double PresentLat = 0.0;
    double PresentLon = 0.0;
    double Speed = 0.0;  // knots over ground
    double Course = 0.0;
    double Distance = 0.0;
    double Bearing = 0.0;         // present → destination, [0, 2π)
    double ReverseBearing = 0.0;  // destination → present, [0, 2π)
    double LocalCourse = 0.0;
    double CrossTrack = 0.0;  // signed
    double AlongTrack = 0.0;  // from the destination back to the point abeam
    double VelocityMadeGood = 0.0;
    int32_t TimeToGo = kTimeToGoNotComputable;  // seconds
    RPosition Start;
    RPosition Destination;
    double SinPresentLat = 0.0;
    double CosPresentLat = 0.0;
    double SinDestinationLat = 0.0;
    double CosDestinationLat = 0.0;
    // Of destination longitude − present longitude.
    double CosDeltaLon = 0.0;
    double SinDeltaLon = 0.0;
    // Initial bearing from the destination toward the start, [0, 2π).
    double LegReverseCourse = 0.0;
    uint8_t Valid = 0;
};

void GreatCircleLegInit(GreatCircleLeg& leg);
void GreatCircleLegSetLeg(GreatCircleLeg& leg, const RPosition& start, const RPosition& destination);
void GreatCircleLegSetDestination(GreatCircleLeg& leg, const RPosition& destination);
void GreatCircleLegSetPosition(GreatCircleLeg& leg);

// Each computes its field, stores it in the leg and returns it.
double GreatCircleLegDistance(GreatCircleLeg& leg);
double GreatCircleLegBearing(GreatCircleLeg& leg);
double GreatCircleLegReverseBearing(GreatCircleLeg& leg);
double GreatCircleLegLocalCourse(GreatCircleLeg& leg);
double GreatCircleLegCrossTrack(GreatCircleLeg& leg);
double GreatCircleLegAlongTrack(GreatCircleLeg& leg);
double GreatCircleLegVelocityMadeGood(GreatCircleLeg& leg);
// kTimeToGoNotComputable when the destination is not being approached or the
// time does not fit.
int32_t GreatCircleLegTimeToGo(GreatCircleLeg& leg);

// Initial bearing from point 1 to point 2 in [0, 2π), from the sines and
// cosines of their latitudes and of Δλ = λ2 − λ1; 0 for equal points.
[[nodiscard]] double GreatCircleBearing(double sin_lat1, double cos_lat1, double sin_lat2, double cos_lat2,
                                        double sin_delta_lon, double cos_delta_lon);

// The Mercator-plane distance between two positions, scaled at a's latitude.
[[nodiscard]] double MercatorDistanceNm(const RPosition& a, const RPosition& b);

// The distance in Mercator units from p to the closest point of the segment
// a-b; closest_is_a is true when that point is a.
void MercatorSegmentDistance(const MPosition& a, const MPosition& b, const MPosition& p, int32_t& distance,
                             bool& closest_is_a);

}  // namespace qp
