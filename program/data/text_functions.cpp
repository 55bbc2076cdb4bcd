// Words, widths, paths and names.
#include "program/data/text_functions.h"

#include "platform/conversions/text.h"

namespace ktv {
namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string NextWord(std::string_view text, int16_t n) {
    // With the leading blanks gone, word 1 starts at offset 0, so the loop steps over n - 1 words
    // and does not run at all for n of 1 or less.
    const std::string t = platform::LTrim(text);
    size_t pos = 0;
    for (int16_t k = 1; k < n; ++k) {
        const size_t blank = t.find(' ', pos);
        if (blank == std::string::npos) {
            pos = t.size();
            break;
        }
        // For "ab  cd" and n = 2 the blank is found at 2 and pos becomes 4, the start of "cd".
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
    // A longer text was already cut by substr, which accepts a count past the end, so this step
    // can only add blanks.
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
    // folder is overwritten before name is cut, so path must not be a view into folder.
    folder = std::string(path.substr(0, last + 1));
    name = std::string(path.substr(last + 1));
}

std::string UnitNameFilter(std::string_view name) {
    const std::string upper = platform::UCase(name);
    const std::string lower = platform::LCase(name);
    std::string built;
    for (size_t i = 0; i < name.size(); ++i) {
        // Bytes above 127 are dropped whether char is signed or not, as they compare either below
        // the blank or above "~".
        if (name[i] != '\r' && (name[i] < ' ' || name[i] > '~')) {
            continue;
        }
        // The last kept character decides, so a dropped one does not split a word. At the start a
        // blank stands in, which puts the first letter in upper case.
        const char prev = built.empty() ? ' ' : built.back();
        const bool starts_word = !IsLetter(prev) && prev != '`' && prev != '\'';
        const std::string_view pair = std::string_view(upper).substr(i, 2);
        // In "1ST" the S follows a digit and stays lower case, and the T then follows a letter,
        // which gives "1st".
        const bool ordinal = IsDigit(prev) && (pair == "ST" || pair == "RD" || pair == "TH");
        if (name[i] == '\r') {
            built += ' ';
        } else {
            built += starts_word && !ordinal ? upper[i] : lower[i];
        }
    }
    return platform::Trim(built);
}

std::string CleanDisplayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Both replacements happen in one pass, so the carriage return added for a line feed is
        // not itself turned into a blank.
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
