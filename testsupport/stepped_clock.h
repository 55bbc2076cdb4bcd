// The forms runtime's timers on a clock that stands still until a test moves
// it, so that a test of a 1000 ms redraw takes no real time.
#pragma once

#include <cstdint>

#include "platform/forms/timer.h"

namespace testsupport {

// Advance runs every timer that comes due on the way, at its own due time.
// Puts itself in place of the program's clock while it lives.
class SteppedClock : public platform::TimerClock {
public:
    SteppedClock();
    ~SteppedClock() override;
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    [[nodiscard]] int64_t NowMs() const override { return now_; }
    void WakeAt(int64_t due) override { wake_ = due; }
    void Advance(int64_t milliseconds);

private:
    int64_t now_ = 0;
    // The time the timers last asked to be woken at; -1: none counts.
    int64_t wake_ = -1;
};

}  // namespace testsupport
