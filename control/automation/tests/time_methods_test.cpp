// The time conversion methods against a table of known times and against the
// C library's calendar for every day of their range.
#include <gtest/gtest.h>
#include <time.h>

#include <array>

#include "control/automation/tests/control_test_support.h"

namespace qp::testing {
namespace {

using Fields = std::array<int16_t, 6>;

Fields ToTime(CQuillaneCtrl& control, int32_t julian) {
    Fields f{-9, -9, -9, -9, -9, -9};
    control.JulianToTime(julian, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    return f;
}

int32_t ToJulian(CQuillaneCtrl& control, const Fields& f) {
    int32_t julian = -9;
    control.TimeToJulian(f[0], f[1], f[2], f[3], f[4], f[5], &julian);
    return julian;
}

TEST(TimeMethods, KnownTimes) {
    ControlRef control;
    const struct {
        int32_t julian;
        Fields fields;
    } cases[] = {
        {0, {2000, 1, 1, 0, 0, 0}},
        {86399, {2000, 1, 1, 23, 59, 59}},
        {5184000, {2000, 3, 1, 0, 0, 0}},
        {131371200, {2004, 2, 29, 12, 0, 0}},
        {2147483647, {2068, 1, 19, 3, 14, 7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToTime(*control, c.julian), c.fields) << c.julian;
        EXPECT_EQ(ToJulian(*control, c.fields), c.julian) << c.julian;
    }
    // Negative times are the start of the range.
    EXPECT_EQ(ToTime(*control, -1), (Fields{2000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(ToTime(*control, INT32_MIN), (Fields{2000, 1, 1, 0, 0, 0}));
    // Fields past their range add up.
    EXPECT_EQ(ToJulian(*control, {2001, 1, 32, 0, 0, 0}), ToJulian(*control, {2001, 2, 1, 0, 0, 0}));
    EXPECT_EQ(ToJulian(*control, {2001, 5, 3, 24, 0, 0}), ToJulian(*control, {2001, 5, 4, 0, 0, 0}));
}

TEST(TimeMethods, AMonthOutsideTheYearIsRefused) {
    ControlRef control;
    for (const int16_t month : {int16_t{0}, int16_t{13}, int16_t{-1}, int16_t{32767}}) {
        EXPECT_EQ(ToJulian(*control, {2010, month, 5, 1, 2, 3}), 0) << month;
    }
}

TEST(TimeMethods, EveryDayFrom2000To2068AgreesWithTheCLibrary) {
    ControlRef control;
    // Each day at a time that moves through the clock, so that every field is
    // compared somewhere.
    const time_t epoch_2000 = 946684800;
    for (int64_t day = 0;; ++day) {
        const int64_t seconds = day * 86400 + (day * 3607) % 86400;
        if (seconds > INT32_MAX) {
            break;
        }
        const time_t t = epoch_2000 + static_cast<time_t>(seconds);
        struct tm cal {};
        ASSERT_NE(gmtime_r(&t, &cal), nullptr);
        const Fields expected{static_cast<int16_t>(cal.tm_year + 1900), static_cast<int16_t>(cal.tm_mon + 1),
                              static_cast<int16_t>(cal.tm_mday),        static_cast<int16_t>(cal.tm_hour),
                              static_cast<int16_t>(cal.tm_min),         static_cast<int16_t>(cal.tm_sec)};
        const int32_t julian = static_cast<int32_t>(seconds);
        ASSERT_EQ(ToTime(*control, julian), expected) << day;
        ASSERT_EQ(ToJulian(*control, expected), julian) << day;
        struct tm back = cal;
        ASSERT_EQ(timegm(&back) - epoch_2000, seconds) << day;
    }
}

}  // namespace
}  // namespace qp::testing
