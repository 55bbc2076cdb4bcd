/*
 * Converts text to and from Windows-1252 bytes for dragging, formats dates, and reads the number
 * behind a key's prefix.
 */
#include "program/editors/record_text.h"

#include <QDate>
#include <QLocale>
#include <cstdio>

#include "platform/automation/automation_string.h"
#include "platform/conversions/numbers.h"

namespace ktv {

// "AB" becomes four bytes. DropText keeps the two added spaces, and thanks to them even an empty
// selection passes its two-byte minimum.
std::vector<uint8_t> DragBytes(const std::string& selection_text) {
    const std::string bytes = platform::Utf8ToCp1252(selection_text + "  ");
    return {bytes.begin(), bytes.end()};
}

std::optional<std::string> DropText(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    return platform::Cp1252ToUtf8(std::string(bytes.begin(), bytes.end()));
}

// The time has no leading zero on the hour: 9 hours 5 minutes gives " 9:05".
std::string ShortDateTime(platform::Date date) {
    try {
        const platform::DateParts parts = platform::PartsOfDate(date);
        const QString day = QLocale().toString(QDate(parts.year, parts.month, parts.day), QLocale::ShortFormat);
        char time[16];
        std::snprintf(time, sizeof time, " %d:%02d", parts.hour, parts.minute);
        return day.toStdString() + time;
    } catch (const platform::OverflowError&) {
        return {};
    }
}

// With a prefix length of 1, "K12" gives 12; 0 also stands for a missing or overflowing number.
int32_t KeyNumber(const std::string& key, size_t prefix_length) {
    if (key.size() <= prefix_length) {
        return 0;
    }
    try {
        return platform::CLng(platform::Val(key.substr(prefix_length)));
    } catch (const platform::OverflowError&) {
        return 0;
    }
}

}  // namespace ktv
