/*
 * Turns the text of the units file into a table of GPSUnit entries keyed by id. ReadGPSIni loads
 * the file under a size limit and passes the text to ReadGPSIniText, which splits it into lines
 * and reads one entry after each line that starts with "[". Both reset the table first, so it
 * holds the default entry -1 even when reading fails. Lookups of an unknown id fall back to that
 * entry.
 */
#include "program/data/units_file.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/conversions/numbers.h"
#include "platform/conversions/text.h"

namespace ktv {
namespace {

// A 16-bit integer of a whole value text: optional blanks and sign, digits;
// none for anything else or a value out of range.
std::optional<int16_t> ParseInt16(const std::string& text) {
    const std::string value = platform::Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    if (i == value.size()) {
        return std::nullopt;
    }
    int32_t number = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + (value[i] - '0');
        // The check after each digit keeps the sum far from the 32-bit limit. 32768 itself passes
        // here because it is valid with a minus sign; without one it is refused below.
        if (number > 32768) {
            return std::nullopt;
        }
    }
    number = negative ? -number : number;
    if (number > 32767) {
        return std::nullopt;
    }
    return static_cast<int16_t>(number);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // The file is read in binary, so lines that end in carriage return and line feed still
        // carry the carriage return here.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

GPSUnitTable::GPSUnitTable() {
    // As this entry is already present, a file entry with the id -1 is refused as a duplicate.
    units_[-1] = GPSUnit{};
}

bool GPSUnitTable::AddGPSUnit(const GPSUnit& unit) {
    return units_.emplace(unit.Id, unit).second;
}

// The reference points into the table and ends when the table is replaced, as both reading
// functions do at their start.
const GPSUnit& GPSUnitTable::GetGPSUnit(int16_t id) const {
    const auto it = units_.find(id);
    return it != units_.end() ? it->second : units_.at(-1);
}

bool ReadGPSIniText(const std::string& text, GPSUnitTable& table) {
    table = GPSUnitTable();
    const std::vector<std::string> lines = Lines(text);
    size_t next = 0;
    int16_t id = 0;
    while (next < lines.size()) {
        if (lines[next].empty() || lines[next][0] != '[') {
            ++next;
            continue;
        }
        ++next;
        // A header with nothing after it is a truncated entry.
        if (next >= lines.size()) {
            return false;
        }
        GPSUnit unit;
        // An entry without an id line keeps the id of the entry before it, 0 for the first. After
        // another entry that is a duplicate, which ends the reading.
        unit.Id = id;
        while (next < lines.size()) {
            const std::string line = platform::LCase(lines[next]);
            ++next;
            // An empty line ends the entry. Without one, the next "[" line is skipped for lack of
            // "=" and the keys after it overwrite this entry's values.
            if (line.empty()) {
                break;
            }
            const size_t equals = line.find('=');
            if (equals == std::string::npos || equals == 0) {
                continue;
            }
            const size_t blank = line.find(' ');
            // The key ends at the first blank or "=". With no blank in the line, find gives the
            // largest size_t and "=" decides.
            const std::string key = line.substr(0, std::min(equals, blank));
            // The value starts two characters after "=": in "id = 154" that sign is at 3 and the
            // value is read from 5.
            const std::string value = equals + 2 <= line.size() ? line.substr(equals + 2) : std::string();
            if (key == "id" || key == "routewpts" || key == "deltas") {
                const auto number = ParseInt16(value);
                if (!number) {
                    return false;
                }
                (key == "id" ? unit.Id : key == "routewpts" ? unit.NumRouteWpts : unit.NumDeltas) = *number;
            } else if (key == "version") {
                // Only a plain leading decimal number counts; nothing exotic.
                const std::string digits = platform::Trim(value);
                size_t end = 0;
                bool point = false;
                // "4.10b" is cut to "4.10", and "2.5.1" to "2.5" at the second point.
                while (end < digits.size() && ((digits[end] >= '0' && digits[end] <= '9') ||
                                               (digits[end] == '.' && !point) || (end == 0 && digits[end] == '-'))) {
                    point = point || digits[end] == '.';
                    ++end;
                }
                unit.CurrentVersion = static_cast<float>(platform::Val(digits.substr(0, end)));
            } else if (key == "update") {
                unit.UpdatePostfix = platform::Trim(value);
            }
        }
        id = unit.Id;
        if (!table.AddGPSUnit(unit)) {
            return false;
        }
    }
    return true;
}

bool ReadGPSIni(const std::string& path, GPSUnitTable& table) {
    table = GPSUnitTable();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // The file is a short list of units; anything far larger is not one.
    constexpr std::streamsize kMaxSize = 1 << 20;
    // One byte more than the limit is asked for, so a file of exactly kMaxSize bytes is accepted
    // and a larger one shows in gcount.
    std::string text(static_cast<size_t>(kMaxSize) + 1, '\0');
    in.read(text.data(), kMaxSize + 1);
    if (in.gcount() > kMaxSize) {
        return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    return ReadGPSIniText(text, table);
}

}  // namespace ktv
