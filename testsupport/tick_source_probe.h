// The one way in for tests that put their own tick count in place of the
// monotonic clock's.
#pragma once

#include "platform/timebase/timebase.h"

namespace platform {

struct TickSourceProbe {
    // Null puts the monotonic clock back. The source must outlive every reading
    // of the tick count that may begin while it is in place.
    static void Use(const TickSource* source) { TickSource::Use(source); }
};

}  // namespace platform
