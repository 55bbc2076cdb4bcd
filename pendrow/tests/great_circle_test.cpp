// Great-circle distances, courses and the points of the piece chain, checked
// against GeographicLib on the sphere of the map units; the Mercator
// conversion checked against PROJ.
#include "pendrow/great_circle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "pendrow/map_view.h"
#include "testsupport/process.h"

namespace pendrow {
namespace {

constexpr double kDegree = std::numbers::pi / 180;
// Metres per radian over miles per radian. Dividing GeographicLib's metres by this gives the same
// mile that DistanceNm counts in.
constexpr double kMetresPerNm = kEarthRadius / kNauticalMilesPerRadian;
// The sphere's radius as the tools take it on their command lines. It has to agree with
// kEarthRadius, or every comparison with a tool is off by the ratio of the two.
const std::string kSphere = "6356752.3142";

// The result is rounded to whole map units, so a test that needs the exact position must read it
// back with MapToGeo.
MapPoint MapAtDegrees(double lat, double lon) {
    return GeoToMap({lat * kDegree, lon * kDegree});
}

double PieceNm(const MapPiece& piece) {
    return DistanceNm(MapToGeo(piece.first), MapToGeo(piece.second));
}

// Fifteen significant digits leave twelve decimals on a longitude such as 179 degrees, far finer
// than the tolerances used here. The longest such text has 22 characters and fits the buffer.
std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// Runs a GeographicLib or PROJ tool over `lines` and returns the numbers of each output line.
std::vector<std::vector<double>> RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& lines) {
    std::string input;
    for (const auto& line : lines) {
        input += line + "\n";
    }
    const auto result = testsupport::RunCommand(argv, input);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that has a result. Callers therefore check the row count themselves before they index the
    // rows.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::vector<double>> rows;
    std::istringstream out(result.out);
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        // Stops at the first field that is not a number, so a row holds just the leading numbers
        // of its line.
        while (fields >> v) {
            row.push_back(v);
        }
        rows.push_back(row);
    }
    EXPECT_EQ(rows.size(), lines.size()) << result.out;
    return rows;
}

// Brings a course in radians into 0 to 360 degrees: -90 becomes 270, and 370 becomes 10. Adding
// 360 first matters because fmod keeps the sign of its argument.
double CourseDegrees(double course) {
    return std::fmod(course / kDegree + 360, 360);
}

TEST(GreatCircle, SplitsIntoOddCountsOfEqualPiecesFromBothEnds) {
    struct Case {
        double distance_nm;
        size_t pieces;
    };
    for (const Case c : {Case{24, 1}, Case{60, 1}, Case{150, 3}, Case{250, 5}, Case{1234, 25}}) {
        SCOPED_TRACE(c.distance_nm);
        const MapPoint start{0, 0};
        // Both ends lie on the equator, where a map unit is a metre of the sphere, so the distance
        // in metres is simply the x of the end.
        const MapPoint end{static_cast<int32_t>(std::lround(c.distance_nm * kMetresPerNm)), 0};
        const auto pieces = GreatCirclePieces(start, end);
        ASSERT_EQ(pieces.size(), c.pieces);
        for (const auto& piece : pieces) {
            // The ends and the points between are rounded to whole map units. The tolerance of
            // 0.001 mile, nearly two metres, leaves room for that.
            EXPECT_NEAR(PieceNm(piece), c.distance_nm / c.pieces, 0.001);
        }
        // start → P1 … Pn, end → Q1 … Qn, then Pn → Qn.
        const size_t n = (c.pieces - 1) / 2;
        // With 5 pieces n is 2: pieces 0 and 1 run from the start, 2 and 3 from the end, and 4
        // joins the tips of the two chains. With one piece n is 0, and the first, the n-th and the
        // last piece are the same, which the conditional expressions below allow for.
        EXPECT_EQ(pieces[0].first.x, start.x);
        EXPECT_EQ(pieces[n].first.x, n == 0 ? start.x : end.x);
        for (size_t i = 1; i < n; ++i) {
            EXPECT_EQ(pieces[i].first.x, pieces[i - 1].second.x);
            EXPECT_EQ(pieces[n + i].first.x, pieces[n + i - 1].second.x);
        }
        EXPECT_EQ(pieces.back().first.x, n == 0 ? start.x : pieces[n - 1].second.x);
        EXPECT_EQ(pieces.back().second.x, n == 0 ? end.x : pieces[2 * n - 1].second.x);
    }
}

