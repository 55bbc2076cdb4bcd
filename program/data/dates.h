// The units' two time stamps as the program's dates: seconds since 1992 in
// user-data records, and the control's Julian time (seconds since 2000), which
// the control converts.
#pragma once

#include <cstdint>

#include "platform/conversions/date_value.h"

namespace ktv {

// The control's two time conversion methods. The control converts locally,
// without a unit; the program reaches them on its one control instance.
class QuillaneTimeMethods {
public:
    virtual ~QuillaneTimeMethods() = default;
    virtual void JulianToTime(int32_t JulianTime, int16_t& Year, int16_t& Month, int16_t& Day, int16_t& Hour,
                              int16_t& Minute, int16_t& Second) = 0;
    virtual void TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute, int16_t Second,
                              int32_t& JulianTime) = 0;
};

// 1992-01-01 00:00:00 as a serial date.
inline constexpr double kUnitSecondsEpoch = 33604.0;

// The date of a count of seconds since 1992-01-01 00:00:00.
[[nodiscard]] platform::Date WendleTimeToDate(int32_t seconds);

// The date and time of exactly the parts the control gives for a Julian time.
// platform::OverflowError when the parts make no date of the runtime's range.
[[nodiscard]] platform::Date JulianToDate(QuillaneTimeMethods& quillane, int32_t julian);

// The Julian time the control gives for the parts of a date.
// platform::OverflowError when the date lies outside the runtime's range.
[[nodiscard]] int32_t DateToJulian(QuillaneTimeMethods& quillane, platform::Date value);

}  // namespace ktv
