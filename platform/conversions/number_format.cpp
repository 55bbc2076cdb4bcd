// Format of numbers through 15 significant decimal digits.
#include "platform/conversions/number_format.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/conversions/numbers.h"

namespace platform {
namespace {

constexpr int kSignificantDigits = 15;

struct NumberPattern {
    size_t int_zeros = 0;  // "0" placeholders before the point
    bool has_point = false;
    size_t fraction_places = 0;  // placeholders after the point
    size_t fraction_zeros = 0;   // places after the point up to the last "0"
};

NumberPattern ReadPattern(std::string_view pattern) {
    NumberPattern p;
    for (const char c : pattern) {
        if (c == '.') {
            if (p.has_point) {
                throw std::invalid_argument("number format with two decimal points");
            }
            p.has_point = true;
        } else if (c == '0' || c == '#') {
            if (!p.has_point) {
                p.int_zeros += c == '0' ? 1 : 0;
            } else {
                ++p.fraction_places;
                if (c == '0') {
                    p.fraction_zeros = p.fraction_places;
                }
            }
        } else {
            throw std::invalid_argument("unsupported character in a number format");
        }
    }
    return p;
}

// Adds one unit in the last place of a string of decimal digits; a carry out of
// the first digit prepends a "1".
void IncrementDigits(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string Format(double value, std::string_view pattern) {
    const NumberPattern p = ReadPattern(pattern);
    if (!std::isfinite(value)) {
        throw OverflowError();
    }

    // d.dddddddddddddde±x: the 15 significant digits and the decimal exponent.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific,
                                      kSignificantDigits - 1);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e = text.find('e');
    std::string significant;
    significant += text[0];
    significant.append(text.substr(2, e - 2));
    // The exponent is read within the text to_chars wrote: the buffer has no
    // terminating NUL, and whatever follows must not become more digits.
    std::string_view exponent_text = text.substr(e + 1);
    if (!exponent_text.empty() && exponent_text.front() == '+') {
        exponent_text.remove_prefix(1);
    }
    long exponent = 0;
    (void)std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Split into integer and fraction digits around the point, which stands
    // after digit exponent + 1 of the significant ones.
    const long point = exponent + 1;
    std::string int_digits;
    std::string fraction;
    if (point <= 0) {
        fraction = std::string(static_cast<size_t>(-point), '0') + significant;
    } else if (point >= kSignificantDigits) {
        int_digits = significant + std::string(static_cast<size_t>(point - kSignificantDigits), '0');
    } else {
        int_digits = significant.substr(0, static_cast<size_t>(point));
        fraction = significant.substr(static_cast<size_t>(point));
    }

    if (fraction.size() > p.fraction_places) {
        const bool round_up = fraction[p.fraction_places] >= '5';
        fraction.resize(p.fraction_places);
        if (round_up) {
            std::string all = int_digits + fraction;
            const size_t before = all.size();
            IncrementDigits(all);
            const size_t int_size = int_digits.size() + (all.size() - before);
            int_digits = all.substr(0, int_size);
            fraction = all.substr(int_size);
        }
    } else {
        fraction.resize(p.fraction_places, '0');
    }

    const size_t first = int_digits.find_first_not_of('0');
    int_digits.erase(0, first == std::string::npos ? int_digits.size() : first);
    const bool is_zero = int_digits.empty() && fraction.find_first_not_of('0') == std::string::npos;
    if (int_digits.size() < p.int_zeros) {
        int_digits.insert(0, p.int_zeros - int_digits.size(), '0');
    }
    while (fraction.size() > p.fraction_zeros && fraction.back() == '0') {
        fraction.pop_back();
    }

    std::string out;
    if (value < 0 && !is_zero) {
        out += '-';
    }
    out += int_digits;
    if (p.has_point) {
        out += '.';
        out += fraction;
    }
    return out;
}

std::string FormatText(std::string_view text, std::string_view pattern) {
    size_t width = 0;
    for (const char c : pattern) {
        if (c != '@') {
            throw std::invalid_argument("unsupported character in a text format");
        }
        ++width;
    }
    std::string out;
    if (text.size() < width) {
        out.assign(width - text.size(), ' ');
    }
    out += text;
    return out;
}

}  // namespace platform
