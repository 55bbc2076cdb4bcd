// Number forms of the settings file.
#include "program/shell/print_form.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/conversions/numbers.h"
#include "platform/conversions/text.h"

namespace ktv {
namespace {

// Turns numbers, flags and rows of items into the text of settings lines, and reads such text
// back. Fractions are written through DecimalText, to which the print functions add the sign
// position and the trailing blank. For reading, a line is cut at its first blank, a word becomes a
// double by the strict or the lenient reader, and the narrowing functions then fit that double to
// the type a key needs. Both readers try the "&H" and "&O" forms first and leave decimals to
// platform::Val. Overflow errors from the platform conversions are turned into SettingsValueError,
// so callers have one failure to catch.
constexpr size_t kZoneWidth = 14;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "&H" and "&O" integers: up to 16 bits they are Integers (so &HFFFF is -1),
// up to 32 bits Longs; a longer one does not fit any type.
bool ReadRadixInteger(std::string_view text, size_t& pos, double& value) {
    // Without a full prefix, pos stays where it was, so the caller can go on to read a decimal
    // number from the same place.
    if (pos + 1 >= text.size() || text[pos] != '&') {
        return false;
    }
    const char kind = text[pos + 1];
    int radix = 0;
    if (kind == 'H' || kind == 'h') {
        radix = 16;
    } else if (kind == 'O' || kind == 'o') {
        radix = 8;
    } else {
        return false;
    }
    pos += 2;
    uint64_t number = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit = -1;
        if (IsDigit(c)) {
            digit = c - '0';
        } else if (radix == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (radix == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        // Ends at the first character that is no digit of this radix and leaves pos on it: "&O18"
        // gives 1 with pos on the 8. The caller decides whether a rest is allowed.
        if (digit < 0 || digit >= radix) {
            break;
        }
        number = number * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
        // Checked after every digit, so number never exceeds 32 bits before the next
        // multiplication and the 64-bit value cannot wrap.
        if (number > 0xFFFFFFFFULL) {
            throw SettingsValueError("number too large");
        }
    }
    // The value decides the width, not the count of digits: &H8000 is -32768, &H10000 is 65536 and
    // &HFFFFFFFF is -1 again.
    if (number <= 0xFFFF) {
        value = static_cast<int16_t>(static_cast<uint16_t>(number));
    } else {
        value = static_cast<int32_t>(static_cast<uint32_t>(number));
    }
    // True even when no digit followed the prefix; the value is then 0 and pos stands just behind
    // the prefix.
    return true;
}

}  // namespace

std::string NumberText(int64_t value) {
    return std::to_string(value);
}

std::string PrintNumber(int64_t value) {
    return (value < 0 ? "" : " ") + NumberText(value) + " ";
}

std::string DecimalText(double value, int digits) {
    // Negative zero, infinities and NaN are all written as "0" too, so the text is never empty and
    // its first character can be tested for a sign.
    if (value == 0.0 || !std::isfinite(value)) {
        return "0";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    std::string text(buffer, result.ptr);
    // The print statement writes no 0 before the point and a capital E.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Drops a 0 only where it is the whole part: 0.5 becomes ".5" and -0.25 becomes "-.25",
        // while the 0 of 10.5 stays because a digit stands before it.
        if (c == '0' && i + 1 < text.size() && text[i + 1] == '.' && (i == 0 || text[i - 1] == '-')) {
            continue;
        }
        out += c == 'e' ? 'E' : c;
    }
    return out;
}

std::string PrintSingle(float value) {
    // Seven digits hide the noise of widening to double: 0.1 as a float prints as " .1 ".
    const std::string text = DecimalText(static_cast<double>(value), 7);
    return (text[0] == '-' ? "" : " ") + text + " ";
}

std::string PrintDouble(double value) {
    // Fifteen digits do not bring back every double exactly: 0.1 + 0.2 prints as " .3 ".
    const std::string text = DecimalText(value, 15);
    return (text[0] == '-' ? "" : " ") + text + " ";
}

std::string PrintBoolean(bool value) {
    return value ? "True" : "False";
}

std::string PrintZones(const std::vector<std::string>& items) {
    std::string line;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            // A line of 5 characters is filled up to 14, but one of exactly 14 goes on to 28, so
            // at least one blank stands between two items.
            const size_t next = (line.size() / kZoneWidth + 1) * kZoneWidth;
            line.append(next - line.size(), ' ');
        }
        line += items[i];
    }
    return line;
}

