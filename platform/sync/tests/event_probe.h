// What tests read of an event without waiting on it: whether it is signalled.
// A wait of 0 would tell too, but it lets an auto-reset event's one waiter
// through, which a test that looks must not do.
#pragma once

#include <mutex>

#include "platform/sync/event.h"

namespace platform {

struct EventProbe {
    [[nodiscard]] static bool Signalled(const Event& event) {
        std::lock_guard lock(event.mutex_);
        return event.signalled_;
    }
};

}  // namespace platform
