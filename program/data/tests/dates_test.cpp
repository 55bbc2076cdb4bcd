#include "program/data/dates.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "platform/conversions/numbers.h"

namespace platform {

// Dates read in failure messages as year-month-day hour:minute:second.
void PrintTo(const DateParts& p, std::ostream* os) {
    *os << p.year << '-' << p.month << '-' << p.day << ' ' << p.hour << ':' << p.minute << ':' << p.second;
}

}  // namespace platform

namespace ktv {
namespace {

// Stands in for the control's two time methods with the firmware's date rules:
// seconds since 2000-01-01, every fourth year from 2000 a leap year, a negative
// time counting as 0.
class FirmwareClock : public QuillaneTimeMethods {
public:
    void JulianToTime(int32_t JulianTime, int16_t& Year, int16_t& Month, int16_t& Day, int16_t& Hour, int16_t& Minute,
                      int16_t& Second) override {
        int32_t t = JulianTime < 0 ? 0 : JulianTime;
        Second = static_cast<int16_t>(t % 60);
        t /= 60;
        Minute = static_cast<int16_t>(t % 60);
        t /= 60;
        Hour = static_cast<int16_t>(t % 24);
        int32_t d = t / 24;
        int32_t year = 2000 + 4 * (d / 1461);
        d %= 1461;
        const int32_t blocks[] = {0, 366, 731, 1096, 1461};
        int32_t y = 0;
        while (d >= blocks[y + 1]) {
            ++y;
        }
        d -= blocks[y];
        year += y;
        const bool leap = y == 0;
        int32_t month = 12;
        while (month > 1 && d < kBefore[month - 1] + (leap && month > 2 ? 1 : 0)) {
            --month;
        }
        Year = static_cast<int16_t>(year);
        Month = static_cast<int16_t>(month);
        Day = static_cast<int16_t>(d - kBefore[month - 1] - (leap && month > 2 ? 1 : 0) + 1);
    }

    void TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute, int16_t Second,
                      int32_t& JulianTime) override {
        last_fields = {Year, Month, Day, Hour, Minute, Second};
        const int32_t y = Year - 2000;
        const int32_t offsets[] = {0, 366, 731, 1096};
        int32_t days = 1461 * (y / 4) + offsets[y % 4] + kBefore[Month - 1] + Day - 1;
        if (y % 4 == 0 && Month > 2) {
            ++days;
        }
        JulianTime = ((days * 24 + Hour) * 60 + Minute) * 60 + Second;
    }

    platform::DateParts last_fields;

private:
    static constexpr int32_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
};

// A control that answers fields that make no date.
class BrokenClock : public FirmwareClock {
public:
    void JulianToTime(int32_t, int16_t& Year, int16_t& Month, int16_t& Day, int16_t& Hour, int16_t& Minute,
                      int16_t& Second) override {
        Year = -5;
        Month = Day = Hour = Minute = Second = 1;
    }
};

TEST(WendleTimeToDate, CountsSecondsFrom1992) {
    EXPECT_EQ(platform::PartsOfDate(WendleTimeToDate(0)), (platform::DateParts{1992, 1, 1, 0, 0, 0}));
    EXPECT_EQ(WendleTimeToDate(0).serial, 33604.0);
    EXPECT_EQ(platform::PartsOfDate(WendleTimeToDate(86400)), (platform::DateParts{1992, 1, 2, 0, 0, 0}));
    EXPECT_EQ(platform::PartsOfDate(WendleTimeToDate(-1)), (platform::DateParts{1991, 12, 31, 23, 59, 59}));
    EXPECT_EQ(platform::PartsOfDate(WendleTimeToDate(INT32_MAX)), (platform::DateParts{2060, 1, 19, 3, 14, 7}));
    EXPECT_EQ(platform::PartsOfDate(WendleTimeToDate(INT32_MIN)), (platform::DateParts{1923, 12, 13, 20, 45, 52}));
}

TEST(JulianToDate, TakesTheControlsFieldsAsTheyAre) {
    FirmwareClock clock;
    EXPECT_EQ(platform::PartsOfDate(JulianToDate(clock, 131371200)), (platform::DateParts{2004, 2, 29, 12, 0, 0}));
    EXPECT_EQ(platform::PartsOfDate(JulianToDate(clock, 5184000)), (platform::DateParts{2000, 3, 1, 0, 0, 0}));
    EXPECT_EQ(platform::PartsOfDate(JulianToDate(clock, 86399)), (platform::DateParts{2000, 1, 1, 23, 59, 59}));
    EXPECT_EQ(platform::PartsOfDate(JulianToDate(clock, -1)), (platform::DateParts{2000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(platform::PartsOfDate(JulianToDate(clock, INT32_MAX)), (platform::DateParts{2068, 1, 19, 3, 14, 7}));
}

TEST(DateToJulian, HandsTheDatesFieldsToTheControl) {
    FirmwareClock clock;
    const platform::Date leap_day = platform::DateFromParts({2004, 2, 29, 12, 0, 0});
    EXPECT_EQ(DateToJulian(clock, leap_day), 131371200);
    EXPECT_EQ(clock.last_fields.day, 29);
    EXPECT_EQ(clock.last_fields.month, 2);
    // A date one second short of a whole day, as sums of fractions make them.
    const platform::Date almost = platform::Date{platform::DateFromParts({2001, 3, 1, 0, 0, 0}).serial - 1e-9};
    EXPECT_EQ(DateToJulian(clock, almost), (366 + 59) * 86400);
}

TEST(JulianDates, RoundTripThroughTheControl) {
    FirmwareClock clock;
    for (int32_t julian = 0; julian < 2100000000; julian += 7654321) {
        EXPECT_EQ(DateToJulian(clock, JulianToDate(clock, julian)), julian);
    }
}

TEST(JulianToDate, FieldsThatMakeNoDateOverflow) {
    BrokenClock clock;
    EXPECT_THROW((void)JulianToDate(clock, 0), platform::OverflowError);
    FirmwareClock fine;
    EXPECT_THROW((void)DateToJulian(fine, platform::Date{1e9}), platform::OverflowError);
}

}  // namespace
}  // namespace ktv
