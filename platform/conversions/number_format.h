// The forms runtime's Format for the number and text formats the program uses.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes `value` with a format of digit placeholders and at most one decimal
// point, as in "#0", "0.00" or "##0.00000000":
// - "0" stands for a digit that is always written (a leading or trailing 0 when
//   the value has none there), "#" for a digit written only when the value has
//   one; the integer part is never cut, so "#0" writes 1234 in full;
// - the value is rounded to the number of placeholders after the point, a half
//   away from zero, after first being taken to the 15 significant digits that
//   the runtime shows of a Double;
// - a negative value that does not round to zero is written with a leading "-".
// A format with any other character is a programming error (std::invalid_argument);
// a value that is not finite throws OverflowError.
[[nodiscard]] std::string Format(double value, std::string_view pattern);

// Writes `text` with a format of "@" placeholders: right-aligned with leading
// blanks in as many characters as there are placeholders, never cut.
[[nodiscard]] std::string FormatText(std::string_view text, std::string_view pattern);

}  // namespace platform
