// The program-wide field separator of clipboard text records, and the number
// texts those records use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ktv {

// The program-wide field separator that every record text is written with:
// TAB until the settings file's "ClipboardDelimiter" gives another. The main
// window reads and writes that setting into this one text.
[[nodiscard]] std::string& FieldSeparator();

// A floating value as decimal text: "." as the point, at most 15 significant
// digits, never an exponent.
[[nodiscard]] std::string FloatText(double value);

// The leading number of a field rounded to 16 or 32 bits, halves to even;
// none when it does not fit.
[[nodiscard]] std::optional<int16_t> FieldInt16(std::string_view field);
[[nodiscard]] std::optional<int32_t> FieldInt32(std::string_view field);
// The leading number of a field, 0 when there is none.
[[nodiscard]] double FieldDouble(std::string_view field);
// Whether the whole field is one decimal number.
[[nodiscard]] bool IsNumberText(std::string_view field);

}  // namespace ktv
