/*
 * Checks number helpers that turn a byte count into megabyte text, pack two small numbers into one
 * as five times the first plus the second, and choose the larger or smaller of two values. The
 * cases concentrate on the edges: rounding direction, negative values, the 16-bit range and ties.
 */
#include "program/data/small_numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "platform/conversions/numbers.h"

namespace ktv {
namespace {

TEST(FormatMegabytes, RoundsUpToTheNextHundredth) {
    struct Case {
        int32_t bytes;
        std::string text;
    };
    // One hundredth is 10485.76 bytes, so 10485 still rounds up to 0.01 while 10486 needs 0.02.
    // Rounding is upward for negatives too: -1 becomes zero, written without a minus sign.
    const Case cases[] = {
        {0, "0.00"},         {1, "0.01"},     {1048576, "1.00"}, {1048577, "1.01"},      {1572864, "1.50"},
        {3670016, "3.50"},   {10485, "0.01"}, {10486, "0.02"},   {INT32_MAX, "2048.00"}, {-1, "0.00"},
        {-1048576, "-1.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatMegabytes(c.bytes), c.text) << c.bytes;
    }
}

TEST(PackedPair, PacksAndUnpacks) {
    EXPECT_EQ(Mul5Add(3, 2), 17);
    EXPECT_EQ(Div5(17), 3);
    EXPECT_EQ(Mod5(17), 2);
    EXPECT_EQ(Div5(-17), -3);  // toward zero
    EXPECT_EQ(Mod5(-17), -2);  // with the value's sign
    for (int16_t a = 0; a < 200; ++a) {
        // The second number stays within 0 to 4, as 5 would carry into the first and not unpack
        // again.
        for (int16_t b = 0; b <= 4; ++b) {
            const int16_t packed = Mul5Add(a, b);
            EXPECT_EQ(Div5(packed), a);
            EXPECT_EQ(Mod5(packed), b);
        }
    }
}

TEST(PackedPair, ResultsBeyondSixteenBitsOverflow) {
    EXPECT_EQ(Mul5Add(6553, 2), 32767);
    EXPECT_THROW((void)Mul5Add(6553, 3), platform::OverflowError);
    EXPECT_EQ(Mul5Add(-6553, -3), -32768);
    EXPECT_THROW((void)Mul5Add(-6554, 0), platform::OverflowError);
    // 163839 / 5 is 32767 after the cut toward zero, the last quotient that fits 16 bits; 163840
    // gives 32768. A remainder always fits, even for INT32_MIN.
    EXPECT_EQ(Div5(163839), 32767);
    EXPECT_THROW((void)Div5(163840), platform::OverflowError);
    EXPECT_THROW((void)Div5(INT32_MIN), platform::OverflowError);
    EXPECT_EQ(Mod5(INT32_MIN), -3);
}

TEST(MaxMin, ChooseTheSecondOnTies) {
    EXPECT_EQ(Max(1.5, 2.0), 2.0);
    EXPECT_EQ(Max(2.0, 1.5), 2.0);
    EXPECT_EQ(Min(-3, 2), -3);
    EXPECT_EQ(Min(2, -3), -3);
    // On equal values the second is returned: visible for signed zeros.
    EXPECT_TRUE(std::signbit(Max(0.0, -0.0)));
    EXPECT_EQ(Min(INT32_MIN, INT32_MAX), INT32_MIN);
}

}  // namespace
}  // namespace ktv
