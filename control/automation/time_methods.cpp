// The time conversion methods: firmware JulianTime to calendar fields and back,
// computed here with the firmware's own date conversions.
#include "control/automation/quillane_ctrl.h"
#include "control/runtime/time/date_time.h"

namespace qp {

void CQuillaneCtrl::JulianToTime(int32_t JulianTime, int16_t* Year, int16_t* Month, int16_t* Day, int16_t* Hour,
                                 int16_t* Minute, int16_t* Second) {
    DateTime t;
    DateTimeFromJulian(t, JulianTime);
    *Year = static_cast<int16_t>(t.year);
    *Month = static_cast<int16_t>(t.month);
    *Day = static_cast<int16_t>(t.day);
    *Hour = static_cast<int16_t>(t.hour);
    *Minute = static_cast<int16_t>(t.minute);
    *Second = static_cast<int16_t>(t.second);
}

void CQuillaneCtrl::TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute,
                                 int16_t Second, int32_t* JulianTime) {
    // A month names an entry of the month tables; there is no time for any
    // other, so the result is the start of the range rather than a guess.
    if (Month < 1 || Month > 12) {
        *JulianTime = 0;
        return;
    }
    DateTime t;
    t.year = static_cast<uint16_t>(Year);
    t.month = static_cast<uint16_t>(Month);
    t.day = static_cast<uint16_t>(Day);
    t.hour = static_cast<uint16_t>(Hour);
    t.minute = static_cast<uint16_t>(Minute);
    t.second = static_cast<uint16_t>(Second);
    *JulianTime = static_cast<int32_t>(DateTimeToJulian(t));
}

}  // namespace qp
