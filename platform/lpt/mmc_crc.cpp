// Bitwise CRCs: the blocks are short and few, a table would buy nothing.
#include "platform/lpt/mmc_crc.h"

namespace platform {

// Computes both checksums bit by bit, the highest bit of each byte first, keeping no state between
// calls; a length of 0 gives 0.
uint8_t MmcCrc7(const uint8_t* data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = ((data[i] >> bit) & 1) != ((crc >> 6) & 1);
            crc = static_cast<uint8_t>((crc << 1) & 0x7F);
            if (feedback) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

uint16_t MmcCrc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            // For the single byte 0x01 the register starts at 0x0100, reaches 0x8000 after seven
            // shifts, and the eighth yields 0x1021.
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>(crc << 1 ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

}  // namespace platform
