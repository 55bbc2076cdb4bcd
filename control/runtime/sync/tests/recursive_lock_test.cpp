/*
 * Tests the recursive lock's nesting, its exclusion between threads and its behaviour while the
 * shutdown flag is set. The tests follow owner and depth through enters and leaves, and the last
 * one also looks at the platform section beneath. The flag is process-wide, so a test that sets it
 * must clear it before it ends.
 */
#include "control/runtime/sync/recursive_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include "control/runtime/sync/shutdown_flag.h"

#include "platform/thread/thread.h"

namespace qp {
namespace {

// The owner stays recorded while the depth falls from 2 to 1 and goes to 0 with the last leave.
// The destructor later repeats the explicit destroy, which only stores the same marker again.
TEST(RecursiveLock, EntersNestAndTheLastLeaveFreesIt) {
    RecursiveLock lock;
    EXPECT_EQ(lock.owner.load(), 0u);
    RecursiveLockEnter(lock);
    RecursiveLockEnter(lock);
    EXPECT_EQ(lock.owner.load(), platform::CurrentThreadId());
    EXPECT_EQ(lock.depth, 2);
    RecursiveLockLeave(lock);
    EXPECT_EQ(lock.owner.load(), platform::CurrentThreadId());
    RecursiveLockLeave(lock);
    EXPECT_EQ(lock.owner.load(), 0u);
    EXPECT_EQ(lock.depth, 0);
    RecursiveLockDestroy(lock);
    EXPECT_EQ(lock.owner.load(), kRecursiveLockDestroyed);
}

TEST(RecursiveLock, KeepsOtherThreadsOut) {
    RecursiveLock lock;
    int64_t counter = 0;
    std::vector<std::unique_ptr<platform::Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<platform::Thread>());
        ASSERT_TRUE(threads.back()->Start("locker", [&] {
            for (int i = 0; i < 20000; ++i) {
                RecursiveLockGuard outer(lock);
                RecursiveLockGuard inner(lock);
                ++counter;
            }
        }));
    }
    for (auto& t : threads) {
        t->Join();
    }
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(lock.owner.load(), 0u);
}

TEST(RecursiveLock, TheShutdownFlagSkipsEnteringButAHolderStillGivesTheLockBack) {
    RecursiveLock lock;
    ShutdownFlagSet();
    // The enter is skipped, so the owner stays 0 and the leave below returns before its assertion
    // on the depth.
    RecursiveLockEnter(lock);
    EXPECT_EQ(lock.depth, 0);
    EXPECT_EQ(lock.owner.load(), 0u);
    RecursiveLockLeave(lock);
    EXPECT_EQ(lock.depth, 0);
    ShutdownFlagClear();

    RecursiveLockEnter(lock);
    ShutdownFlagSet();
    // Skipped even for the holder, so the depth stays 1 and a single leave frees the lock. The
    // second leave then finds owner 0 and returns early.
    RecursiveLockEnter(lock);
    EXPECT_EQ(lock.depth, 1);
    RecursiveLockLeave(lock);  // the holder gives the lock back
    EXPECT_EQ(lock.depth, 0);
    EXPECT_EQ(lock.owner.load(), 0u);
    RecursiveLockLeave(lock);  // no longer held: skipped
    EXPECT_EQ(lock.depth, 0);
    ShutdownFlagClear();
    EXPECT_EQ(lock.section.Owner(), 0u) << "the lock is free again";
    EXPECT_EQ(lock.section.Depth(), 0u);
}

}  // namespace
}  // namespace qp
