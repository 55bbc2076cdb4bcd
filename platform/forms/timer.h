// The forms runtime's timer control on a clock that tests can swap: the program
// runs its timers on Qt's loop; tests put another clock
// (testsupport/stepped_clock.h, which a test moves on by hand) in its place.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

namespace platform {

class TimerScheduler;

// Where timers read the time and how they ask to be woken.
class TimerClock {
public:
    virtual ~TimerClock() = default;
    // Milliseconds from any fixed start; never goes back.
    [[nodiscard]] virtual int64_t NowMs() const = 0;
    // Asks for RunDueTimers at `due` (or as soon after as the clock can); a
    // later request replaces the earlier one. A negative time cancels it.
    virtual void WakeAt(int64_t due) = 0;

private:
    // Tests put their clock in place through their probe.
    friend struct TimerClockProbe;
    // Null puts Qt's back. Not owned. Timers that are counting start their
    // count afresh on the new clock.
    static void Use(TimerClock* clock);
};

// The clock in use: Qt's unless a test has put its own in place.
[[nodiscard]] TimerClock& TimerClockInUse();

// Runs the handlers of the timers that are due, earliest first (timers due at
// the same time in the order they were started). A clock calls it when woken.
void RunDueTimers();

// A timer of a form: while it is enabled and its interval is above 0, its
// handler runs every interval on the GUI thread. Turning it on, or changing its
// interval, starts the count afresh; turning it off stops it. A handler that is
// still running (inside a nested loop) when its timer comes due again is not
// entered twice: that tick is dropped. GUI thread only.
class Timer : public QObject {
public:
    // The design values: enabled, and the interval in milliseconds.
    Timer(QObject* parent, const QString& name, int32_t interval, bool enabled);
    ~Timer() override;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    [[nodiscard]] bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // A negative interval counts as 0.
    void SetInterval(int32_t milliseconds);

    // The timer's event.
    std::function<void()> OnTimer;

private:
    friend class TimerScheduler;
    // Tests read the interval through their probe.
    friend struct TimerProbe;
    void Restart();

    bool enabled_;
    int32_t interval_;
    bool running_ = false;  // inside OnTimer
    int64_t due_ = -1;      // -1 while the timer does not count
    uint64_t started_ = 0;  // order among timers due at the same time
};

}  // namespace platform
