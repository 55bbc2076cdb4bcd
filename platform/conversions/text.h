// The forms runtime's Trim, LTrim, UCase and LCase. Trim and LTrim remove
// blanks (character 32) only, never tabs or line ends; UCase and LCase change
// the letters A to Z and a to z and leave every other character as it is.
#pragma once

#include <string>
#include <string_view>

namespace platform {

[[nodiscard]] std::string Trim(std::string_view text);
[[nodiscard]] std::string LTrim(std::string_view text);
[[nodiscard]] std::string UCase(std::string_view text);
[[nodiscard]] std::string LCase(std::string_view text);

}  // namespace platform
