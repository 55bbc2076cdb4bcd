/*
 * Checks the datum table, the ellipsoid shapes derived from it and the shifts that read both. The
 * table tests compare chosen rows with literal values and bound the ellipsoid index of every row.
 * The shift tests move a position from WGS-84 to a datum and back, and measure what is left over
 * on a sphere. Row 0 and rows outside the table must change nothing.
 */
#include "control/mapdb/positions/datum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "control/mapdb/positions/transverse_mercator.h"

namespace qp {
namespace {

// Metres between two nearby positions on a sphere of the Earth's mean radius.
double ApproxMetres(const RPosition& a, const RPosition& b) {
    // The longitude difference is not wrapped, so both positions must lie on the same side of the
    // 180° meridian, or be brought there first.
    const double north = (b.RLat - a.RLat) * 6371000.0;
    const double east = (b.RLon - a.RLon) * std::cos(a.RLat) * 6371000.0;
    return std::hypot(north, east);
}

TEST(DatumTable, TellingRows) {
    struct Row {
        int32_t row;
        uint32_t ellipsoid;
        int16_t dx, dy, dz;
        const char* name;
    };
    const Row rows[] = {
        {0, 20, 0, 0, 0, "WGS 84 - Default"},
        {1, 4, -8, 160, 176, "North American 1927 - Mean for Continental US"},
        {2, 11, 0, 0, 0, "North American 1983 - Alaska, Canada, Continental US"},
        {44, 3, 674, 15, 405, "CH - 1903 - Switzerland"},
        {52, 14, -87, -98, -121,
         "European 1950 - Mean for Austria, Belgium, Denmark, Finland, France, W Germany, Gibralter, Greece, Italy, "
         "Luxembourg, Netherlands, Norway, Portugal, Spain, Sweden, Switzerland"},
        {68, 14, 84, -22, 209, "Geodetic Datum 1949 - New Zealand"},
        {76, 14, -637, -549, -203, "Hu - Tzu - Shan - Taiwan"},
        {81, 1, 506, -122, 611, "Ireland 1965 - Ireland"},
        {88, 14, 647, 1777, -1124, "Kusaie Astro 1951 - Caroline Islands"},
        {132, 0, 375, -111, 431,
         "Ord. Survey G. Britain 1936 - Mean for England, Isle of Man, Scotland, Shetland Islands, Wales"},
        {142, 3, 587, 16, 393, "Potsdam - Germany"},
        {158, 3, 498, -36, 568, "RR 92 (RT 90) - Sweden"},
        {164, 25, 3, 9, -9, "SGS 85 - Soviet Geodetic System 1985"},
        {189, 19, 0, 0, 0, "WGS 1972 - Global Definition"},
        {191, 14, -265, 120, -358, "Zanderij - Suriname"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        const DatumRecord& d = kDatums[r.row];
        EXPECT_EQ(d.EllipsoidRow, r.ellipsoid);
        EXPECT_EQ(d.dX, r.dx);
        EXPECT_EQ(d.dY, r.dy);
        EXPECT_EQ(d.dZ, r.dz);
        EXPECT_STREQ(d.Name, r.name);
    }
    for (const DatumRecord& d : kDatums) {
        // The index is unsigned, so this upper bound alone keeps each lookup in kEllipsoids inside
        // the table.
        EXPECT_LT(d.EllipsoidRow, static_cast<uint32_t>(kEllipsoidCount)) << d.Name;
        EXPECT_GT(std::strlen(d.Name), 0u);
    }
}

TEST(DatumTable, EllipsoidShapes) {
    const EllipsoidShape wgs84 = EllipsoidShapeOf(kEllipsoids[kEllipsoidWGS84]);
    EXPECT_EQ(wgs84.a, 6378137.0);
    EXPECT_NEAR(wgs84.e2, 0.00669437999014, 1e-14);
    EXPECT_NEAR(wgs84.second_e2, 0.00673949674228, 1e-14);
    const EllipsoidShape airy = EllipsoidShapeOf(kEllipsoids[0]);
    EXPECT_EQ(airy.a, 6377563.396);
    EXPECT_NEAR(airy.e2, 0.00667054, 1e-8);
    // Addresses are compared, so the lookup has to return a reference into the table and not a
    // copy.
    EXPECT_EQ(&DatumEllipsoid(44), &kEllipsoids[3]);
    // Rows outside the table are taken as WGS-84.
    EXPECT_EQ(&DatumEllipsoid(-1), &kEllipsoids[kEllipsoidWGS84]);
    EXPECT_EQ(&DatumEllipsoid(kDatumCount), &kEllipsoids[kEllipsoidWGS84]);
}

TEST(DatumShift, WGS84AndUnknownRowsLeaveThePositionAlone) {
    // Not even normalised.
    for (const int32_t row : {0, -1, kDatumCount}) {
        // Both values are out of range on purpose: normalising would turn longitude 7.0 into about
        // 0.717 and show up here.
        RPosition p{2.0, 7.0};
        DatumFromWGS84(row, p);
        EXPECT_EQ(p.RLat, 2.0);
        EXPECT_EQ(p.RLon, 7.0);
        DatumToWGS84(row, p);
        EXPECT_EQ(p.RLat, 2.0);
        EXPECT_EQ(p.RLon, 7.0);
    }
}

TEST(DatumShift, NorthAmerican1927RoundTrip) {
    const RPosition start{Radians(40.0), Radians(-100.0)};
    RPosition shifted = start;
    DatumFromWGS84(1, shifted);
    // The size of the shift is checked before the way back, because a shift that did nothing would
    // also return to its start.
    EXPECT_NEAR(ApproxMetres(start, shifted), 36.0, 3.0);
    RPosition back = shifted;
    DatumToWGS84(1, back);
    EXPECT_LT(ApproxMetres(start, back), 0.01);
}

TEST(DatumShift, EveryRowRoundTripsAndEndsNormalised) {
    for (int32_t row = 1; row < kDatumCount; ++row) {
        SCOPED_TRACE(row);
        // At this latitude 0.0001° of longitude is about 9 m, so an eastward shift of more than
        // that crosses the 180° meridian and has to wrap.
        const RPosition start{Radians(-33.3), Radians(179.9999)};
        RPosition p = start;
        DatumFromWGS84(row, p);
        EXPECT_LE(p.RLon, kPi);
        EXPECT_GE(p.RLon, -kPi);
        DatumToWGS84(row, p);
        RPosition wrapped = p;
        // The start is just under +180°. A result of -179.9999° would measure as almost a full
        // turn away; adding the turn makes it 180.0001°.
        if (wrapped.RLon < 0.0) {
            wrapped.RLon += kTwoPi;
        }
        // The shifts reach two kilometres; the two directions of the
        // three-parameter shift do not quite undo each other.
        EXPECT_LT(ApproxMetres(start, wrapped), 1.0);
    }
}

}  // namespace
}  // namespace qp
