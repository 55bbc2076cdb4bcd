/*
 * Exercises the window registry and the posted-message queue through their public calls, reading
 * stored names back through the probe. The tests create windows, post to them and pump the queue
 * by hand, so that counts and order can be checked between steps. Registry, queue and dispatcher
 * are shared by the whole process and outlive a test, which is why the fixture clears the
 * dispatcher and drains the queue afterwards.
 */
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/thread/thread.h"
#include "platform/window/tests/window_probe.h"

namespace platform {
namespace {

// Leaves no dispatcher and no queued message behind for the next test.
class WindowTest : public ::testing::Test {
protected:
    ~WindowTest() override {
        // The dispatcher goes first: it may refer to locals of a test body that has already
        // returned.
        SetPostedMessageDispatcher({});
        (void)DispatchPostedMessages();
    }
};

TEST_F(WindowTest, KeepsClassAndTitleUntilDestroyed) {
    const WindowHandle w = CreateWindow("BUTTON", "ClockInterrupt");
    ASSERT_NE(w, 0u);
    // Nothing in this test dispatches, so this message stays queued until the fixture drains it.
    EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
    EXPECT_EQ(WindowProbe::ClassName(w), "BUTTON");
    EXPECT_EQ(WindowProbe::Title(w), "ClockInterrupt");
    // Class and title are not keys: the same pair gives a second, separate window.
    const WindowHandle other = CreateWindow("BUTTON", "ClockInterrupt");
    EXPECT_NE(other, w);

    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0)) << "a destroyed window takes no messages";
    EXPECT_EQ(WindowProbe::Title(w), "");
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    EXPECT_TRUE(DestroyWindow(other));
}

TEST_F(WindowTest, PostedMessagesRunOnTheDispatchingThreadInPostOrder) {
    const ThreadId gui = CurrentThreadId();
    std::vector<intptr_t> seen;
    const WindowHandle w = CreateWindow("ControlWindow", "", [&](const WindowMessage& m) {
        EXPECT_EQ(CurrentThreadId(), gui);
        EXPECT_EQ(m.message, WM_USER);
        seen.push_back(m.lparam);
    });

    Thread poster;
    ASSERT_TRUE(poster.Start("poster", [&] {
        for (intptr_t i = 0; i < 100; ++i) {
            EXPECT_TRUE(PostMessage(w, WM_USER, 0, i));
        }
    }));
    // Once the thread is joined all 100 posts are complete, so the checks below do not depend on
    // timing.
    poster.Join();
    EXPECT_TRUE(seen.empty()) << "nothing runs before the host dispatches";
    EXPECT_EQ(DispatchPostedMessages(), 100);
    ASSERT_EQ(seen.size(), 100u);
    for (intptr_t i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    }
    EXPECT_EQ(DispatchPostedMessages(), 0);
    DestroyWindow(w);
}

TEST_F(WindowTest, MessagesForAMissingOrDestroyedWindowAreDropped) {
    int runs = 0;
    const WindowHandle w = CreateWindow("ControlWindow", "", [&](const WindowMessage&) { ++runs; });
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    // Handles count up by one, so w + 1000 has not been given out yet.
    EXPECT_FALSE(PostMessage(w + 1000, WM_USER, 0, 0));
    EXPECT_TRUE(PostMessage(w, WM_USER, 0, 0));
    DestroyWindow(w);
    // The count is of messages taken from the queue, so a dropped one still counts.
    EXPECT_EQ(DispatchPostedMessages(), 1);
    EXPECT_EQ(runs, 0);
}

TEST_F(WindowTest, AMessagePostedWhileDispatchingWaitsForTheNextDispatch) {
    int runs = 0;
    // Declared before the procedure, which captures the variable itself and reads the handle only
    // when it runs.
    WindowHandle w = 0;
    w = CreateWindow("ControlWindow", "", [&](const WindowMessage&) {
        if (++runs == 1) {
            PostMessage(w, WM_USER, 0, 0);
        }
    });
    PostMessage(w, WM_USER, 0, 0);
    EXPECT_EQ(DispatchPostedMessages(), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(DispatchPostedMessages(), 1);
    EXPECT_EQ(runs, 2);
    DestroyWindow(w);
}

TEST_F(WindowTest, TheDispatcherIsWokenWhenTheQueueStopsBeingEmpty) {
    std::atomic<int> wakes{0};
    const WindowHandle w = CreateWindow("ControlWindow", "");
    PostMessage(w, WM_USER, 0, 0);
    SetPostedMessageDispatcher([&] { ++wakes; });
    EXPECT_EQ(wakes, 1) << "a message queued before the dispatcher came is announced at once";
    PostMessage(w, WM_USER, 0, 0);
    EXPECT_EQ(wakes, 1) << "the queue was not empty";
    EXPECT_EQ(DispatchPostedMessages(), 2);
    PostMessage(w, WM_USER, 0, 0);
    // The dispatch emptied the queue, so this post wakes the dispatcher again.
    EXPECT_EQ(wakes, 2);
    SetPostedMessageDispatcher({});
    EXPECT_EQ(DispatchPostedMessages(), 1);
    PostMessage(w, WM_USER, 0, 0);
    EXPECT_EQ(wakes, 2);
    DestroyWindow(w);
}

}  // namespace
}  // namespace platform
