/*
 * These tests check the calendar conversions, the daylight-saving rules and the system clock
 * against fixed dates. Conversions are run both ways where the signed input of DateTimeFromJulian
 * allows it, and the dates include 29 February 2100, which exists in this calendar. The rule tests
 * first check single rules, then whole regions looked up by name. The clock test works on state
 * shared by the whole process, so it sets the clock before it reads it.
 */
#include "control/runtime/time/date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

#include "control/runtime/time/clock.h"
#include "control/runtime/time/daylight_saving.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {

// Lets gtest print a DateTime in failure messages. It must stay outside the unnamed namespace,
// because argument-dependent lookup searches qp for it and would not find it in there.
void PrintTo(const DateTime& t, std::ostream* os) {
    *os << t.year << '-' << t.month << '-' << t.day << ' ' << t.hour << ':' << t.minute << ':' << t.second;
}

namespace {

// Takes the fields from the largest down, while DateTime stores them from the second up, so the
// initializer turns the order around.
DateTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0, uint16_t second = 0) {
    return {second, minute, hour, day, month, year};
}

struct JulianCase {
    DateTime time;
    JulianTime julian;
};

TEST(JulianTime, ConvertsBothWaysWithALeapYearEveryFourthYear) {
    const JulianCase cases[] = {
        {At(2000, 1, 1), 0},
        {At(2000, 1, 1, 23, 59, 59), 86399},
        {At(2000, 2, 29), 59u * 86400},
        {At(2000, 3, 1), 60u * 86400},
        {At(2000, 12, 31), 365u * 86400},
        {At(2001, 1, 1), 366u * 86400},
        {At(2001, 3, 1), (366u + 59) * 86400},
        {At(2004, 2, 29, 12), 131371200},
        {At(2004, 12, 31, 23, 59, 59), (1461u + 366) * 86400 - 1},
        {At(2068, 1, 19, 3, 14, 7), INT32_MAX},
        {At(2100, 2, 29), 3160857600u},
        {At(2100, 3, 1), 3160944000u},
    };
    for (const JulianCase& c : cases) {
        EXPECT_EQ(DateTimeToJulian(c.time), c.julian) << ::testing::PrintToString(c.time);
        DateTime back;
        DateTimeFromJulian(back, static_cast<int32_t>(c.julian));
        // Values above INT32_MAX turn negative in the cast and come back as the start of 2000, so
        // for the two dates in 2100 only the way to seconds is checked.
        if (c.julian <= INT32_MAX) {
            EXPECT_EQ(back, c.time) << c.julian;
        }
    }
}

TEST(JulianTime, NegativeSecondsGiveTheEpoch) {
    // Every field starts away from its default, so a field that the conversion fails to write
    // would show.
    DateTime t = At(2010, 5, 5, 5, 5, 5);
    DateTimeFromJulian(t, -1);
    EXPECT_EQ(t, At(2000, 1, 1));
    DateTimeFromJulian(t, INT32_MIN);
    EXPECT_EQ(t, At(2000, 1, 1));
    DateTimeInit(t);
    EXPECT_EQ(t, At(2000, 1, 1));
}

TEST(JulianTime, EveryDayOfEightYearsRoundTrips) {
    DateTime previous;
    // 8 * 1461 / 4 is 2922 days, the years 2000 to 2007, so two leap years and the change from one
    // four-year block to the next are covered.
    for (int32_t day = 0; day < 8 * 1461 / 4; ++day) {
        DateTime t;
        // 3661 seconds is 01:01:01, which gives the hour, minute and second each a value other
        // than zero.
        DateTimeFromJulian(t, day * 86400 + 3661);
        ASSERT_EQ(DateTimeToJulian(t), static_cast<JulianTime>(day * 86400 + 3661));
        ASSERT_GE(t.day, 1);
        ASSERT_LE(t.day, DaysInMonth(t.month, t.year));
        if (day > 0) {
            // From one day to the next the day number either grows by one or starts again at 1, so
            // none is skipped or repeated within a month.
            ASSERT_TRUE(t.day == previous.day + 1 || t.day == 1);
        }
        previous = t;
    }
}

