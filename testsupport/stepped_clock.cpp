#include "testsupport/stepped_clock.h"

#include <algorithm>

namespace platform {

// The one way in to the timers' clock.
struct TimerClockProbe {
    static void Use(TimerClock* clock) { TimerClock::Use(clock); }
};

}  // namespace platform

namespace testsupport {

SteppedClock::SteppedClock() {
    platform::TimerClockProbe::Use(this);
}

SteppedClock::~SteppedClock() {
    platform::TimerClockProbe::Use(nullptr);
}

void SteppedClock::Advance(int64_t milliseconds) {
    const int64_t target = now_ + std::max<int64_t>(milliseconds, 0);
    // Every run of the timers asks for the next wake, so the loop ends once
    // no timer is due by the target.
    while (wake_ >= 0 && wake_ <= target) {
        now_ = std::max(now_, wake_);
        platform::RunDueTimers();
    }
    // A handler may have moved the clock further on from inside.
    now_ = std::max(now_, target);
}

}  // namespace testsupport
