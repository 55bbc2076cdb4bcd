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
    group.flags = 0;
}

void EventFlagGroupSet(EventFlagGroup& group, uint32_t bits) {
    RecursiveLockGuard guard(group.lock);
    group.flags |= bits;
    if ((group.flags & group.required) == group.required) {
        if (group.event) {
            group.event->Set();
        }
        group.flags = 0;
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
