// Any bytes as a clipboard text record and as a settings line: normalising,
// field reading and the string functions keep their promises and never read
// outside the text. A record of each of the four kinds read from the text
// writes a record that reads back to the same record (but for the blanks that
// end the text), as a copy pastes back; the number texts of the records read
// back the numbers they were written from. The records of a text are counted
// to its end, whatever of them cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/check.h"
#include "program/data/clipboard_text.h"
#include "program/data/gps_data.h"
#include "program/data/text_functions.h"
#include "program/data/text_record.h"
#include "program/data/user_records.h"

namespace {

template <typename Record>
void RoundTrip(ktv::GPSData& document, const std::string& input) {
    std::string text = input;
    Record first(&document);
    if (!first.ParseString(text)) {
        return;
    }
    const std::string written = first.MakeString();
    std::string again = written;
    Record second(&document);
    qpfuzz::Check(second.ParseString(again));
    // Blanks that end the text are the text's, which the reader drops: a
    // route name that ends a record loses them.
    const auto trimmed = [](const std::string& t) { return t.substr(0, t.find_last_not_of(' ') + 1); };
    qpfuzz::Check(trimmed(second.MakeString()) == trimmed(written));
}

void NumberTexts(const std::string& field) {
    if (const auto n = ktv::FieldInt32(field)) {
        qpfuzz::Check(ktv::FieldInt32(std::to_string(*n)) == n);
    }
    if (const auto n = ktv::FieldInt16(field)) {
        qpfuzz::Check(ktv::FieldInt16(std::to_string(*n)) == n);
    }
    const double value = ktv::FieldDouble(field);
    const std::string text = ktv::FloatText(value);
    qpfuzz::Check(text.find_first_of("eE") == std::string::npos && ktv::IsNumberText(text));
    // Fifteen significant digits, down to where fixed decimals give out.
    if (std::isfinite(value) && (value == 0.0 || std::fabs(value) >= 1e-300)) {
        qpfuzz::Check(std::fabs(ktv::FieldDouble(text) - value) <= std::fabs(value) * 1e-14);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string record = input;
    ktv::NormalizeRecord(record);
    qpfuzz::Check(record.find(",,") == std::string::npos);
    qpfuzz::Check(record.empty() || (record.front() != ' ' && record.back() != ' '));
    for (const char c : record) {
        qpfuzz::Check(c == ',' || !ktv::IsDelimiter(c));
    }
    std::string again = record;
    ktv::NormalizeRecord(again);
    qpfuzz::Check(again == record);

    for (int32_t n = 0; n <= 12; ++n) {
        const std::string field = ktv::GetField(record, n);
        qpfuzz::Check(field.find(',') == std::string::npos);
        const int32_t start = ktv::FieldStart(record, n);
        if (start > 0) {
            qpfuzz::Check(record.compare(static_cast<size_t>(start) - 1, field.size(), field) == 0);
        }
        std::string trimmed = record;
        const std::string rest = ktv::RestOfRecord(trimmed, n);
        qpfuzz::Check(rest.size() <= trimmed.size() &&
                      trimmed.compare(trimmed.size() - rest.size(), rest.size(), rest) == 0);
        (void)ktv::GetField(input, n);
        (void)ktv::FieldStart(input, n);
    }

    for (int16_t n = -1; n <= 6; ++n) {
        qpfuzz::Check(ktv::NextWord(input, n).find(' ') == std::string::npos);
    }
    const int16_t width = static_cast<int16_t>(size % 40);
    qpfuzz::Check(ktv::PadRight(input, width).size() == static_cast<size_t>(width));

    const std::string name = ktv::UnitNameFilter(input);
    for (const char c : name) {
        qpfuzz::Check(c >= ' ' && c <= '~');
    }
    qpfuzz::Check(name.empty() || (name.front() != ' ' && name.back() != ' '));

    const std::string tip = ktv::CleanDisplayText(input);
    for (size_t i = 0; i < tip.size(); ++i) {
        qpfuzz::Check(tip[i] != '\r' || (i + 1 < tip.size() && tip[i + 1] == '\n'));
    }

    std::string folder;
    std::string file;
    ktv::JoinPath(input, folder, file);
    qpfuzz::Check(folder + file == input);

    // The records of a pasted text are counted to its end, a record that
    // cannot be read as well: each takes one field of it at least.
    const int32_t records = ktv::CountTextRecords(input);
    const auto fields = static_cast<int32_t>(record.empty() ? 0 : std::count(record.begin(), record.end(), ',') + 1);
    const bool any = std::any_of(input.begin(), input.end(), [](char c) { return c != ' ' && !ktv::IsDelimiter(c); });
    qpfuzz::Check(records >= (any ? 1 : 0) && records <= fields);

    ktv::GPSData document;
    RoundTrip<ktv::WaypointObject>(document, input);
    RoundTrip<ktv::RouteObject>(document, input);
    RoundTrip<ktv::IconObject>(document, input);
    RoundTrip<ktv::TrailObject>(document, input);
    for (int32_t n = 1; n <= 8; ++n) {
        NumberTexts(ktv::GetField(record, n));
    }
    return 0;
}
