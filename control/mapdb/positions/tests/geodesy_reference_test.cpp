// UTM and MGRS against GeographicLib's GeoConvert, the national grids against
// PROJ with each grid's parameters on its datum's ellipsoid, the Molodensky
// shifts against PROJ's, and the Sodano distances of the Loran code against
// GeodSolve: random points with a fixed seed, each tool run once over all of
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/loran.h"
#include "control/mapdb/positions/national_grid.h"
#include "control/mapdb/positions/position_format.h"
#include "control/mapdb/positions/tests/position_test_support.h"
#include "control/mapdb/positions/transverse_mercator.h"
#include "testsupport/process.h"

namespace qp {
namespace {

// Twelve significant digits leave nine decimals on a longitude such as 179.123456789, about a
// tenth of a millimetre on the ground.
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.12g", v);
    return text;
}

using Fields = std::vector<std::string>;

// Runs the tool over one input line per case; the fields of each output line.
std::vector<Fields> RunTool(const std::vector<std::string>& argv, const std::string& input, size_t expected_rows) {
    // The checks here are EXPECTs because a function that returns a value cannot use ASSERT. A
    // failed run therefore carries on to the row count below.
    const testsupport::CommandResult r = testsupport::RunCommand(argv, input);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
    std::vector<Fields> rows;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        Fields fields;
        std::string word;
        while (words >> word) {
            fields.push_back(word);
        }
        rows.push_back(fields);
    }
    EXPECT_EQ(rows.size(), expected_rows) << argv[0] << " printed:\n" << r.out << r.err;
    // Callers match output row i with input case i, so a different count makes the whole result
    // useless. The empty vector is their signal to stop, through ASSERT_FALSE on empty().
    return rows.size() == expected_rows ? rows : std::vector<Fields>{};
}

struct Degrees {
    double lat, lon;
};

// Each value goes through its decimal text so that the tool and we start from
// the same double.
std::vector<Degrees> RandomPoints(std::mt19937& random, int count, double min_lat, double max_lat, double min_lon,
                                  double max_lon) {
    // The generator is passed by reference and goes on from call to call. Changing a count or a
    // range therefore also changes the points of every later call in the same test.
    std::uniform_real_distribution<double> lat(min_lat, max_lat);
    std::uniform_real_distribution<double> lon(min_lon, max_lon);
    std::vector<Degrees> points;
    for (int i = 0; i < count; ++i) {
        // Two statements fix the order of the draws, latitude first; as arguments of one function
        // call their order would be unspecified.
        const double a = lat(random);
        const double b = lon(random);
        points.push_back({std::stod(Number(a)), std::stod(Number(b))});
    }
    return points;
}

RPosition Radian(const Degrees& d) {
    return {d.lat / kDegreesPerRadian, d.lon / kDegreesPerRadian};
}

void AddEllipsoid(const Ellipsoid& e, std::vector<std::string>& argv) {
    argv.push_back("+a=" + Number(e.SemiMajorAxis));
    argv.push_back("+rf=" + Number(e.InverseFlattening));
}

// Metres between our five digits and GeoConvert's eight (millimetres) within
// a 100 km square, across its edge too.
double SquareGap(const CellString& ours, const std::string& millimetres) {
    // The remainder handles a square's edge: 99999.6 m is 00000 in our rounded digits and 99999600
    // in GeoConvert's, a gap of -99999.6 that becomes 0.4.
    const double gap = std::stod(CellStringToText(ours).Get()) - std::stod(millimetres) / 1000.0;
    return std::abs(std::remainder(gap, 100000.0));
}

