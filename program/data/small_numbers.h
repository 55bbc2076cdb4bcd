// Byte counts as megabytes, two small numbers packed into one, and the larger
// and smaller of two values.
#pragma once

#include <cstdint>
#include <string>

namespace ktv {

// bytes / 1048576 rounded up to the next hundredth, written with two decimals:
// 1 byte gives "0.01", 1572864 bytes "1.50".
[[nodiscard]] std::string FormatMegabytes(int32_t bytes);

// A packed pair a * 5 + b (0 <= b <= 4): Mul5Add packs, Div5 gives a (the
// quotient rounded toward zero), Mod5 gives b (the remainder, with the sign of
// the value). platform::OverflowError when a result does not fit 16 bits.
[[nodiscard]] int16_t Div5(int32_t value);
[[nodiscard]] int16_t Mod5(int32_t value);
[[nodiscard]] int16_t Mul5Add(int16_t a, int16_t b);

[[nodiscard]] double Max(double a, double b);
[[nodiscard]] int32_t Min(int32_t a, int32_t b);

}  // namespace ktv
