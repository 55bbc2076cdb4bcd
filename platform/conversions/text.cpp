// Trimming and case of texts.
#include "platform/conversions/text.h"

namespace platform {

// Trims blanks and changes ASCII case, with each function returning a new string and leaving the
// viewed text alone.
std::string LTrim(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank exists here, so the backward search succeeds: "  a b  " gives 4 - 2 + 1 = 3
    // characters.
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string UCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Comparing bytes directly keeps the result independent of the locale and passes UTF-8
        // bytes through.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string LCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace platform
