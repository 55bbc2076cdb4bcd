#include "control/mapdb/positions/great_circle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "control/mapdb/positions/tests/position_test_support.h"

namespace qp {
namespace {

double Bearing(const RPosition& from, const RPosition& to) {
    const double d_lon = to.RLon - from.RLon;
    return GreatCircleBearing(std::sin(from.RLat), std::cos(from.RLat), std::sin(to.RLat), std::cos(to.RLat),
                              std::sin(d_lon), std::cos(d_lon));
}

// A leg east along the equator from 0° to 10°, the present position set.
GreatCircleLeg EquatorLeg(double present_lat_deg, double present_lon_deg) {
    GreatCircleLeg leg;
    GreatCircleLegInit(leg);
    GreatCircleLegSetLeg(leg, {0.0, 0.0}, {0.0, 10.0 * kDegree});
    leg.PresentLat = present_lat_deg * kDegree;
    leg.PresentLon = present_lon_deg * kDegree;
    GreatCircleLegSetPosition(leg);
    return leg;
}

TEST(GreatCircle, BearingPointsTheRightWay) {
    struct Case {
        RPosition from, to;
        double bearing;
    };
    const Case cases[] = {
        {{0.2, 0.3}, {0.2, 0.3}, 0.0},
        {{0.0, 0.0}, {0.1, 0.0}, 0.0},
        {{0.0, 0.0}, {0.0, 0.1}, kHalfPi},
        {{0.0, 0.0}, {-0.1, 0.0}, kPi},
        {{0.0, 0.0}, {0.0, -0.1}, 3.0 * kHalfPi},
        // The short way over the 180° meridian is east.
        {{0.0, kPi - 0.01}, {0.0, -kPi + 0.01}, kHalfPi},
        // The pole lies due north, whatever meridian it is given on: a
        // bearing a hair west of north is still less than a full turn.
        {{0.0, 0.0}, {kHalfPi, -1.0}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Bearing(c.from, c.to), c.bearing, 1e-12) << c.from.RLat << " " << c.from.RLon;
    }
}

TEST(GreatCircle, LegAcrossTrackAndAlongIt) {
    GreatCircleLeg leg = EquatorLeg(1.0, 5.0);
    EXPECT_EQ(leg.Valid, 1);
    EXPECT_NEAR(leg.LegReverseCourse, 3.0 * kHalfPi, 1e-12);

    // cos(distance) = cos(1°) cos(5°) on the sphere.
    const double expected_nm = std::acos(std::cos(kDegree) * std::cos(5.0 * kDegree)) * kNauticalMilesPerRadian;
    EXPECT_NEAR(GreatCircleLegDistance(leg), expected_nm, 1e-9);
    const double bearing = GreatCircleLegBearing(leg);
    EXPECT_GT(bearing, kHalfPi);
    EXPECT_LT(bearing, kPi);
    const double reverse = GreatCircleLegReverseBearing(leg);
    EXPECT_GT(reverse, 3.0 * kHalfPi);
    EXPECT_LT(reverse, kTwoPi);

    // One degree north of an eastbound leg: 60 miles to the left.
    EXPECT_NEAR(GreatCircleLegCrossTrack(leg), -60.0, 1e-6);
    // Five degrees back from the destination, to within the planar cosine.
    EXPECT_NEAR(GreatCircleLegAlongTrack(leg), 300.0, 0.1);
    // The point abeam is on the equator: the leg there runs due east.
    EXPECT_NEAR(GreatCircleLegLocalCourse(leg), kHalfPi, 1e-6);

    GreatCircleLeg south = EquatorLeg(-1.0, 5.0);
    GreatCircleLegDistance(south);
    GreatCircleLegReverseBearing(south);
    EXPECT_NEAR(GreatCircleLegCrossTrack(south), 60.0, 1e-6);
}

TEST(GreatCircle, LocalCourseAtTheDestinationLooksOneMileBack) {
    GreatCircleLeg leg;
    GreatCircleLegInit(leg);
    GreatCircleLegSetLeg(leg, {0.0, 0.0}, {1.0, 0.0});
    leg.PresentLat = 1.0;
    leg.PresentLon = 0.0;
    GreatCircleLegSetPosition(leg);
    EXPECT_EQ(GreatCircleLegDistance(leg), 0.0);
    GreatCircleLegReverseBearing(leg);
    EXPECT_EQ(GreatCircleLegAlongTrack(leg), 0.0);
    // Due north, give or take the arc cosine's noise near 1 in the projection.
    EXPECT_NEAR(std::remainder(GreatCircleLegLocalCourse(leg), kTwoPi), 0.0, 1e-4);
}

TEST(GreatCircle, ShortDistancesArePlanar) {
    // 0.05 miles due north: the arc cosine would be off in the seventh digit.
    GreatCircleLeg leg;
    GreatCircleLegInit(leg);
    GreatCircleLegSetDestination(leg, {0.7, -1.2});
    leg.PresentLat = 0.7 + 0.05 * kRadiansPerNauticalMile;
    leg.PresentLon = -1.2;
    GreatCircleLegSetPosition(leg);
    EXPECT_NEAR(GreatCircleLegDistance(leg), 0.05, 1e-12);

    // East-west across the 180° meridian, scaled by the cosine of the latitude.
    GreatCircleLegSetDestination(leg, {kPi / 3.0, kPi - 0.02 * kRadiansPerNauticalMile});
    leg.PresentLat = kPi / 3.0;
    leg.PresentLon = -kPi + 0.02 * kRadiansPerNauticalMile;
    GreatCircleLegSetPosition(leg);
    EXPECT_NEAR(GreatCircleLegDistance(leg), 0.02, 1e-9);
}

TEST(GreatCircle, APositionAtItsDestinationIsNoDistanceAway) {
    // Rounding can put the arc cosine's argument just above 1.
    GreatCircleLeg leg;
    GreatCircleLegInit(leg);
    for (int i = -900; i <= 900; ++i) {
        const RPosition p{i * 0.1 * kDegree, i * 0.2 * kDegree};
        GreatCircleLegSetDestination(leg, p);
        leg.PresentLat = p.RLat;
        leg.PresentLon = p.RLon;
        GreatCircleLegSetPosition(leg);
        ASSERT_EQ(GreatCircleLegDistance(leg), 0.0) << i;
    }
}

TEST(GreatCircle, SpeedMadeGoodAndTimeToGo) {
    GreatCircleLeg leg = EquatorLeg(0.0, 9.0);
    GreatCircleLegDistance(leg);
    GreatCircleLegBearing(leg);
    leg.Speed = 12.0;
    leg.Course = leg.Bearing;
    EXPECT_NEAR(GreatCircleLegVelocityMadeGood(leg), 12.0, 1e-12);
    EXPECT_EQ(GreatCircleLegTimeToGo(leg), 18000);  // 60 miles at 12 knots
    leg.Course = leg.Bearing + kPi / 3.0;
    EXPECT_NEAR(GreatCircleLegVelocityMadeGood(leg), 6.0, 1e-12);

    struct Case {
        double distance, speed_made_good;
        int32_t seconds;
    };
    const Case cases[] = {
        {10.0, 5.0, 7200},
        {1.0, 7.0, 514},  // 514.29
        {1.0, 3.0, 1200},
        {10.0, -2.0, kTimeToGoNotComputable},
        {10.0, 0.0, kTimeToGoNotComputable},
        {10.0, -0.0, kTimeToGoNotComputable},
        {10.0, 1e-9, kTimeToGoNotComputable},  // far beyond 68 years
        {std::nan(""), 1.0, kTimeToGoNotComputable},
        {0.0, 3.0, 0},
    };
    for (const Case& c : cases) {
        leg.Distance = c.distance;
        leg.VelocityMadeGood = c.speed_made_good;
        EXPECT_EQ(GreatCircleLegTimeToGo(leg), c.seconds) << c.distance << " / " << c.speed_made_good;
        EXPECT_EQ(leg.TimeToGo, c.seconds);
    }
}

TEST(GreatCircle, MercatorDistance) {
    // One degree of longitude on the equator is one degree of the sphere, to
    // within the integer units; across the meridian the world is 2.74 units
    // narrower than the sphere.
    const double degree_nm = kDegree * kMercatorRadius * kNauticalMilesPerMetre;
    const double unit_nm = kNauticalMilesPerMetre;
    EXPECT_NEAR(MercatorDistanceNm({0.0, 0.0}, {0.0, kDegree}), degree_nm, unit_nm);
    EXPECT_NEAR(MercatorDistanceNm({0.0, kPi - 0.5 * kDegree}, {0.0, -kPi + 0.5 * kDegree}), degree_nm, 4 * unit_nm);
    // At 60° the Mercator metres count half.
    const double lat = kPi / 3.0;
    EXPECT_NEAR(MercatorDistanceNm({lat, 0.0}, {lat, kDegree}), degree_nm / 2.0, unit_nm);
}

TEST(GreatCircle, MercatorSegmentDistance) {
    struct Case {
        const char* what;
        MPosition a, b, p;
        int32_t distance;
        bool closest_is_a;
    };
    const Case cases[] = {
        {"abeam an east-west segment", {0, 0}, {0, 1000}, {100, 500}, 100, false},
        {"before its start", {0, 0}, {0, 1000}, {100, -50}, 112, true},
        {"beyond its end", {0, 0}, {0, 1000}, {0, 1200}, 200, false},
        {"abeam a north-south segment", {0, 0}, {1000, 0}, {500, 30}, 30, false},
        {"beyond a north-south segment", {0, 0}, {1000, 0}, {-300, 400}, 500, true},
        {"abeam a diagonal", {0, 0}, {1000, 1000}, {0, 1000}, 707, false},
        {"on the start", {5, 5}, {900, 20}, {5, 5}, 0, true},
        {"a segment of no length", {0, 0}, {0, 0}, {300, 400}, 500, true},
        {"across the 180° meridian", {0, 19970000}, {0, -19970000}, {10, 19970200}, 10, false},
        {"beyond it across the meridian", {0, 19970000}, {0, -19970000}, {0, -19969000}, 1000, false},
        {"from pole to pole", {-1073741823, 0}, {1073741823, 0}, {0, 19970000}, 19970000, false},
        {"too far for 32 bits", {-1073741823, 0}, {-1073741823, 0}, {1073741823, 19970000}, 2147483647, true},
    };
    for (const Case& c : cases) {
        int32_t distance = -1;
        bool closest_is_a = !c.closest_is_a;
        MercatorSegmentDistance(c.a, c.b, c.p, distance, closest_is_a);
        EXPECT_EQ(distance, c.distance) << c.what;
        EXPECT_EQ(closest_is_a, c.closest_is_a) << c.what;
    }
}

}  // namespace
}  // namespace qp
