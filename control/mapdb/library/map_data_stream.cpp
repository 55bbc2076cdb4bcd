// Map library bytes and the bounded, metered stream over them.
#include "control/mapdb/library/map_data_stream.h"

#include <algorithm>
#include <cstring>

namespace qp {
namespace {

// The bytes a fetch hands the readers at most: a frame's cell lists and
// records are read a few dozen bytes at a time, a block's records in runs.
constexpr uint32_t kWindow = 512;

}  // namespace

bool MapBytesFromData(MapBytes& bytes, const void* data, uint32_t size) {
    bytes = {};
    if (size > UINT32_MAX - kMapDataPadding) {
        return false;
    }
    CountedPtr<uint8_t> block = CountedArrayTryNew<uint8_t>(size + kMapDataPadding);
    if (!block) {
        return false;
    }
    if (size > 0) {
        std::memcpy(block.Get(), data, size);
    }
    std::memset(block.Get() + size, 0, kMapDataPadding);
    bytes.data = block;
    bytes.size = size;
    return true;
}

MapDataStream::MapDataStream(const MapBytes& bytes, uint32_t start, uint32_t size, MapReadBudget& meter)
    : bytes_(bytes), meter_(&meter) {
    if (!bytes_.data || uint64_t{start} + size > bytes_.size) {
        StreamAttach(nullptr, 0);
        SetFailed();
        return;
    }
    start_ = start;
    size_ = size;
    held_ = bytes_.size + kMapDataPadding - start;
    // Nothing is readable until a reader asks for its first window.
    StreamAttach(bytes_.data.Get() + start, 0);
}

void MapDataStream::Attach(const MapBytes& bytes) {
    Settle();
    bytes_ = bytes;
    meter_ = nullptr;
    start_ = 0;
    size_ = bytes_.size;
    window_start_ = 0;
    ClearFailed();
    if (bytes_.data) {
        held_ = bytes_.size + kMapDataPadding;
        StreamAttach(bytes_.data.Get(), static_cast<int32_t>(held_));
    } else {
        held_ = 0;
        StreamAttach(nullptr, 0);
        SetFailed();
    }
}

void MapDataStream::Settle() {
    if (meter_ == nullptr) {
        return;
    }
    const int64_t end = std::min(read_position_, capacity_);
    const int64_t taken = end - static_cast<int64_t>(window_start_);
    if (taken > 0) {
        // The bytes of the paid range are not charged again.
        const int64_t paid = std::min<int64_t>(end, paid_end_) - std::max<int64_t>(window_start_, paid_start_);
        meter_->Charge(static_cast<uint64_t>(taken - std::max<int64_t>(paid, 0)));
    }
    window_start_ = static_cast<uint32_t>(std::max<int64_t>(end, 0));
}

void MapDataStream::Paid(uint32_t start, uint32_t end) {
    Settle();
    paid_start_ = start;
    paid_end_ = end;
}

void MapDataStream::Seek(uint64_t offset) {
    if (offset > size_) {
        SetFailed();
        return;
    }
    Settle();
    read_position_ = static_cast<int32_t>(offset);
    if (meter_ != nullptr) {
        // A seek ends the window: what lies on from here is fetched anew.
        capacity_ = read_position_;
        window_start_ = static_cast<uint32_t>(offset);
    }
}

bool MapDataStream::Refill() {
    if (meter_ == nullptr || buffer_ == nullptr || read_position_ < 0) {
        return false;
    }
    Settle();
    const auto at = static_cast<uint32_t>(read_position_);
    if (at >= held_) {
        return false;
    }
    // A fetch within the paid range is paid for too, and may take the rest
    // of it at once.
    if (at >= paid_start_ && at < paid_end_) {
        capacity_ = static_cast<int32_t>(std::min<uint64_t>(std::max<uint64_t>(paid_end_, at + kWindow), held_));
        window_start_ = at;
        return true;
    }
    const uint64_t left = meter_->Left();
    if (left <= kMapFetchCost) {
        meter_->Charge(kMapFetchCost);
        return false;
    }
    meter_->Charge(kMapFetchCost);
    const uint64_t grant = std::min<uint64_t>({kWindow, left - kMapFetchCost, held_ - at});
    capacity_ = static_cast<int32_t>(at + grant);
    window_start_ = at;
    return true;
}

uint32_t MapDataStream::ReadableRun(uint32_t bytes) {
    if (read_position_ < 0 || static_cast<uint32_t>(read_position_) >= size_ || buffer_ == nullptr) {
        return static_cast<uint32_t>(std::max(read_position_, 0));
    }
    const auto at = static_cast<uint32_t>(read_position_);
    uint64_t grant = std::min<uint64_t>(bytes, size_ - at);
    if (meter_ != nullptr) {
        Settle();
        if (at < paid_start_ || at >= paid_end_ || at + grant > paid_end_) {
            const uint64_t left = meter_->Left();
            meter_->Charge(kMapFetchCost);
            // What the paid range holds of the run is paid for already.
            const uint64_t paid = at >= paid_start_ && at < paid_end_ ? paid_end_ - at : 0;
            grant = std::min<uint64_t>(grant, paid + (left > kMapFetchCost ? left - kMapFetchCost : 0));
        }
        capacity_ = static_cast<int32_t>(at + grant);
        window_start_ = at;
    }
    return static_cast<uint32_t>(at + grant);
}

void MapDataStream::EndRun(uint32_t position) {
    const uint32_t end = meter_ != nullptr ? static_cast<uint32_t>(capacity_) : size_;
    if (position > end) {
        read_position_ = static_cast<int32_t>(end);
        SetFailed();
        return;
    }
    read_position_ = static_cast<int32_t>(position);
}

void MapStreamOutOfMemory(BinaryStream& s) {
    s.SetFailed();
    if (auto* map_stream = dynamic_cast<MapDataStream*>(&s); map_stream != nullptr && map_stream->Meter() != nullptr) {
        map_stream->Meter()->OutOfMemory();
    }
}

}  // namespace qp
