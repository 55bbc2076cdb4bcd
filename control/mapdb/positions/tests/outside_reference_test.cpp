// Our Mercator conversions against PROJ's spherical Mercator, and our
// great-circle legs and steps against GeographicLib on the same sphere, over a
// table of points drawn with a fixed seed and run through both tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/mapdb/positions/great_circle.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/positions/tests/position_test_support.h"
#include "testsupport/process.h"

namespace qp {
namespace {

const std::string kSphere = "6356752.3142";

std::string Fixed(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", v);
    return text;
}

// The numbers of each output line.
std::vector<std::vector<double>> Rows(const std::string& out) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v = 0.0;
        while (fields >> v) {
            row.push_back(v);
        }
        rows.push_back(row);
    }
    return rows;
}

// Runs the tool over one input line per case and gives its rows, one per case.
std::vector<std::vector<double>> RunTool(const std::vector<std::string>& argv, const std::string& input,
                                         size_t expected_rows, size_t min_fields) {
    const testsupport::CommandResult r = testsupport::RunCommand(argv, input);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
    std::vector<std::vector<double>> rows = Rows(r.out);
    EXPECT_EQ(rows.size(), expected_rows) << argv[0] << " printed:\n" << r.out;
    for (const std::vector<double>& row : rows) {
        EXPECT_GE(row.size(), min_fields) << argv[0] << " printed:\n" << r.out;
    }
    return rows.size() == expected_rows ? rows : std::vector<std::vector<double>>{};
}

// Bearings compared on the circle.
double AngleGap(double a, double b) {
    return std::abs(std::remainder(a - b, kTwoPi));
}

struct Degrees {
    double lat, lon;
};

// Each value goes through its decimal text, so that the tool and we start from
// the same double.
std::vector<Degrees> RandomPoints(std::mt19937& random, int count, double max_lat) {
    std::uniform_real_distribution<double> lat(-max_lat, max_lat);
    std::uniform_real_distribution<double> lon(-180.0, 180.0);
    std::vector<Degrees> points;
    for (int i = 0; i < count; ++i) {
        const double a = lat(random);
        const double b = lon(random);
        points.push_back({std::stod(Fixed(a)), std::stod(Fixed(b))});
    }
    return points;
}

TEST(OutsideReference, MercatorAgainstProj) {
    QP_REQUIRE_PROGRAM("proj");
    std::mt19937 random(20240611);
    std::vector<Degrees> points = RandomPoints(random, 400, 85.0);
    points.push_back({0.0, 0.0});
    points.push_back({85.0511287798, 179.9999999});
    points.push_back({-89.9, -179.9999999});

    std::string forward;
    for (const Degrees& p : points) {
        forward += Fixed(p.lon) + " " + Fixed(p.lat) + "\n";
    }
    const auto projected = RunTool({"proj", "+proj=merc", "+R=" + kSphere, "-f", "%.6f"}, forward, points.size(), 2);
    ASSERT_FALSE(projected.empty());

    std::string inverse;
    std::vector<MPosition> ours;
    for (size_t i = 0; i < points.size(); ++i) {
        const MPosition m = MPositionFromRPosition({points[i].lat * kDegree, points[i].lon * kDegree});
        // Within one unit: our rounding of a value that may sit within noise of
        // a half.
        EXPECT_NEAR(m.MLon, projected[i][0], 0.5 + 1e-6) << points[i].lat << " " << points[i].lon;
        EXPECT_NEAR(m.MLat, projected[i][1], 0.5 + 1e-6) << points[i].lat << " " << points[i].lon;
        ours.push_back(m);
        inverse += std::to_string(m.MLon) + " " + std::to_string(m.MLat) + "\n";
    }

    const auto unprojected =
        RunTool({"proj", "-I", "+proj=merc", "+R=" + kSphere, "-f", "%.12f"}, inverse, points.size(), 2);
    ASSERT_FALSE(unprojected.empty());
    for (size_t i = 0; i < ours.size(); ++i) {
        const RPosition r = RPositionFromMPosition(ours[i]);
        EXPECT_NEAR(r.RLon / kDegree, unprojected[i][0], 1e-9) << ours[i].MLat << " " << ours[i].MLon;
        EXPECT_NEAR(r.RLat / kDegree, unprojected[i][1], 1e-9) << ours[i].MLat << " " << ours[i].MLon;
    }
}