// Fields past their range carry over instead of reading beyond the month table.
TEST(JulianTime, FieldsPastTheirRangeCarryOver) {
    EXPECT_EQ(DateTimeToJulian(At(2003, 13, 1)), DateTimeToJulian(At(2004, 1, 1)));
    EXPECT_EQ(DateTimeToJulian(At(2001, 0, 1)), DateTimeToJulian(At(2000, 12, 1)));
    // Day 0 of March is the last of February, the 29th in 2000.
    EXPECT_EQ(DateTimeToJulian(At(2000, 3, 0)), DateTimeToJulian(At(2000, 2, 29)));
    EXPECT_EQ(DateTimeToJulian(At(2000, 1, 1, 24)), DateTimeToJulian(At(2000, 1, 2)));
    // One second before the epoch is -1, which wraps to the highest 32-bit value.
    EXPECT_EQ(DateTimeToJulian(At(1999, 12, 31, 23, 59, 59)), 0xFFFFFFFFu);
    // The block from 1996 starts 1461 days before 2000, and 1 March lies 60 days into it because
    // 1996 is a leap year.
    EXPECT_EQ(DateTimeToJulian(At(1996, 3, 1)), static_cast<JulianTime>(-(1461 - 60) * 86400));
}

TEST(JulianTime, DaysInMonth) {
    EXPECT_EQ(DaysInMonth(2, 2004), 29);
    EXPECT_EQ(DaysInMonth(2, 2003), 28);
    EXPECT_EQ(DaysInMonth(2, 2100), 29);
    EXPECT_EQ(DaysInMonth(2, 1996), 29);
    EXPECT_EQ(DaysInMonth(4, 2001), 30);
    EXPECT_EQ(DaysInMonth(12, 2001), 31);
    EXPECT_EQ(DaysInMonth(0, 2001), 0);
    EXPECT_EQ(DaysInMonth(13, 2001), 0);
}

TEST(DateTime, ByteFormIsSixU16InFieldOrder) {
    MemoryStream s;
    WriteDateTime(s, At(2010, 9, 8, 7, 6, 5));
    ASSERT_EQ(s.WritePosition(), 12);
    // Each field takes two bytes with the low one first: 2010 is 0x07DA and is stored as DA 07.
    const std::vector<uint8_t> expected{5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 0xDA, 0x07};
    EXPECT_EQ(std::vector<uint8_t>(s.Buffer(), s.Buffer() + 12), expected);
    DateTime back;
    s.SetReadPosition(0);
    ReadDateTime(s, back);
    EXPECT_EQ(back, At(2010, 9, 8, 7, 6, 5));
}

// The first six fields stand in the parameter order of DstRuleDate.
struct RuleCase {
    int32_t week_code;
    int32_t weekday;
    int32_t month;
    int32_t year;
    int32_t hour;
    int32_t day;
    DateTime expected;
};

TEST(DstRuleDate, FindsTheNthOrLastWeekday) {
    // The day a rule starts from counts as a match itself: 1 January 2000 is a Saturday, so the
    // fourth Saturday from it is the 22nd, not the 29th.
    const RuleCase cases[] = {
        {1, 0, 4, 2004, 2, 1, At(2004, 4, 4, 2)},     // first Sunday of April
        {6, 0, 10, 2004, 2, 1, At(2004, 10, 31, 2)},  // last Sunday of October, on the 31st
        {3, 0, 3, 2004, 2, 1, At(2004, 3, 21, 2)},    // third Sunday of March
        {6, 5, 4, 2004, 2, 1, At(2004, 4, 30, 2)},    // last Friday, the month's last day
        {1, 5, 4, 2004, 2, 15, At(2004, 4, 16, 2)},   // first Friday from the 15th
        {1, 0, 1, 2000, 0, 2, At(2000, 1, 2)},        // the day itself is the first match
        {2, 0, 1, 2000, 0, 2, At(2000, 1, 9)},
        {4, 6, 1, 2000, 0, 1, At(2000, 1, 22)},
        {6, 6, 2, 2000, 0, 1, At(2000, 2, 26)},
        {0, 3, 4, 2004, 2, 1, At(2004, 4, 1, 2)},  // codes 0 and 5: the day itself
        {5, 3, 4, 2004, 2, 1, At(2004, 4, 1, 2)},
        {1, 7, 4, 2004, 2, 1, At(2004, 4, 1, 2)},  // a weekday that no day has
        {6, 0, 2, 2004, 2, 25, At(2004, 2, 29, 2)},
        {6, 1, 2, 2004, 2, 25, At(2004, 2, 25, 2)},  // no Monday left in the month: the day itself
    };
    for (const RuleCase& c : cases) {
        EXPECT_EQ(DstRuleDate(c.week_code, c.weekday, c.month, c.year, c.hour, c.day), DateTimeToJulian(c.expected))
            << c.week_code << '/' << c.weekday << '/' << c.day << '/' << c.month << ' ' << c.year;
    }
}

struct DstCase {
    const char* region;
    DateTime time;
    bool on;
};

