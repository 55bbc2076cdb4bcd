// Calendar arithmetic on day numbers (days since 1970-01-01 in the proleptic
// Gregorian calendar) under the runtime's serial dates.
#include "platform/conversions/date_value.h"

#include <cmath>
#include <cstdint>

#include "platform/conversions/numbers.h"

namespace platform {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Rounds toward minus infinity where plain division rounds toward zero: -1 by 12 gives -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Counts years from March, so a leap day falls at the year's end. For 1970-01-01, y becomes 1969,
// era 4, yoe 369, doy 306 and doe 135080, and the sum comes to 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, DateParts& parts) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes out the leap days first, so that the last day of an era, 146096, gives year 399 and
    // not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    parts.year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    parts.month = static_cast<int>(month);
    parts.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

const int64_t kSerialZero = DaysFromCivil(1899, 12, 30);

void CheckRange(double serial) {
    // Negated so that NaN, which fails both comparisons, throws too.
    if (!(serial >= kFirstDateSerial && serial < kEndDateSerial)) {
        throw OverflowError();
    }
}

}  // namespace

Date DateFromParts(const DateParts& parts) {
    // Month 0 gives months -1, which becomes month 12 of the year before.
    const int64_t months = static_cast<int64_t>(parts.month) - 1;
    const int64_t year = parts.year + FloorDiv(months, 12);
    const int64_t month = months - FloorDiv(months, 12) * 12 + 1;
    const int64_t seconds = static_cast<int64_t>(parts.hour) * 3600 + static_cast<int64_t>(parts.minute) * 60 +
                            static_cast<int64_t>(parts.second);
    // Starting from the first of the month lets any day number, even 0 or negative, carry over by
    // plain addition.
    const int64_t days = DaysFromCivil(year, month, 1) + (static_cast<int64_t>(parts.day) - 1) - kSerialZero +
                         FloorDiv(seconds, kSecondsPerDay);
    const double time = static_cast<double>(seconds - FloorDiv(seconds, kSecondsPerDay) * kSecondsPerDay) /
                        static_cast<double>(kSecondsPerDay);
    // The time moves a negative serial away from zero: day -2 at noon is -2.5.
    const double serial = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    CheckRange(serial);
    return Date{serial};
}

DateParts PartsOfDate(Date date) {
    // Must precede the cast, which is undefined for NaN and values beyond int64_t.
    CheckRange(date.serial);
    int64_t days = static_cast<int64_t>(std::trunc(date.serial));
    int64_t seconds = std::llround(std::fabs(date.serial - static_cast<double>(days)) * kSecondsPerDay);
    // A time that rounds up to 24:00 becomes midnight of the next day.
    if (seconds == kSecondsPerDay) {
        ++days;
        seconds = 0;
    }
    DateParts parts;
    CivilFromDays(days + kSerialZero, parts);
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    return parts;
}

}  // namespace platform
