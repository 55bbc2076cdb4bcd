// Tick count and sleep on the monotonic clock.
#include "platform/timebase/timebase.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace platform {
namespace {

class MonotonicTicks final : public TickSource {
public:
    constexpr MonotonicTicks() = default;
    [[nodiscard]] uint64_t Milliseconds() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }
};

constinit const MonotonicTicks g_monotonic;
// Initialized at compile time, so static constructors elsewhere can already read the tick count.
constinit std::atomic<const TickSource*> g_source{&g_monotonic};

}  // namespace

const TickSource& TickSourceInUse() {
    return *g_source.load(std::memory_order_acquire);
}

void TickSource::Use(const TickSource* source) {
    // The release pairs with the acquire in TickSourceInUse: a thread that sees the new pointer
    // also sees the source as it was built.
    g_source.store(source != nullptr ? source : &g_monotonic, std::memory_order_release);
}

uint32_t GetTickCount() {
    return static_cast<uint32_t>(TickSourceInUse().Milliseconds());
}

void SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep leaves the remaining time in ts, so the next
    // round sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
