// The one way in for tests to the interval a timer was given.
#pragma once

#include <cstdint>

#include "platform/forms/timer.h"

namespace platform {

struct TimerProbe {
    [[nodiscard]] static int32_t Interval(const Timer& timer) { return timer.interval_; }
};

}  // namespace platform
