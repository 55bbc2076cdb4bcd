// 32-bit position arithmetic as the firmware's integers do it: sums and
// differences wrap around, and a truncation that does not fit gives the integer
// indefinite value instead of undefined behaviour.
#pragma once

#include <cstdint>
#include <limits>

namespace qp {

[[nodiscard]] constexpr int32_t AddInt32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

[[nodiscard]] constexpr int32_t SubInt32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Toward zero; NaN and values outside the 32-bit range give INT32_MIN.
[[nodiscard]] constexpr int32_t TruncateToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

}  // namespace qp
