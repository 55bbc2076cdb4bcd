// Names from outside sources in the 8-bit text of a map library.
#pragma once

#include <string>

namespace maplib {

// The UTF-8 text in the libraries' 8-bit text (Latin-1): letters of other
// scripts transliterated to Latin, Latin letters that Latin-1 lacks brought to
// the nearest it has (their first accent kept where Latin-1 has the letter with
// it, "ồ" → "ô", else the plain letter, "Đ" → "D"). '?' stands only for what
// has no Latin form.
[[nodiscard]] std::string LatinText(const std::string& utf8);

}  // namespace maplib
