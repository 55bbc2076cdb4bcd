// Unit seconds and Julian times as dates.
#include "program/data/dates.h"

namespace ktv {

// Turns the two time stamps into dates and back: one by plain arithmetic on serial days, the other
// by passing single parts between the control's conversion methods and the platform's date
// functions.
platform::Date WendleTimeToDate(int32_t seconds) {
    // The division is made in double so that the time of day stays as the fraction: 129600 seconds
    // are 1.5 days and give 33605.5, noon on 1992-01-02.
    return platform::Date{kUnitSecondsEpoch + static_cast<double>(seconds) / 86400.0};
}

platform::Date JulianToDate(QuillaneTimeMethods& quillane, int32_t julian) {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
    quillane.JulianToTime(julian, year, month, day, hour, minute, second);
    return platform::DateFromParts({year, month, day, hour, minute, second});
}

int32_t DateToJulian(QuillaneTimeMethods& quillane, platform::Date value) {
    const platform::DateParts parts = platform::PartsOfDate(value);
    // The runtime's dates end in year 9999, so every part fits 16 bits.
    int32_t julian = 0;
    quillane.TimeToJulian(static_cast<int16_t>(parts.year), static_cast<int16_t>(parts.month),
                          static_cast<int16_t>(parts.day), static_cast<int16_t>(parts.hour),
                          static_cast<int16_t>(parts.minute), static_cast<int16_t>(parts.second), julian);
    return julian;
}

}  // namespace ktv
