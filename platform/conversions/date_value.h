// The forms runtime's Date: a Double that counts days since 1899-12-30 00:00,
// with the time of day as its fraction, and its making from and splitting into
// calendar parts.
#pragma once

namespace platform {

struct Date {
    // Whole days since 1899-12-30 (negative before it); the fraction's size is
    // the time of day also for negative values, so -1.25 is 1899-12-29 06:00.
    double serial = 0.0;
};

struct DateParts {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const DateParts&) const = default;
};

// The serial of the earliest and the day after the latest date the runtime
// holds: 100-01-01 and 10000-01-01.
inline constexpr double kFirstDateSerial = -657434.0;
inline constexpr double kEndDateSerial = 2958466.0;

// The date and time made of the parts (the Gregorian calendar throughout).
// Parts beyond their usual range carry over: month 13 is January of the next
// year, day 0 the last day of the month before, hour 24 the next day.
// OverflowError when the result lies outside 100-01-01 to 9999-12-31.
[[nodiscard]] Date DateFromParts(const DateParts& parts);

// The calendar parts of a date, its time taken to the nearest second.
// OverflowError when the date lies outside 100-01-01 to 9999-12-31.
[[nodiscard]] DateParts PartsOfDate(Date date);

}  // namespace platform