TEST(GeodesyReference, UTMAndMGRSAgainstGeoConvert) {
    QP_REQUIRE_PROGRAM("GeoConvert");
    std::mt19937 random(1102);
    // The latitudes stay inside the UTM range of 80° south to 84° north; beyond it GeoConvert
    // changes to polar coordinates that have no zone number.
    std::vector<Degrees> points = RandomPoints(random, 500, -79.99, 83.99, -180.0, 180.0);
    // The zone exceptions off Norway and around Svalbard.
    for (const Degrees& d : RandomPoints(random, 60, 56.01, 63.99, 0.01, 11.99)) {
        points.push_back(d);
    }
    // Here only the odd zones 31 to 37 are used: 10° east would be zone 32 by the plain rule and
    // is zone 33.
    for (const Degrees& d : RandomPoints(random, 60, 72.01, 83.99, 0.01, 41.99)) {
        points.push_back(d);
    }
    std::string input;
    for (const Degrees& d : points) {
        input += Number(d.lat) + " " + Number(d.lon) + "\n";
    }
    // Precision 3 means three decimals of a metre; in the MGRS run it gives eight digits for each
    // coordinate.
    const std::vector<Fields> utm = RunTool({"GeoConvert", "-u", "-p", "3"}, input, points.size());
    const std::vector<Fields> mgrs = RunTool({"GeoConvert", "-m", "-p", "3"}, input, points.size());
    ASSERT_FALSE(utm.empty());
    ASSERT_FALSE(mgrs.empty());

    PositionFormatState state;
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << points[i].lat << " " << points[i].lon << ": " << utm[i][0] << " "
                                          << utm[i][1] << " " << utm[i][2] << ", " << mgrs[i][0]);
        const RPosition p = Radian(points[i]);
        UTMPosition ours;
        ASSERT_TRUE(UTMForward(state, p.RLat, p.RLon, ours));
        // The first UTM field is the zone number with the hemisphere letter behind it, as in 31n.
        // stoi stops at the letter, and back() reads it.
        EXPECT_EQ(ours.Zone, std::stoi(utm[i][0]));
        EXPECT_EQ(ours.North ? 'n' : 's', utm[i][0].back());
        const double easting = std::stod(utm[i][1]);
        const double northing = std::stod(utm[i][2]);
        EXPECT_NEAR(ours.Easting, easting, 1.0);
        EXPECT_NEAR(ours.Northing, northing, 1.0);

        // GeoConvert writes millimetres and cuts them; ours are whole metres,
        // rounded. Near a 100 km line the two may name neighbouring squares.
        const std::string& reference = mgrs[i][0];
        // The last 16 characters are eight digits of easting and eight of northing. What comes
        // before them is the zone, the band and the two square letters, whatever its length.
        const size_t letters = reference.size() - 16;
        const double square_east = std::fmod(easting, 100000.0);
        const double square_north = std::fmod(northing, 100000.0);
        const bool near_line =
            square_east < 1.0 || square_east > 99999.0 || square_north < 1.0 || square_north > 99999.0;
        for (const int32_t format : {kFormatMGRS, kFormatMGRS10}) {
            state.Format = format;
            CellString l1, l2, l3;
            uint8_t north = 0;
            ASSERT_EQ(FormatPosition(state, p, l1, l2, l3, north, ' '), kPositionFormatted);
            std::string expected = reference.substr(0, letters);
            if (format == kFormatMGRS10) {
                const std::string kLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
                expected.back() = kLetters[(kLetters.find(expected.back()) + 10) % 20];
            }
            // Only the letters are let off near a line. The digits below are compared for every
            // point, since SquareGap measures across the edge.
            if (!near_line) {
                EXPECT_EQ(std::string(CellStringToText(l1).Get()), expected);
            }
            EXPECT_LE(SquareGap(l2, reference.substr(letters, 8)), 1.0);
            EXPECT_LE(SquareGap(l3, reference.substr(letters + 8, 8)), 1.0);
        }
        // Back to the struct's default format, so that UTMForward gets the same state for the next
        // point as it did for the first.
        state.Format = kFormatDegreesMinutes;
    }
}

// A row of kNationalGrids and a box in degrees from which its points are drawn.
struct GridCase {
    int32_t row;
    double min_lat, max_lat, min_lon, max_lon;
};

const GridCase kGridAreas[] = {
    {0, 50.0, 58.5, -6.0, 1.5}, {1, 51.5, 55.3, -10.0, -6.0},    {2, 60.0, 69.5, 21.0, 31.0},
    {3, 47.5, 54.8, 6.0, 15.0}, {4, -46.5, -35.0, 167.0, 178.0}, {5, 55.5, 68.5, 11.5, 23.5},
    {6, 45.9, 47.7, 6.0, 10.4}, {7, 22.0, 25.2, 120.0, 122.0},   {8, 35.0, 41.5, 20.0, 28.0},
};

