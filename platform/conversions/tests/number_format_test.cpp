#include "platform/conversions/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/conversions/numbers.h"

namespace platform {
namespace {

struct FormatCase {
    double value;
    const char* pattern;
    const char* text;
};

TEST(Format, WritesDigitPlaceholders) {
    const FormatCase cases[] = {
        {45.5, "#0.00000000", "45.50000000"},
        {123.456, "##0.00000000", "123.45600000"},
        {0.0001, "#0.00000000", "0.00010000"},
        {0.0, "#0", "0"},
        {1234.0, "#0", "1234"},  // the integer part is never cut
        {7.0, "00", "07"},
        {7.5, "00.000", "07.500"},
        {1e20, "0", "100000000000000000000"},
        {1e-20, "0.00", "0.00"},
        {2.0 / 3.0, "0.000000", "0.666667"},
        {1.5, "#####0.0#", "1.5"},  // optional places drop their zeros
        {1.25, "#####0.0#", "1.25"},
        {1.256, "#####0.0#", "1.26"},
        {-1.5, "0.0", "-1.5"},
        {-0.001, "0.00", "0.00"},  // no sign on a value that rounds to zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format(c.value, c.pattern), c.text) << c.value << " with " << c.pattern;
    }
}

TEST(Format, RoundsHalvesAwayFromZeroAtFifteenDigits) {
    const FormatCase cases[] = {
        {2.5, "0", "3"},
        {0.125, "0.00", "0.13"},
        {5.25, "00.0", "05.3"},
        {99.5, "0", "100"},
        {9.999, "0.00", "10.00"},
        {-2.5, "0", "-3"},
        {1.005, "0.00", "1.01"},  // 1.00499999999999989... in
                                  // binary, 1.005 in 15 digits
        {0.285, "0.00", "0.29"},  // likewise below the half in binary
        {59.95, "00.0", "60.0"},  // callers that must not show 60 carry first
        {0.015, "0.00", "0.02"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format(c.value, c.pattern), c.text) << c.value << " with " << c.pattern;
    }
}

// Leaves digits in the stack memory the next call's buffers will take.
[[gnu::noinline]] void DirtyTheStack() {
    volatile char digits[512];
    for (char& c : const_cast<char(&)[512]>(digits)) {
        c = '3';
    }
}

TEST(Format, ReadsOnlyTheDigitsItWrote) {
    // The exponent once ran on into whatever stood after the written digits.
    for (const FormatCase& c : {FormatCase{1.5, "0.00", "1.50"}, FormatCase{123.0, "0", "123"},
                                FormatCase{0.0625, "0.0000", "0.0625"}}) {
        DirtyTheStack();
        EXPECT_EQ(Format(c.value, c.pattern), c.text) << c.value;
    }
}

TEST(Format, RejectsWhatItCannotWrite) {
    EXPECT_THROW((void)Format(1.0, "0.0.0"), std::invalid_argument);
    EXPECT_THROW((void)Format(1.0, "0,000"), std::invalid_argument);
    EXPECT_THROW((void)Format(std::nan(""), "0"), OverflowError);
    EXPECT_THROW((void)Format(HUGE_VAL, "0"), OverflowError);
}

TEST(FormatText, RightAlignsWithoutCutting) {
    EXPECT_EQ(FormatText("5", "@@"), " 5");
    EXPECT_EQ(FormatText("45", "@@@"), " 45");
    EXPECT_EQ(FormatText("123", "@@"), "123");
    EXPECT_EQ(FormatText("", "@@@"), "   ");
    EXPECT_THROW((void)FormatText("5", "@#"), std::invalid_argument);
}

}  // namespace
}  // namespace platform
