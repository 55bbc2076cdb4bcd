// Byte and word sums.
#include "control/runtime/streams/checksum.h"

#include <cstring>

namespace qp {

uint32_t ByteSum32(const uint8_t* bytes, int32_t n) {
    // Records and card sectors are summed whole on every read, so the bytes go
    // eight at a time: the even and odd bytes of each word are added into four
    // 16-bit lanes, which hold 128 words before a lane could carry.
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    constexpr int32_t kWordsPerFold = 128;
    uint32_t sum = 0;
    int32_t i = 0;
    while (n - i >= 8) {
        uint64_t lanes = 0;
        for (int32_t words = 0; words < kWordsPerFold && n - i >= 8; ++words, i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + i, sizeof word);
            lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
        }
        lanes = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
        sum += static_cast<uint32_t>(lanes) + static_cast<uint32_t>(lanes >> 32);
    }
    for (; i < n; ++i) {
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
