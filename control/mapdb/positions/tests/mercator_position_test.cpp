/*
 * Pins down the conversion between radian positions and whole Mercator units, the longitude wraps,
 * the great-circle step and the stream layout of positions and rectangles. One radian of longitude
 * is 6356752 units, and the wrapped world runs from -19970325 to 19970325, a width of 39940650.
 * Conversions return a new position, while wrap, normalize and project change their argument in
 * place, so a test that calls one of these twice on the same object continues from the first
 * result.
 */
#include "control/mapdb/positions/mercator_position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "control/mapdb/positions/tests/position_test_support.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {
namespace {

// Copies from the start of the buffer up to the write position, so spare capacity behind the
// written bytes does not enter a comparison.
std::vector<uint8_t> Bytes(const MemoryStream& s) {
    return {s.Buffer(), s.Buffer() + s.WritePosition()};
}

TEST(MercatorPosition, FromRadians) {
    struct Case {
        double lat, lon;
        int32_t m_lat, m_lon;
    };
    // Latitudes past a pole are clamped, not folded over: 2.0 is beyond π/2 and gives the same
    // 1073741823 (2^30 - 1) as the pole itself. Longitude is plain scaling and rounding: -0.5 ×
    // 6356752.3142 is -3178376.16, hence -3178376.
    const Case cases[] = {
        {0.0, 0.0, 0, 0},
        {kHalfPi, 0.0, 1073741823, 0},
        {-kHalfPi, 0.0, -1073741823, 0},
        {2.0, 0.0, 1073741823, 0},
        {-7.0, 0.0, -1073741823, 0},
        // Not wrapped: one unit beyond the limit.
        {0.0, kPi, 0, 19970326},
        {0.0, -kPi, 0, -19970326},
        {0.0, 1.0, 0, 6356752},
        {0.0, -0.5, 0, -3178376},
        // ln(tan(π/4 + π/8)) × R
        {kPi / 4.0, 0.0, 5602674, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lat << ", " << c.lon);
        const MPosition m = MPositionFromRPosition({c.lat, c.lon});
        EXPECT_EQ(m.MLat, c.m_lat);
        EXPECT_EQ(m.MLon, c.m_lon);
    }
}

TEST(MercatorPosition, ToRadians) {
    const RPosition limit = RPositionFromMPosition({19970325, -19970325});
    EXPECT_NEAR(limit.RLat / kDegree, 85.0511277, 1e-7);
    // The limit lies about 1.4 units short of πR, some 2e-7 radians, so the result is near -π but
    // not equal to it.
    EXPECT_NEAR(limit.RLon, -kPi, 1e-6);
    // The clamped pole values must come back as the poles, although their Mercator latitude lies
    // far outside the square world.
    EXPECT_DOUBLE_EQ(RPositionFromMPosition({1073741823, 0}).RLat, kHalfPi);
    EXPECT_DOUBLE_EQ(RPositionFromMPosition({-1073741823, 0}).RLat, -kHalfPi);
    EXPECT_EQ(RPositionFromMPosition({0, 0}).RLat, 0.0);
}

// The integers must survive exactly. One unit is about 1.6e-7 radians, far coarser than the error
// of a double, so rounding in the forward conversion lands on the starting unit again.
TEST(MercatorPosition, RoundTripWithinTheSquareWorld) {
    for (int32_t lat = -19970325; lat <= 19970325; lat += 99991) {
        for (int32_t lon = -19970325; lon <= 19970325; lon += 1234567) {
            const MPosition m{lat, lon};
            const MPosition back = MPositionFromRPosition(RPositionFromMPosition(m));
            ASSERT_TRUE(MPositionEquals(back, m))
                << lat << ", " << lon << " came back as " << back.MLat << ", " << back.MLon;
        }
    }
}

TEST(MercatorPosition, Equality) {
    EXPECT_TRUE(MPositionEquals({1, 2}, {1, 2}));
    EXPECT_FALSE(MPositionEquals({1, 2}, {2, 1}));
    // Negative zero equals zero, so positions compare by value and not by their bytes.
    EXPECT_TRUE(RPositionEquals({0.5, -0.0}, {0.5, 0.0}));
    EXPECT_TRUE(RPositionNotEquals({0.5, 0.1}, {0.5, 0.2}));
    EXPECT_FALSE(RPositionNotEquals({0.5, 0.1}, {0.5, 0.1}));
}

TEST(MercatorPosition, WrapLonIsOneStep) {
    struct Case {
        int32_t in, out;
    };
    // Both limits count as inside and stay as they are. One unit beyond, 19970326 becomes
    // -19970324. The two extreme int32 values are moved towards zero, so the step cannot overflow.
    const Case cases[] = {
        {19970325, 19970325},
        {-19970325, -19970325},
        {19970326, 19970326 - 39940650},
        {-19970326, -19970326 + 39940650},
        {0, 0},
        // More than one world width out: one step only.
        {19970326 + 39940650 + 5, 19970326 + 5},
        {-19970326 - 39940650 - 5, -19970326 - 5},
        {2147483647, 2147483647 - 39940650},
        {-2147483647 - 1, -2147483647 - 1 + 39940650},
    };
    for (const Case& c : cases) {
        MPosition m{7, c.in};
        // The new longitude is both returned and stored in the argument; the latitude of 7 shows
        // that the other field is left alone.
        EXPECT_EQ(MPositionWrapLon(m), c.out) << c.in;
        EXPECT_EQ(m.MLon, c.out);
        EXPECT_EQ(m.MLat, 7);
    }
    // π converts to 19970326, one unit outside, so a caller that needs a longitude within the
    // limits has to wrap after converting.
    MPosition pi_east = MPositionFromRPosition({0.0, kPi});
    EXPECT_EQ(MPositionWrapLon(pi_east), 19970326 - 39940650);
}

TEST(MercatorPosition, RadianWrapAndNormalize) {
    struct Case {
        double in, out;
    };
    // Here too ±π itself stays put, and a value outside moves by one turn: 9.0 becomes about
    // 2.717.
    const Case wraps[] = {
        {kPi, kPi},          {-kPi, -kPi}, {kPi + 0.5, kPi + 0.5 - kTwoPi}, {-kPi - 0.5, -kPi - 0.5 + kTwoPi},
        {9.0, 9.0 - kTwoPi},
    };
    for (const Case& c : wraps) {
        RPosition r{0.1, c.in};
        RPositionWrapLon(r);
        EXPECT_EQ(r.RLon, c.out) << c.in;
        EXPECT_EQ(r.RLat, 0.1);
    }

    // Going over a pole comes down on the opposite meridian: 0.1 past the north pole is 0.1 short
    // of it, with the longitude turned by π.
    RPosition over_north{kHalfPi + 0.1, 0.0};
    RPositionNormalize(over_north);
    EXPECT_NEAR(over_north.RLat, kHalfPi - 0.1, 1e-15);
    EXPECT_EQ(over_north.RLon, kPi);

    RPosition over_south{-kHalfPi - 0.2, 1.0};
    RPositionNormalize(over_south);
    EXPECT_NEAR(over_south.RLat, -kHalfPi + 0.2, 1e-15);
    EXPECT_NEAR(over_south.RLon, 1.0 - kPi, 1e-15);

    // Unlike the one-step wrap, normalizing brings a longitude many turns out into [-π, π]. The
    // remainder by 2π compares the angles without regard to whole turns, and its tolerance grows
    // with the size of the input.
    for (const double lon : {1000.25, -1000.25, 50.0, -50.0, 1e12}) {
        RPosition r{0.0, lon};
        RPositionNormalize(r);
        EXPECT_GE(r.RLon, -kPi) << lon;
        EXPECT_LE(r.RLon, kPi) << lon;
        EXPECT_NEAR(std::remainder(r.RLon - lon, kTwoPi), 0.0, 1e-9 * std::abs(lon)) << lon;
    }
}

TEST(MercatorPosition, ProjectAlongAGreatCircle) {
    // Due east along the equator: 60 nautical miles are one degree.
    RPosition east{0.0, 0.0};
    RPositionProject(east, 60.0, kHalfPi);
    EXPECT_NEAR(east.RLat, 0.0, 1e-12);
    EXPECT_NEAR(east.RLon, kDegree, 1e-9);

    // West is a bearing above π: the longitude step is subtracted.
    RPosition west{0.0, 0.0};
    RPositionProject(west, 60.0, 3.0 * kHalfPi);
    EXPECT_NEAR(west.RLon, -kDegree, 1e-9);

    // Across the 180° meridian the result is wrapped.
    RPosition across{0.0, kPi - 0.5 * kDegree};
    RPositionProject(across, 60.0, kHalfPi);
    EXPECT_NEAR(across.RLon, -kPi + 0.5 * kDegree, 1e-9);

    // Due north from the equator, a quarter of the world reaches the pole.
    RPosition north{0.0, 0.3};
    RPositionProject(north, 5400.0, 0.0);
    EXPECT_EQ(north.RLat, kHalfPi);
    EXPECT_EQ(north.RLon, 0.3);

    // At the pole no longitude step is possible.
    RPositionProject(north, 120.0, 0.0);
    EXPECT_NEAR(north.RLat, kHalfPi - 2.0 * kDegree, 1e-12);
    EXPECT_EQ(north.RLon, 0.3);

    // At the south pole the bearing of 1.0 has no effect either: 600 miles lead ten degrees north
    // on the old longitude.
    RPosition pole{-kHalfPi, -1.0};
    RPositionProject(pole, 600.0, 1.0);
    EXPECT_NEAR(pole.RLat, -kHalfPi + 10.0 * kDegree, 1e-12);
    EXPECT_EQ(pole.RLon, -1.0);
}

TEST(MercatorPosition, StreamBytes) {
    struct Case {
        MPosition m;
        std::vector<uint8_t> bytes;
    };
    // Latitude comes first, then longitude, each as four little-endian bytes in two's complement:
    // -1073741823 is 0xC0000001 and is stored as 01 00 00 C0.
    const Case cases[] = {
        {{1, -1}, {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{-1073741823, 19970325}, {0x01, 0x00, 0x00, 0xC0, 0x15, 0xB9, 0x30, 0x01}},
    };
    for (const Case& c : cases) {
        MemoryStream s;
        WriteMPosition(s, c.m);
        EXPECT_EQ(Bytes(s), c.bytes);
        // The starting values differ from those in the cases, so a read that stored nothing would
        // be noticed.
        MPosition back{5, 5};
        ReadMPosition(s, back);
        EXPECT_TRUE(MPositionEquals(back, c.m));
    }

    // Both rectangle writers use the same layout of minimum latitude, minimum longitude, maximum
    // latitude, maximum longitude. The 32 bytes are two records back to back, and the reads must
    // follow in the same order.
    MemoryStream s;
    WriteMRect(s, {0x01020304, -2, 0x7FFFFFFF, 16});
    WriteMRectFields(s, 1, 2, 3, 4);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0x7F, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,
                                              0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}));
    MRect r;
    ReadMRect(s, r);
    EXPECT_EQ(r.MinLat, 0x01020304);
    EXPECT_EQ(r.MinLon, -2);
    EXPECT_EQ(r.MaxLat, 0x7FFFFFFF);
    EXPECT_EQ(r.MaxLon, 16);
    int32_t a = 0, b = 0, c = 0, d = 0;
    ReadMRectFields(s, a, b, c, d);
    EXPECT_EQ((std::vector<int32_t>{a, b, c, d}), (std::vector<int32_t>{1, 2, 3, 4}));
    // Reading up to the very last byte does not count as a failure.
    EXPECT_FALSE(s.Failed());
}

// Ten bytes hold two whole fields and half of the third. The read fails there, keeps the 11 and 22
// already stored, and leaves -3 and -4 in place instead of storing a partial value or zero. A
// caller therefore has to look at Failed() before using the rectangle.
TEST(MercatorPosition, AShortStreamLeavesTheRemainingFields) {
    MemoryStream s;
    StreamWriteU32(s, 11);
    StreamWriteU32(s, 22);
    StreamWriteU16(s, 33);
    s.Reserve(10);
    MRect r{-1, -2, -3, -4};
    ReadMRect(s, r);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(r.MinLat, 11);
    EXPECT_EQ(r.MinLon, 22);
    EXPECT_EQ(r.MaxLat, -3);
    EXPECT_EQ(r.MaxLon, -4);
}

}  // namespace
}  // namespace qp