// The PROJ definition of a grid row, for a German zone its zone's.
std::vector<std::string> ProjGrid(int32_t row, int german_zone) {
    // The ellipsoid is found through the grid's datum row. PROJ gets only its axis and flattening,
    // no datum, so it projects without any shift.
    const NationalGridRecord& g = kNationalGrids[row];
    const Ellipsoid& e = kEllipsoids[kDatums[g.DatumRow].EllipsoidRow];
    std::vector<std::string> argv{"proj", "-f", "%.6f"};
    // PROJ's New Zealand projection has its origin, offsets and series built in, which is why the
    // origin arguments below are left out for this row.
    if (row == 4) {
        argv.push_back("+proj=nzmg");
    } else if (row == 6) {
        argv.push_back("+proj=somerc");
        argv.push_back("+k_0=1");
    } else {
        argv.push_back("+proj=tmerc");
        argv.push_back("+k=" + Number(g.Scale));
    }
    if (row != 4) {
        // Each German zone moves the central meridian three degrees east and puts its number in
        // front of the easting: zone 3 adds 9° and 3000000 m. For the other grids the zone is 0
        // and both terms vanish.
        const double central = g.CentralMeridian * kDegreesPerRadian + 3.0 * german_zone;
        argv.push_back("+lat_0=" + Number(g.OriginLat * kDegreesPerRadian));
        argv.push_back("+lon_0=" + Number(central));
        argv.push_back("+x_0=" + Number(g.FalseEasting + 1000000.0 * german_zone));
        argv.push_back("+y_0=" + Number(g.FalseNorthing));
    }
    AddEllipsoid(e, argv);
    return argv;
}

// The zone that our German grid takes for a longitude.
int GermanZone(double lon) {
    // Zones are three degrees wide and centred on multiples of three, so they change at 1.5°,
    // 4.5°, 7.5° and so on. Longitude 10 gives floor(8.5 / 3) + 1 = 3, the zone around 9°.
    return lon < 1.5 ? 0 : static_cast<int>(std::floor((lon - 1.5) / 3.0)) + 1;
}

