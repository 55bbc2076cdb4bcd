#include "control/mapdb/positions/memo_math.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "control/runtime/sync/runtime_state.h"
#include "platform/thread/thread.h"

namespace qp {
namespace {

TEST(MemoMath, SlotIsTheLowWordOfTheBitsPlusTwo) {
    EXPECT_EQ(MemoSlot(1.0), 2);
    EXPECT_EQ(MemoSlot(2.0), 2);
    EXPECT_EQ(MemoSlot(0.0), 2);
    EXPECT_EQ(MemoSlot(-0.0), 2);
    EXPECT_EQ(MemoSlot(std::bit_cast<double>(0x3FF00000FFFFFFFFull)), 1);
    EXPECT_EQ(MemoSlot(std::bit_cast<double>(0x3FF0000000000FFEull)), 0);
    EXPECT_EQ(MemoSlot(std::bit_cast<double>(0x3FF0000000012345ull)), 0x347);
}

TEST(MemoMath, EveryFunctionAnswersAsTheMathLibraryAndTagsItsSlot) {
    struct Case {
        double (*memo)(double);
        double (*reference)(double);
        uint8_t tag;
        double x;
    };
    const Case cases[] = {
        {MemoCos, [](double v) { return std::cos(v); }, kMemoTagCos, 0.7},
        {MemoSin, [](double v) { return std::sin(v); }, kMemoTagSin, 0.7},
        {MemoAcos, [](double v) { return std::acos(v); }, kMemoTagAcos, 0.3},
        {MemoAsin, [](double v) { return std::asin(v); }, kMemoTagAsin, -0.3},
        {MemoTan, [](double v) { return std::tan(v); }, kMemoTagTan, 1.2},
        {MemoAtan, [](double v) { return std::atan(v); }, kMemoTagAtan, 12.5},
        {MemoExp, [](double v) { return std::exp(v); }, kMemoTagExp, 3.25},
        {MemoSqrt, [](double v) { return std::sqrt(v); }, kMemoTagSqrt, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tag));
        EXPECT_EQ(c.memo(c.x), c.reference(c.x));
        const MemoCacheEntry e = MemoCacheInspect(MemoSlot(c.x));
        EXPECT_EQ(e.tag, c.tag);
        EXPECT_EQ(e.argument, c.x);
        EXPECT_EQ(e.result, c.reference(c.x));
        // The second answer comes from the slot.
        EXPECT_EQ(c.memo(c.x), c.reference(c.x));
    }
}

TEST(MemoMath, OneSlotServesOneFunctionAndOneArgumentAtATime) {
    // Sine and cosine of one argument share its slot, as do 1.0 and 2.0: each
    // call evicts the other and every answer is still right.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(MemoSin(0.5), std::sin(0.5));
        EXPECT_EQ(MemoCacheInspect(MemoSlot(0.5)).tag, kMemoTagSin);
        EXPECT_EQ(MemoCos(0.5), std::cos(0.5));
        EXPECT_EQ(MemoCacheInspect(MemoSlot(0.5)).tag, kMemoTagCos);
    }
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(MemoCos(1.0), std::cos(1.0));
        EXPECT_EQ(MemoCacheInspect(2).argument, 1.0);
        EXPECT_EQ(MemoCos(2.0), std::cos(2.0));
        EXPECT_EQ(MemoCacheInspect(2).argument, 2.0);
    }
}

TEST(MemoMath, PlusAndMinusZeroShareAnEntry) {
    EXPECT_EQ(MemoCos(-0.0), 1.0);
    EXPECT_EQ(MemoCos(0.0), 1.0);
    // Answered from the slot that -0 filled, which was not rewritten.
    EXPECT_TRUE(std::signbit(MemoCacheInspect(2).argument));

    EXPECT_TRUE(std::signbit(MemoSin(-0.0)));
    EXPECT_TRUE(std::signbit(MemoSin(0.0)));
}

TEST(MemoMath, OutOfDomainGivesNaNAndNaNNeverMatches) {
    EXPECT_TRUE(std::isnan(MemoAcos(2.0)));
    EXPECT_EQ(MemoCacheInspect(MemoSlot(2.0)).tag, kMemoTagAcos);
    EXPECT_TRUE(std::isnan(MemoAsin(-1.5)));
    EXPECT_TRUE(std::isnan(MemoSqrt(-1.0)));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(MemoCos(nan)));
    EXPECT_TRUE(std::isnan(MemoCos(nan)));
    EXPECT_EQ(MemoCos(0.0), 1.0);
}

TEST(MemoMath, ThreadsSharingSlotsUnderTheKernelLockGetTheirOwnAnswers) {
    RuntimeStateScope runtime;
    std::atomic<int> wrong{0};
    const auto hammer = [&](double base) {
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
    other.Join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CosDeg, QuadrantsAndSignedZeros) {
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
    for (int d = -32768; d <= 32767; ++d) {
        const double radians = (d % 360) * std::numbers::pi / 180.0;
        ASSERT_NEAR(CosDeg(static_cast<int16_t>(d)), std::cos(radians), 1e-7) << d;
        ASSERT_NEAR(SinDeg(static_cast<int16_t>(d)), std::sin(radians), 1e-7) << d;
    }
}

}  // namespace
}  // namespace qp
