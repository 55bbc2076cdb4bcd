// Automation strings: the 8-bit text that crosses the automation boundary, in
// the system's single-byte code page (Windows-1252), and its conversion to and
// from the UTF-8 that the rest of this system's hosts use.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A platform string: owned bytes in the single-byte code page, never a
// multi-byte form. An empty string stands for the null string.
using BString = std::string;

// The Unicode code point of a byte of the code page; 0xFFFD for the five bytes
// that the code page leaves undefined.
[[nodiscard]] char32_t Cp1252ToCodePoint(unsigned char byte);
// The byte of the code page for a code point, or '?' when it has none.
[[nodiscard]] unsigned char CodePointToCp1252(char32_t code_point);

// Each byte to its code point, as UTF-8; undefined bytes become U+FFFD.
[[nodiscard]] std::string Cp1252ToUtf8(std::string_view text);
// Each code point to its byte; malformed UTF-8 and code points outside the code
// page become '?', one per malformed byte or code point.
[[nodiscard]] BString Utf8ToCp1252(std::string_view text);

}  // namespace platform
