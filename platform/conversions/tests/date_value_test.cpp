/*
 * Checks the date conversions in both directions, the carrying of odd parts, the rounding to
 * seconds and the range limits. Most carry and rounding checks compare whole DateParts values
 * through their defaulted equality, and PrintTo makes a mismatch readable. It stands in the
 * namespace of DateParts because GoogleTest finds it by argument-dependent lookup.
 */
#include "platform/conversions/date_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "platform/conversions/numbers.h"

namespace platform {

// Dates read in failure messages as year-month-day hour:minute:second.
void PrintTo(const DateParts& p, std::ostream* os) {
    *os << p.year << '-' << p.month << '-' << p.day << ' ' << p.hour << ':' << p.minute << ':' << p.second;
}

namespace {

// Each row is used in both directions, so its parts must be within their usual ranges.
struct SerialCase {
    DateParts parts;
    double serial;
};

TEST(DateValue, PartsAndSerialsMatchBothWays) {
    const SerialCase cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{1992, 1, 1, 0, 0, 0}, 33604.0},
        {{2000, 1, 1, 0, 0, 0}, 36526.0},
        {{2004, 2, 29, 12, 0, 0}, 38046.5},
        {{1900, 3, 1, 0, 0, 0}, 61.0},
        {{1899, 12, 29, 6, 0, 0}, -1.25},  // time counts forward
        {{100, 1, 1, 0, 0, 0}, kFirstDateSerial},
        {{9999, 12, 31, 18, 0, 0}, 2958465.75},
    };
    for (const auto& c : cases) {
        // Names the row's serial when either check in the loop fails.
        SCOPED_TRACE(c.serial);
        EXPECT_DOUBLE_EQ(DateFromParts(c.parts).serial, c.serial);
        EXPECT_EQ(PartsOfDate(Date{c.serial}), c.parts);
    }
}

TEST(DateValue, PartsBeyondTheirRangeCarryOver) {
    // 2004 is a leap year, so February 30 is one day past the end of the month, as February 29 is
    // in 2003.
    EXPECT_EQ(PartsOfDate(DateFromParts({2004, 2, 30, 0, 0, 0})), (DateParts{2004, 3, 1, 0, 0, 0}));
    EXPECT_EQ(PartsOfDate(DateFromParts({2003, 2, 29, 0, 0, 0})), (DateParts{2003, 3, 1, 0, 0, 0}));
    EXPECT_EQ(PartsOfDate(DateFromParts({2000, 13, 1, 0, 0, 0})), (DateParts{2001, 1, 1, 0, 0, 0}));
    EXPECT_EQ(PartsOfDate(DateFromParts({2000, 1, 0, 0, 0, 0})), (DateParts{1999, 12, 31, 0, 0, 0}));
    EXPECT_EQ(PartsOfDate(DateFromParts({2000, 1, 1, 24, 0, 0})), (DateParts{2000, 1, 2, 0, 0, 0}));
    // Second -1 borrows from the day: the floor division gives day -1 and leaves 86399 seconds.
    EXPECT_EQ(PartsOfDate(DateFromParts({2000, 1, 1, 0, 0, -1})), (DateParts{1999, 12, 31, 23, 59, 59}));
}

TEST(DateValue, TimeIsTakenToTheNearestSecond) {
    EXPECT_EQ(PartsOfDate(Date{33604.0 + 1.0 / 86400.0}), (DateParts{1992, 1, 1, 0, 0, 1}));
    EXPECT_EQ(PartsOfDate(Date{33604.0 + 59.0 / 86400.0}), (DateParts{1992, 1, 1, 0, 0, 59}));
    // This time is about 86399.99 seconds, which rounds to a full day and has to move the date on.
    EXPECT_EQ(PartsOfDate(Date{0.9999999}), (DateParts{1899, 12, 31, 0, 0, 0}));
}

TEST(DateValue, OutsideTheRuntimesRangeOverflows) {
    EXPECT_THROW((void)DateFromParts({10000, 1, 1, 0, 0, 0}), OverflowError);
    EXPECT_THROW((void)DateFromParts({99, 12, 31, 0, 0, 0}), OverflowError);
    // The largest int values must reach the range check without overflowing on the way, which the
    // 64-bit arithmetic ensures.
    EXPECT_THROW((void)DateFromParts({2147483647, 2147483647, 2147483647, 0, 0, 0}), OverflowError);
    // The end serial is itself the first one refused.
    EXPECT_THROW((void)PartsOfDate(Date{kEndDateSerial}), OverflowError);
    EXPECT_THROW((void)PartsOfDate(Date{std::nan("")}), OverflowError);
}

}  // namespace
}  // namespace platform
