// The millisecond tick count and sleeping: a 32-bit counter of milliseconds that
// wraps every 49.7 days, read from the monotonic clock.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, truncated to 32 bits.
[[nodiscard]] uint32_t GetTickCount();

// Elapsed milliseconds from `earlier` to `later` across a wrap of the counter.
[[nodiscard]] constexpr uint32_t TickDiff(uint32_t later, uint32_t earlier) {
    return later - earlier;
}

void SleepMs(uint32_t ms);

// Shifts every later tick reading by `offset` ms, so that tests can put the
// counter just before its wrap. Zero restores the plain reading.
void SetTickOffsetForTest(uint32_t offset);

}  // namespace platform
