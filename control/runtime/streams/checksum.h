// Additive checksums over byte and 16-bit buffers: serial link frames use
// ByteSum32, the native memory-card layout ByteSum32Alt (its low 16 bits).
#pragma once

#include <cstdint>

namespace qp {

// The sum of n bytes, each unsigned, modulo 2^32; 0 when n is below 1.
[[nodiscard]] uint32_t ByteSum32(const uint8_t* bytes, int32_t n);
// The sum of the n / 2 little-endian u16 words in n bytes; 0 when there are none.
[[nodiscard]] uint32_t WordSum32(const uint8_t* words, int32_t n);
// The same sums through second entry points.
[[nodiscard]] uint32_t ByteSum32Alt(const uint8_t* bytes, int32_t n);
[[nodiscard]] uint32_t WordSum32Alt(const uint8_t* words, int32_t n);

}  // namespace qp
