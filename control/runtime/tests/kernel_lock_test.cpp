/*
 * Tests a kernel lock whose uses are skipped while the shutdown flag is set, as well as outside a
 * runtime scope. The inspected state has an outer owner and depth for nesting and an inner pair
 * for the section beneath. Leaving a scope with the lock still held must give the section back, so
 * that the next scope starts with a free lock.
 */
#include "control/runtime/kernel_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "control/runtime/runtime_state.h"
#include "platform/thread/thread.h"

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
    // The join returns only once the helper got through, so a lock that is still held hangs the
    // test here.
    t.Join();
    return done;
}

// The outer depth counts all three locks while the inner depth stays at 1, so the section is left
// only by the last unlock.
TEST(KernelLock, NestedUseEntersTheSectionOnce) {
    RuntimeStateScope runtime;
    const uint32_t self = platform::CurrentThreadId();
    KernelLock();
    KernelLock();
    KernelLock();
    KernelLockState s = KernelLockInspect();
    EXPECT_EQ(s.outer_owner, self);
    EXPECT_EQ(s.outer_depth, 3);
    EXPECT_EQ(s.inner_owner, self);
    EXPECT_EQ(s.inner_depth, 1);
    KernelUnlock();
    KernelUnlock();
    KernelUnlock();
    s = KernelLockInspect();
    EXPECT_EQ(s.outer_owner, 0u);
    EXPECT_EQ(s.outer_depth, 0);
    EXPECT_EQ(s.inner_owner, 0u);
    EXPECT_EQ(s.inner_depth, 0);
    EXPECT_TRUE(FreeForAnotherThread());
}

TEST(KernelLock, DoesNothingBeforeTheStartOrAfterTheStop) {
    ASSERT_FALSE(KernelLockIsEnabled());
    KernelLock();
    EXPECT_EQ(KernelLockInspect().outer_depth, 0);
    EXPECT_EQ(KernelLockInspect().outer_owner, 0u);
    EXPECT_TRUE(FreeForAnotherThread());
    KernelUnlock();

    {
        RuntimeStateScope runtime;
        KernelLock();
        // From here the depth stays at 1: one lock and two unlocks are skipped. Once the flag is
        // cleared, the final unlock takes it from 1 to 0.
        ShutdownFlagSet();
        KernelLock();
        KernelUnlock();
        KernelUnlock();
        EXPECT_EQ(KernelLockInspect().outer_depth, 1) << "every use after the stop is skipped";
        ShutdownFlagClear();
        KernelUnlock();
    }
    EXPECT_EQ(KernelLockInspect().outer_depth, 0);
}

TEST(KernelLock, AStopThatLeavesTheLockHeldStillLetsTheNextStartTakeIt) {
    {
        RuntimeStateScope runtime;
        KernelLock();
        ShutdownFlagSet();
        KernelUnlock();  // skipped, as in the firmware stop
    }
    // The end of the scope has cleared the flag and released the section, though the unlock above
    // was skipped.
    EXPECT_FALSE(ShutdownFlagIsSet());
    EXPECT_EQ(KernelLockInspect().inner_depth, 0);
    RuntimeStateScope runtime;
    // Asked from another thread, because this one could re-enter a lock it still owned.
    EXPECT_TRUE(FreeForAnotherThread());
}

// Each of the four threads adds 20000 to an unsynchronised counter under two nested guards; the
// sum of 80000 relies on the lock being held until the outer guard ends.
TEST(KernelLock, KeepsThreadsApart) {
    RuntimeStateScope runtime;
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
