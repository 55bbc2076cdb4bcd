// Time texts over cell strings.
#include "control/runtime/time/time_text.h"

#include "control/runtime/text/number_text.h"

namespace qp {
namespace {

// The two cells from `first` as a number; cells past the end read as nothing.
int32_t TwoCellField(const CellString& text, int32_t first) {
    const int32_t length = CellStringLength(text);
    if (first >= length) {
        // This is why "07:05" parses with second 0.
        return 0;
    }
    // The end cell is inclusive. When the text stops after the first cell, that cell is read
    // alone, so "19:05:9" has second 9.
    const int32_t last = first + 1 < length ? first + 1 : first;
    return CellStringToInt(CellStringSub(text, first, last));
}

void AppendTwoDigits(CellString& out, int32_t value) {
    CellStringAppend(out, FormatIntPadded(value, 2, '0'));
}

}  // namespace

bool ParseTimeText(DateTime& time, const CellString& text, int32_t mode) {
    // The fields are taken by position; the separators in cells 2 and 5 are not looked at.
    int32_t hour = TwoCellField(text, 0);
    const int32_t minute = TwoCellField(text, 3);
    const int32_t second = TwoCellField(text, 6);
    if (mode == kTimeText12Hour) {
        // The check must precede the conversion below, which turns 12 into 0 and would make hour 0
        // look valid.
        if (hour < 1 || hour > 12) {
            return false;
        }
        // With 12 as 0, adding 12 for the afternoon is right for each hour: 12:30 PM becomes 0 +
        // 12 = 12, and 12:00 AM stays 0.
        if (hour == 12) {
            hour = 0;
        }
        if (CellStringLength(text) > 9 && *CellStringCellAt(text, 9) == CharCell{0, 'P'}) {
            hour += 12;
        }
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return false;
    }
    // Assigned after the last check, so a refused text leaves the caller's time alone.
    time =
        DateTime{static_cast<uint16_t>(second), static_cast<uint16_t>(minute), static_cast<uint16_t>(hour), 1, 1, 2000};
    return true;
}

void FormatTimeText(const DateTime& time, CellString& out, int32_t mode, uint8_t pad) {
    int32_t hour = time.hour;
    if (mode == kTimeText12Hour) {
        if (hour > 12) {
            hour -= 12;
        } else if (hour == 0) {
            hour = 12;
        }
    } else if (mode == kTimeTextElapsed) {
        // Guards the index into kDaysBeforeMonth; a month outside 1 to 12 ends in the overflow
        // text.
        const bool month_known = time.month >= 1 && time.month <= 12;
        if (month_known) {
            // The constant makes 1 January 2000 day 0: 2000 * 365 + 0 + 1 - 730001 = 0. For 2
            // January at 06:00 the day is 1, and the hour becomes 6 + 24 = 30.
            hour += 24 * (time.year * 365 + kDaysBeforeMonth[time.month - 1] + time.day - 730001);
        }
        if (!month_known || hour > 99 || time.minute >= 60 || time.second >= 60) {
            out = CellStringFromText("99:99:99", -1);
            return;
        }
    }
    out = pad != 0 ? FormatIntPadded(hour, 2, pad) : CellStringFromInt(hour, false);
    CellStringAppendChar(out, ':');
    AppendTwoDigits(out, time.minute);
    CellStringAppendChar(out, ':');
    AppendTwoDigits(out, time.second);
    if (mode == kTimeText12Hour) {
        // Tests the hour of the time, not the local one, which is already folded: 19 has become 7
        // and would read as AM.
        CellStringAppend(out, CellStringFromText(time.hour < 12 ? " AM" : " PM", -1));
    }
}

}  // namespace qp
