/*
 * Checks the conversions between dates and two counts of seconds, one from the start of 1992 and
 * one from the start of 2000. The first is plain arithmetic; the second goes through the control's
 * time methods, which a test clock answers with the firmware's conversions. The clock also keeps
 * the fields it was last handed, so a test can see what reached the control. A second clock
 * answers an impossible year, to show that such fields end in an overflow error and not in a wrong
 * date.
 */
#include "program/data/dates.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "control/runtime/time/date_time.h"
#include "platform/conversions/numbers.h"

namespace platform {

// Dates read in failure messages as year-month-day hour:minute:second.
void PrintTo(const DateParts& p, std::ostream* os) {
    *os << p.year << '-' << p.month << '-' << p.day << ' ' << p.hour << ':' << p.minute << ':' << p.second;
}

}  // namespace platform

namespace ktv {
namespace {

// The control's two time methods, answered as the control answers them: by the
// firmware's own conversions.
class FirmwareClock : public QuillaneTimeMethods {
public:
    void JulianToTime(int32_t JulianTime, int16_t& Year, int16_t& Month, int16_t& Day, int16_t& Hour, int16_t& Minute,
                      int16_t& Second) override {
        qp::DateTime t;
        qp::DateTimeFromJulian(t, JulianTime);
        Year = static_cast<int16_t>(t.year);
        Month = static_cast<int16_t>(t.month);
        Day = static_cast<int16_t>(t.day);
        Hour = static_cast<int16_t>(t.hour);
        Minute = static_cast<int16_t>(t.minute);
        Second = static_cast<int16_t>(t.second);
    }

    void TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute, int16_t Second,
                      int32_t& JulianTime) override {
        // Kept before the conversion, so a test sees the fields exactly as DateToJulian passed
        // them.
        last_fields = {Year, Month, Day, Hour, Minute, Second};
        // The firmware's structure starts with the second and ends with the year, the reverse of
        // the parameter order.
        const qp::DateTime t{static_cast<uint16_t>(Second), static_cast<uint16_t>(Minute), static_cast<uint16_t>(Hour),
                             static_cast<uint16_t>(Day),    static_cast<uint16_t>(Month),  static_cast<uint16_t>(Year)};
        JulianTime = static_cast<int32_t>(qp::DateTimeToJulian(t));
    }

    platform::DateParts last_fields;
};

// A control that answers fields that make no date.
class BrokenClock : public FirmwareClock {
public:
    // Only the year is impossible; the other fields are valid, so the error can come from nothing
    // else.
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
    // The count is signed. 2147483647 seconds are 24855 days and 11647 seconds, or 3:14:07, and
    // the smallest value reaches as far back into 1923.
    EXPECT_EQ(platform::PartsOfDate(WendleTimeToDate(INT32_MAX)), (platform::DateParts{2060, 1, 19, 3, 14, 7}));
    EXPECT_EQ(platform::PartsOfDate(WendleTimeToDate(INT32_MIN)), (platform::DateParts{1923, 12, 13, 20, 45, 52}));
}

TEST(JulianToDate, TakesTheControlsFieldsAsTheyAre) {
    FirmwareClock clock;
    // 131371200 seconds are 1520.5 days: 1461 for 2000 to 2003, 59 up to 29 February 2004, and
    // noon.
    EXPECT_EQ(platform::PartsOfDate(JulianToDate(clock, 131371200)), (platform::DateParts{2004, 2, 29, 12, 0, 0}));
    EXPECT_EQ(platform::PartsOfDate(JulianToDate(clock, 5184000)), (platform::DateParts{2000, 3, 1, 0, 0, 0}));
    EXPECT_EQ(platform::PartsOfDate(JulianToDate(clock, 86399)), (platform::DateParts{2000, 1, 1, 23, 59, 59}));
    // The firmware answers a negative count with the start of 2000, unlike the 1992 count, where
    // -1 is the second before.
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
    // 366 days of 2000 and 59 of January and February 2001: the result is midnight itself, not the
    // second before it.
    EXPECT_EQ(DateToJulian(clock, almost), (366 + 59) * 86400);
}

TEST(JulianDates, RoundTripThroughTheControl) {
    FirmwareClock clock;
    // The step is no multiple of a minute, so the time of day varies from one round to the next.
    // The bound leaves room for a last step without overflowing 32 bits.
    for (int32_t julian = 0; julian < 2100000000; julian += 7654321) {
        EXPECT_EQ(DateToJulian(clock, JulianToDate(clock, julian)), julian);
    }
}

TEST(JulianToDate, FieldsThatMakeNoDateOverflow) {
    BrokenClock clock;
    EXPECT_THROW((void)JulianToDate(clock, 0), platform::OverflowError);
    FirmwareClock fine;
    // The reverse direction: a day number of a thousand million lies far past the last date there
    // is, even with a working clock.
    EXPECT_THROW((void)DateToJulian(fine, platform::Date{1e9}), platform::OverflowError);
}

}  // namespace
}  // namespace ktv