// Finds a region's row by its exact spelling in the table, or -1. The std::string makes the
// comparison one of text; two plain pointers would compare addresses.
int32_t RegionRow(const char* name) {
    for (int32_t row = 0; row < kDaylightSavingRegionCount; ++row) {
        if (std::string(kDaylightSavingRegions[static_cast<size_t>(row)].name) == name) {
            return row;
        }
    }
    return -1;
}

TEST(IsDaylightSaving, FollowsTheRegionsRules) {
    // The cases sit on both sides of a change, one second or one minute apart where it matters.
    // New Zealand covers a period that runs over the new year, and Iraq a rule that names a fixed
    // day.
    const DstCase cases[] = {
        {"United States", At(2004, 4, 4, 1, 59, 59), false},
        {"United States", At(2004, 4, 4, 2), true},
        {"United States", At(2004, 7, 1), true},
        {"United States", At(2004, 10, 31, 1, 59, 59), true},
        {"United States", At(2004, 10, 31, 2), false},
        {"United States", At(2007, 3, 20), false},  // the rules the units were made with
        {"New Zealand", At(2004, 1, 15), true},
        {"New Zealand", At(2004, 3, 21, 1), true},
        {"New Zealand", At(2004, 3, 21, 2), false},
        {"New Zealand", At(2004, 7, 15), false},
        {"New Zealand", At(2004, 10, 3, 2), true},
        {"New Zealand", At(2004, 12, 15), true},
        {"European Union", At(2005, 3, 27, 1), true},
        {"European Union", At(2005, 3, 27, 0, 59), false},
        {"Iraq", At(2005, 4, 1, 2), true},
        {"Iraq", At(2005, 10, 1, 2), false},
    };
    for (const DstCase& c : cases) {
        const int32_t row = RegionRow(c.region);
        // A name that is not in the table must stop the test here: IsDaylightSaving answers false
        // for row -1, so a case that expects false would pass without testing its region.
        ASSERT_GE(row, 0) << c.region;
        EXPECT_EQ(IsDaylightSaving(c.time, row), c.on) << c.region << ' ' << ::testing::PrintToString(c.time);
    }
}

// Callers choose a region by row number, so the names at fixed rows hold the order in place, with
// the table's own spelling.
TEST(IsDaylightSaving, TheTableHoldsTheRegionsInOrder) {
    EXPECT_STREQ(kDaylightSavingRegions[0].name, "United States");
    EXPECT_STREQ(kDaylightSavingRegions[2].name, "United Kindom");
    EXPECT_STREQ(kDaylightSavingRegions[5].name, "Austrailia");
    EXPECT_STREQ(kDaylightSavingRegions[24].name, "Tonga");
    const DaylightSavingRegion& chile = kDaylightSavingRegions[8];
    EXPECT_EQ(chile.start.week_code, 2);
    EXPECT_EQ(chile.start.weekday, 6);
    EXPECT_EQ(chile.start.month, 10);
    EXPECT_EQ(chile.hour, 0);
    // On this date row 0 would be on, so the false for row -1 comes from the range check and not
    // from a rule.
    EXPECT_FALSE(IsDaylightSaving(At(2004, 7, 1), -1));
    EXPECT_FALSE(IsDaylightSaving(At(2004, 7, 1), kDaylightSavingRegionCount));
}

TEST(SystemClock, CarriesWholeSecondsOnlyPastAThousandMilliseconds) {
    // The milliseconds held show in the seconds: what brings them to exactly
    // 1000 carries nothing, one more carries a second.
    const struct {
        int32_t add;
        JulianTime seconds;
    } steps[] = {
        {1000, 5},  // set: no milliseconds; 1000 stays
        {1, 6},     // 1001: a second carried, 1 left
        {999, 6},   // 1000 again
        {2500, 9},  // 3500: three seconds carried, 500 left
        {500, 9},   // 1000 again
        {1, 10},
    };
    // The clock is global and may hold milliseconds from earlier use; setting it clears them, so
    // the steps start from a known state.
    ClockSet(5);
    EXPECT_EQ(ClockRead(), 5u);
    // Each step builds on the milliseconds left by the one before, so the steps can't be reordered
    // or run alone.
    for (const auto& step : steps) {
        ClockAddMs(step.add);
        EXPECT_EQ(ClockRead(), step.seconds) << "after " << step.add;
    }
    // Setting the seconds drops the milliseconds.
    ClockSet(100);
    // The last step left 1 millisecond. Had ClockSet kept it, adding 1000 would make 1001 and the
    // clock would read 101.
    ClockAddMs(1000);
    EXPECT_EQ(ClockRead(), 100u);
}

}  // namespace
}  // namespace qp
