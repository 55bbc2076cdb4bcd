// Rounding to integers and the temperature conversions. Rounding is half away
// from zero: 2.5 gives 3, -2.5 gives -3.
#pragma once

#include <cstdint>

namespace qp {

// Callers keep the low 32 or 16 bits.
[[nodiscard]] int64_t RoundFloatToInt(float value);
[[nodiscard]] int64_t RoundDoubleToInt(double value);

[[nodiscard]] double CelsiusToFahrenheit(double value);
[[nodiscard]] double FahrenheitToCelsius(double value);

}  // namespace qp
