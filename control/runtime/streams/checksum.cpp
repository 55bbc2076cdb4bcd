// Byte and word sums.
#include "control/runtime/streams/checksum.h"

namespace qp {

uint32_t ByteSum32(const uint8_t* bytes, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += bytes[i];
    }
    return sum;
}

uint32_t WordSum32(const uint8_t* words, int32_t n) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < n / 2; ++i) {
        sum += static_cast<uint32_t>(words[2 * i]) | static_cast<uint32_t>(words[2 * i + 1]) << 8;
    }
    return sum;
}

uint32_t ByteSum32Alt(const uint8_t* bytes, int32_t n) {
    return ByteSum32(bytes, n);
}

uint32_t WordSum32Alt(const uint8_t* words, int32_t n) {
    return WordSum32(words, n);
}

}  // namespace qp
