// The millisecond tick count and sleeping: a 32-bit counter of milliseconds that
// wraps every 49.7 days, read from the monotonic clock.
#pragma once

#include <cstdint>

namespace platform {

// Where the tick count is read: the monotonic clock. Tests put another in
// place through their probe (testsupport/tick_source_probe.h;
// testsupport/shifted_ticks.h puts the counter where a test wants it).
class TickSource {
public:
    // Milliseconds since an arbitrary start; never goes back. Any thread.
    [[nodiscard]] virtual uint64_t Milliseconds() const = 0;

protected:
    ~TickSource() = default;

private:
    friend struct TickSourceProbe;
    // Null puts the monotonic clock back. Not owned; a source must outlive
    // every reading of the tick count that may have begun while it was in
    // place.
    static void Use(const TickSource* source);
};

// The source in use.
[[nodiscard]] const TickSource& TickSourceInUse();

// Milliseconds since an arbitrary start, truncated to 32 bits.
[[nodiscard]] uint32_t GetTickCount();

// Elapsed milliseconds from `earlier` to `later` across a wrap of the counter.
[[nodiscard]] constexpr uint32_t TickDiff(uint32_t later, uint32_t earlier) {
    return later - earlier;
}

void SleepMs(uint32_t ms);

}  // namespace platform
