// The region table and the search for a rule's day.
#include "control/runtime/time/daylight_saving.h"

#include <array>
#include <cstddef>

namespace qp {

// Each rule lists week code, weekday, day and month: {6, 0, 1, 10} is the last Sunday from 1
// October on. IsDaylightSaving takes the row number as the region, so moving a row changes what a
// given number means.
constexpr std::array<DaylightSavingRegion, kDaylightSavingRegionCount> kDaylightSavingRegions{{
    {{1, 0, 1, 4}, {6, 0, 1, 10}, 2, "United States"},
    {{6, 0, 1, 3}, {6, 0, 1, 10}, 1, "European Union"},
    {{6, 0, 1, 3}, {6, 0, 1, 10}, 1, "United Kindom"},
    {{1, 0, 1, 4}, {6, 0, 1, 10}, 2, "Canada"},
    {{1, 0, 1, 4}, {6, 0, 1, 10}, 2, "Mexico"},
    {{6, 0, 1, 10}, {6, 0, 1, 3}, 2, "Austrailia"},
    {{1, 0, 1, 10}, {6, 0, 1, 3}, 2, "Austrailia - Tasmania"},
    {{1, 0, 1, 10}, {6, 0, 1, 2}, 2, "Brazil"},
    {{2, 6, 1, 10}, {2, 6, 1, 3}, 0, "Chile"},
    {{0, 0, 1, 4}, {6, 0, 1, 10}, 2, "Cuba"},
    {{6, 5, 1, 4}, {6, 4, 1, 9}, 2, "Egypt"},
    {{1, 0, 8, 9}, {1, 0, 6, 4}, 2, "Falklands"},
    {{1, 0, 1, 11}, {6, 0, 1, 2}, 2, "Fiji"},
    {{6, 0, 1, 3}, {6, 0, 1, 10}, 2, "Former states of USSR"},
    {{6, 0, 1, 3}, {6, 0, 1, 10}, 1, "Greenland"},
    {{0, 0, 1, 4}, {0, 0, 1, 10}, 2, "Iraq"},
    {{1, 5, 1, 4}, {1, 5, 1, 9}, 2, "Israel"},
    {{6, 0, 1, 3}, {6, 0, 1, 10}, 2, "Lebanon, Kirgizstan"},
    {{6, 0, 1, 3}, {6, 0, 1, 9}, 2, "Mongolia"},
    {{1, 0, 1, 9}, {1, 0, 1, 4}, 2, "Namibia"},
    {{1, 0, 1, 10}, {3, 0, 1, 3}, 2, "New Zealand"},
    {{1, 5, 15, 4}, {1, 5, 15, 10}, 2, "Palestine"},
    {{1, 0, 1, 10}, {6, 6, 1, 2}, 2, "Paraguay"},
    {{0, 0, 1, 4}, {0, 0, 1, 10}, 2, "Syria"},
    {{1, 6, 1, 10}, {1, 6, 15, 4}, 2, "Tonga"},
}};

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// 0 Sunday to 6 Saturday; 2000-01-01 was a Saturday.
int32_t Weekday(int64_t days_since_2000) {
    // Day 0 gives 6, Saturday. The second modulo brings negative remainders from dates before 2000
    // back into 0 to 6.
    return static_cast<int32_t>(((days_since_2000 + 6) % 7 + 7) % 7);
}

// Finds the moment of a rule as 64-bit seconds: it takes the rule's day at the given hour and adds
// whole days until the wanted weekday. Codes or weekdays that match nothing leave the day itself.
int64_t RuleSeconds(const DaylightSavingRule& rule, int32_t year, int32_t hour) {
    const DateTime start{0, 0, static_cast<uint16_t>(hour), rule.day, rule.month, static_cast<uint16_t>(year)};
    const int64_t t = SecondsSince2000(start);
    const int64_t first_day = DaysSince2000(year, rule.month, rule.day);
    if (rule.weekday < 0 || rule.weekday > 6) {
        return t;
    }
    const int32_t w = Weekday(first_day);
    if (rule.week_code >= 1 && rule.week_code <= 4) {
        // The 7 keeps the difference from going negative. For the first Sunday from 1 April 2004,
        // a Thursday, it is (0 - 4 + 7) % 7 = 3, which gives 4 April.
        const int32_t to_first = (rule.weekday - w + 7) % 7;
        return t + (to_first + 7 * (rule.week_code - 1)) * kSecondsPerDay;
    }
    if (rule.week_code == 6) {
        // Stays -1 when the weekday does not occur again in the month, as with a Monday from 25
        // February 2004, a Wednesday with four days left. The rule then gives its own day.
        int64_t last = -1;
        const int32_t days_left = DaysInMonth(rule.month, year) - rule.day;
        for (int32_t k = 0; k <= days_left; ++k) {
            // Later matches overwrite earlier ones, so the last one in the month remains.
            if ((w + k) % 7 == rule.weekday) {
                last = k;
            }
        }
        return last < 0 ? t : t + last * kSecondsPerDay;
    }
    return t;
}

}  // namespace

JulianTime DstRuleDate(int32_t week_code, int32_t weekday, int32_t month, int32_t year, int32_t hour, int32_t day) {
    const DaylightSavingRule rule{week_code, weekday, static_cast<uint16_t>(day), static_cast<uint16_t>(month)};
    return static_cast<JulianTime>(static_cast<uint64_t>(RuleSeconds(rule, year, hour)));
}

bool IsDaylightSaving(const DateTime& time, int32_t region) {
    if (region < 0 || region >= kDaylightSavingRegionCount) {
        return false;
    }
    const DaylightSavingRegion& r = kDaylightSavingRegions[static_cast<size_t>(region)];
    // Both changes are taken in the calendar year of the time asked about, and compared before any
    // cut to 32 bits, which could turn their order around.
    const int64_t s = RuleSeconds(r.start, time.year, r.hour);
    const int64_t e = RuleSeconds(r.end, time.year, r.hour);
    const int64_t t = SecondsSince2000(time);
    // The start belongs to the period and the end does not: with a change at 2, 02:00:00 on the
    // end day is already off.
    if (s < e) {
        return s <= t && t < e;
    }
    // The period runs over the new year, so the time is inside it after the start or before the
    // end. A row from October to March is on in January and December and off in July.
    if (s > e) {
        return t >= s || t < e;
    }
    return false;
}

}  // namespace qp