TEST(GeodesyReference, NationalGridsAgainstProj) {
    QP_REQUIRE_PROGRAM("proj");
    std::mt19937 random(2207);
    for (const GridCase& c : kGridAreas) {
        // Grid rows follow the order of the formats from the British one on: row 3 is format 11,
        // the German grid.
        SCOPED_TRACE(kPositionFormats[c.row + kFormatBritishGrid].Name);
        // The state takes the grid's own datum, so that our projection works on the same ellipsoid
        // that ProjGrid hands to PROJ. With a different datum the two would differ by more than
        // the tolerance.
        const PositionFormatState state = StateWithDatum(static_cast<int32_t>(kNationalGrids[c.row].DatumRow));
        const std::vector<Degrees> points = RandomPoints(random, 150, c.min_lat, c.max_lat, c.min_lon, c.max_lon);
        // One tool run per zone (one zone but for the German grid).
        std::map<int, std::vector<size_t>> zones;
        for (size_t i = 0; i < points.size(); ++i) {
            // One proj run has one central meridian, so the points are grouped by zone. Output row
            // k then belongs to points[indexes[k]], not to points[k].
            zones[c.row == 3 ? GermanZone(points[i].lon) : 0].push_back(i);
        }
        for (const auto& [zone, indexes] : zones) {
            std::string input;
            for (const size_t i : indexes) {
                // proj reads longitude before latitude, the reverse of the GeoConvert and
                // GeodSolve input.
                input += Number(points[i].lon) + " " + Number(points[i].lat) + "\n";
            }
            const std::vector<Fields> rows = RunTool(ProjGrid(c.row, zone), input, indexes.size());
            ASSERT_FALSE(rows.empty());
            for (size_t k = 0; k < indexes.size(); ++k) {
                const Degrees& d = points[indexes[k]];
                SCOPED_TRACE(::testing::Message() << d.lat << " " << d.lon);
                double e = std::stod(rows[k][0]);
                double n = std::stod(rows[k][1]);
                // The order counts: the easting takes the raw northing, and the northing then
                // takes the adjusted easting. At a northing of 6700000 the cross term in the
                // easting alone is 29.6 m, far beyond the tolerance of 1 m.
                if (c.row == kNationalGridFinnish) {
                    // The Finnish grid's published adjustment after the projection.
                    const double e2 = 1.0000021251 * e + 4.4173e-06 * n + 132.49;
                    n = 1.0000021251 * n - 4.4173e-06 * e2 + 132.858;
                    e = e2;
                }
                GridPosition ours;
                // The areas are plain boxes, so a point for which our grid gives no position is
                // passed over and not counted as a failure.
                if (!NationalGridFromPosition(state, c.row, d.lat / kDegreesPerRadian, d.lon / kDegreesPerRadian,
                                              ours)) {
                    continue;
                }
                EXPECT_NEAR(ours.Easting, e, 1.0);
                EXPECT_NEAR(ours.Northing, n, 1.0);
                // And back from PROJ's numbers.
                RPosition back;
                // The way back takes whole metres. Rounding moves each coordinate by up to half a
                // metre, which the 1 m tolerance has to absorb.
                ASSERT_TRUE(NationalGridToPosition(state, c.row, static_cast<int32_t>(std::lround(e)),
                                                   static_cast<int32_t>(std::lround(n)), back));
                EXPECT_NEAR(back.RLat * kMetresPerRadian, d.lat / kDegreesPerRadian * kMetresPerRadian, 1.0);
                // A radian of longitude shrinks with the cosine of the latitude; without that
                // factor the tolerance would get tighter towards the poles.
                EXPECT_NEAR((back.RLon - d.lon / kDegreesPerRadian) * std::cos(back.RLat) * kMetresPerRadian, 0.0, 1.0);
            }
        }
    }
}

// PROJ's Molodensky operation, in degrees.
std::vector<std::string> ProjMolodensky(double a, double f, double da, double df, double dx, double dy, double dz) {
    // The differences da and df are target minus source, and a and f belong to the source. The
    // Molodensky step works in radians, hence the unit conversion on either side.
    return {"cct",
            "-d",
            "12",
            "+proj=pipeline",
            "+step",
            "+proj=unitconvert",
            "+xy_in=deg",
            "+xy_out=rad",
            "+step",
            "+proj=molodensky",
            "+a=" + Number(a),
            "+f=" + Number(f),
            "+da=" + Number(da),
            "+df=" + Number(df),
            "+dx=" + Number(dx),
            "+dy=" + Number(dy),
            "+dz=" + Number(dz),
            "+step",
            "+proj=unitconvert",
            "+xy_in=rad",
            "+xy_out=deg"};
}

