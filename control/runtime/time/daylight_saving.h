// Daylight-saving rules and the 25 regions that units offer. A rule names a day
// of a month as the n-th or last given weekday from a day on; a region starts
// and ends daylight saving by two rules at one local hour. The rows are the
// rules the units were made with and stay as they are.
#pragma once

#include <array>
#include <cstdint>

#include "control/runtime/time/date_time.h"

namespace qp {

struct DaylightSavingRule {
    // 1 to 4: the first to fourth given weekday on or after the day; 6: the last
    // given weekday from the day to the end of the month; others: the day itself.
    int32_t week_code;
    // 0 Sunday to 6 Saturday.
    int32_t weekday;
    uint16_t day;
    uint16_t month;
};

struct DaylightSavingRegion {
    DaylightSavingRule start;
    DaylightSavingRule end;
    // The local hour of both changes.
    uint16_t hour;
    const char* name;
};

inline constexpr int32_t kDaylightSavingRegionCount = 25;
// The regions by row, 0 to 24.
extern const std::array<DaylightSavingRegion, kDaylightSavingRegionCount> kDaylightSavingRegions;

// The moment a rule gives in a year. A weekday outside 0 to 6 matches no day, so
// such a rule gives the day itself.
[[nodiscard]] JulianTime DstRuleDate(int32_t week_code, int32_t weekday, int32_t month, int32_t year, int32_t hour,
                                     int32_t day);
// Whether daylight saving is on at that local time in the region; false for a
// row outside the table.
[[nodiscard]] bool IsDaylightSaving(const DateTime& time, int32_t region);

}  // namespace qp
