/*
 * Tests events for timing, for signals set before or during a wait, and for the difference between
 * manual and auto reset. Time limits are measured with GetTickCount and TickDiff, and other
 * threads act as setters or waiters. EventProbe looks at the flag without using up an auto-reset
 * signal.
 */
#include "platform/sync/event.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/sync/tests/event_probe.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"

namespace platform {
namespace {

TEST(Event, TimedWaitTimesOutNoEarlierThanAsked) {
    Event e(EventReset::Manual);
    const uint32_t start = GetTickCount();
    EXPECT_EQ(e.Wait(50), WaitResult::TimedOut);
    EXPECT_GE(TickDiff(GetTickCount(), start), 50u);
    EXPECT_EQ(e.Wait(0), WaitResult::TimedOut);
}

TEST(Event, SetBeforeTheWaitIsNotLost) {
    for (auto reset : {EventReset::Manual, EventReset::Auto}) {
        Event e(reset);
        e.Set();
        const uint32_t start = GetTickCount();
        EXPECT_EQ(e.Wait(1000), WaitResult::Signalled);
        // The result alone would not show a slow return, so the time is checked too, at half the
        // wait's limit.
        EXPECT_LT(TickDiff(GetTickCount(), start), 500u) << "the wait did not return at once";
    }
}

TEST(Event, ManualStaysSignalledUntilResetAutoLetsOneThrough) {
    Event manual(EventReset::Manual, true);
    EXPECT_EQ(manual.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(manual.Wait(0), WaitResult::Signalled);
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), WaitResult::TimedOut);

    Event automatic(EventReset::Auto);
    automatic.Set();
    // A Wait(0) here would take the signal and make the next line time out.
    EXPECT_TRUE(EventProbe::Signalled(automatic));
    EXPECT_EQ(automatic.Wait(0), WaitResult::Signalled);
    EXPECT_FALSE(EventProbe::Signalled(automatic));
    EXPECT_EQ(automatic.Wait(0), WaitResult::TimedOut);
}

TEST(Event, WaitForeverWakesOnSetFromAnotherThread) {
    Event e(EventReset::Auto);
    Thread setter;
    ASSERT_TRUE(setter.Start("setter", [&] {
        // Gives the main thread time to start waiting; an earlier Set would be kept anyway.
        SleepMs(20);
        e.Set();
    }));
    EXPECT_EQ(e.Wait(kWaitForever), WaitResult::Signalled);
    setter.Join();
}

// One signal lets one waiter through, however late the waiters come to wait,
// and goes with it.
TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
    Event e(EventReset::Auto);
    std::atomic<int> woken{0};
    Thread a, b;
    auto waiter = [&] {
        if (e.Wait(10000) == WaitResult::Signalled)
            ++woken;
    };
    ASSERT_TRUE(a.Start("a", waiter));
    ASSERT_TRUE(b.Start("b", waiter));
    SleepMs(50);
    e.Set();
    // Polls for the first waiter for up to about 10 s, so a loaded machine does not fail the test.
    for (int waited = 0; woken.load() == 0 && waited < 10000; waited += 10) {
        SleepMs(10);
    }
    ASSERT_EQ(woken.load(), 1);
    // Leaves a wrongly released second waiter time to show itself in the count.
    SleepMs(100);
    EXPECT_EQ(woken.load(), 1) << "the second waiter is still waiting";
    EXPECT_EQ(e.Wait(0), WaitResult::TimedOut) << "the signal went with the waiter it let through";
    // The second waiter needs a signal of its own before it can be joined without running out its
    // timeout.
    e.Set();
    a.Join();
    b.Join();
    EXPECT_EQ(woken.load(), 2);
}

}  // namespace
}  // namespace platform
