// Megabytes, packed pairs, larger and smaller.
#include "program/data/small_numbers.h"

#include <cmath>
#include <limits>

#include "platform/conversions/number_format.h"
#include "platform/conversions/numbers.h"

namespace ktv {
namespace {

// Narrows a 32-bit result to 16 bits; -32768 and 32767 pass, and a value beyond either throws
// instead of wrapping.
int16_t CheckedInteger(int32_t value) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
        throw platform::OverflowError();
    }
    return static_cast<int16_t>(value);
}

}  // namespace

std::string FormatMegabytes(int32_t bytes) {
    const double hundredths = bytes / 1048576.0 * 100.0;
    const double whole = std::floor(hundredths);
    // Only a fraction is pushed up: 1572864 bytes make exactly 150 hundredths and stay 1.50.
    const double megabytes = hundredths == whole ? hundredths / 100.0 : (whole + 1.0) / 100.0;
    return platform::Format(megabytes, "0.00");
}

int16_t Div5(int32_t value) {
    return CheckedInteger(value / 5);
}

int16_t Mod5(int32_t value) {
    return CheckedInteger(value % 5);
}

// The sum is formed in int before the check: 6553 * 5 + 2 = 32767 passes, and b = 3 throws.
int16_t Mul5Add(int16_t a, int16_t b) {
    return CheckedInteger(a * 5 + b);
}

double Max(double a, double b) {
    return a > b ? a : b;
}

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}

}  // namespace ktv
