/*
 * Checks the Loran code from its chain table up to the position fix. The lookup turns a GRI and
 * two secondary letters into station positions and delays, the propagation model turns distances
 * into times, and from these come the time differences of a position. The main check solves such
 * differences back and expects the position they were made from. The last test covers geometries
 * where the two solutions meet and no fix may be reported.
 */
#include "control/mapdb/positions/loran.h"

#include <gtest/gtest.h>

#include <cmath>

#include "control/mapdb/positions/tests/position_test_support.h"
#include "control/mapdb/positions/transverse_mercator.h"

namespace qp {
namespace {

// The datum row stays at its default of 0, so stations and positions are on WGS-84 unless a test
// changes it.
PositionFormatState Chain(uint16_t gri, char s1, char s2) {
    PositionFormatState state;
    state.Format = kFormatLoranTD;
    state.LoranGRI = gri;
    state.LoranSecondary1 = static_cast<uint8_t>(s1);
    state.LoranSecondary2 = static_cast<uint8_t>(s2);
    return state;
}

double GapMetres(const RPosition& a, const RPosition& b) {
    return std::hypot(a.RLat - b.RLat, (a.RLon - b.RLon) * std::cos(a.RLat)) * kMetresPerRadian;
}

TEST(LoranChains, Table) {
    EXPECT_EQ(kLoranChains[0].GRI, 5543);
    // Names hold single bytes above 0x7F, so they are written as escapes; the same letters typed
    // in a UTF-8 source would not compare equal.
    EXPECT_STREQ(kLoranChains[7].Name, "B\xF8");
    EXPECT_STREQ(kLoranChains[22].Name, "Ei\xF0i");
    const LoranChain& south_central = kLoranChains[23];
    EXPECT_EQ(south_central.GRI, 9610);
    EXPECT_EQ(south_central.SecondaryCount, 5);
    EXPECT_EQ(south_central.Secondaries[4].Letter, 'Z');
    EXPECT_DOUBLE_EQ(south_central.Secondaries[4].Lon, Radians(-90.828624));
    EXPECT_DOUBLE_EQ(kLoranChains[5].Secondaries[0].Delay, 1992.52);
    for (const LoranChain& chain : kLoranChains) {
        // A fix needs two time differences, so a chain with fewer than two secondaries could never
        // give one.
        EXPECT_GE(chain.SecondaryCount, 2) << chain.GRI;
        EXPECT_LE(chain.SecondaryCount, 5) << chain.GRI;
    }
}

TEST(LoranChains, Lookup) {
    RPosition master, s1, s2;
    double d1 = 0.0, d2 = 0.0;
    ASSERT_TRUE(LoranChainLookup(Chain(9960, 'W', 'X'), master, s1, s2, d1, d2));
    EXPECT_DOUBLE_EQ(master.RLat, Radians(42.714088));
    EXPECT_DOUBLE_EQ(s2.RLon, Radians(-69.977371));
    EXPECT_EQ(d1, 11000.0);
    EXPECT_EQ(d2, 25000.0);
    // One station twice.
    EXPECT_TRUE(LoranChainLookup(Chain(9960, 'Y', 'Y'), master, s1, s2, d1, d2));
    EXPECT_EQ(s1.RLat, s2.RLat);
    EXPECT_FALSE(LoranChainLookup(Chain(1234, 'W', 'X'), master, s1, s2, d1, d2));
    // Each letter is made unknown in turn, since one valid secondary is not enough for the lookup
    // to succeed.
    EXPECT_FALSE(LoranChainLookup(Chain(9960, 'V', 'X'), master, s1, s2, d1, d2));
    EXPECT_FALSE(LoranChainLookup(Chain(9960, 'W', 'V'), master, s1, s2, d1, d2));
    // The stations move with the datum.
    PositionFormatState nad27 = Chain(9960, 'W', 'X');
    nad27.DatumRow = 1;
    RPosition shifted;
    ASSERT_TRUE(LoranChainLookup(nad27, shifted, s1, s2, d1, d2));
    // The bound only proves that the master has moved with the datum; the exact size of the shift
    // is checked in the datum tests.
    EXPECT_GT(GapMetres(master, shifted), 10.0);
}

TEST(LoranPropagation, PhaseCorrectionBands) {
    // Times up to 11 come back unchanged. The formula changes between 537 and 538, and the
    // correction hardly jumps there: 537 becomes about 537.170 and 538 about 538.180.
    EXPECT_EQ(LoranPhaseCorrectedTime(11.0), 11.0);
    EXPECT_EQ(LoranPhaseCorrectedTime(5.0), 5.0);
    EXPECT_DOUBLE_EQ(LoranPhaseCorrectedTime(537.0), 1.00032774624 * 537.0 + 2.7412979 / 537.0 - 0.011402);
    EXPECT_DOUBLE_EQ(LoranPhaseCorrectedTime(538.0), 1.00064576438 * 538.0 + 129.04398 / 538.0 - 0.40758);
}

TEST(LoranPropagation, SodanoAzimuths) {
    const EllipsoidShape wgs84 = EllipsoidShapeOf(kEllipsoids[kEllipsoidWGS84]);
    struct Case {
        double lat2, lon2, azimuth;
    };
    const RPosition from{Radians(40.0), Radians(-70.0)};
    // Due east on the same parallel is not exactly 90°. The geodesic bows towards the pole, so it
    // starts north of east by about half the meridian convergence: 0.5 × 1° × sin 40° = 0.32°,
    // which gives 89.68° and, to the west, 270.32°.
    const Case cases[] = {
        {41.0, -70.0, 0.0},
        {39.0, -70.0, 180.0},
        {40.0, -69.0, 89.68},
        {40.0, -71.0, 270.32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lat2 << ", " << c.lon2);
        double distance = 0.0, azimuth = 0.0;
        SodanoInverse(wgs84, from, {Radians(c.lat2), Radians(c.lon2)}, distance, azimuth);
        EXPECT_NEAR(azimuth, Radians(c.azimuth), Radians(0.01));
        EXPECT_GT(distance, 80000.0);
        EXPECT_LT(distance, 112000.0);
    }
    double distance = -1.0, azimuth = -1.0;
    // Starting from -1 shows that both outputs are written for coinciding points, where an azimuth
    // has no meaning and is set to 0.
    SodanoInverse(wgs84, from, from, distance, azimuth);
    EXPECT_EQ(distance, 0.0);
    EXPECT_EQ(azimuth, 0.0);
}

TEST(LoranTD, BetweenTheStations) {
    const PositionFormatState state = Chain(9960, 'W', 'X');
    LoranTD td;
    ASSERT_TRUE(LoranTDFromPosition(state, {Radians(42.5), Radians(-71.0)}, td));
    EXPECT_GT(td.TD1, 0.0);
    EXPECT_LT(td.TD1, 99999.99);
    EXPECT_GT(td.TD2, 0.0);
    EXPECT_LT(td.TD2, 99999.99);
    EXPECT_FALSE(LoranTDFromPosition(Chain(1234, 'W', 'X'), {Radians(42.5), Radians(-71.0)}, td));
}

TEST(LoranTD, SolutionReturnsThePosition) {
    struct Case {
        uint16_t gri;
        char s1, s2;
        double lat, lon;
    };
    const Case cases[] = {
        {9960, 'W', 'X', 42.5, -71.0}, {9960, 'X', 'Y', 38.0, -73.5},  {9960, 'Y', 'Z', 36.0, -82.0},
        {7980, 'W', 'Y', 29.0, -86.0}, {9610, 'V', 'X', 38.0, -104.0}, {7499, 'X', 'Y', 55.5, 3.0},
        {9007, 'X', 'Z', 60.0, -2.0},  {8930, 'W', 'Y', 33.0, 134.0},  {5543, 'W', 'X', 21.0, 87.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.gri << c.s1 << c.s2 << " at " << c.lat << ", " << c.lon);
        const PositionFormatState state = Chain(c.gri, c.s1, c.s2);
        const RPosition position{Radians(c.lat), Radians(c.lon)};
        LoranTD td;
        // The differences come from the same propagation model that the solution uses, so an error
        // common to both would not show here. The distances under that model are compared with
        // GeodSolve in the reference tests.
        ASSERT_TRUE(LoranTDFromPosition(state, position, td));
        RPosition solved;
        ASSERT_TRUE(LoranPositionFromTD(state, solved, td.TD1, td.TD2));
        EXPECT_LT(GapMetres(position, solved), 5.0);
    }
    RPosition untouched{1.0, 1.0};
    // An unknown chain has to fail before the output is written.
    EXPECT_FALSE(LoranPositionFromTD(Chain(1234, 'W', 'X'), untouched, 10000.0, 20000.0));
    EXPECT_EQ(untouched.RLat, 1.0);
}

// The time differences of a position for three stations of our own.
LoranTD DifferencesAt(const PositionFormatState& state, const RPosition& master, const RPosition& s1,
                      const RPosition& s2, const RPosition& p) {
    // A time difference is the master's baseline to the secondary, plus the delay, plus the
    // secondary's time to the position, less the master's time to it. At the master that is twice
    // the baseline plus the delay; at the secondary it is the delay alone, here 11000 or 25000.
    double b1 = 0.0, b2 = 0.0, tm = 0.0, t1 = 0.0, t2 = 0.0, azimuth = 0.0;
    LoranPropagationTime(state, master, s1, b1, azimuth);
    LoranPropagationTime(state, master, s2, b2, azimuth);
    LoranPropagationTime(state, master, p, tm, azimuth);
    LoranPropagationTime(state, s1, p, t1, azimuth);
    LoranPropagationTime(state, s2, p, t2, azimuth);
    return {t1 + b1 + 11000.0 - tm, t2 + b2 + 25000.0 - tm};
}

// At a station, and on the line through two stations beyond them, the two
// solutions of the hyperbolas meet: the solution fails with a finite position.
TEST(LoranTD, DegenerateSolutionsFailWithoutNaN) {
    const PositionFormatState state = Chain(9960, 'W', 'X');
    RPosition master, s1, s2;
    double d1 = 0.0, d2 = 0.0;
    ASSERT_TRUE(LoranChainLookup(state, master, s1, s2, d1, d2));
    for (const RPosition& p : {master, s1, s2}) {
        SCOPED_TRACE(::testing::Message() << p.RLat << ", " << p.RLon);
        LoranTD td;
        ASSERT_TRUE(LoranTDFromPosition(state, p, td));
        RPosition solved{9.0, 9.0};
        // Callers have to go by the false result: the position is only required to be finite, not
        // to be near the station.
        EXPECT_FALSE(LoranPositionFromTD(state, solved, td.TD1, td.TD2));
        EXPECT_TRUE(std::isfinite(solved.RLat));
        EXPECT_TRUE(std::isfinite(solved.RLon));
    }

    // A master and a secondary on one meridian, which is a geodesic: north of
    // both lies their baseline extension.
    const RPosition m{Radians(40.0), Radians(-70.0)};
    const RPosition north{Radians(41.0), Radians(-70.0)};
    // The second secondary lies off the meridian, so only the first pair is degenerate for the
    // points below.
    const RPosition east{Radians(40.0), Radians(-68.0)};
    for (const double lat : {41.5, 42.0, 43.0}) {
        SCOPED_TRACE(lat);
        const RPosition p{Radians(lat), Radians(-70.0)};
        // North of both stations the master's path runs through the secondary, so the first
        // difference stays near 11000 however far north the position is and says almost nothing
        // about the latitude.
        const LoranTD td = DifferencesAt(state, m, north, east, p);
        RPosition solved{9.0, 9.0};
        // The stations and delays are passed in directly, without the chain table. The delays must
        // be the two that DifferencesAt adds, or the differences would describe another place.
        EXPECT_FALSE(LoranSolvePosition(state, m, north, east, 11000.0, 25000.0, td.TD1, td.TD2, solved));
        EXPECT_TRUE(std::isfinite(solved.RLat));
        EXPECT_TRUE(std::isfinite(solved.RLon));
    }
    // Off the extension the same stations give a fix.
    const RPosition off{Radians(40.3), Radians(-69.0)};
    const LoranTD td = DifferencesAt(state, m, north, east, off);
    RPosition solved;
    EXPECT_TRUE(LoranSolvePosition(state, m, north, east, 11000.0, 25000.0, td.TD1, td.TD2, solved));
    EXPECT_LT(GapMetres(off, solved), 5.0);
}

}  // namespace
}  // namespace qp
