/*
 * Checks the re-entrant lock from both sides: one thread nests enters and watches owner and depth,
 * then a second thread tries to get in while the first still holds it. An Event tells the holder
 * that the other thread is about to enter.
 */
#include "platform/sync/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/sync/event.h"

namespace platform {
namespace {

TEST(CriticalSection, NestsForItsOwnerAndRecordsOwnerAndDepth) {
    CriticalSection cs;
    EXPECT_EQ(cs.Owner(), 0u);
    cs.Enter();
    cs.Enter();
    cs.Enter();
    EXPECT_EQ(cs.Owner(), CurrentThreadId());
    EXPECT_EQ(cs.Depth(), 3u);
    cs.Leave();
    cs.Leave();
    // Two of three leaves still keep the owner.
    EXPECT_EQ(cs.Owner(), CurrentThreadId());
    cs.Leave();
    EXPECT_EQ(cs.Owner(), 0u);
    EXPECT_EQ(cs.Depth(), 0u);
}

TEST(CriticalSection, KeepsOtherThreadsOutUntilFullyLeft) {
    CriticalSection cs;
    Event entered(EventReset::Manual);
    std::atomic<bool> other_in{false};
    cs.Enter();
    cs.Enter();
    const ThreadId holder = CurrentThreadId();
    Thread other;
    ASSERT_TRUE(other.Start("other", [&] {
        // Runs while the main thread holds the lock and waits for the event, so the owner cannot
        // change under this check.
        EXPECT_EQ(cs.Owner(), holder);
        entered.Set();
        cs.Enter();
        other_in = true;
        EXPECT_EQ(cs.Owner(), CurrentThreadId());
        cs.Leave();
    }));
    ASSERT_EQ(entered.Wait(5000), WaitResult::Signalled);
    cs.Leave();
    EXPECT_FALSE(other_in.load()) << "one leave of two must keep the lock";
    cs.Leave();
    // The join guarantees that the other thread has entered and left before the final checks.
    other.Join();
    EXPECT_TRUE(other_in.load());
    EXPECT_EQ(cs.Owner(), 0u);
}

}  // namespace
}  // namespace platform
