// Firmware times: a JulianTime counts whole seconds since 2000-01-01 00:00:00;
// a DateTime is the broken-down form that messages carry. Every fourth year from
// 2000 is a leap year, 2100 included: units and stored data count that way.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"

namespace qp {

// Days of a common year before each month (January first) and in all of it.
inline constexpr int32_t kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

using JulianTime = uint32_t;

struct DateTime {
    uint16_t second = 0;
    uint16_t minute = 0;
    uint16_t hour = 0;
    uint16_t day = 1;
    uint16_t month = 1;
    uint16_t year = 2000;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// 00:00:00 on 1 January 2000.
void DateTimeInit(DateTime& time);
// Fields past their range carry over as a calendar does: month 13 is January of
// the next year, day 0 the last day of the month before. Times before 2000, and
// after early 2136, wrap modulo 2^32.
[[nodiscard]] JulianTime DateTimeToJulian(const DateTime& time);
// Negative seconds give 2000-01-01 00:00:00.
void DateTimeFromJulian(DateTime& time, int32_t seconds);
// 0 for a month outside 1 to 12.
[[nodiscard]] uint16_t DaysInMonth(int32_t month, int32_t year);

// Days from 2000-01-01 to the date (negative before it), with the carrying of
// DateTimeToJulian.
[[nodiscard]] int64_t DaysSince2000(int32_t year, int32_t month, int32_t day);
// The seconds of DateTimeToJulian before they are cut to 32 bits.
[[nodiscard]] int64_t SecondsSince2000(const DateTime& time);

// The six fields as u16 in field order: 12 bytes.
BinaryStream& WriteDateTime(BinaryStream& s, const DateTime& time);
BinaryStream& ReadDateTime(BinaryStream& s, DateTime& time);

}  // namespace qp
