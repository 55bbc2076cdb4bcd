// The tick count moved on by a test: the source in use when it was made, plus
// an offset the test sets, so that a test can put the counter just before its
// wrap or past a time-out without waiting.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/timebase/timebase.h"

namespace testsupport {

// Puts itself in place of the tick source while it lives.
class ShiftedTicks final : public platform::TickSource {
public:
    explicit ShiftedTicks(uint32_t offset = 0);
    ~ShiftedTicks();
    ShiftedTicks(const ShiftedTicks&) = delete;
    ShiftedTicks& operator=(const ShiftedTicks&) = delete;

    void SetOffset(uint32_t offset) { offset_.store(offset, std::memory_order_relaxed); }
    [[nodiscard]] uint64_t Milliseconds() const override {
        return under_.Milliseconds() + offset_.load(std::memory_order_relaxed);
    }

private:
    const platform::TickSource& under_;
    std::atomic<uint32_t> offset_;
};

}  // namespace testsupport
