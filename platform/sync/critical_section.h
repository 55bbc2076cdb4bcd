// A re-entrant lock that knows which thread holds it and how deeply.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/sanitizers.h"
#include "platform/thread/thread.h"

namespace platform {

class CriticalSection {
public:
    CriticalSection() = default;
    ~CriticalSection() { MutexGone(&mutex_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    // Only the owner may leave, once for each enter.
    void Leave();

    // The holding thread, or 0 when free. Exact for the calling thread; a
    // snapshot for any other.
    [[nodiscard]] ThreadId Owner() const { return owner_.load(std::memory_order_acquire); }
    // Enters not yet left; meaningful to the owner only.
    [[nodiscard]] uint32_t Depth() const { return depth_; }

private:
    std::recursive_mutex mutex_;
    std::atomic<ThreadId> owner_{0};
    uint32_t depth_ = 0;
};

}  // namespace platform
