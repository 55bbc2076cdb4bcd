// Any bytes as a clipboard text record and as a settings line: normalising,
// field reading and the string functions keep their promises and never read
// outside the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "program/data/text_functions.h"
#include "program/data/text_record.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string record = input;
    ktv::NormalizeRecord(record);
    Check(record.find(",,") == std::string::npos);
    Check(record.empty() || (record.front() != ' ' && record.back() != ' '));
    for (const char c : record) {
        Check(c == ',' || !ktv::IsDelimiter(c));
    }
    std::string again = record;
    ktv::NormalizeRecord(again);
    Check(again == record);

    for (int32_t n = 0; n <= 12; ++n) {
        const std::string field = ktv::GetField(record, n);
        Check(field.find(',') == std::string::npos);
        const int32_t start = ktv::FieldStart(record, n);
        if (start > 0) {
            Check(record.compare(static_cast<size_t>(start) - 1, field.size(), field) == 0);
        }
        std::string trimmed = record;
        const std::string rest = ktv::RestOfRecord(trimmed, n);
        Check(rest.size() <= trimmed.size() && trimmed.compare(trimmed.size() - rest.size(), rest.size(), rest) == 0);
        (void)ktv::GetField(input, n);
        (void)ktv::FieldStart(input, n);
    }

    for (int16_t n = -1; n <= 6; ++n) {
        Check(ktv::NextWord(input, n).find(' ') == std::string::npos);
    }
    const int16_t width = static_cast<int16_t>(size % 40);
    Check(ktv::PadRight(input, width).size() == static_cast<size_t>(width));

    const std::string name = ktv::UnitNameFilter(input);
    for (const char c : name) {
        Check(c >= ' ' && c <= '~');
    }
    Check(name.empty() || (name.front() != ' ' && name.back() != ' '));

    const std::string tip = ktv::CleanDisplayText(input);
    for (size_t i = 0; i < tip.size(); ++i) {
        Check(tip[i] != '\r' || (i + 1 < tip.size() && tip[i + 1] == '\n'));
    }

    std::string folder;
    std::string file;
    ktv::JoinPath(input, folder, file);
    Check(folder + file == input);
    return 0;
}
