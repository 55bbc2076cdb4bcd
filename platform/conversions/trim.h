// The forms runtime's Trim and LTrim: they remove blanks (character 32) only,
// never tabs or line ends.
#pragma once

#include <string>
#include <string_view>

namespace platform {

[[nodiscard]] std::string Trim(std::string_view text);
[[nodiscard]] std::string LTrim(std::string_view text);

}  // namespace platform
