// A read stream over a byte string that it hands out in chunks, keeping the
// unread bytes of a chunk in front of the next one, as the link and file streams
// do. For tests and fuzz targets of the stream readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "control/runtime/streams/binary_stream.h"

namespace qp {

class ChunkedStream : public BinaryStream {
public:
    ChunkedStream(std::vector<uint8_t> data, int32_t chunk) : data_(std::move(data)), chunk_(chunk) {}

    bool Refill() override {
        const int32_t keep = std::max(0, Capacity() - ReadPosition());
        if (offset_ >= static_cast<int32_t>(data_.size())) {
            return false;
        }
        const int32_t start = offset_ - keep;
        offset_ = std::min(static_cast<int32_t>(data_.size()), offset_ + chunk_);
        StreamAttach(data_.data() + start, offset_ - start);
        return true;
    }
    void Grow() override {}
    int64_t ReadableBytes() const override {
        return static_cast<int64_t>(data_.size()) - offset_ + std::max(0, Capacity() - ReadPosition());
    }

private:
    std::vector<uint8_t> data_;
    int32_t chunk_;
    int32_t offset_ = 0;
};

}  // namespace qp
