/*
 * Checks the UTM, plain transverse Mercator and national grid conversions in both directions, with
 * attention to zone choice, range limits and what a refused call leaves behind. The plain
 * projection gives metres from its origin; UTM and the grids add their offsets and round to whole
 * metres, so round trips through them are compared within a metre or two. National grids are
 * addressed by a table row from 0 to 8, and the state passed in carries the datum on which
 * positions are given.
 */
#include "control/mapdb/positions/national_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/tests/position_test_support.h"
#include "control/mapdb/positions/transverse_mercator.h"

namespace qp {
namespace {

TEST(UTM, ZonesAndTheirExceptions) {
    struct Case {
        double lat, lon;
        int16_t zone;
    };
    // The plain rule is six-degree zones counted from 180° west: longitude 10 is (10 + 180) / 6 =
    // 31.67, hence zone 32. At latitude 75 that point belongs to zone 33 instead, and longitude 5
    // moves from 31 to 32 between latitudes 56 and 64. Both of those latitudes themselves still
    // give 31.
    const Case cases[] = {
        {60.0, 5.0, 32},
        {60.0, 2.0, 31},
        {75.0, 10.0, 33},
        {56.0, 5.0, 31},
        {56.0001, 5.0, 32},
        {64.0, 5.0, 31},
        {75.0, 5.0, 31},
        {75.0, 25.0, 35},
        {75.0, 40.0, 37},
        {84.0, 40.0, 37},
        {0.0, 0.0, 31},
        {0.0, -180.0, 1},
        {10.0, 3.0, 31},
        {-45.0, 173.0, 59},
        {-80.0, 179.9, 60},
        // 180° is −180°: zone 1, not a zone 61.
        {0.0, 180.0, 1},
    };
    const PositionFormatState state;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lat << ", " << c.lon);
        UTMPosition utm;
        ASSERT_TRUE(UTMForward(state, Radians(c.lat), Radians(c.lon), utm));
        EXPECT_EQ(utm.Zone, c.zone);
    }
}

TEST(UTM, LatitudeLimits) {
    const PositionFormatState state;
    UTMPosition utm;
    // A marker value: after the four refused calls it must still be there. It is checked before
    // the accepted calls, which write a zone of their own.
    utm.Zone = 99;
    EXPECT_FALSE(UTMForward(state, Radians(84.0) + 1e-12, 0.1, utm));
    EXPECT_FALSE(UTMForward(state, Radians(-80.0) - 1e-12, 0.1, utm));
    EXPECT_FALSE(UTMForward(state, std::nan(""), 0.1, utm));
    EXPECT_FALSE(UTMForward(state, 0.1, std::nan(""), utm));
    EXPECT_EQ(utm.Zone, 99);
    // Both limits belong to the valid range; only 1e-12 radians beyond them, a few micrometres on
    // the ground, is refused.
    EXPECT_TRUE(UTMForward(state, Radians(84.0), 0.1, utm));
    EXPECT_TRUE(UTMForward(state, Radians(-80.0), 0.1, utm));
}

TEST(UTM, AtTheEquator) {
    const PositionFormatState state;
    UTMPosition utm;
    // 0.00001° south is about 1.1 m. Southern northings count down from 10000000, so this rounds
    // to 9999999. 9° east is the central meridian of zone 32, hence an easting of exactly 500000.
    ASSERT_TRUE(UTMForward(state, Radians(-0.00001), Radians(9.0), utm));
    EXPECT_EQ(utm.North, 0);
    EXPECT_EQ(utm.Northing, 10000000 - 1);
    EXPECT_EQ(utm.Easting, 500000);
    ASSERT_TRUE(UTMForward(state, 0.0, Radians(9.0), utm));
    // The equator itself counts as north, with northing 0 and not 10000000.
    EXPECT_EQ(utm.North, 1);
    EXPECT_EQ(utm.Northing, 0);
}

TEST(UTM, InverseReturnsTheForwardPosition) {
    const PositionFormatState state;
    // The steps keep both loops inside the UTM limits, so every forward call has to succeed.
    for (double lat = -79.5; lat < 84.0; lat += 7.3) {
        for (double lon = -179.0; lon < 180.0; lon += 11.7) {
            SCOPED_TRACE(::testing::Message() << lat << ", " << lon);
            UTMPosition utm;
            ASSERT_TRUE(UTMForward(state, Radians(lat), Radians(lon), utm));
            RPosition back;
            UTMInverse(state, utm, back);
            // The forward rounds to whole metres.
            EXPECT_NEAR(back.RLat, Radians(lat), 1.0 / kMetresPerRadian);
            // A radian of longitude shrinks with the cosine of the latitude, so both sides are
            // scaled by it to compare distances on the ground.
            EXPECT_NEAR(back.RLon * std::cos(Radians(lat)), Radians(lon) * std::cos(Radians(lat)),
                        1.0 / kMetresPerRadian);
        }
    }
}

