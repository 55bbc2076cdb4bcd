// Events that threads wait on: manual-reset events stay signalled until reset;
// auto-reset events let exactly one waiter through per signal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/sanitizers.h"

namespace platform {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

enum class WaitResult { Signalled, TimedOut };

enum class EventReset { Manual, Auto };

class Event {
public:
    explicit Event(EventReset reset, bool initially_signalled = false)
        : auto_reset_(reset == EventReset::Auto), signalled_(initially_signalled) {}
    ~Event() { MutexGone(&mutex_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until signalled or `timeout_ms` has passed (kWaitForever: no limit).
    // A timeout of 0 only tests the event. An auto-reset event is reset by the
    // wait that it ends.
    [[nodiscard]] WaitResult Wait(uint32_t timeout_ms = kWaitForever);

private:
    friend struct EventProbe;

    const bool auto_reset_;
    bool signalled_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace platform