TEST(OutsideReference, GreatCircleLegsAgainstGeographicLib) {
    QP_REQUIRE_PROGRAM("GeodSolve");
    std::mt19937 random(7031);
    const std::vector<Degrees> from = RandomPoints(random, 300, 89.0);
    std::vector<Degrees> to = RandomPoints(random, 300, 89.0);
    // A few destinations a few cables to a mile away, and one at the planar
    // threshold's scale.
    std::uniform_real_distribution<double> small(-0.02, 0.02);
    for (int i = 0; i < 40; ++i) {
        to[i] = {std::stod(Fixed(from[i].lat + small(random))), std::stod(Fixed(from[i].lon + small(random)))};
    }
    to[40] = {from[40].lat, std::stod(Fixed(from[40].lon + 0.0008))};

    std::string input;
    for (size_t i = 0; i < from.size(); ++i) {
        input += Fixed(from[i].lat) + " " + Fixed(from[i].lon) + " " + Fixed(to[i].lat) + " " + Fixed(to[i].lon) + "\n";
    }
    const auto rows = RunTool({"GeodSolve", "-i", "-e", kSphere, "0", "-f"}, input, from.size(), 8);
    ASSERT_FALSE(rows.empty());

    int planar = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        SCOPED_TRACE(Fixed(from[i].lat) + " " + Fixed(from[i].lon) + " -> " + Fixed(to[i].lat) + " " +
                     Fixed(to[i].lon));
        const double azi1 = rows[i][2] * kDegree;
        const double azi2 = rows[i][5] * kDegree;
        const double arc_deg = rows[i][7];

        GreatCircleLeg leg;
        GreatCircleLegInit(leg);
        GreatCircleLegSetDestination(leg, {to[i].lat * kDegree, to[i].lon * kDegree});
        leg.PresentLat = from[i].lat * kDegree;
        leg.PresentLon = from[i].lon * kDegree;
        GreatCircleLegSetPosition(leg);
        const double distance = GreatCircleLegDistance(leg);
        if (distance < kPlanarDistanceNm) {
            ++planar;
            // The planar formula, good to a few parts in a million here.
            EXPECT_NEAR(distance, arc_deg * 60.0, 1e-5 * arc_deg * 60.0);
            continue;
        }
        EXPECT_NEAR(distance, arc_deg * 60.0, 1e-6);
        if (arc_deg > 179.0) {
            continue;  // bearings to a near-antipode are ill-conditioned
        }
        // The arc cosine is blunt below a few miles; beyond them bearings agree.
        const double tolerance = distance < 5.0 ? 1e-7 : 1e-10;
        EXPECT_LT(AngleGap(GreatCircleLegBearing(leg), azi1), tolerance);
        EXPECT_LT(AngleGap(GreatCircleLegReverseBearing(leg), azi2 + kPi), tolerance);
        EXPECT_GE(leg.Bearing, 0.0);
        EXPECT_LT(leg.Bearing, kTwoPi);
    }
    EXPECT_GE(planar, 1);
}

TEST(OutsideReference, StepsAlongAGreatCircleAgainstGeographicLib) {
    QP_REQUIRE_PROGRAM("GeodSolve");
    std::mt19937 random(99);
    const std::vector<Degrees> starts = RandomPoints(random, 200, 70.0);
    std::uniform_real_distribution<double> bearing(0.0, 360.0);
    std::uniform_real_distribution<double> miles(1.0, 3000.0);
    std::vector<double> bearings, distances;
    std::string input;
    for (const Degrees& s : starts) {
        bearings.push_back(std::stod(Fixed(bearing(random))));
        distances.push_back(std::stod(Fixed(miles(random))));
        input += Fixed(s.lat) + " " + Fixed(s.lon) + " " + Fixed(bearings.back()) + " " +
                 Fixed(distances.back() / 60.0) + "\n";
    }
    const auto rows = RunTool({"GeodSolve", "-e", kSphere, "0", "-a", "-f"}, input, starts.size(), 5);
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(Fixed(starts[i].lat) + " " + Fixed(starts[i].lon) + " " + Fixed(bearings[i]) + " " +
                     Fixed(distances[i]));
        RPosition r{starts[i].lat * kDegree, starts[i].lon * kDegree};
        RPositionProject(r, distances[i], bearings[i] * kDegree);
        EXPECT_NEAR(r.RLat, rows[i][3] * kDegree, 1e-9);
        EXPECT_LT(AngleGap(r.RLon, rows[i][4] * kDegree), 1e-7);
    }
}

}  // namespace
}  // namespace qp
