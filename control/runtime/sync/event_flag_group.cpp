// Event-flag groups: the task launcher's start and finish groups and the
// services' wake-up groups.
#include "control/runtime/sync/event_flag_group.h"

namespace qp {

EventFlagGroup::EventFlagGroup(uint32_t required_bits) {
    EventFlagGroupInit(*this, required_bits);
}

EventFlagGroup::~EventFlagGroup() {
    EventFlagGroupDestroy(*this);
}

void EventFlagGroupInit(EventFlagGroup& group, uint32_t required_bits) {
    RecursiveLockInit(group.lock);
    group.event = std::make_unique<platform::Event>(platform::EventReset::Manual);
    group.event->Reset();
    group.required = required_bits;
    group.flags.store(0, std::memory_order_relaxed);
}

void EventFlagGroupSet(EventFlagGroup& group, uint32_t bits) {
    RecursiveLockGuard guard(group.lock);
    // The lock is skipped during the stop, so the bits change in one atomic
    // step: of two threads completing the group only one signals it.
    uint32_t seen = group.flags.load(std::memory_order_relaxed);
    bool complete = false;
    do {
        complete = ((seen | bits) & group.required) == group.required;
    } while (!group.flags.compare_exchange_weak(seen, complete ? 0 : seen | bits, std::memory_order_acq_rel,
                                                std::memory_order_relaxed));
    if (complete && group.event) {
        group.event->Set();
    }
}

void EventFlagGroupWait(EventFlagGroup& group) {
    if (!group.event) {
        return;
    }
    (void)group.event->Wait(platform::kWaitForever);
    group.event->Reset();
}

void EventFlagGroupDestroy(EventFlagGroup& group) {
    CloseEventHandle(group.event);
    RecursiveLockDestroy(group.lock);
}

}  // namespace qp
