// MemoryStream: the binary stream over a growable counted buffer of at most 4096
// bytes, for settings records and data-store record images.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

inline constexpr int32_t kMemoryStreamFirstGrowth = 256;
inline constexpr int32_t kMemoryStreamLimit = 4096;

class MemoryStream : public BinaryStream {
public:
    MemoryStream() = default;

    // With at least n bytes of capacity the capacity becomes n and nothing else
    // changes; otherwise a new buffer of n bytes takes the old capacity's bytes
    // and the positions are kept.
    void Reserve(uint16_t n);

    // Reading past the data marks the stream failed.
    [[nodiscard]] bool Refill() override;
    // 256 bytes at first, then 4096 once; a write past 4096 bytes is dropped and
    // marks the stream failed.
    void Grow() override;
    [[nodiscard]] int64_t ReadableBytes() const override;

private:
    CountedPtr<uint8_t> storage_;
};

}  // namespace qp
