/*
 * Exercises the event flag group: setting flags collects bits, the event fires once the required
 * mask is complete, and a wait takes that event back. The first tests stay on one thread and read
 * flags and event directly; the later ones use real threads, because a lost wake shows only
 * between a setter and a waiter. The last one covers the group after its destroy.
 */
#include "control/runtime/sync/event_flag_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/sync/tests/event_probe.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"

namespace qp {
namespace {

// The group requires bit 0 only. Bit 3 stays stored without a signal; completing the mask clears
// the whole word, bit 3 included, so the flags read 0 and not 8.
TEST(EventFlagGroup, ARequiredBitSignalsAndOtherBitsAreOnlyStored) {
    EventFlagGroup group(1);
    EventFlagGroupSet(group, 1u << 3);
    EXPECT_EQ(group.flags.load(), 1u << 3);
    EXPECT_FALSE(platform::EventProbe::Signalled(*group.event));
    EventFlagGroupSet(group, 1);
    EXPECT_TRUE(platform::EventProbe::Signalled(*group.event));
    EXPECT_EQ(group.flags.load(), 0u);
    EventFlagGroupWait(group);
    EXPECT_FALSE(platform::EventProbe::Signalled(*group.event)) << "the waiter resets the event";
}

// Each of bits 0 to 12 is set twice, 26 sets in all, so a group that counted sets instead of
// collecting bits would fire early. The mask stands at 0x1FFF until bit 13 completes 0x3FFF.
TEST(EventFlagGroup, AllFourteenDistinctBitsAreNeeded) {
    EventFlagGroup group(0x3FFF);
    for (int row = 0; row < 13; ++row) {
        EventFlagGroupSet(group, 1u << row);
        EventFlagGroupSet(group, 1u << row);
    }
    EXPECT_FALSE(platform::EventProbe::Signalled(*group.event));
    EXPECT_EQ(group.flags.load(), 0x1FFFu);
    EventFlagGroupSet(group, 1u << 13);
    EXPECT_TRUE(platform::EventProbe::Signalled(*group.event));
    EXPECT_EQ(group.flags.load(), 0u);
}

TEST(EventFlagGroup, FourteenThreadsWakeTheWaiter) {
    EventFlagGroup group(0x3FFF);
    std::vector<std::unique_ptr<platform::Thread>> threads;
    for (int row = 0; row < 14; ++row) {
        threads.push_back(std::make_unique<platform::Thread>());
        ASSERT_TRUE(threads.back()->Start("task", [&group, row] { EventFlagGroupSet(group, 1u << row); }));
    }
    EventFlagGroupWait(group);
    // The threads hold a reference to the group, so they are joined before it goes out of scope.
    for (auto& t : threads) {
        t->Join();
    }
    EXPECT_EQ(group.flags.load(), 0u);
}

TEST(EventFlagGroup, AWakeWhileTheTaskIsBusyIsNotLost) {
    EventFlagGroup group(1);
    std::atomic<int> rounds{0};
    std::atomic<bool> busy{false};
    std::atomic<bool> release{false};
    platform::Thread task;
    ASSERT_TRUE(task.Start("task", [&] {
        for (int i = 0; i < 2; ++i) {
            EventFlagGroupWait(group);
            busy = true;
            // Only the first round is held here, which keeps the task outside its wait while the
            // second set arrives.
            while (i == 0 && !release) {
                platform::SleepMs(1);
            }
            ++rounds;
        }
    }));
    EventFlagGroupSet(group, 1);
    while (!busy) {
        platform::SleepMs(1);
    }
    EventFlagGroupSet(group, 1);  // arrives while the task works
    release = true;
    const uint32_t start = platform::GetTickCount();
    while (rounds < 2 && platform::TickDiff(platform::GetTickCount(), start) < 10000) {
        platform::SleepMs(1);
    }
    // The count is taken before the rescue set below, so that set cannot turn a lost wake into a
    // pass.
    const int seen = rounds;
    if (seen < 2) {
        EventFlagGroupSet(group, 1);  // lets the task end so that the failure is reported
    }
    task.Join();
    EXPECT_EQ(seen, 2);
}

// The last two calls carry no expectation: the test passes when both return with the event gone,
// and a wait that blocked would hang it.
TEST(EventFlagGroup, DestroyClosesTheEvent) {
    EventFlagGroup group(1);
    EventFlagGroupDestroy(group);
    EXPECT_EQ(group.event, nullptr);
    EXPECT_EQ(group.lock.owner.load(), kRecursiveLockDestroyed);
    EventFlagGroupSet(group, 1);
    EventFlagGroupWait(group);
}

}  // namespace
}  // namespace qp