// A distance of zero still gives one piece, from the point to itself, and not an empty list.
TEST(GreatCircle, SamePointTwiceIsOnePiece) {
    const MapPoint point = MapAtDegrees(51.5, -0.1);
    EXPECT_EQ(DistanceNm(MapToGeo(point), MapToGeo(point)), 0);
    const auto pieces = GreatCirclePieces(point, point);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].first.y, point.y);
    EXPECT_EQ(pieces[0].second.y, point.y);
}

struct Route {
    double lat1, lon1, lat2, lon2;
};

// The second route crosses the 180° meridian, and the third joins two points of one parallel,
// where the great circle bends toward the pole. The last two are short enough to stay one piece.
const Route kRoutes[] = {
    {40, -30, 60, -20},           {-10, 179, -15, -178},        {70, 0, 70, 90},
    {-33.9, 18.4, -34.5, 151},    {0.01, 0.02, 0.0108, 0.0209},  // 0.07 miles: measured flat
    {48.2, -123.5, 47.9, -123.1},
};

TEST(GreatCircle, DistancesAndCoursesMatchGeographicLib) {
    QP_REQUIRE_PROGRAM("GeodSolve");
    std::vector<std::string> lines;
    for (const Route& r : kRoutes) {
        // The tool gets the positions after rounding to map units, the same ones the library
        // measures. Raw degrees could be half a metre away, some 0.0003 mile, which is far more
        // than the tolerance of 1e-6.
        const GeoPoint a = MapToGeo(MapAtDegrees(r.lat1, r.lon1));
        const GeoPoint b = MapToGeo(MapAtDegrees(r.lat2, r.lon2));
        lines.push_back(Number(a.lat / kDegree) + " " + Number(a.lon / kDegree) + " " + Number(b.lat / kDegree) + " " +
                        Number(b.lon / kDegree));
    }
    // -i solves the inverse problem, and flattening 0 makes the ellipsoid a sphere. Each row holds
    // the azimuth at the first point, the azimuth at the second and the distance in metres.
    const auto rows = RunTool({"GeodSolve", "-i", "-e", kSphere, "0", "-p", "9"}, lines);
    ASSERT_EQ(rows.size(), std::size(kRoutes));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        ASSERT_EQ(rows[i].size(), 3u);
        const GeoPoint a = MapToGeo(MapAtDegrees(kRoutes[i].lat1, kRoutes[i].lon1));
        const GeoPoint b = MapToGeo(MapAtDegrees(kRoutes[i].lat2, kRoutes[i].lon2));
        EXPECT_NEAR(DistanceNm(a, b), rows[i][2] / kMetresPerNm, 1e-6);
        EXPECT_NEAR(CourseDegrees(InitialCourse(a, b)), std::fmod(rows[i][0] + 360, 360), 1e-6);
        // The second azimuth points onward along the route at b, so the course back to a is that
        // plus 180. The added 360 keeps fmod's argument positive when the azimuth is negative.
        EXPECT_NEAR(CourseDegrees(InitialCourse(b, a)), std::fmod(rows[i][1] + 180 + 360, 360), 1e-6);
    }
}

