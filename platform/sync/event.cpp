// Events on a mutex and condition variable, timed on the steady clock.
#include "platform/sync/event.h"

#include <chrono>

namespace platform {

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // Notifying after the unlock spares the woken thread a block on the mutex. One waiter is
    // enough for auto-reset, since only one can take the signal.
    if (auto_reset_) {
        changed_.notify_one();
    } else {
        changed_.notify_all();
    }
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

WaitResult Event::Wait(uint32_t timeout_ms) {
    std::unique_lock lock(mutex_);
    if (timeout_ms == kWaitForever) {
        changed_.wait(lock, [this] { return signalled_; });
    } else {
        // A fixed deadline keeps spurious wake-ups from stretching the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        if (!changed_.wait_until(lock, deadline, [this] { return signalled_; })) {
            return WaitResult::TimedOut;
        }
    }
    if (auto_reset_) {
        // Still under the lock, so no second waiter can see the same signal.
        signalled_ = false;
    }
    return WaitResult::Signalled;
}

}  // namespace platform
