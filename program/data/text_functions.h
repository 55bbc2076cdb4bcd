// Small string functions of the program: words of a settings line, fixed
// widths, splitting a path, the unit's proper case of names, tool-tip text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ktv {

// Word n (1 or less: the first) of a text whose words are separated by runs of
// blanks, leading blanks dropped; the empty text past the last word.
[[nodiscard]] std::string NextWord(std::string_view text, int16_t n);

// The first `width` characters of the text, or the text padded with blanks to
// `width` (a negative width counts as 0). FixedWidth does the same in place.
[[nodiscard]] std::string PadRight(std::string_view text, int16_t width);
void FixedWidth(std::string& text, int16_t width);

// Splits a path after its last separator ("/", or "\" of paths written on the
// program's older platform): folder is everything up to and including it, name
// everything after. Without a separator the folder is empty.
void JoinPath(std::string_view path, std::string& folder, std::string& name);

// A name in the proper case the units show: each word starts in upper case and
// goes on in lower case; an apostrophe or back-quote does not start a word, and
// the ordinal endings "st", "rd" and "th" after a digit stay lower case.
// Characters outside " " to "~" are dropped, a carriage return becomes a blank,
// and the outer blanks are removed.
[[nodiscard]] std::string UnitNameFilter(std::string_view name);

// The text with each line feed written as carriage return and line feed and
// each carriage return as a blank, for a tool tip.
[[nodiscard]] std::string CleanDisplayText(std::string_view text);

}  // namespace ktv