// A line that starts with a blank has an empty key.
std::string KeyOf(std::string_view line) {
    const size_t blank = line.find(' ');
    return std::string(blank == std::string_view::npos ? line : line.substr(0, blank));
}

std::string RestOfLine(std::string_view line) {
    const size_t blank = line.find(' ');
    return blank == std::string_view::npos ? std::string() : std::string(line.substr(blank + 1));
}

// Blanks are not skipped, so " 8160 " as PrintNumber writes it throws; the caller has to cut them
// off first.
double StrictNumber(std::string_view word) {
    size_t pos = 0;
    double value = 0;
    if (ReadRadixInteger(word, pos, value)) {
        // Refuses characters left over, as in "&H1G", and a bare "&H", where pos is still 2.
        if (pos != word.size() || pos == 2) {
            throw SettingsValueError("not a number");
        }
        return value;
    }
    if (pos < word.size() && (word[pos] == '-' || word[pos] == '+')) {
        ++pos;
    }
    bool digits = false;
    bool point = false;
    // A second point ends the loop and is caught as left over by the length test further down:
    // "1.2.3" throws.
    for (; pos < word.size() && (IsDigit(word[pos]) || (word[pos] == '.' && !point)); ++pos) {
        digits = digits || IsDigit(word[pos]);
        point = point || word[pos] == '.';
    }
    if (!digits) {
        throw SettingsValueError("not a number");
    }
    // D marks an exponent as well as E. Once the letter is there, digits must follow, so "1E" and
    // "1E+" throw.
    if (pos < word.size() && (word[pos] == 'E' || word[pos] == 'e' || word[pos] == 'D' || word[pos] == 'd')) {
        ++pos;
        if (pos < word.size() && (word[pos] == '-' || word[pos] == '+')) {
            ++pos;
        }
        const size_t first = pos;
        while (pos < word.size() && IsDigit(word[pos])) {
            ++pos;
        }
        if (pos == first) {
            throw SettingsValueError("not a number");
        }
    }
    if (pos != word.size()) {
        throw SettingsValueError("not a number");
    }
    try {
        // The whole word has been checked by now, so Val cannot quietly stop partway through it.
        return platform::Val(word);
    } catch (const platform::OverflowError&) {
        throw SettingsValueError("number too large");
    }
}

double LenientNumber(std::string_view word) {
    size_t pos = 0;
    // The radix reader looks for "&" exactly at pos, so leading blanks, tabs and line feeds must
    // be passed first.
    while (pos < word.size() && (word[pos] == ' ' || word[pos] == '\t' || word[pos] == '\n')) {
        ++pos;
    }
    double value = 0;
    if (ReadRadixInteger(word, pos, value)) {
        // Whatever follows the digits is ignored: "&H1Fxyz" gives 31, and a bare "&H" gives 0
        // where StrictNumber throws. A radix number above 32 bits still throws here.
        return value;
    }
    try {
        return platform::Val(word);
    } catch (const platform::OverflowError&) {
        throw SettingsValueError("number too large");
    }
}

// "&HFFFF" arrives from the readers as -1 and fits, while a decimal 65535 is out of range.
int16_t ToInteger(double value) {
    try {
        return platform::CInt(value);
    } catch (const platform::OverflowError&) {
        throw SettingsValueError("number out of range");
    }
}

int32_t ToLong(double value) {
    try {
        return platform::CLng(value);
    } catch (const platform::OverflowError&) {
        throw SettingsValueError("number out of range");
    }
}

float ToSingle(double value) {
    // Tested before the cast, which is undefined for a double beyond the range of float. Very
    // small values pass and may become 0.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        throw SettingsValueError("number out of range");
    }
    return static_cast<float>(value);
}

// Does not throw: "1", an empty word or "True " with its blank all read as false.
bool Flag(std::string_view word) {
    return platform::LCase(word) == "true";
}

}  // namespace ktv
