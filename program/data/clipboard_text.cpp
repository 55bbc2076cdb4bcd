/*
 * Turns numbers into clipboard record fields and back. Reading cuts out the number a field starts
 * with, converts it regardless of locale, and returns it as a double or rounds and range-checks it
 * into an integer. A field with no leading number reads as 0 rather than failing, so a separate
 * test tells whether a field is a number throughout. The separator is one shared string, handed
 * out by reference.
 */
#include "program/data/clipboard_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/conversions/numbers.h"
#include "program/data/text_functions.h"

namespace ktv {
namespace {

// The longest decimal number at the start: optional sign, digits, one point.
std::string_view LeadingNumber(std::string_view field) {
    size_t end = 0;
    if (end < field.size() && (field[end] == '-' || field[end] == '+')) {
        ++end;
    }
    bool digits = false;
    bool point = false;
    while (end < field.size()) {
        const char c = field[end];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++end;
    }
    // A sign or point without a digit, such as "-.", gives an empty view, which ReadDouble takes
    // as 0.
    return digits ? field.substr(0, end) : std::string_view();
}

double ReadDouble(std::string_view field) {
    std::string_view number = LeadingNumber(field);
    if (number.empty()) {
        return 0.0;
    }
    // from_chars reads no "+" and ignores the locale, which a GUI may change.
    if (number.front() == '+') {
        number.remove_prefix(1);
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        return number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

}  // namespace

std::string& FieldSeparator() {
    static std::string separator = "\t";
    return separator;
}

std::string FloatText(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    char text[400];
    auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    std::string result(text, written.ptr);
    if (result.find('e') == std::string::npos) {
        return result;
    }
    // Small and huge values are written out in full, trailing zeros dropped.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // Keeps 15 significant digits: 0.0000125 has exponent -5, so 19 decimals are written. Zero has
    // already returned above, before log10 could see it.
    const int decimals = std::max(0, 14 - exponent);
    written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::min(decimals, 330));
    result.assign(text, written.ptr);
    // Without a point the trailing zeros belong to the whole number and must stay, as in 1e20.
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0') {
            result.pop_back();
        }
        if (result.back() == '.') {
            result.pop_back();
        }
    }
    return result;
}

std::optional<int16_t> FieldInt16(std::string_view field) {
    const double rounded = platform::RoundHalfEven(ReadDouble(field));
    // Rounding comes first: 32767.4 fits as 32767, while 32767.5 goes to the even 32768 and gives
    // nullopt.
    if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) {
        return std::nullopt;
    }
    return static_cast<int16_t>(rounded);
}

std::optional<int32_t> FieldInt32(std::string_view field) {
    const double rounded = platform::RoundHalfEven(ReadDouble(field));
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<int32_t>(rounded);
}

double FieldDouble(std::string_view field) {
    return ReadDouble(field);
}

// "12abc" reads as 12 in FieldInt32 but fails here, as does an empty field.
bool IsNumberText(std::string_view field) {
    return !field.empty() && LeadingNumber(field).size() == field.size();
}

}  // namespace ktv