TEST(GreatCircle, PiecePointsLieOnTheGeographicLibGreatCircle) {
    QP_REQUIRE_PROGRAM("GeodSolve");
    for (const Route& r : kRoutes) {
        const MapPoint start = MapAtDegrees(r.lat1, r.lon1);
        const MapPoint end = MapAtDegrees(r.lat2, r.lon2);
        const auto pieces = GreatCirclePieces(start, end);
        const size_t n = (pieces.size() - 1) / 2;
        // A single piece has no points between its ends to compare.
        if (n == 0) {
            continue;
        }
        SCOPED_TRACE(pieces.size());
        const GeoPoint a = MapToGeo(start);
        const GeoPoint b = MapToGeo(end);
        const std::string from_start = Number(a.lat / kDegree) + " " + Number(a.lon / kDegree);
        const std::string from_end = Number(b.lat / kDegree) + " " + Number(b.lon / kDegree);
        const auto inverse = RunTool({"GeodSolve", "-i", "-e", kSphere, "0", "-p", "9"}, {from_start + " " + from_end});
        ASSERT_EQ(inverse.size(), 1u);
        const double azimuth_at_start = inverse[0][0];
        const double azimuth_at_end = inverse[0][1] + 180;
        const double piece_metres = inverse[0][2] / static_cast<double>(pieces.size());

        std::vector<std::string> lines;
        std::vector<MapPoint> ours;
        for (size_t i = 1; i <= n; ++i) {
            // The direct problem: position, azimuth and distance give the point reached. Point i
            // of each chain lies i piece lengths from its own end, as the second point of piece i
            // - 1 on the start's side and of piece n + i - 1 on the other.
            lines.push_back(from_start + " " + Number(azimuth_at_start) + " " + Number(i * piece_metres));
            ours.push_back(pieces[i - 1].second);
            lines.push_back(from_end + " " + Number(azimuth_at_end) + " " + Number(i * piece_metres));
            ours.push_back(pieces[n + i - 1].second);
        }
        const auto rows = RunTool({"GeodSolve", "-e", kSphere, "0", "-p", "9"}, lines);
        ASSERT_EQ(rows.size(), ours.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const MapPoint expected = MapAtDegrees(rows[i][0], rows[i][1]);
            // Two x values just either side of the 180° meridian differ by almost a whole world,
            // which WrapX takes off. One unit is allowed because both points were rounded
            // separately.
            EXPECT_LE(std::llabs(WrapX(int64_t{ours[i].x} - expected.x)), 1);
            EXPECT_LE(std::abs(ours[i].y - expected.y), 1);
        }
    }
}

TEST(GreatCircle, MercatorUnitsMatchProj) {
    QP_REQUIRE_PROGRAM("cs2cs");
    const double places[][2] = {{0, 0}, {45, 30}, {-60, -179.5}, {80, 120}, {-0.001, 180}};
    std::vector<std::string> lines;
    for (const auto& place : places) {
        // Longitude goes first, because cs2cs reads x before y for a +proj=longlat source.
        lines.push_back(Number(place[1]) + " " + Number(place[0]));
    }
    const auto rows =
        RunTool({"cs2cs", "+proj=longlat", "+R=" + kSphere, "+to", "+proj=merc", "+R=" + kSphere, "-f", "%.6f"}, lines);
    ASSERT_EQ(rows.size(), std::size(places));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const MapPoint map = MapAtDegrees(places[i][0], places[i][1]);
        // Half a unit is the most that rounding to the nearest whole unit can add.
        EXPECT_LE(std::abs(map.x - rows[i][0]), 0.5);
        EXPECT_LE(std::abs(map.y - rows[i][1]), 0.5);
        // Back within the half map unit that rounding took.
        const GeoPoint back = MapToGeo(map);
        EXPECT_NEAR(back.lat / kDegree, places[i][0], 0.5 / kEarthRadius / kDegree);
        EXPECT_NEAR(back.lon / kDegree, places[i][1], 0.5 / kEarthRadius / kDegree);
    }
    // Mercator y has no finite value at a pole, so the conversion gives a fixed one. The span
    // between the two poles, 0x7FFFFFFE, still fits in 32 bits.
    EXPECT_EQ(MapAtDegrees(90, 0).y, 0x3FFFFFFF);
    EXPECT_EQ(MapAtDegrees(-90, 0).y, -0x3FFFFFFF);
}

}  // namespace
}  // namespace pendrow
