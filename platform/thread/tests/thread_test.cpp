#include "platform/thread/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread/process_threads.h"

namespace platform {
namespace {

// The calling thread's nice value.
int OwnNice() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
}

// The nice value that a thread lowered to a priority shows: the priority's
// own, unless this process already runs nicer (a user may not raise it back).
void ExpectLoweredNice(int seen, int before, int priority_nice) {
    if (before <= priority_nice) {
        EXPECT_EQ(seen, priority_nice);
    } else {
        EXPECT_GE(seen, priority_nice);
    }
}

TEST(Thread, RunsBodyWithItsNameIdAndPriority) {
    std::atomic<ThreadId> seen_id{0};
    std::string seen_name;
    int seen_nice = -99;
    const int before = OwnNice();
    Thread t;
    ASSERT_TRUE(t.Start(
        "DataSearch-worker-long-name",
        [&] {
            seen_id = CurrentThreadId();
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen_name = name;
            seen_nice = OwnNice();
        },
        kPriorityLowest));
    EXPECT_NE(t.Id(), 0u);
    t.Join();
    EXPECT_EQ(seen_id.load(), t.Id());
    EXPECT_NE(t.Id(), CurrentThreadId());
    EXPECT_EQ(seen_name, "DataSearch-work");  // the system keeps 15 bytes
    // Below normal, a thread gets less of the processor: a higher nice value.
    ExpectLoweredNice(seen_nice, before, 5);
    // Joined, the object holds no thread and takes the next.
    EXPECT_TRUE(t.Start("again", [] {}));
    t.Join();
}

TEST(Thread, JoinTwiceAndStartTwiceAreHarmless) {
    Thread t;
    t.Join();  // never started
    ASSERT_TRUE(t.Start("a", [] {}));
    EXPECT_FALSE(t.Start("b", [] {})) << "a running thread cannot be started again";
    t.Join();
    t.Join();
    ASSERT_TRUE(t.Start("c", [] {})) << "a joined thread object can be reused";
}

TEST(Thread, ADetachedThreadRunsOnAfterItsObjectIsGone) {
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    {
        Thread t;
        ASSERT_TRUE(t.Start("detached", [&] {
            while (!go) {
                std::this_thread::yield();
            }
            done = true;
        }));
        t.Detach();
        // Detached, the object holds no thread and takes the next.
        EXPECT_TRUE(t.Start("after-detach", [] {}));
    }
    go = true;
    while (!done) {
        std::this_thread::yield();
    }
    // Nobody joins it: the program waits until the system has ended it.
    EXPECT_TRUE(WaitUntilOnlyThread(10000)) << OtherThreadNames().size();
}

TEST(ProcessThreads, OtherThreadsAreListedByNameUntilTheSystemHasEndedThem) {
    EXPECT_TRUE(OtherThreadNames().empty());
    EXPECT_TRUE(WaitUntilOnlyThread(0));
    std::atomic<bool> go{false};
    Thread t;
    ASSERT_TRUE(t.Start("lister-worker", [&] {
        while (!go) {
            std::this_thread::yield();
        }
    }));
    EXPECT_EQ(OtherThreadNames(), std::vector<std::string>{"lister-worker"});
    EXPECT_FALSE(WaitUntilOnlyThread(20)) << "the worker still runs";
    const std::string_view kept[] = {"lister-worker"};
    EXPECT_TRUE(WaitUntilOnlyThread(0, kept)) << "a thread kept to the end is not waited for";
    go = true;
    t.Detach();
    EXPECT_TRUE(WaitUntilOnlyThread(10000));
    EXPECT_TRUE(OtherThreadNames().empty());
}

TEST(Thread, APriorityTakesEffectOnItsOwnThreadOnlyAndNeverRaisesIt) {
    const int before = OwnNice();
    // Above normal needs privileges a user does not have: nothing changes.
    SetCurrentThreadPriority(kPriorityTimeCritical);
    EXPECT_EQ(OwnNice(), before);
    // Another thread lowered as far as it goes leaves this one as it was.
    int other = -99;
    Thread t;
    ASSERT_TRUE(t.Start("other", [&] { other = OwnNice(); }, kPriorityIdle));
    t.Join();
    ExpectLoweredNice(other, before, 19);
    EXPECT_EQ(OwnNice(), before);
    SetCurrentThreadPriority(kPriorityNormal);
}

}  // namespace
}  // namespace platform
