// The two checksums of the MMC bus in SPI mode: CRC7 over command frames and
// card registers, CRC-16 over data blocks. Both start from 0 and are not
// inverted at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The token that starts a data block on the bus.
inline constexpr uint8_t kStartToken = 0xFE;

// Polynomial x^7 + x^3 + 1; the 7-bit result, not yet shifted into its byte.
[[nodiscard]] uint8_t MmcCrc7(const uint8_t* data, size_t length);
// CCITT polynomial 0x1021, sent most significant byte first.
[[nodiscard]] uint16_t MmcCrc16(const uint8_t* data, size_t length);

// The last byte of a command frame or register: the CRC7 and the end bit.
[[nodiscard]] inline uint8_t MmcCrc7Byte(const uint8_t* data, size_t length) {
    return static_cast<uint8_t>(MmcCrc7(data, length) << 1 | 1);
}

}  // namespace platform
