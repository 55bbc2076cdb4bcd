// The settings file's number forms: how a line is written the way the print
// statement wrote it (a sign position and a trailing blank around numbers,
// print zones every 14 columns), and the ways a value is read back (strict,
// lenient, flag, rest of the line). Numbers always use "." as the decimal
// separator whatever the user's locale, so a file reads back the same on any
// machine.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ktv {

// A value in a settings line that cannot be read as its key needs; ends the
// load by its failure path.
class SettingsValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Numbers as printed: " 8160 ", "-3 ", " .5 ", " 1E+20 ".
[[nodiscard]] std::string PrintNumber(int64_t value);
[[nodiscard]] std::string PrintSingle(float value);
[[nodiscard]] std::string PrintDouble(double value);
// "True" or "False", without blanks.
[[nodiscard]] std::string PrintBoolean(bool value);
// The digits of a number without its sign position and trailing blank, as a
// number joined into a text is written.
[[nodiscard]] std::string NumberText(int64_t value);
// The shortest decimal form of at most `digits` significant digits: no
// fraction for whole numbers, no 0 before the point, exponent form for very
// large or very small magnitudes.
[[nodiscard]] std::string DecimalText(double value, int digits);

// Items printed in print zones: every item after the first starts at the next
// zone (columns 1, 15, 29, ...); an item that ends on or past a boundary moves
// the next one to the zone after.
[[nodiscard]] std::string PrintZones(const std::vector<std::string>& items);

// The key of a line: the text before its first blank (the whole line without one).
[[nodiscard]] std::string KeyOf(std::string_view line);
// Everything after the first blank of the line, blanks included.
[[nodiscard]] std::string RestOfLine(std::string_view line);

// Strict reading: the whole word is a number (optional sign, digits with at
// most one ".", optional exponent); anything else, the empty word included,
// throws SettingsValueError.
[[nodiscard]] double StrictNumber(std::string_view word);
// Lenient reading: the leading number of the word ("&H" and "&O" read hex and
// octal integers); nothing readable gives 0.
[[nodiscard]] double LenientNumber(std::string_view word);
// A number made whole for a 16-bit or 32-bit key (halves to even), or narrowed
// to a Single; out of range throws SettingsValueError.
[[nodiscard]] int16_t ToInteger(double value);
[[nodiscard]] int32_t ToLong(double value);
[[nodiscard]] float ToSingle(double value);
// True when the word in lower case is "true".
[[nodiscard]] bool Flag(std::string_view word);

}  // namespace ktv
