// Times of day as texts "hh:mm:ss": 24-hour, 12-hour with " AM" or " PM", and
// elapsed time in hours.
#pragma once

#include <cstdint>

#include "control/runtime/text/cell_string.h"
#include "control/runtime/time/date_time.h"

namespace qp {

enum TimeTextMode : int32_t {
    kTimeText24Hour = 0,
    kTimeText12Hour = 1,
    // Whole hours since 2000-01-01 00:00 counted with 365-day years, up to 99.
    kTimeTextElapsed = 2,
};

// Reads the hour from cells 0-1, the minute from cells 3-4 and the second from
// cells 6-7; in 12-hour mode the hour is 1 to 12 and a 'P' in cell 9 makes it
// afternoon. Cells that the text lacks read as nothing. False, with the time
// unchanged, for a time of day out of range; otherwise the date becomes
// 1 January 2000.
[[nodiscard]] bool ParseTimeText(DateTime& time, const CellString& text, int32_t mode);
// The hour padded to two cells with the pad character (plain digits when it is
// 0), then the minute and second as two digits each. An elapsed time beyond 99
// hours, or with a minute or second of 60 or more, is "99:99:99".
void FormatTimeText(const DateTime& time, CellString& out, int32_t mode, uint8_t pad);

}  // namespace qp
