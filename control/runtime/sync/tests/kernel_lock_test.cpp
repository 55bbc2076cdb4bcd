/*
 * Checks the kernel lock at its two layers: an outer owner and depth that count nested use, and
 * the recursive lock beneath, which is entered once for the outermost use. A runtime scope enables
 * the lock for a test, and outside such a scope lock and unlock must change nothing. The probe
 * reads the bookkeeping from the calling thread, while a helper thread shows whether the lock is
 * really free, since the owner itself could always re-enter.
 */
#include "control/runtime/sync/kernel_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "control/runtime/sync/tests/kernel_lock_probe.h"
#include "platform/thread/thread.h"
#include "platform/timebase/timebase.h"
#include "testsupport/runtime_state_scope.h"

namespace qp {
namespace {

// True when another thread can take and give back the kernel lock.
bool FreeForAnotherThread() {
    std::atomic<bool> done{false};
    platform::Thread t;
    if (!t.Start("probe", [&] {
            KernelLock();
            KernelUnlock();
            done = true;
        })) {
        return false;
    }
    // A lock left held blocks the helper for good, so that failure shows as a hang in this join.
    // False is returned when the helper cannot start.
    t.Join();
    return done;
}

// Three locks give an outer depth of 3 over an inner depth of 1; only the third unlock clears both
// owners.
TEST(KernelLock, NestedUseEntersTheSectionOnce) {
    testsupport::RuntimeStateScope runtime;
    const uint32_t self = platform::CurrentThreadId();
    KernelLock();
    KernelLock();
    KernelLock();
    KernelLockProbe::State s = KernelLockProbe::Inspect();
    EXPECT_EQ(s.outer_owner, self);
    EXPECT_EQ(s.outer_depth, 3);
    EXPECT_EQ(s.inner_owner, self);
    EXPECT_EQ(s.inner_depth, 1);
    KernelUnlock();
    KernelUnlock();
    KernelUnlock();
    s = KernelLockProbe::Inspect();
    EXPECT_EQ(s.outer_owner, 0u);
    EXPECT_EQ(s.outer_depth, 0);
    EXPECT_EQ(s.inner_owner, 0u);
    EXPECT_EQ(s.inner_depth, 0);
    EXPECT_TRUE(FreeForAnotherThread());
}

TEST(KernelLock, DoesNothingBeforeTheStartOrAfterTheStop) {
    ASSERT_FALSE(KernelLockIsEnabled());
    KernelLock();
    EXPECT_EQ(KernelLockProbe::Inspect().outer_depth, 0);
    EXPECT_EQ(KernelLockProbe::Inspect().outer_owner, 0u);
    EXPECT_TRUE(FreeForAnotherThread());
    KernelUnlock();

    {
        testsupport::RuntimeStateScope runtime;
        // Left locked on purpose, so that the scope ends while its thread is still inside.
        KernelLock();
    }
    EXPECT_FALSE(KernelLockIsEnabled());
    KernelLock();
    KernelUnlock();
    // This is one unlock more than the locks made since the scope ended. It must be skipped as
    // well, or the depth would not read 0 below.
    KernelUnlock();
    const KernelLockProbe::State s = KernelLockProbe::Inspect();
    EXPECT_EQ(s.outer_depth, 0) << "every use after the stop is skipped";
    EXPECT_EQ(s.inner_depth, 0) << "the stop gave back the section its thread still held";
    EXPECT_TRUE(FreeForAnotherThread());
}

// The threads that wind down at the stop free their mailboxes and messages after
// the shutdown flag is set; the lock keeps them apart until the stop disables it.
TEST(KernelLock, KeepsLockingAfterTheShutdownFlagIsSet) {
    testsupport::RuntimeStateScope runtime;
    KernelLock();
    std::atomic<bool> entered{false};
    platform::Thread waiter;
    ASSERT_TRUE(waiter.Start("waiter", [&] {
        KernelLock();
        entered = true;
        KernelUnlock();
    }));
    // Gives the waiter time to block on the held lock before the flag is set; the second sleep
    // gives a thread wrongly let in time to show itself.
    platform::SleepMs(20);
    ShutdownFlagSet();
    platform::SleepMs(20);
    EXPECT_FALSE(entered) << "the flag let a second thread in";
    KernelUnlock();
    waiter.Join();
    EXPECT_TRUE(entered) << "a thread that was blocked when the flag came got the lock once it was free";
    EXPECT_EQ(KernelLockProbe::Inspect().inner_depth, 0);
    EXPECT_TRUE(FreeForAnotherThread());
}

// The counter is a plain integer, so overlapping increments could be lost and the total fall short
// of 4 x 20000 = 80000. The nested guards also check that the inner unlock does not free the lock.
TEST(KernelLock, KeepsThreadsApart) {
    testsupport::RuntimeStateScope runtime;
    int64_t counter = 0;
    std::vector<std::unique_ptr<platform::Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<platform::Thread>());
        ASSERT_TRUE(threads.back()->Start("kernel", [&] {
            for (int i = 0; i < 20000; ++i) {
                KernelLockGuard outer;
                KernelLockGuard inner;
                ++counter;
            }
        }));
    }
    for (auto& t : threads) {
        t->Join();
    }
    EXPECT_EQ(counter, 80000);
}

}  // namespace
}  // namespace qp
