// Memory streams over counted byte buffers.
#include "control/runtime/streams/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace qp {

// Backs a binary stream with a buffer owned by storage_ and reached through buffer_; Reserve
// copies the old bytes before replacing storage_, which may free them, and then repoints the base.
void MemoryStream::Reserve(uint16_t n) {
    if (capacity_ >= n) {
        capacity_ = n;
        return;
    }
    CountedPtr<uint8_t> grown = CountedArrayNew<uint8_t>(n);
    if (capacity_ > 0) {
        std::memcpy(grown.Get(), buffer_, static_cast<size_t>(capacity_));
    }
    storage_ = std::move(grown);
    StreamReattach(storage_.Get(), n);
}

bool MemoryStream::Refill() {
    SetFailed();
    return false;
}

void MemoryStream::Grow() {
    // At 4096 already, Reserve changes nothing and the writer's second room check fails.
    Reserve(capacity_ == 0 ? kMemoryStreamFirstGrowth : kMemoryStreamLimit);
}

int64_t MemoryStream::ReadableBytes() const {
    return std::max(0, capacity_ - std::max(read_position_, 0));
}

}  // namespace qp
