// Calendar arithmetic in four-year blocks from 2000.
#include "control/runtime/time/date_time.h"

namespace qp {
namespace {

// Days before each month of a common year; index 12 is the whole year.
// Days from the start of a four-year block to each of its years; the first year
// of each block is the leap year.
constexpr int32_t kDaysBeforeYear[5] = {0, 366, 731, 1096, 1461};

// Integer division in C++ cuts toward zero, so an inexact quotient of unlike signs is lowered by
// one: -1 / 4 gives -1, not 0. Years before 2000 depend on this.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// For a positive b the result lies in 0 to b - 1, so it can index a table: -1 modulo 4 is 3.
constexpr int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

bool IsLeapYear(int64_t year) {
    return FloorMod(year - 2000, 4) == 0;
}

}  // namespace

void DateTimeInit(DateTime& time) {
    time = DateTime{};
}

int64_t DaysSince2000(int32_t year, int32_t month, int32_t day) {
    const int64_t month_index = static_cast<int64_t>(month) - 1;
    // The month carries into the year first: month 13 has index 12 and adds a year, month 0 has
    // index -1 and takes one away, leaving December.
    const int64_t y = static_cast<int64_t>(year) - 2000 + FloorDiv(month_index, 12);
    const int64_t m = FloorMod(month_index, 12);
    const int64_t year_in_block = FloorMod(y, 4);
    // For 2001-03-01 this is block 0, 366 days for the leap year, 59 before March and 0 for the
    // day: 425.
    int64_t days = FloorDiv(y, 4) * 1461 + kDaysBeforeYear[year_in_block] + kDaysBeforeMonth[m] + day - 1;
    // The month table counts a common year, so dates from March on in a leap year need one day
    // more.
    if (year_in_block == 0 && m >= 2) {
        ++days;
    }
    return days;
}

int64_t SecondsSince2000(const DateTime& time) {
    const int64_t days = DaysSince2000(time.year, time.month, time.day);
    return ((days * 24 + time.hour) * 60 + time.minute) * 60 + time.second;
}

JulianTime DateTimeToJulian(const DateTime& time) {
    // Going through uint64_t keeps the low 32 bits, so one second before 2000 becomes 0xFFFFFFFF.
    return static_cast<JulianTime>(static_cast<uint64_t>(SecondsSince2000(time)));
}

void DateTimeFromJulian(DateTime& time, int32_t seconds) {
    int32_t t = seconds < 0 ? 0 : seconds;
    time.second = static_cast<uint16_t>(t % 60);
    t /= 60;
    time.minute = static_cast<uint16_t>(t % 60);
    t /= 60;
    time.hour = static_cast<uint16_t>(t % 24);
    int32_t d = t / 24;
    int32_t year = 2000 + 4 * (d / 1461);
    d %= 1461;
    int32_t year_in_block = 0;
    // Here d is at most 1460 and the last table entry is 1461, so the loop ends by index 3.
    while (d >= kDaysBeforeYear[year_in_block + 1]) {
        ++year_in_block;
    }
    d -= kDaysBeforeYear[year_in_block];
    year += year_in_block;
    const int32_t leap = year_in_block == 0 ? 1 : 0;
    int32_t month = 1;
    // The entry at month is the day on which that month ends, so the leap day counts from February
    // on. Day 59 of a leap year is below 59 + 1 and stays in February.
    while (d >= kDaysBeforeMonth[month] + (month >= 2 ? leap : 0)) {
        ++month;
    }
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    // This uses the start of the month, which the leap day moves only from March on: day 59 gives
    // 59 - 31 + 1 = 29, day 60 gives 60 - 59 - 1 + 1 = 1.
    time.day = static_cast<uint16_t>(d - kDaysBeforeMonth[month - 1] - (month >= 3 ? leap : 0) + 1);
}

uint16_t DaysInMonth(int32_t month, int32_t year) {
    // The check also keeps both table indexes below within 0 to 12.
    if (month < 1 || month > 12) {
        return 0;
    }
    if (month == 2 && IsLeapYear(year)) {
        return 29;
    }
    return static_cast<uint16_t>(kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1]);
}

BinaryStream& WriteDateTime(BinaryStream& s, const DateTime& time) {
    StreamWriteU16(s, time.second);
    StreamWriteU16(s, time.minute);
    StreamWriteU16(s, time.hour);
    StreamWriteU16(s, time.day);
    StreamWriteU16(s, time.month);
    return StreamWriteU16(s, time.year);
}

BinaryStream& ReadDateTime(BinaryStream& s, DateTime& time) {
    StreamReadU16(s, time.second);
    StreamReadU16(s, time.minute);
    StreamReadU16(s, time.hour);
    StreamReadU16(s, time.day);
    StreamReadU16(s, time.month);
    return StreamReadU16(s, time.year);
}

}  // namespace qp
