// Finding and reading the fields of a text record.
#include "program/data/text_record.h"

#include <optional>

#include "platform/conversions/text.h"

namespace ktv {
namespace {

// The delimiter in front of field n: d0 = 0, then each next delimiter searched
// from two characters after the one before, which on a normalised record (no
// empty fields) finds every one. nullopt when one of them is missing.
std::optional<int32_t> DelimiterBeforeField(const std::string& record, int32_t n) {
    int32_t d = 0;
    for (int32_t k = 1; k < n; ++k) {
        d = NextDelimiter(record, d + 1);
        if (d == 0) {
            return std::nullopt;
        }
    }
    return d;
}

}  // namespace

bool IsDelimiter(char c) {
    switch (c) {
        case '|':
        case '\\':
        case ';':
        case ':':
        case ',':
        case '~':
        case '`':
        case '\r':
        case '\n':
        case '\t':
            return true;
        default:
            return false;
    }
}

int32_t NextDelimiter(const std::string& record, int32_t position) {
    for (size_t i = position < 0 ? 0 : static_cast<size_t>(position); i < record.size(); ++i) {
        if (IsDelimiter(record[i])) {
            return static_cast<int32_t>(i + 1);
        }
    }
    return 0;
}

void NormalizeRecord(std::string& record) {
    // In place: the text only ever gets shorter, and a paste hands the whole
    // clipboard text over for every record.
    const size_t first = record.find_first_not_of(' ');
    if (first == std::string::npos) {
        record.clear();
        return;
    }
    const size_t end = record.find_last_not_of(' ') + 1;
    size_t out = 0;
    bool in_run = false;
    for (size_t i = first; i < end; ++i) {
        const char c = record[i];
        if (!IsDelimiter(c)) {
            record[out++] = c;
            in_run = false;
        } else if (!in_run) {
            record[out++] = ',';
            in_run = true;
        }
    }
    record.resize(out);
}

int32_t FieldStart(const std::string& record, int32_t n) {
    if (n <= 1) {
        return 0;
    }
    const auto d = DelimiterBeforeField(record, n);
    if (!d || static_cast<size_t>(*d) == record.size()) {
        return 0;
    }
    return *d + 1;
}

std::string GetField(const std::string& record, int32_t n) {
    const auto d = DelimiterBeforeField(record, n);
    if (!d) {
        return {};
    }
    const size_t start = static_cast<size_t>(*d);
    const int32_t e = NextDelimiter(record, *d);
    return e > 0 ? record.substr(start, static_cast<size_t>(e) - 1 - start) : record.substr(start);
}

std::string RestOfRecord(std::string& record, int32_t n) {
    record = platform::Trim(record);
    const auto d = DelimiterBeforeField(record, n);
    return d ? record.substr(static_cast<size_t>(*d)) : std::string();
}

}  // namespace ktv
