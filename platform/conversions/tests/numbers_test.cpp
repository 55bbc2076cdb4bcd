/*
 * Pins down how Val reads a number from the front of a text, and how RoundHalfEven, CInt and CLng
 * turn a double into a whole number. CInt and CLng are expected to round first and check their
 * range afterwards. Failing cases in the tables print their input.
 */
#include "platform/conversions/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace platform {
namespace {

struct ValCase {
    std::string text;
    double value;
};

TEST(Val, ReadsTheLeadingNumber) {
    const ValCase cases[] = {
        {"45\xC2\xB0"
         "30.000'",
         45.0},  // stops at the degree sign
        {"  -12.5xyz", -12.5},
        {"1 2 3", 123.0},  // blanks inside the number are skipped
        {"\t\n7", 7.0},
        {"- 3", -3.0},
        {"+4", 4.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1.2.3", 1.2},
        {"12,5", 12.0},
        {"1e3", 1000.0},
        {"2D2", 200.0},
        {"1.5E-1", 0.15},
        {"1e", 1.0},
        {"1e-", 1.0},
        {"1e+2x", 100.0},
        {"1e 2", 100.0},
        {"007", 7.0},
        {"0e99999999999999", 0.0},
        {"1e-400", 0.0},  // too small for a Double
    };
    for (const auto& c : cases) {
        // The comparison allows a few units in the last place, so 0.15 need not match bit for bit.
        EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
    }
}

TEST(Val, TextWithoutANumberGivesZero) {
    for (const char* text : {"", "   ", "abc", "-", "+-1", ".", "e5", "\xC2\xB0"}) {
        EXPECT_EQ(Val(text), 0.0) << text;
    }
}

TEST(Val, NumberBeyondADoubleOverflows) {
    EXPECT_THROW((void)Val("1e400"), OverflowError);
    EXPECT_THROW((void)Val("-" + std::string(400, '9')), OverflowError);
    // This exponent does not fit 64 bits, so reading its digits must not wrap round to a small
    // one.
    EXPECT_THROW((void)Val("1e99999999999999999999"), OverflowError);
}

struct RoundCase {
    double value;
    double whole;
};

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const RoundCase cases[] = {
        {0.5, 0.0},   {1.5, 2.0},     {2.5, 2.0},     {3.5, 4.0},
        {-0.5, 0.0},  {-1.5, -2.0},   {-2.5, -2.0},   {2.49, 2.0},
        {2.51, 3.0},  {599.5, 600.0}, {598.5, 598.0}, {59999.5, 60000.0},
        {-7.2, -7.0}, {-7.7, -8.0},   {1e300, 1e300}, {4503599627370497.0, 4503599627370497.0},
    };
    for (const auto& c : cases) {
        // Zero and minus zero compare equal here. 4503599627370497 is 2^52 + 1, where adding 0.5
        // and flooring would give ...498.
        EXPECT_EQ(RoundHalfEven(c.value), c.whole) << c.value;
    }
}

TEST(CIntCLng, RoundIntoTheirWidthOrOverflow) {
    EXPECT_EQ(CInt(32767.4), 32767);
    EXPECT_EQ(CInt(-32768.5), -32768);  // the even neighbour still fits
    EXPECT_EQ(CInt(2.5), 2);
    // The even neighbour is 32768, one above the 16-bit maximum.
    EXPECT_THROW((void)CInt(32767.5), OverflowError);
    EXPECT_THROW((void)CInt(-32769.0), OverflowError);
    EXPECT_EQ(CLng(-2147483648.5), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CLng(2147483646.5), 2147483646);
    EXPECT_THROW((void)CLng(2147483647.5), OverflowError);
    // NaN compares false with both bounds, so a plain below-or-above check would let it through.
    EXPECT_THROW((void)CLng(std::nan("")), OverflowError);
    EXPECT_THROW((void)CLng(std::numeric_limits<double>::infinity()), OverflowError);
}

}  // namespace
}  // namespace platform