TEST(TransverseMercator, OriginAndSymmetry) {
    const PositionFormatState state;
    const RPosition origin{Radians(49.0), Radians(-2.0)};
    ProjectedPoint p;
    TransverseMercatorForward(state, origin, origin, p);
    // The origin projects to zero in both axes: false eastings and northings are not part of this
    // function and are added by its callers.
    EXPECT_NEAR(p.x, 0.0, 1e-9);
    EXPECT_NEAR(p.y, 0.0, 1e-6);
    ProjectedPoint east, west;
    // The two points lie 3° either side of the central meridian at -2°, so they mirror each other:
    // x changes sign and y is the same.
    TransverseMercatorForward(state, origin, {Radians(52.0), Radians(1.0)}, east);
    TransverseMercatorForward(state, origin, {Radians(52.0), Radians(-5.0)}, west);
    EXPECT_NEAR(east.x, -west.x, 1e-6);
    EXPECT_NEAR(east.y, west.y, 1e-6);
    RPosition back;
    TransverseMercatorInverse(state, origin, back, east.x, east.y);
    EXPECT_NEAR(back.RLat, Radians(52.0), 1e-10);
    EXPECT_NEAR(back.RLon, Radians(1.0), 1e-10);
}

TEST(NationalGrid, RowOfAFormat) {
    int32_t row = 7;
    for (int32_t format = 0; format <= 7; ++format) {
        EXPECT_FALSE(NationalGridFromPositionFormat(format, row));
        // The row is set to 0 even when the format has no grid, so the return value alone tells
        // such a format from row 0, which belongs to format 8.
        EXPECT_EQ(row, 0);
    }
    for (int32_t format = 8; format <= 16; ++format) {
        EXPECT_TRUE(NationalGridFromPositionFormat(format, row));
        EXPECT_EQ(row, format - 8);
    }
    EXPECT_FALSE(NationalGridFromPositionFormat(17, row));
    EXPECT_FALSE(NationalGridFromPositionFormat(-1, row));
}

TEST(NationalGrid, GermanZones) {
    const PositionFormatState state = StateWithDatum(142);
    const int32_t row = 3;
    GridPosition at_edge;
    // Zones are centred on multiples of 3°, and the zone number gives the millions of the easting.
    // 1.5° is the boundary between the meridians 0° and 3° and goes to the eastern one, so the
    // easting is 1500000 plus a negative x.
    EXPECT_TRUE(NationalGridFromPosition(state, row, Radians(52.0), Radians(1.5), at_edge));
    ProjectedPoint west_of_3;
    TransverseMercatorForward(state, {0.0, Radians(3.0)}, {Radians(52.0), Radians(1.5)}, west_of_3);
    EXPECT_LT(west_of_3.x, 0.0);
    EXPECT_EQ(at_edge.Easting, std::lround(1500000.0 + west_of_3.x));

    GridPosition west;
    // At 5° west the point lies some 343 km west of Greenwich, so the easting is about 157000: no
    // millions, but still positive.
    EXPECT_TRUE(NationalGridFromPosition(state, row, Radians(52.0), Radians(-5.0), west));
    EXPECT_LT(west.Easting, 500000);
    EXPECT_GT(west.Easting, 0);

    GridPosition berlin;
    EXPECT_TRUE(NationalGridFromPosition(state, row, Radians(52.5), Radians(13.4), berlin));
    // 13.4° is nearest to the 12° meridian, and 12 / 3 gives the leading 4. The way back gets only
    // easting and northing, so it has to find the zone from that digit.
    EXPECT_EQ(berlin.Easting / 1000000, 4);
    RPosition back;
    ASSERT_TRUE(NationalGridToPosition(state, row, berlin.Easting, berlin.Northing, back));
    EXPECT_NEAR(back.RLat, Radians(52.5), 1.0 / kMetresPerRadian);
    // This difference is not scaled by the cosine, so a metre on the ground counts as about 1.64
    // at 52.5°, which the doubled tolerance allows for.
    EXPECT_NEAR(back.RLon, Radians(13.4), 2.0 / kMetresPerRadian);
}

TEST(NationalGrid, NewZealandGridEndsAtTenDegreesSouth) {
    const PositionFormatState state = StateWithDatum(68);
    GridPosition grid;
    EXPECT_FALSE(NationalGridFromPosition(state, 4, 0.0, Radians(173.0), grid));
    // The limit itself is outside: exactly 10° south is refused.
    EXPECT_FALSE(NationalGridFromPosition(state, 4, Radians(-10.0), Radians(173.0), grid));
    EXPECT_TRUE(NationalGridFromPosition(state, 4, Radians(-41.0), Radians(173.0), grid));
    // 41° south, 173° east is the origin of this grid, so the result is just its false easting and
    // northing.
    EXPECT_EQ(grid.Easting, 2510000);
    EXPECT_EQ(grid.Northing, 6023150);
}

