// ParsePosition(FormatPosition(p)) returns p within the resolution of the
// format, for every format that can be parsed, over many points drawn with a
// fixed seed.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "control/mapdb/positions/datum.h"
#include "control/mapdb/positions/loran.h"
#include "control/mapdb/positions/national_grid.h"
#include "control/mapdb/positions/position_format.h"
#include "control/mapdb/positions/tests/position_test_support.h"
#include "control/mapdb/positions/transverse_mercator.h"
#include "control/runtime/text/number_text.h"

namespace qp {
namespace {

constexpr int kPointsPerFormat = 400;

class RoundTrip {
public:
    explicit RoundTrip(uint32_t seed) : random_(seed) {}

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    // Formats p (with either pad), parses the lines and expects p back within
    // the tolerance north and east. The three-parameter shift and its reverse
    // do not quite undo each other (metres near the poles), so p is compared
    // after that round trip of its own.
    void Check(const PositionFormatState& state, const RPosition& p, double tolerance_metres) {
        CellString l1, l2, l3;
        uint8_t north = 0;
        const int32_t formatted = FormatPosition(state, p, l1, l2, l3, north, Pick(2) == 0 ? ' ' : '0');
        const std::string shown = std::string(CellStringToText(l1).Get()) + " / " + CellStringToText(l2).Get() + " / " +
                                  CellStringToText(l3).Get() + " on datum " + std::to_string(state.DatumRow);
        RPosition back;
        ASSERT_EQ(formatted, kPositionFormatted) << shown;
        ASSERT_EQ(ParsePosition(state, back, l1, l2, l3, north), kPositionParsed) << shown;
        RPosition expected = p;
        DatumFromWGS84(state.DatumRow, expected);
        DatumToWGS84(state.DatumRow, expected);
        EXPECT_LE(std::abs(back.RLat - expected.RLat) * kMetresPerRadian, tolerance_metres) << shown;
        EXPECT_LE(
            std::abs(std::remainder(back.RLon - expected.RLon, kTwoPi)) * std::cos(expected.RLat) * kMetresPerRadian,
            tolerance_metres)
            << shown;
    }

private:
    std::mt19937 random_;
};

// Datums whose shift and its reverse agree within centimetres.
constexpr int32_t kDatums[] = {0, 1, 2, 44, 52, 68, 76, 81, 132, 142, 158};

TEST(PositionFormatRoundTrip, AnglesUTMAndMGRS) {
    struct Case {
        int32_t format;
        double max_lat, min_lat;
        double tolerance_metres;  // half the format's step
    };
    const Case cases[] = {
        {kFormatDegrees, 89.99, -89.99, 0.6},   {kFormatDegreesMinutes, 89.99, -89.99, 1.0},
        {kFormatDegMinSec, 89.99, -89.99, 1.6}, {kFormatUTM, 83.99, -79.99, 0.8},
        {kFormatMGRS, 83.99, -79.99, 0.8},      {kFormatMGRS10, 83.99, -79.99, 0.8},
    };
    RoundTrip trip(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(kPositionFormats[c.format].Name);
        for (int i = 0; i < kPointsPerFormat; ++i) {
            const PositionFormatState state = StateFor(c.format, kDatums[trip.Pick(std::size(kDatums))]);
            const RPosition p{Radians(trip.Uniform(c.min_lat, c.max_lat)), Radians(trip.Uniform(-179.99, 179.99))};
            trip.Check(state, p, c.tolerance_metres);
        }
    }
}

TEST(PositionFormatRoundTrip, NationalGrids) {
    struct Case {
        int32_t format;
        double min_lat, max_lat, min_lon, max_lon;
    };
    const Case cases[] = {
        {kFormatBritishGrid, 50.0, 58.5, -6.0, 1.5},         {kFormatIrishGrid, 51.5, 55.3, -10.0, -6.0},
        {kFormatFinnishGrid, 60.0, 69.5, 21.0, 31.0},        {kFormatGermanGrid, 47.5, 54.8, 6.0, 15.0},
        {kFormatNewZealandGrid, -46.5, -35.0, 167.0, 178.0}, {kFormatSwedishGrid, 55.5, 68.5, 11.5, 23.5},
        {kFormatSwissGrid, 45.9, 47.7, 6.0, 10.4},           {kFormatTaiwanGrid, 22.0, 25.2, 120.0, 122.0},
        {kFormatGreekGrid, 35.0, 41.5, 20.0, 28.0},
    };
    RoundTrip trip(23);
    for (const Case& c : cases) {
        SCOPED_TRACE(kPositionFormats[c.format].Name);
        const int32_t own_datum = static_cast<int32_t>(kNationalGrids[c.format - kFormatBritishGrid].DatumRow);
        int formatted = 0;
        for (int i = 0; i < kPointsPerFormat; ++i) {
            const PositionFormatState state = StateFor(c.format, i % 4 == 0 ? 0 : own_datum);
            const RPosition p{Radians(trip.Uniform(c.min_lat, c.max_lat)), Radians(trip.Uniform(c.min_lon, c.max_lon))};
            CellString l1, l2, l3;
            uint8_t north = 0;
            if (FormatPosition(state, p, l1, l2, l3, north, ' ') != kPositionFormatted) {
                continue;
            }
            ++formatted;
            trip.Check(state, p, 0.8);
        }
        EXPECT_GT(formatted, kPointsPerFormat * 9 / 10);
    }
}

// Map Fix offsets are Mercator units scaled at the reference: the check is in
// Mercator units too.
TEST(PositionFormatRoundTrip, MapFix) {
    RoundTrip trip(29);
    const int32_t scales[] = {10000, 50000, 250000};
    for (int i = 0; i < kPointsPerFormat; ++i) {
        PositionFormatState state = StateFor(kFormatMapFix, 0);
        state.MapFixScale = scales[trip.Pick(3)];
        state.MapFixUnits = trip.Pick(2);
        state.Language = trip.Pick(kLanguageCount);
        state.MapFixReference =
            MPositionFromRPosition({Radians(trip.Uniform(-70.0, 70.0)), Radians(trip.Uniform(-170.0, 170.0))});
        const double factor = state.MapFixUnits == kMapFixCentimetres ? 100.0 : 39.37007874015748;
        // Mercator units per unit on the chart.
        const double units = state.MapFixScale / factor / std::cos(RPositionFromMPosition(state.MapFixReference).RLat);
        const MPosition target{state.MapFixReference.MLat + static_cast<int32_t>(trip.Uniform(-990.0, 990.0) * units),
                               state.MapFixReference.MLon + static_cast<int32_t>(trip.Uniform(-990.0, 990.0) * units)};
        CellString l1, l2, l3;
        uint8_t north = 0;
        ASSERT_EQ(FormatPosition(state, RPositionFromMPosition(target), l1, l2, l3, north, '0'), kPositionFormatted);
        RPosition back;
        ASSERT_EQ(ParsePosition(state, back, l1, l2, l3, north), kPositionParsed);
        const MPosition m = MPositionFromRPosition(back);
        // Half a hundredth of a unit on the chart, and the units' rounding.
        EXPECT_LE(std::abs(m.MLat - target.MLat), 0.005 * units + 2.0) << CellStringToText(l1).Get();
        EXPECT_LE(std::abs(m.MLon - target.MLon), 0.005 * units + 2.0) << CellStringToText(l2).Get();
    }
}

// Two hyperbolas can cross twice: the parsed position is the one the solution
// reaches, and it has the time differences that were shown.
TEST(PositionFormatRoundTrip, LoranTD) {
    RoundTrip trip(31);
    int tried = 0, solved = 0;
    for (int i = 0; i < kPointsPerFormat; ++i) {
        const LoranChain& chain = kLoranChains[trip.Pick(kLoranChainCount)];
        const int first = trip.Pick(chain.SecondaryCount);
        int second = trip.Pick(chain.SecondaryCount - 1);
        second += second >= first ? 1 : 0;
        PositionFormatState state = StateFor(kFormatLoranTD, kDatums[trip.Pick(std::size(kDatums))]);
        state.LoranGRI = chain.GRI;
        state.LoranSecondary1 = chain.Secondaries[first].Letter;
        state.LoranSecondary2 = chain.Secondaries[second].Letter;
        // Inside the triangle of the three stations, away from its corners.
        double wm = trip.Uniform(0.15, 1.0), w1 = trip.Uniform(0.15, 1.0), w2 = trip.Uniform(0.15, 1.0);
        const double sum = wm + w1 + w2;
        const LoranSecondary& s1 = chain.Secondaries[first];
        const LoranSecondary& s2 = chain.Secondaries[second];
        const RPosition p{(wm * chain.MasterLat + w1 * s1.Lat + w2 * s2.Lat) / sum,
                          (wm * chain.MasterLon + w1 * s1.Lon + w2 * s2.Lon) / sum};
        CellString l1, l2, l3, again1, again2, again3;
        uint8_t north = 0;
        if (FormatPosition(state, p, l1, l2, l3, north, '0') != kPositionFormatted) {
            continue;
        }
        ++tried;
        RPosition back;
        if (ParsePosition(state, back, l1, l2, l3, north) != kPositionParsed) {
            continue;
        }
        ++solved;
        ASSERT_EQ(FormatPosition(state, back, again1, again2, again3, north, '0'), kPositionFormatted)
            << CellStringToText(l1).Get() << " " << CellStringToText(l2).Get() << " " << CellStringToText(l3).Get()
            << " at " << back.RLat << ", " << back.RLon << " from " << p.RLat << ", " << p.RLon;
        // The solution stops within 2 m, a few thousandths of a microsecond.
        EXPECT_NEAR(CellStringToDouble(again2), CellStringToDouble(l2), 0.02) << CellStringToText(l1).Get();
        EXPECT_NEAR(CellStringToDouble(again3), CellStringToDouble(l3), 0.02) << CellStringToText(l1).Get();
    }
    EXPECT_GT(tried, kPointsPerFormat * 9 / 10);
    EXPECT_GE(solved, tried * 95 / 100);
}

}  // namespace
}  // namespace qp
