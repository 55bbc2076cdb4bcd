/*
 * Checks the parsing and formatting of time texts with tables of cases, one loop per direction.
 * The parse loop also checks that a refused text leaves the time as it was, and the format loop
 * that old output is replaced. Elapsed times are built from a count of seconds, because they run
 * past one day.
 */
#include "control/runtime/time/time_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qp {
namespace {

std::string Text(const CellString& s) {
    return CellStringToText(s).Get();
}

struct ParseCase {
    const char* text;
    int32_t mode;
    bool ok;
    uint16_t hour, minute, second;
};

TEST(ParseTimeText, ReadsTwentyFourAndTwelveHourTimes) {
    // The refused rows sit just outside a limit, such as 24 hours, minute 60 or hour 13 in 12-hour
    // mode. An empty text reads as hour 0, which is midnight in 24-hour mode but below the 12-hour
    // range.
    const ParseCase cases[] = {
        {"19:05:09", 0, true, 19, 5, 9},
        {"07:05:09 PM", 1, true, 19, 5, 9},
        {"07:05:09 AM", 1, true, 7, 5, 9},
        {"12:00:00 AM", 1, true, 0, 0, 0},
        {"12:30:00 PM", 1, true, 12, 30, 0},
        {" 7:05:09 PM", 1, true, 19, 5, 9},
        {"13:00:00", 1, false, 0, 0, 0},
        {"00:00:00 AM", 1, false, 0, 0, 0},
        {"24:00:00", 0, false, 0, 0, 0},
        {"23:60:00", 0, false, 0, 0, 0},
        {"23:59:60", 0, false, 0, 0, 0},
        {"-1:00:00", 0, false, 0, 0, 0},
        {"23:59:59", 0, true, 23, 59, 59},
        {"07:05", 0, true, 7, 5, 0},  // cells the text lacks read as nothing
        {"", 0, true, 0, 0, 0},
        {"", 1, false, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        // The fields run from second to year. These values differ from any accepted result, so a
        // refused parse that wrote to the time would show.
        DateTime t{1, 2, 3, 4, 5, 2010};
        EXPECT_EQ(ParseTimeText(t, CellStringFromText(c.text, -1), c.mode), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(t, (DateTime{c.second, c.minute, c.hour, 1, 1, 2000})) << c.text;
        } else {
            EXPECT_EQ(t, (DateTime{1, 2, 3, 4, 5, 2010})) << c.text;
        }
    }
}

struct FormatCase {
    DateTime time;
    int32_t mode;
    uint8_t pad;
    const char* text;
};

// For 30 * 3600 + 62 seconds this gives 2 January 2000, 06:01:02, which the elapsed mode writes as
// 30:01:02.
DateTime Elapsed(int32_t seconds) {
    DateTime t;
    DateTimeFromJulian(t, seconds);
    return t;
}

TEST(FormatTimeText, WritesEachMode) {
    const FormatCase cases[] = {
        {{9, 5, 19, 1, 1, 2000}, 1, 0, "7:05:09 PM"},    {{0, 0, 0, 1, 1, 2000}, 1, 0, "12:00:00 AM"},
        {{0, 30, 12, 1, 1, 2000}, 1, 0, "12:30:00 PM"},  {{9, 5, 7, 1, 1, 2000}, 0, 0, "7:05:09"},
        {{9, 5, 7, 1, 1, 2000}, 0, ' ', " 7:05:09"},     {{9, 5, 7, 1, 1, 2000}, 0, '0', "07:05:09"},
        {{9, 5, 19, 1, 1, 2000}, 0, '0', "19:05:09"},    {Elapsed(30 * 3600 + 62), 2, '0', "30:01:02"},
        {Elapsed(99 * 3600 + 3599), 2, '0', "99:59:59"}, {Elapsed(100 * 3600), 2, '0', "99:99:99"},
        {{60, 0, 0, 1, 1, 2000}, 2, '0', "99:99:99"},    {{0, 0, 0, 1, 13, 2000}, 2, '0', "99:99:99"},
    };
    for (const FormatCase& c : cases) {
        // The old text must be gone afterwards, since FormatTimeText replaces its output and does
        // not append to it.
        CellString out = CellStringFromText("old", -1);
        FormatTimeText(c.time, out, c.mode, c.pad);
        EXPECT_EQ(Text(out), c.text);
    }
}

}  // namespace
}  // namespace qp
