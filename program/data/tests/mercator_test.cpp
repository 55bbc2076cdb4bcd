/*
 * Checks the Mercator conversions against two references: the proj program, run on a sphere of the
 * same radius, and values fixed in the tests. The proj tests build a list of points, pass it to
 * RunProj and compare pair by pair, with tolerances computed from the gap between the program's
 * truncated constants and the exact ones. The remaining tests cover the arc cosine, the
 * great-circle distance and the straight-line distance, and do not need proj.
 */
#include "program/data/mercator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/conversions/numbers.h"
#include "testsupport/process.h"

namespace ktv {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// The first element is the program and the last the output format; the inverse test relies on both
// places when it changes its copy.
const std::vector<std::string> kProjMercator = {"proj", "+proj=merc", "+R=6356752.3142", "-f", "%.6f"};

struct Point {
    double first;
    double second;
};

// Runs proj over the pairs and reads back its pairs.
std::vector<Point> RunProj(std::vector<std::string> argv, const std::vector<Point>& input) {
    std::ostringstream text;
    // Seventeen significant digits carry a double through text unchanged, so proj gets exactly the
    // value the test compares.
    text.precision(17);
    for (const auto& p : input) {
        text << p.first << ' ' << p.second << '\n';
    }
    const auto result = testsupport::RunCommand(argv, text.str());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::istringstream out(result.out);
    std::vector<Point> points;
    Point p{};
    while (out >> p.first >> p.second) {
        points.push_back(p);
    }
    // A mismatch here still returns the list, so callers assert the size again before they index
    // it.
    EXPECT_EQ(points.size(), input.size());
    return points;
}

// How far the program's truncated degree and pi constants may put a Mercator
// value from the exact one, plus half a unit of rounding.
double YTolerance(double latitude) {
    // In y = R ln tan(pi/4 + lat/2) an error e in pi moves the tangent's argument by e/4, which
    // equals a latitude error of e/2; hence the division by two.
    const double angle_error =
        std::fabs(latitude) * std::fabs(kDegree - kRadiansPerDegree) + std::fabs(std::numbers::pi - kPi) / 2.0;
    // The slope of y is R / cos(lat), so the same angle error counts double at 60 degrees. The
    // latitude must stay off the poles, where the cosine goes to 0.
    return kEarthRadius / std::cos(latitude * kDegree) * angle_error + 0.5 + 1e-6;
}

double XTolerance(double longitude) {
    return kEarthRadius * std::fabs(longitude) * std::fabs(kDegree - kRadiansPerDegree) + 0.5 + 1e-6;
}

TEST(Mercator, DegreesToUnitsAgreeWithProj) {
    QP_REQUIRE_PROGRAM("proj");
    std::vector<Point> lon_lat;
    for (double lat = -80.0; lat <= 80.0; lat += 7.25) {
        for (double lon = -180.0; lon <= 180.0; lon += 37.125) {
            lon_lat.push_back({lon, lat});
        }
    }
    const auto xy = RunProj(kProjMercator, lon_lat);
    ASSERT_EQ(xy.size(), lon_lat.size());
    for (size_t i = 0; i < xy.size(); ++i) {
        const auto [lon, lat] = lon_lat[i];
        EXPECT_NEAR(LongitudeToMercatorX(lon), xy[i].first, XTolerance(lon)) << lon;
        EXPECT_NEAR(LatitudeToMercatorY(lat), xy[i].second, YTolerance(lat)) << lat;
    }
}

TEST(Mercator, UnitsToDegreesAgreeWithProj) {
    QP_REQUIRE_PROGRAM("proj");
    std::vector<Point> xy;
    for (int32_t y = -15000000; y <= 15000000; y += 1234567) {
        // The factor takes x to 19,500,000 at most in size, short of the 19,970,326 units of 180
        // degrees, so proj has no longitude to wrap.
        xy.push_back({static_cast<double>(y) * 1.3, static_cast<double>(y)});
    }
    auto inverse = kProjMercator;
    inverse.insert(inverse.begin() + 1, "-I");
    inverse.back() = "%.12f";
    const auto lon_lat = RunProj(inverse, xy);
    ASSERT_EQ(lon_lat.size(), xy.size());
    for (size_t i = 0; i < xy.size(); ++i) {
        const double lat = lon_lat[i].second;
        // The inverse divides by the degree constant, so that error grows with the latitude, while
        // the pi error is a fixed offset of half its size, turned into degrees.
        const double tolerance = std::fabs(lat) * std::fabs(kDegree / kRadiansPerDegree - 1.0) +
                                 std::fabs(std::numbers::pi - kPi) / 2.0 / kRadiansPerDegree + 1e-9;
        EXPECT_NEAR(MercatorYToLatitude(xy[i].second), lat, tolerance) << xy[i].second;
        const double lon = lon_lat[i].first;
        EXPECT_NEAR(MercatorXToLongitude(xy[i].first), lon,
                    std::fabs(lon) * std::fabs(kDegree / kRadiansPerDegree - 1.0) + 1e-9)
            << xy[i].first;
    }
}

TEST(Mercator, TruncatedConstantsGiveTheProgramsValues) {
    // Stored positions were made with these constants: the exact ones would
    // move 180 degrees east to 19970326.37 and 45 degrees north to 5602673.59.
    EXPECT_EQ(LongitudeToMercatorX(180.0), 19970326);
    EXPECT_EQ(LongitudeToMercatorX(-180.0), -19970326);
    // Rounded to the nearest unit the exact value would be 5602674, so this line tells the two
    // sets of constants apart; 19970326.37 rounds to the same number either way.
    EXPECT_EQ(LatitudeToMercatorY(45.0), 5602673);
    EXPECT_EQ(LatitudeToMercatorY(-60.0), -8371575);
    EXPECT_EQ(LatitudeToMercatorY(0.0), 0);
    EXPECT_NEAR(MercatorYToLatitude(0.0), 0.0, 1e-7);
    EXPECT_DOUBLE_EQ(MercatorXToLongitude(19970325.0), 179.99999300514014);
}

TEST(Mercator, LatitudePastThePoleOverflows) {
    // Past the pole the tangent in the formula turns negative (45 + 100/2 = 95 degrees) and has no
    // logarithm. The longitude below fails by size instead: 1e9 degrees is about 1.1e14 units,
    // beyond 32 bits.
    EXPECT_THROW((void)LatitudeToMercatorY(100.0), platform::OverflowError);
    EXPECT_THROW((void)LatitudeToMercatorY(-100.0), platform::OverflowError);
    EXPECT_THROW((void)LongitudeToMercatorX(1e9), platform::OverflowError);
}

TEST(ArcCos, CoversTheWholeRangeAndItsRoundedEnds) {
    EXPECT_EQ(ArcCos(1.0), 0.0);
    EXPECT_DOUBLE_EQ(ArcCos(-1.0), std::numbers::pi);
    EXPECT_DOUBLE_EQ(ArcCos(0.0), std::numbers::pi / 2.0);
    EXPECT_DOUBLE_EQ(ArcCos(0.5), std::numbers::pi / 3.0);
    EXPECT_DOUBLE_EQ(ArcCos(-0.5), 2.0 * std::numbers::pi / 3.0);
    // Just outside the range, where only rounding can put a cosine.
    EXPECT_EQ(ArcCos(std::nextafter(1.0, 2.0)), 0.0);
    EXPECT_DOUBLE_EQ(ArcCos(std::nextafter(-1.0, -2.0)), std::numbers::pi);
}

TEST(GreatCircleDistance, MeasuresArcsInStatuteMiles) {
    const double miles_per_degree = 60.0 * kStatuteMilesPerNauticalMile;
    const int32_t y45 = LatitudeToMercatorY(45.0);
    struct Case {
        int32_t x1, y1, x2, y2;
        double miles;
    };
    // On the 45th parallel, 90 degrees of longitude give cos(arc) = 0.5 + 0.5 * 0 = 0.5, hence 60
    // degrees. The last case joins opposite points of the equator, at the -1 end of the arc
    // cosine.
    const Case cases[] = {
        {0, 0, LongitudeToMercatorX(1.0), 0, miles_per_degree},
        {0, 0, 0, LatitudeToMercatorY(45.0), 45.0 * miles_per_degree},
        {0, y45, LongitudeToMercatorX(90.0), y45, 60.0 * miles_per_degree},  // the arc is 60 degrees
        {LongitudeToMercatorX(-90.0), 0, LongitudeToMercatorX(90.0), 0, 180.0 * miles_per_degree},
    };
    // The points lie within half a unit of the whole degrees: 5e-6 of a degree.
    for (const auto& c : cases) {
        EXPECT_NEAR(GreatCircleDistance(c.x1, c.y1, c.x2, c.y2), c.miles, c.miles * 1e-5)
            << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

TEST(GreatCircleDistance, IdenticalPointsAreZeroApart) {
    for (const auto& [x, y] : {std::pair{0, 0},
                               {1000000, 5000000},
                               {-19970325, -8000000},
                               {123457, 11000000},
                               {7, -3},
                               {-5547312, 3491803}}) {
        // Exact zero matters: a cosine rounded one step below 1 would put about 1.5e-8 radians,
        // some 6e-5 miles, between a point and itself.
        EXPECT_EQ(GreatCircleDistance(x, y, x, y), 0.0) << x << "," << y;
    }
}

TEST(GreatCircleDistance, ShortDistancesArePlanarWithoutTheLatitudeFactor) {
    // 100 units east at 60 degrees north: a true arc of half the planar one.
    const int32_t y60 = LatitudeToMercatorY(60.0);
    const double planar = 100.0 / kEarthRadius * kNauticalMilesPerRadian * kStatuteMilesPerNauticalMile;
    EXPECT_NEAR(GreatCircleDistance(0, y60, 100, y60), planar, planar * 1e-6);
}

TEST(Distance, IsTheStraightLine) {
    EXPECT_EQ(Distance(0, 0, 3, 4), 5.0);
    EXPECT_EQ(Distance(1, 1, -2, -3), 5.0);
    EXPECT_EQ(Distance(2, 2, 2, 2), 0.0);
}

}  // namespace
}  // namespace ktv