TEST(NationalGrid, SwissGridOrigin) {
    const PositionFormatState state = StateWithDatum(44);
    GridPosition grid;
    // The point is the grid's origin, so the projected distances vanish and the offsets 600000 and
    // 200000 remain.
    EXPECT_TRUE(NationalGridFromPosition(state, 6, Radians(46.95240556), Radians(7.439583333), grid));
    EXPECT_EQ(grid.Easting, 600000);
    EXPECT_EQ(grid.Northing, 200000);
}

TEST(NationalGrid, OutsideTheRanges) {
    const PositionFormatState state = StateWithDatum(132);
    GridPosition grid{-5, -5};
    // Far east of Britain: outside, but the numbers are still written.
    EXPECT_FALSE(NationalGridFromPosition(state, 0, Radians(52.0), Radians(20.0), grid));
    EXPECT_GT(grid.Easting, 700000);
    // NaN lands on the lowest value, outside every grid.
    EXPECT_FALSE(NationalGridFromPosition(state, 0, std::nan(""), 0.0, grid));
    EXPECT_EQ(grid.Easting, INT32_MIN);
    // The marker has to be set again, because the refused calls above wrote their numbers. A row
    // outside the table is different: it writes nothing.
    grid = {-5, -5};
    EXPECT_FALSE(NationalGridFromPosition(state, 9, Radians(52.0), 0.0, grid));
    EXPECT_FALSE(NationalGridFromPosition(state, -1, Radians(52.0), 0.0, grid));
    EXPECT_EQ(grid.Easting, -5);

    // In this direction a refused grid position leaves the result alone. Zero and the upper limits
    // are inside, so 700001 fails where 700000 passes. The accepted call comes last, as it
    // overwrites the markers.
    RPosition untouched{1.0, 2.0};
    EXPECT_FALSE(NationalGridToPosition(state, 0, -1, 0, untouched));
    EXPECT_FALSE(NationalGridToPosition(state, 0, 700001, 0, untouched));
    EXPECT_FALSE(NationalGridToPosition(state, 0, 0, 1200001, untouched));
    EXPECT_FALSE(NationalGridToPosition(state, 9, 0, 0, untouched));
    EXPECT_EQ(untouched.RLat, 1.0);
    EXPECT_EQ(untouched.RLon, 2.0);
    EXPECT_TRUE(NationalGridToPosition(state, 0, 700000, 1200000, untouched));
}

// Each grid, on its own datum, from a point inside it and back.
TEST(NationalGrid, EveryGridRoundTrips) {
    struct Case {
        int32_t row;
        double lat, lon;
    };
    // Two places per grid. The German pair falls into different zones, 11.6° into the one at 12°
    // and 9.99° into the one at 9°.
    const Case cases[] = {
        {0, 51.5, -0.12},  {0, 57.0, -5.5},   {1, 53.3, -6.26},  {1, 52.0, -9.5},     {2, 60.17, 24.94},
        {2, 67.0, 27.5},   {3, 48.1, 11.6},   {3, 53.55, 9.99},  {4, -36.85, 174.76}, {4, -45.9, 170.5},
        {5, 59.33, 18.07}, {5, 65.6, 22.1},   {6, 47.37, 8.54},  {6, 46.2, 6.15},     {7, 25.03, 121.56},
        {7, 22.6, 120.3},  {8, 37.98, 23.73}, {8, 40.64, 22.94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << " at " << c.lat << ", " << c.lon);
        // With the grid's own datum no datum shift enters the result; a shift and its reverse do
        // not quite cancel and would add to the error.
        const PositionFormatState state = StateWithDatum(static_cast<int32_t>(kNationalGrids[c.row].DatumRow));
        GridPosition grid;
        ASSERT_TRUE(NationalGridFromPosition(state, c.row, Radians(c.lat), Radians(c.lon), grid));
        RPosition back;
        ASSERT_TRUE(NationalGridToPosition(state, c.row, grid.Easting, grid.Northing, back));
        // One metre of rounding each way, and the Finnish adjustment's inverse
        // is not exact.
        EXPECT_NEAR(back.RLat, Radians(c.lat), 1.5 / kMetresPerRadian);
        EXPECT_NEAR((back.RLon - Radians(c.lon)) * std::cos(back.RLat), 0.0, 1.5 / kMetresPerRadian);
    }
}

}  // namespace
}  // namespace qp
