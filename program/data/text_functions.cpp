// Words, widths, paths and names.
#include "program/data/text_functions.h"

#include "platform/conversions/trim.h"

namespace ktv {
namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsUpperLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// True when the two characters of `name` from `i` read an ordinal ending.
bool IsOrdinalEnding(std::string_view name, size_t i) {
    if (i + 1 >= name.size()) {
        return false;
    }
    const std::string pair{Upper(name[i]), Upper(name[i + 1])};
    return pair == "ST" || pair == "RD" || pair == "TH";
}

}  // namespace

std::string NextWord(std::string_view text, int16_t n) {
    const std::string t = platform::LTrim(text);
    size_t pos = 0;
    for (int16_t k = 1; k < n; ++k) {
        const size_t blank = t.find(' ', pos);
        if (blank == std::string::npos) {
            pos = t.size();
            break;
        }
        pos = t.find_first_not_of(' ', blank);
        if (pos == std::string::npos) {
            pos = t.size();
        }
    }
    if (pos >= t.size()) {
        return {};
    }
    const size_t end = t.find(' ', pos);
    return t.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

std::string PadRight(std::string_view text, int16_t width) {
    const size_t w = width < 0 ? 0 : static_cast<size_t>(width);
    std::string out(text.substr(0, w));
    out.resize(w, ' ');
    return out;
}

void FixedWidth(std::string& text, int16_t width) {
    text = PadRight(text, width);
}

void JoinPath(std::string_view path, std::string& folder, std::string& name) {
    const size_t last = path.find_last_of("/\\");
    if (last == std::string_view::npos) {
        folder.clear();
        name = std::string(path);
        return;
    }
    folder = std::string(path.substr(0, last + 1));
    name = std::string(path.substr(last + 1));
}

std::string UnitNameFilter(std::string_view name) {
    std::string built;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] == '\r' ? ' ' : Upper(name[i]);
        if (c < ' ' || c > '~') {
            continue;
        }
        const char prev = built.empty() ? ' ' : Upper(built.back());
        const bool starts_word = !IsUpperLetter(prev) && prev != '`' && prev != '\'';
        if (starts_word && !(IsDigit(prev) && IsOrdinalEnding(name, i))) {
            built += c;
        } else {
            built += Lower(c);
        }
    }
    return platform::Trim(built);
}

std::string CleanDisplayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            out += "\r\n";
        } else if (c == '\r') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace ktv
