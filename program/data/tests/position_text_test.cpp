/*
 * Checks positions written as text and read back, in degrees, degrees and minutes, degrees with
 * minutes and seconds, or plain Mercator units. Most calls pass the format number; where it is
 * left out, it is asked of a source that the test installs with SetPositionFormatSource. Positions
 * made from degrees are first rounded to whole units, and the texts carry that rounding. Reading
 * takes the number part and a flag for the sign separately, so the round-trip test splits its
 * texts first.
 */
#include "program/data/position_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/conversions/numbers.h"
#include "program/data/mercator.h"

namespace ktv {
namespace {

const std::string kDeg(kDegreeSign);

// The main window's format, for the tests that omit it.
class FixedFormat : public PositionFormatSource {
public:
    int32_t PositionFormat() const override { return format; }
    int32_t format = 0;
};

class PositionText : public ::testing::Test {
protected:
    // The source is held by pointer and a test's own FixedFormat is gone by now, so it has to be
    // taken out before the next test asks for a format.
    void TearDown() override { SetPositionFormatSource(nullptr); }
};

TEST_F(PositionText, WritesEachFormat) {
    struct Case {
        int32_t units;
        bool latitude;
        int32_t format;
        std::string text;
    };
    const int32_t y = LatitudeToMercatorY(45.0 + 30.0 / 60.0 + 15.0 / 3600.0);
    const int32_t south = LatitudeToMercatorY(-5.125);
    // Degrees are padded to two places for latitude and three for longitude, except in format 2.
    // -19970325 is 0.025 seconds short of 180 degrees, so format 4 rounds to 60.0 seconds and
    // carries up to 180. INT32_MIN has no positive counterpart in 32 bits, so its digits cannot
    // come from a plain negation.
    const Case cases[] = {
        {0, true, 4, "N  0" + kDeg + "00'00.0\""},
        {0, false, 4, "E   0" + kDeg + "00'00.0\""},
        {0, true, 3, "N  0" + kDeg + "00.000'"},
        {0, false, 2, "E 0.00000000" + kDeg},
        {0, true, 2, "N 0.00000000" + kDeg},
        {y, true, 4, "N 45" + kDeg + "30'15.0\""},
        {south, true, 3, "S  5" + kDeg + "07.500'"},
        {5048054, false, 2, "E 45.49999485" + kDeg},
        {-19970325, false, 2, "W 179.99999301" + kDeg},
        {-19970325, false, 4, "W 180" + kDeg + "00'00.0\""},
        {0, true, 5, "Y: +0"},
        {-123, true, 5, "Y: -123"},
        {456, false, 5, "X: +456"},
        {INT32_MIN, true, 5, "Y: -2147483648"},
    };
    for (const auto& c : cases) {
        const std::string text = c.latitude ? FormatLatitude(c.units, c.format) : FormatLongitude(c.units, c.format);
        EXPECT_EQ(text, c.text) << c.units << " in format " << c.format;
    }
}

TEST_F(PositionText, SecondsAndMinutesCarryInsteadOfShowingSixty) {
    // 10 degrees 20 minutes 59.96 seconds
    const int32_t y = LatitudeToMercatorY(10.0 + 20.0 / 60.0 + 59.96 / 3600.0);
    EXPECT_EQ(FormatLatitude(y, 4), "N 10" + kDeg + "21'00.0\"");
    // 10 degrees 59.9996 minutes
    const int32_t y2 = LatitudeToMercatorY(10.0 + 59.9996 / 60.0);
    const double minutes = (MercatorYToLatitude(y2) - 10.0) * 60.0;
    // Rounding to whole units can move the position by about 0.00027 minutes, enough to fall below
    // 59.9995, where format 3 would not carry. This makes sure the case is the one meant.
    ASSERT_GE(minutes, 59.9995);
    EXPECT_EQ(FormatLatitude(y2, 3), "N 11" + kDeg + "00.000'");
    // 59.9996 minutes are 59 minutes 59.976 seconds: the carry goes from the seconds through the
    // minutes into the degrees.
    EXPECT_EQ(FormatLatitude(y2, 4), "N 11" + kDeg + "00'00.0\"");
}

// The minutes and, in format 4, the seconds of a written position.
struct MinutesAndSeconds {
    double minutes;
    double seconds;
};

MinutesAndSeconds ReadFields(const std::string& text) {
    const size_t after = text.find(kDeg) + kDeg.size();
    // Six characters reach past the minutes of format 4 ("30'15."), so this relies on Val stopping
    // at the minute mark. In format 3 the seconds field picks up decimals of the minutes and means
    // nothing.
    return {platform::Val(text.substr(after, 6)),
            after + 3 < text.size() ? platform::Val(text.substr(after + 3, 4)) : 0.0};
}

TEST_F(PositionText, NoUnitNearAMinuteBoundaryShowsSixty) {
    for (int degrees = 0; degrees < 80; degrees += 3) {
        for (int minute = 0; minute < 60; ++minute) {
            const double boundary = degrees + minute / 60.0;
            const int32_t y = LatitudeToMercatorY(boundary);
            const int32_t x = LongitudeToMercatorX(-boundary);
            // At the equator a unit is about 0.032 seconds, so four on either side cover the last
            // 0.05 seconds before the minute, which round up to 60.0.
            for (int32_t d = -4; d <= 4; ++d) {
                for (const std::string& text : {FormatLatitude(y + d, 4), FormatLongitude(x + d, 4)}) {
                    const auto fields = ReadFields(text);
                    EXPECT_LT(fields.minutes, 60.0) << text;
                    EXPECT_LT(fields.seconds, 60.0) << text;
                }
                const std::string text = FormatLatitude(y + d, 3);
                EXPECT_LT(ReadFields(text).minutes, 60.0) << text;
            }
        }
    }
}

TEST_F(PositionText, FormatCodesOutsideTheFourWriteLikeThree) {
    const int32_t y = LatitudeToMercatorY(33.3);
    EXPECT_EQ(FormatLatitude(y, 1), FormatLatitude(y, 4));
    for (const int32_t code : {0, 6, -1, 17}) {
        EXPECT_EQ(FormatLatitude(y, code), FormatLatitude(y, 3)) << code;
        EXPECT_EQ(FormatLongitude(y, code), FormatLongitude(y, 3)) << code;
    }
}

TEST_F(PositionText, ParsesTheNumberPartOfEachFormat) {
    struct Case {
        std::string text;
        bool negative;
        int32_t format;
        double degrees;
    };
    const Case cases[] = {
        {"45" + kDeg + "30.000'", true, 3, -45.5},
        {"45.5", false, 2, 45.5},
        {"-45.5", false, 2, 45.5},  // the sign comes from the flag only
        {" 5" + kDeg + "07.500'", true, 3, -5.125},
        {"45" + kDeg + "30'15.0\"", false, 4, 45.0 + 30.0 / 60.0 + 15.0 / 3600.0},
        {"45" + kDeg + "30'15.0\"", false, 1, 0.0},  // format 1 writes, but does not read
        {"45.5", false, 0, 0.0},
        {"45.5", false, 6, 0.0},
        {"", false, 4, 0.0},
        {"abc", true, 3, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ParseLatitude(c.text, c.negative, c.format), c.degrees, 1e-12) << c.text << " " << c.format;
        EXPECT_NEAR(ParseLongitude(c.text, c.negative, c.format), c.degrees, 1e-12) << c.text << " " << c.format;
    }
    // Format 5 takes units: the number is converted as a magnitude, and the flag negates the
    // degrees afterwards.
    EXPECT_DOUBLE_EQ(ParseLatitude("+1234", false, 5), MercatorYToLatitude(1234));
    EXPECT_DOUBLE_EQ(ParseLongitude("1234", true, 5), -MercatorXToLongitude(1234));
    EXPECT_THROW((void)ParseLatitude("1e999", false, 2), platform::OverflowError);
}

TEST_F(PositionText, WrittenTextsReadBackToTheSamePosition) {
    // The number part follows the hemisphere letter and its blank, or "Y: "
    // and the sign.
    struct Tolerance {
        int32_t format;
        double degrees;
    };
    // Format 5 reads the magnitude and puts the sign on: the truncated pi makes
    // that differ from the negative latitude's own value by 2.4e-8 degrees.
    const Tolerance formats[] = {{2, 1e-8}, {3, 0.0005 / 60.0}, {4, 0.05 / 3600.0}, {5, 3e-8}};
    for (int32_t units = -11000000; units <= 11000000; units += 987654) {
        for (const auto& f : formats) {
            const std::string lat = FormatLatitude(units, f.format);
            const std::string lon = FormatLongitude(units, f.format);
            // In "Y: +0" the sign is at index 3 and the digits start at 4; in the other formats
            // the letter is at 0 and the number part at 2.
            const size_t skip = f.format == 5 ? 4 : 2;
            const bool lat_negative = f.format == 5 ? lat[3] == '-' : lat[0] == 'S';
            const bool lon_negative = f.format == 5 ? lon[3] == '-' : lon[0] == 'W';
            EXPECT_NEAR(ParseLatitude(lat.substr(skip), lat_negative, f.format), MercatorYToLatitude(units), f.degrees)
                << lat;
            EXPECT_NEAR(ParseLongitude(lon.substr(skip), lon_negative, f.format), MercatorXToLongitude(units),
                        f.degrees)
                << lon;
        }
    }
}

TEST_F(PositionText, OmittedFormatIsTheMainWindowsAtEachCall) {
    const int32_t y = LatitudeToMercatorY(12.25);
    EXPECT_EQ(FormatLatitude(y), FormatLatitude(y, 3));  // never set: 0
    // Format 0 writes like 3 but does not read, so the text gives 0.
    EXPECT_EQ(ParseLatitude("12.25", false), 0.0);
    FixedFormat main_window;
    SetPositionFormatSource(&main_window);
    main_window.format = 2;
    EXPECT_EQ(FormatLatitude(y), FormatLatitude(y, 2));
    EXPECT_EQ(ParseLatitude("12.25", false), 12.25);
    main_window.format = 5;
    EXPECT_EQ(FormatLongitude(77), "X: +77");
    main_window.format = 4;
    EXPECT_EQ(FormatLongitude(77), FormatLongitude(77, 4));
}

}  // namespace
}  // namespace ktv
