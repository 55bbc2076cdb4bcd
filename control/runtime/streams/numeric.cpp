// Rounding and temperatures.
#include "control/runtime/streams/numeric.h"

#include <cmath>
#include <limits>

namespace qp {
namespace {

// Truncation toward zero; values beyond the 64-bit range (and NaN) give the
// integer indefinite value, as the processor's conversion does.
int64_t Truncate(double value) {
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

}  // namespace

int64_t RoundFloatToInt(float value) {
    return RoundDoubleToInt(static_cast<double>(value));
}

int64_t RoundDoubleToInt(double value) {
    return Truncate(value >= 0.0 ? value + 0.5 : value - 0.5);
}

double CelsiusToFahrenheit(double value) {
    return value * 1.8 + 32.0;
}

double FahrenheitToCelsius(double value) {
    return (value - 32.0) * 0.5555555555555556;
}

}  // namespace qp
