#include "platform/timebase/timebase.h"

#include <gtest/gtest.h>

#include "testsupport/shifted_ticks.h"

namespace platform {
namespace {

struct TickDiffCase {
    uint32_t later;
    uint32_t earlier;
    uint32_t elapsed;
};

TEST(TickDiff, CountsAcrossTheWrap) {
    const TickDiffCase cases[] = {
        {1000, 900, 100},    {5, 0xFFFFFFFBu, 10},  // the counter wrapped between the readings
        {0, 0xFFFFFFFFu, 1}, {0x80000000u, 0x7FFFFFFFu, 1}, {42, 42, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TickDiff(c.later, c.earlier), c.elapsed) << c.later << " - " << c.earlier;
    }
}

TEST(TickCount, AdvancesWithSleepAcrossAWrap) {
    // Put the counter 30 ms before its wrap, sleep past it and measure.
    testsupport::ShiftedTicks ticks;
    ticks.SetOffset(0xFFFFFFFFu - GetTickCount() - 30u);
    const uint32_t before = GetTickCount();
    SleepMs(60);
    const uint32_t after = GetTickCount();

    EXPECT_GT(before, 0xFFFFFF00u);
    EXPECT_LT(after, before) << "the counter did not wrap";
    EXPECT_GE(TickDiff(after, before), 60u);
    EXPECT_LT(TickDiff(after, before), 2000u);
}

}  // namespace
}  // namespace platform
