// The forms runtime's number conversions that the program's code was written
// against: Val's reading of the leading number of a text, and CInt and CLng,
// which make a Double whole by rounding halves to the even neighbour.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace platform {

// The runtime's error 6: a value that does not fit the type it is turned into.
class OverflowError : public std::overflow_error {
public:
    OverflowError() : std::overflow_error("Overflow") {}
};

// The leading number of a text: an optional sign, digits with at most one
// decimal point, and an optional exponent (E or D, optional sign, digits).
// Blanks, tabs and line feeds are skipped wherever they stand; reading stops at
// the first character that cannot continue the number; a text without a number
// gives 0. A number beyond the range of a Double throws OverflowError; one too
// small for it gives 0.
[[nodiscard]] double Val(std::string_view text);

// The whole number nearest to `value`, a half going to the even neighbour.
[[nodiscard]] double RoundHalfEven(double value);

// RoundHalfEven into 16 and 32 bits; OverflowError when the result does not fit
// (or the value is not a number).
[[nodiscard]] int16_t CInt(double value);
[[nodiscard]] int32_t CLng(double value);

}  // namespace platform
