#include "platform/forms/timer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/event_loop.h"
#include "testsupport/stepped_clock.h"

namespace platform {
namespace {

struct Fired {
    std::vector<std::string> names;
    std::vector<int64_t> times;
};

// A timer that notes its name and the clock's time each time it fires.
std::unique_ptr<Timer> Noting(Fired& fired, const char* name, int32_t interval, bool enabled) {
    auto timer = std::make_unique<Timer>(nullptr, name, interval, enabled);
    Timer* t = timer.get();
    timer->OnTimer = [&fired, t] {
        fired.names.push_back(t->objectName().toStdString());
        fired.times.push_back(TimerClockInUse().NowMs());
    };
    return timer;
}

TEST(Timer, FiresInOrderOnTheSteppedClockAndStopsWhenDisabled) {
    testsupport::SteppedClock clock;
    Fired fired;
    auto a = Noting(fired, "a", 100, true);
    auto b = Noting(fired, "b", 250, true);
    auto off = Noting(fired, "off", 50, false);
    auto zero = Noting(fired, "zero", 0, true);  // an interval of 0 never fires
    clock.Advance(99);
    EXPECT_TRUE(fired.names.empty());
    clock.Advance(401);
    EXPECT_EQ(fired.names, (std::vector<std::string>{"a", "a", "b", "a", "a", "b", "a"}));
    EXPECT_EQ(fired.times, (std::vector<int64_t>{100, 200, 250, 300, 400, 500, 500}));
    a->SetEnabled(false);
    fired = {};
    clock.Advance(1000);
    EXPECT_EQ(fired.names, (std::vector<std::string>{"b", "b", "b", "b"}));
    EXPECT_EQ(a->objectName(), "a");
}

TEST(Timer, RestartingPutsOffTheTick) {
    testsupport::SteppedClock clock;
    Fired fired;
    auto redraw = Noting(fired, "tmrRedraw", 1000, false);
    // A one-shot delayed redraw: each call disables, sets the interval and
    // enables, and the handler disables the timer.
    Timer* t = redraw.get();
    auto noting = t->OnTimer;
    t->OnTimer = [t, noting] {
        t->SetEnabled(false);
        noting();
    };
    const auto redraw_after = [t](int32_t ms) {
        t->SetEnabled(false);
        t->SetInterval(ms);
        t->SetEnabled(true);
    };
    redraw_after(200);
    clock.Advance(100);
    redraw_after(200);
    clock.Advance(100);
    redraw_after(200);
    clock.Advance(1000);
    EXPECT_EQ(fired.times, (std::vector<int64_t>{400}));
    // A new interval on a running timer also starts the count afresh.
    fired = {};
    t->SetEnabled(true);
    clock.Advance(150);
    t->SetInterval(300);
    clock.Advance(299);
    EXPECT_TRUE(fired.times.empty());
    clock.Advance(1);
    EXPECT_EQ(fired.times, (std::vector<int64_t>{1650}));
    // Turning on a timer that is on does not restart it.
    fired = {};
    t->SetInterval(100);
    t->SetEnabled(true);
    clock.Advance(60);
    t->SetEnabled(true);
    clock.Advance(40);
    EXPECT_EQ(fired.times, (std::vector<int64_t>{1750}));
}

TEST(Timer, HandlersMayStartStopAndDestroyTimers) {
    testsupport::SteppedClock clock;
    Fired fired;
    auto transfer = Noting(fired, "tmrTransfer", 1, false);
    auto progress = std::make_unique<Timer>(nullptr, "tmrProgress", 1, true);
    // The progress timer starts the transfer timer and then destroys itself.
    progress->OnTimer = [&] {
        transfer->SetEnabled(true);
        progress.reset();
    };
    clock.Advance(3);
    EXPECT_EQ(progress, nullptr);
    EXPECT_EQ(fired.times, (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(TimerClockInUse().NowMs(), 3);
}

TEST(Timer, AHandlerInsideANestedLoopIsNotEnteredAgain) {
    testsupport::SteppedClock clock;
    int entered = 0;
    int other = 0;
    Timer outer(nullptr, "outer", 10, true);
    Timer inner(nullptr, "inner", 10, true);
    inner.OnTimer = [&] { ++other; };
    // The handler moves the clock on from inside itself, as a modal loop run
    // by a handler lets time pass.
    outer.OnTimer = [&] {
        ++entered;
        if (entered == 1) {
            clock.Advance(30);
        }
    };
    clock.Advance(10);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(other, 4);  // at 10, then 20, 30 and 40 inside the outer handler
    clock.Advance(10);
    EXPECT_EQ(entered, 2);
}

TEST(Timer, RunsOnQtsLoopWithTheRealClock) {
    QEventLoop loop;
    int ticks = 0;
    Timer timer(nullptr, "tmrTransfer", 1, true);
    timer.OnTimer = [&] {
        if (++ticks == 3) {
            timer.SetEnabled(false);
            loop.quit();
        }
    };
    Timer guard(nullptr, "guard", 10000, true);
    guard.OnTimer = [&] { loop.quit(); };
    loop.exec();
    EXPECT_EQ(ticks, 3);
    DoEvents();
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace platform
