// Memory streams filled with and read back as byte strings, and a stream that
// writes into a growing byte string, for tests and benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {

using Bytes = std::vector<uint8_t>;

// Bytes 0 to write position - 1.
inline Bytes Content(const BinaryStream& s) {
    return Bytes(s.Buffer(), s.Buffer() + s.WritePosition());
}

// Writes the bytes after what the stream holds, for reading from its start.
inline void Fill(MemoryStream& s, const Bytes& bytes) {
    for (uint8_t b : bytes) {
        StreamWriteU8(s, b);
    }
}

// An output stream over a vector that grows as needed.
class ByteVectorStream final : public BinaryStream {
public:
    ByteVectorStream() { Grow(); }
    [[nodiscard]] bool Refill() override { return false; }
    void Grow() override {
        bytes_.resize(std::max<size_t>(64, bytes_.size() * 2));
        StreamReattach(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    }
    [[nodiscard]] int64_t ReadableBytes() const override { return 0; }
    [[nodiscard]] Bytes Written() const { return Bytes(bytes_.begin(), bytes_.begin() + WritePosition()); }

private:
    Bytes bytes_;
};

}  // namespace qp::testing
