// Trim and LTrim.
#include "platform/conversions/trim.h"

namespace platform {

// Cuts blanks by searching for the outermost other characters and copying what lies between.
std::string LTrim(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    // Both ends are inclusive, hence the + 1; the search cannot fail after the check above.
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace platform