TEST(GeodesyReference, MolodenskyAgainstProj) {
    QP_REQUIRE_PROGRAM("cct");
    std::mt19937 random(3301);
    constexpr double kWGS84A = 6378137.0;
    constexpr double kWGS84F = 0.0033528107;
    for (const int32_t row : {1, 44, 76, 88, 132, 164}) {
        SCOPED_TRACE(kDatums[row].Name);
        const DatumRecord& datum = kDatums[row];
        const Ellipsoid& el = kEllipsoids[datum.EllipsoidRow];
        const double f = 1.0 / el.InverseFlattening;
        const std::vector<Degrees> points = RandomPoints(random, 60, -80.0, 80.0, -180.0, 180.0);
        std::string input;
        for (const Degrees& d : points) {
            // cct takes four columns: longitude, latitude, height and time. The last two are zero
            // throughout.
            input += Number(d.lon) + " " + Number(d.lat) + " 0 0\n";
        }
        // The table's offsets lead from the local datum to WGS-84. Going the other way negates
        // them, and the axis and flattening differences change sign too.
        const std::vector<Fields> from = RunTool(
            ProjMolodensky(kWGS84A, kWGS84F, el.SemiMajorAxis - kWGS84A, f - kWGS84F, -datum.dX, -datum.dY, -datum.dZ),
            input, points.size());
        const std::vector<Fields> to = RunTool(
            ProjMolodensky(el.SemiMajorAxis, f, kWGS84A - el.SemiMajorAxis, kWGS84F - f, datum.dX, datum.dY, datum.dZ),
            input, points.size());
        ASSERT_FALSE(from.empty());
        ASSERT_FALSE(to.empty());
        for (size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << points[i].lat << " " << points[i].lon);
            // Each direction is compared with PROJ on its own. A round trip would hide a sign
            // error made in both directions.
            for (const bool to_wgs84 : {false, true}) {
                RPosition p = Radian(points[i]);
                if (to_wgs84) {
                    DatumToWGS84(row, p);
                } else {
                    DatumFromWGS84(row, p);
                }
                const Fields& reference = to_wgs84 ? to[i] : from[i];
                const double lon = std::stod(reference[0]) / kDegreesPerRadian;
                const double lat = std::stod(reference[1]) / kDegreesPerRadian;
                EXPECT_NEAR(p.RLat * kMetresPerRadian, lat * kMetresPerRadian, 0.01);
                // Near the 180° meridian one side may say 180° and the other -180°; the remainder
                // by a full turn makes that no difference.
                EXPECT_NEAR(std::remainder(p.RLon - lon, kTwoPi) * std::cos(lat) * kMetresPerRadian, 0.0, 0.01);
            }
        }
    }
}

TEST(GeodesyReference, SodanoDistancesAgainstGeodSolve) {
    QP_REQUIRE_PROGRAM("GeodSolve");
    std::mt19937 random(4409);
    std::uniform_real_distribution<double> offset(-25.0, 25.0);
    for (const int32_t ellipsoid : {kEllipsoidWGS84, 4, 14, 3}) {
        SCOPED_TRACE(ellipsoid);
        const Ellipsoid& el = kEllipsoids[ellipsoid];
        const EllipsoidShape shape = EllipsoidShapeOf(el);
        // Loran ranges: up to a few thousand kilometres.
        const std::vector<Degrees> from = RandomPoints(random, 150, -70.0, 70.0, -180.0, 180.0);
        std::vector<Degrees> to;
        std::string input;
        for (const Degrees& d : from) {
            // Latitudes are held to 85° either way, but longitudes are not wrapped: 170 + 20 is
            // passed on as 190, so SodanoInverse has to cope with a difference taken across the
            // meridian. The braces evaluate left to right, so the latitude's offset is drawn
            // first.
            to.push_back({std::stod(Number(std::max(-85.0, std::min(85.0, d.lat + offset(random))))),
                          std::stod(Number(d.lon + offset(random)))});
            input +=
                Number(d.lat) + " " + Number(d.lon) + " " + Number(to.back().lat) + " " + Number(to.back().lon) + "\n";
        }
        // With -i GeodSolve solves the inverse problem and prints the azimuth at the first point,
        // the azimuth at the second and the distance, hence fields 0 and 2 below.
        const std::vector<Fields> rows =
            RunTool({"GeodSolve", "-i", "-e", Number(el.SemiMajorAxis), "1/" + Number(el.InverseFlattening), "-p", "6"},
                    input, from.size());
        ASSERT_FALSE(rows.empty());
        for (size_t i = 0; i < from.size(); ++i) {
            SCOPED_TRACE(::testing::Message()
                         << from[i].lat << " " << from[i].lon << " -> " << to[i].lat << " " << to[i].lon);
            double distance = 0.0, azimuth = 0.0;
            SodanoInverse(shape, Radian(from[i]), Radian(to[i]), distance, azimuth);
            EXPECT_NEAR(distance, std::stod(rows[i][2]), 1.0);
            // GeodSolve gives western azimuths as negative degrees, ours run up to a full turn, so
            // they are compared modulo a turn. An error of 1e-6 radians is 1 m at 1000 km.
            EXPECT_NEAR(std::remainder(azimuth - std::stod(rows[i][0]) / kDegreesPerRadian, kTwoPi), 0.0, 1e-6);
        }
    }
}

}  // namespace
}  // namespace qp
