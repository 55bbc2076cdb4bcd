// The tokenizer of one-line text records ("Wpt", "Rte", "Icn" or "Trl" and
// fields) that travel through the clipboard and drag data. Positions are
// 1-based character positions, 0 meaning none; field 1 is the text before the
// first delimiter.
#pragma once

#include <cstdint>
#include <string>

namespace ktv {

// The field delimiters: | \ ; : , ~ ` carriage return, line feed and tab.
[[nodiscard]] bool IsDelimiter(char c);

// The position of the first delimiter after `position`, or 0.
[[nodiscard]] int32_t NextDelimiter(const std::string& record, int32_t position);

// Removes the outer blanks and replaces every run of delimiters by one ",".
void NormalizeRecord(std::string& record);

// The position where field n starts, 0 when the record has no such field (and
// always for n of 1 or less).
[[nodiscard]] int32_t FieldStart(const std::string& record, int32_t n);

// Field n; the empty text when the record has no such field.
[[nodiscard]] std::string GetField(const std::string& record, int32_t n);

// Field n and everything after it, delimiters included; the empty text when
// the record has no such field. Also removes the record's outer blanks.
[[nodiscard]] std::string RestOfRecord(std::string& record, int32_t n);

}  // namespace ktv
