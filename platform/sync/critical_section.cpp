// Re-entrant lock with owner and depth bookkeeping.
#include "platform/sync/critical_section.h"

#include <cassert>

namespace platform {

void CriticalSection::Enter() {
    mutex_.lock();
    // depth_ changes only under the mutex, so it needs no atomic; only the step from 0 records an
    // owner.
    if (depth_++ == 0) {
        owner_.store(CurrentThreadId(), std::memory_order_release);
    }
}

void CriticalSection::Leave() {
    assert(owner_.load() == CurrentThreadId() && depth_ > 0 && "leave by a thread that does not hold the lock");
    if (--depth_ == 0) {
        // Must precede the unlock: a later store could erase the next holder's id.
        owner_.store(0, std::memory_order_release);
    }
    mutex_.unlock();
}

}  // namespace platform
