// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F.
#include "platform/automation/automation_string.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kUndefined = 0xFFFD;

// Indexed by byte minus 0x80: byte 0x80 gives 0x20AC, and the undefined slots are 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D.
constexpr std::array<char32_t, 32> kHighControls{
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,  //
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,  //
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,
};

// The lead byte carries the length and the top bits, each later byte six more bits: 0x20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code point at `at`, advancing past it; false (advancing one byte) when the
// bytes there are not well-formed UTF-8.
bool NextCodePoint(std::string_view text, size_t& at, char32_t& c) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    int extra = 0;
    // The smallest code point that needs this sequence length; the final check uses it to reject
    // overlong forms such as C0 80.
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        ++at;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
        ++at;
        return false;
    }
    // A sequence cut off by the end of the text skips only its lead byte, so the bytes left are
    // judged one by one: a final E2 82 yields two failures.
    if (at + static_cast<size_t>(extra) >= text.size()) {
        ++at;
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        const uint8_t b = byte(at + static_cast<size_t>(i));
        // Advancing by one keeps a character that follows a broken lead byte: C3 41 fails at C3,
        // then reads 41 as 'A'.
        if ((b & 0xC0) != 0x80) {
            ++at;
            return false;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and the surrogates, which UTF-8 may
    // not encode.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return false;
    }
    at += static_cast<size_t>(extra) + 1;
    return true;
}

}  // namespace

char32_t Cp1252ToCodePoint(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80u] : static_cast<char32_t>(byte);
}

unsigned char CodePointToCp1252(char32_t code_point) {
    if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
        return static_cast<unsigned char>(code_point);
    }
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        // kUndefined fills several slots, so without the second test U+FFFD would map to byte 0x81
        // instead of '?'. Code points 0x80 to 0x9F are not in the table and also end as '?'.
        if (kHighControls[i] == code_point && code_point != kUndefined) {
            return static_cast<unsigned char>(0x80 + i);
        }
    }
    return '?';
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(ch)));
    }
    return out;
}

BString Utf8ToCp1252(std::string_view text) {
    BString out;
    // Enough for the whole result, since each step consumes at least one byte and adds exactly
    // one.
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        out += NextCodePoint(text, at, c) ? static_cast<char>(CodePointToCp1252(c)) : '?';
    }
    return out;
}

}  // namespace platform
