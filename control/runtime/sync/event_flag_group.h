// A set of flag bits with a manual-reset event that is signalled once every
// required bit has been set; the one thread that waits on the group resets it.
#pragma once

#include <atomic>
#include <cstdint>

#include "control/runtime/sync/event_handle.h"
#include "control/runtime/sync/recursive_lock.h"

namespace qp {

struct EventFlagGroup {
    explicit EventFlagGroup(uint32_t required_bits);
    ~EventFlagGroup();
    EventFlagGroup(const EventFlagGroup&) = delete;
    EventFlagGroup& operator=(const EventFlagGroup&) = delete;

    RecursiveLock lock;
    EventHandle event;
    // The bits that must all be set before the event is signalled.
    uint32_t required = 0;
    // Bits set since the last signal. Atomic because the stop ends all locking
    // while tasks still set bits, and the stop itself sets them to wake tasks.
    std::atomic<uint32_t> flags{0};
};

void EventFlagGroupInit(EventFlagGroup& group, uint32_t required_bits);
// Adds the bits; when every required bit is present, signals the event and
// starts collecting again from no bits.
void EventFlagGroupSet(EventFlagGroup& group, uint32_t bits);
// Waits without limit for the signal, then resets the event. A signal that came
// while the waiter was busy makes this return at once.
void EventFlagGroupWait(EventFlagGroup& group);
void EventFlagGroupDestroy(EventFlagGroup& group);

}  // namespace qp
