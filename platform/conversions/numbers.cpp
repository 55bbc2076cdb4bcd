// Val, CInt and CLng.
#include "platform/conversions/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace platform {
namespace {

bool IsSkipped(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the characters that make up the number, skipping blanks, tabs and line
// feeds between them.
class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : text_(text) {}

    // The next character that is not skipped, or 0 at the end.
    char Peek() {
        while (pos_ < text_.size() && IsSkipped(text_[pos_])) {
            ++pos_;
        }
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    void Take() { ++pos_; }
    [[nodiscard]] size_t Position() const { return pos_; }
    void Rewind(size_t pos) { pos_ = pos; }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Far enough past the exponent range of a Double that a longer exponent changes
// nothing; keeps the running sum from overflowing.
constexpr long kExponentLimit = 100000;

// The decimal order of magnitude of `mantissa` (digits with an optional point)
// times 10^exponent: positive when the value is 1 or more. Tells an overflow
// from an underflow when the value lies outside a Double.
long Magnitude(const std::string& mantissa, long exponent) {
    const size_t point = mantissa.find('.');
    const size_t int_digits = point == std::string::npos ? mantissa.size() : point;
    const size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string::npos) {
        return -kExponentLimit;
    }
    const long position =
        first < int_digits ? static_cast<long>(int_digits - first) : -static_cast<long>(first - int_digits - 1);
    return position + exponent;
}

}  // namespace

double Val(std::string_view text) {
    NumberScanner scan(text);
    bool negative = false;
    if (scan.Peek() == '-' || scan.Peek() == '+') {
        negative = scan.Peek() == '-';
        scan.Take();
    }
    std::string mantissa;
    bool any_digit = false;
    bool seen_point = false;
    for (char c = scan.Peek(); IsDigit(c) || (c == '.' && !seen_point); c = scan.Peek()) {
        any_digit = any_digit || IsDigit(c);
        seen_point = seen_point || c == '.';
        mantissa += c;
        scan.Take();
    }
    if (!any_digit) {
        return 0.0;
    }

    // An exponent counts only when digits follow its letter and sign.
    long exponent = 0;
    const size_t before_exponent = scan.Position();
    const char letter = scan.Peek();
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
        scan.Take();
        bool exponent_negative = false;
        if (scan.Peek() == '-' || scan.Peek() == '+') {
            exponent_negative = scan.Peek() == '-';
            scan.Take();
        }
        bool exponent_digits = false;
        for (char c = scan.Peek(); IsDigit(c); c = scan.Peek()) {
            exponent_digits = true;
            if (exponent < kExponentLimit) {
                exponent = exponent * 10 + (c - '0');
            }
            scan.Take();
        }
        if (!exponent_digits) {
            scan.Rewind(before_exponent);
        } else if (exponent_negative) {
            exponent = -exponent;
        }
    }

    const std::string number = mantissa + "e" + std::to_string(exponent);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) {
        if (Magnitude(mantissa, exponent) > 0) {
            throw OverflowError();
        }
        return 0.0;
    }
    if (ec != std::errc() || end != number.data() + number.size()) {
        return 0.0;
    }
    return negative ? -value : value;
}

double RoundHalfEven(double value) {
    if (!std::isfinite(value)) {
        return value;
    }
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    return whole;
}

namespace {

template <typename T>
T RoundInto(double value) {
    const double whole = RoundHalfEven(value);
    if (!(whole >= static_cast<double>(std::numeric_limits<T>::min()) &&
          whole <= static_cast<double>(std::numeric_limits<T>::max()))) {
        throw OverflowError();
    }
    return static_cast<T>(whole);
}

}  // namespace

int16_t CInt(double value) {
    return RoundInto<int16_t>(value);
}

int32_t CLng(double value) {
    return RoundInto<int32_t>(value);
}

}  // namespace platform
