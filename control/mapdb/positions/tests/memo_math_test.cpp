/*
 * Checks memoised math functions that share one table of slots, and the cosine and sine of whole
 * degrees. An argument's bits choose its slot, and a slot holds the last answer stored there
 * together with its function and argument. A cached answer equals a fresh one, so the tests tell
 * them apart by a trick: a sine of minus zero is planted in slot 2, and a later sine of plus zero
 * shows by its sign whether that entry is still there.
 */
#include "control/mapdb/positions/memo_math.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/thread/thread.h"
#include "testsupport/runtime_state_scope.h"

namespace qp {
namespace {

TEST(MemoMath, SlotIsTheLowWordOfTheBitsPlusTwo) {
    EXPECT_EQ(MemoSlot(1.0), 2);
    EXPECT_EQ(MemoSlot(2.0), 2);
    EXPECT_EQ(MemoSlot(0.0), 2);
    EXPECT_EQ(MemoSlot(-0.0), 2);
    // Adding 2 to the low word can carry out of the slot's range: 0xFFFFFFFF comes to 1 and 0xFFE
    // to 0x1000, which is slot 0. From 0x12347 only 0x347 remains. The sign of a zero lies in the
    // high word, so both zeros give slot 2.
    EXPECT_EQ(MemoSlot(std::bit_cast<double>(0x3FF00000FFFFFFFFull)), 1);
    EXPECT_EQ(MemoSlot(std::bit_cast<double>(0x3FF0000000000FFEull)), 0);
    EXPECT_EQ(MemoSlot(std::bit_cast<double>(0x3FF0000000012345ull)), 0x347);
}

// Slot 2 holds the arguments whose low word is 0 (0, 0.5, 1, 2, 12.5...).
// Sine keeps the sign of a zero: after MemoSin(-0.0) the slot gives -0 to
// MemoSin(0.0) too, until another function or argument takes the slot.
void PutSineOfMinusZeroInSlotTwo() {
    // Whatever held the slot (sine of +0 would answer -0 with +0) goes first.
    (void)MemoCos(2.0);
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(std::signbit(MemoSin(-0.0)));
}
bool SineOfZeroStillInSlotTwo() {
    // The probe disturbs what it looks at: if the entry is gone, it stores the sine of plus zero
    // in the slot. Plant the minus zero again before the next probe.
    return std::signbit(MemoSin(0.0));
}

TEST(MemoMath, EveryFunctionAnswersAsTheMathLibraryAndTakesItsSlot) {
    struct Case {
        double (*memo)(double);
        double (*reference)(double);
        double x;  // in slot 2
    };
    // Each argument needs a low word of 0 to compete for slot 2. The lambdas pick the double
    // overload of each library function, which has no single address to take.
    const Case cases[] = {
        {MemoCos, [](double v) { return std::cos(v); }, 0.75},
        {MemoSin, [](double v) { return std::sin(v); }, 0.75},
        {MemoAcos, [](double v) { return std::acos(v); }, 0.25},
        {MemoAsin, [](double v) { return std::asin(v); }, -0.25},
        {MemoTan, [](double v) { return std::tan(v); }, 1.25},
        {MemoAtan, [](double v) { return std::atan(v); }, 12.5},
        {MemoExp, [](double v) { return std::exp(v); }, 3.25},
        {MemoSqrt, [](double v) { return std::sqrt(v); }, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ASSERT_EQ(MemoSlot(c.x), 2);
        PutSineOfMinusZeroInSlotTwo();
        EXPECT_EQ(c.memo(c.x), c.reference(c.x));
        EXPECT_FALSE(SineOfZeroStillInSlotTwo()) << "the answer did not take its slot";
        // The probe has just taken the slot, so this answer has to be worked out again and must
        // still be exact.
        EXPECT_EQ(c.memo(c.x), c.reference(c.x));
    }
}

TEST(MemoMath, OneSlotServesOneFunctionAndOneArgumentAtATime) {
    // Sine and cosine of one argument share its slot, as do 0.5, 1.0 and 2.0:
    // each call evicts the other and every answer is still right.
    struct Case {
        double (*memo)(double);
        double (*reference)(double);
        double x;
    };
    const Case cases[] = {
        {MemoCos, [](double v) { return std::cos(v); }, 0.0}, {MemoCos, [](double v) { return std::cos(v); }, 0.5},
        {MemoSin, [](double v) { return std::sin(v); }, 0.5}, {MemoSin, [](double v) { return std::sin(v); }, 1.0},
        {MemoTan, [](double v) { return std::tan(v); }, 2.0},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.x);
            PutSineOfMinusZeroInSlotTwo();
            EXPECT_TRUE(SineOfZeroStillInSlotTwo());
            EXPECT_EQ(c.memo(c.x), c.reference(c.x));
            EXPECT_FALSE(SineOfZeroStillInSlotTwo());
        }
    }
    // An argument of another slot leaves this one alone.
    ASSERT_NE(MemoSlot(0.7), 2);
    PutSineOfMinusZeroInSlotTwo();
    EXPECT_EQ(MemoCos(0.7), std::cos(0.7));
    EXPECT_TRUE(SineOfZeroStillInSlotTwo());
}

TEST(MemoMath, PlusAndMinusZeroShareAnEntry) {
    EXPECT_EQ(MemoCos(-0.0), 1.0);
    EXPECT_EQ(MemoCos(0.0), 1.0);
    // The functions that keep a zero's sign answer +0 from the slot that -0
    // filled, which was not rewritten.
    for (double (*memo)(double) : {MemoSin, MemoAsin, MemoTan, MemoAtan, MemoSqrt}) {
        (void)MemoCos(2.0);
        // The cosine call before this clears any zero entry, so minus zero is really computed.
        // Plus zero then compares equal to the stored argument and gets the stored answer, sign
        // included.
        EXPECT_TRUE(std::signbit(memo(-0.0)));
        EXPECT_TRUE(std::signbit(memo(0.0)));
    }
}

TEST(MemoMath, OutOfDomainGivesNaNAndNaNNeverMatches) {
    PutSineOfMinusZeroInSlotTwo();
    EXPECT_TRUE(std::isnan(MemoAcos(2.0)));
    EXPECT_FALSE(SineOfZeroStillInSlotTwo()) << "the NaN took the slot like any other answer";
    EXPECT_TRUE(std::isnan(MemoAsin(-1.5)));
    EXPECT_TRUE(std::isnan(MemoSqrt(-1.0)));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, so the second call cannot match an entry left by the first.
    // The cosine of 0 afterwards must not pick up a stored NaN either.
    EXPECT_TRUE(std::isnan(MemoCos(nan)));
    EXPECT_TRUE(std::isnan(MemoCos(nan)));
    EXPECT_EQ(MemoCos(0.0), 1.0);
}

TEST(MemoMath, ThreadsSharingSlotsUnderTheKernelLockGetTheirOwnAnswers) {
    testsupport::RuntimeStateScope runtime;
    std::atomic<int> wrong{0};
    const auto hammer = [&](double base) {
        // Whole numbers this small have a low word of 0, so both threads keep overwriting slot 2.
        // A function, argument and answer taken from different writes would show as a wrong
        // result.
        for (int i = 0; i < 20000; ++i) {
            // 1.0 + i and 2.0 + i collide for small i (low words equal).
            const double x = base + i;
            if (MemoSin(x) != std::sin(x) || MemoCos(x) != std::cos(x)) {
                ++wrong;
            }
        }
    };
    platform::Thread other;
    ASSERT_TRUE(other.Start("memo", [&] { hammer(2.0); }));
    hammer(1.0);
    // The join comes before the count is read and before the locals that the other thread uses by
    // reference go away.
    other.Join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CosDeg, QuadrantsAndSignedZeros) {
    // Expected values are cosines rounded to float and widened again, which allows exact
    // comparison. Other quadrants fold onto 0 to 90 degrees: 100 gives minus the value for 80, 200
    // minus that for 20, and 300 that for 60.
    const auto table = [](int d) {
        return static_cast<double>(static_cast<float>(std::cos(d * std::numbers::pi / 180.0)));
    };
    EXPECT_EQ(CosDeg(0), 1.0);
    EXPECT_EQ(CosDeg(360), 1.0);
    EXPECT_EQ(CosDeg(-1), table(1));
    EXPECT_EQ(CosDeg(180), -1.0);
    EXPECT_EQ(CosDeg(100), -table(80));
    EXPECT_EQ(CosDeg(200), -table(20));
    EXPECT_EQ(CosDeg(300), table(60));

    // Minus zero equals 0.0, so the sign needs its own check. SinDeg(0) agrees with CosDeg(-90) in
    // this, as a sine taken 90 degrees back along the cosine would.
    const double zeros[] = {CosDeg(270), CosDeg(-90), SinDeg(0)};
    for (double z : zeros) {
        EXPECT_EQ(z, 0.0);
        EXPECT_TRUE(std::signbit(z));
    }
    EXPECT_EQ(CosDeg(90), 0.0);
    EXPECT_FALSE(std::signbit(CosDeg(90)));
    EXPECT_EQ(SinDeg(90), 1.0);
    EXPECT_EQ(SinDeg(-90), -1.0);
}

TEST(CosDeg, EverySixteenBitAngleMatchesTheCosineOfItsDegrees) {
    // The counter is an int because a 16-bit one could never pass 32767 and end the loop. The
    // tolerance of 1e-7 leaves room for rounding to float, which is off by at most about 3e-8 for
    // values up to 1.
    for (int d = -32768; d <= 32767; ++d) {
        const double radians = (d % 360) * std::numbers::pi / 180.0;
        ASSERT_NEAR(CosDeg(static_cast<int16_t>(d)), std::cos(radians), 1e-7) << d;
        ASSERT_NEAR(SinDeg(static_cast<int16_t>(d)), std::sin(radians), 1e-7) << d;
    }
}

}  // namespace
}  // namespace qp
