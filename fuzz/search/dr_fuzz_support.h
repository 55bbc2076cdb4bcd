// What the data search fuzz targets share: an abort on a broken expectation,
// and an output stream that keeps every byte written to it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/runtime/streams/binary_stream.h"

namespace qpfuzz {

inline void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class ByteOutput final : public qp::BinaryStream {
public:
    ByteOutput() { StreamAttach(buffer_, sizeof buffer_); }
    bool Refill() override { return false; }
    void Grow() override {
        bytes.insert(bytes.end(), buffer_, buffer_ + write_position_);
        write_position_ = 0;
    }
    int64_t ReadableBytes() const override { return 0; }
    std::vector<uint8_t> Take() {
        Grow();
        return bytes;
    }
    std::vector<uint8_t> bytes;

private:
    uint8_t buffer_[64];
};

}  // namespace qpfuzz
