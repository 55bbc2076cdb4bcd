// The map-library lists: "UsedList.txt" for the control and "BuildList.txt"
// for the custom map build, both made from "MasterList.txt".
#include "program/custommap/library_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "program/custommap/map_data.h"

namespace ktv {
namespace {

// A master list larger than this is not one.
constexpr std::uintmax_t kMaxMasterListBytes = 16u << 20;

bool ExistsNotEmpty(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > 0;
}

}  // namespace

std::vector<std::string> ReadDelimitedFields(std::string_view text) {
    std::vector<std::string> fields;
    size_t i = 0;
    const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto is_line_end = [](char c) { return c == '\r' || c == '\n'; };
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) {
            ++i;
        }
        std::string field;
        if (i < text.size() && text[i] == '"') {
            // A quote holds commas but never a line end: one left open ends
            // with its line, as every other field does.
            const size_t stop = std::min(text.find_first_of("\"\r\n", i + 1), text.size());
            const bool closed = stop < text.size() && text[stop] == '"';
            field = std::string(text.substr(i + 1, stop - i - 1));
            if (!closed) {
                field.erase(field.find_last_not_of(" \t") + 1);
            }
            i = closed ? stop + 1 : stop;
            while (i < text.size() && text[i] != ',' && !is_line_end(text[i])) {
                ++i;
            }
        } else {
            const size_t start = i;
            while (i < text.size() && text[i] != ',' && !is_line_end(text[i])) {
                ++i;
            }
            size_t end = i;
            while (end > start && is_blank(text[end - 1])) {
                --end;
            }
            field = std::string(text.substr(start, end - start));
        }
        if (i < text.size()) {
            // A CR LF pair ends one field, not two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            ++i;
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

bool IsPlainLibraryName(std::string_view entry) {
    return !entry.empty() && entry.find_first_of("/\\") == std::string_view::npos && entry != "." && entry != ".." &&
           entry.find('.') != std::string_view::npos;
}

std::vector<std::string> CDROMDrives(const platform::DriveTable& drives) {
    std::vector<std::string> table;
    const uint32_t mask = drives.GetLogicalDrives();
    for (int n = 0; n < 26; ++n) {
        if ((mask & (1u << n)) == 0) {
            continue;
        }
        const std::string name = std::string(1, static_cast<char>('A' + n)) + ":";
        if (drives.GetDriveTypeA(name) == platform::DRIVE_CDROM) {
            table.push_back(name);
        }
    }
    return table;
}

bool MapData::MakeUsedList(const std::string& FileName, bool AllowNonExistantFiles) {
    const platform::DriveTable drives = host_->Drives();
    const std::vector<std::string> cdroms = CDROMDrives(drives);
    const std::string master = master_folder_ + "/MasterList.txt";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(master, ec) || std::filesystem::file_size(master, ec) > kMaxMasterListBytes) {
        host_->DebugTrace("MakeUsedList: no master list " + master);
        return false;
    }
    std::ifstream in(master, std::ios::binary);
    if (!in) {
        host_->DebugTrace("MakeUsedList: no master list " + master);
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string output = master_folder_ + "/" + FileName;
    std::filesystem::remove(output, ec);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    const bool high_detail = host_->UseHighDetail();
    for (const std::string& entry : ReadDelimitedFields(text)) {
        // Entries are bare file names: one with a folder in it could name a
        // file outside the places the lists are made from.
        if (!IsPlainLibraryName(entry)) {
            continue;
        }
        const bool qualifies = entry.compare(entry.find('.'), 4, ".qm7") == 0 || AllowNonExistantFiles;
        if (!qualifies) {
            continue;
        }
        if (!high_detail &&
            (entry.find("LargeScale") != std::string::npos || entry.find("Overlay") != std::string::npos)) {
            continue;
        }
        const std::string in_folder = master_folder_ + "/" + entry;
        if (ExistsNotEmpty(in_folder)) {
            out << in_folder << "\r\n";
            continue;
        }
        for (const std::string& drive : cdroms) {
            // The drive's folder as this system names it, which both the
            // control and the map-cutting library open directly.
            const std::string on_drive = drives.ResolvePath(drive + "\\" + entry);
            if (on_drive.empty()) {
                continue;
            }
            if (AllowNonExistantFiles) {
                out << on_drive << "\r\n";
            } else if (ExistsNotEmpty(on_drive)) {
                out << on_drive << "\r\n";
                break;
            }
        }
    }
    // A list cut short by a full disk would hide libraries without a word:
    // the control keeps the list it has instead.
    out.flush();
    return static_cast<bool>(out);
}

void MapData::SetMasterQm7ListPath(const std::string& NewPath) {
    master_folder_ = NewPath;
    (void)ReadLibraries();
}

int16_t MapData::ReadLibraries() {
    if (!host_->DetailValid()) {
        return 0;
    }
    // Without a master list the control keeps the libraries it has.
    if (!MakeUsedList("UsedList.txt", true)) {
        return 0;
    }
    // The built custom map is a map library of the same format: listed after
    // the master list's libraries, the control draws it with them.
    shows_cartridge_ = ExistsNotEmpty(cartridge_);
    if (shows_cartridge_) {
        std::ofstream out(master_folder_ + "/UsedList.txt", std::ios::binary | std::ios::app);
        out << cartridge_ << "\r\n";
        out.close();
        // A line cut short by a full disk would be a library the control
        // cannot open: the list is made again without it.
        if (!out) {
            host_->DebugTrace("ReadLibraries: no room for the built map in the list");
            shows_cartridge_ = false;
            if (!MakeUsedList("UsedList.txt", true)) {
                return 0;
            }
        }
    }
    if (MapControl* control = host_->TheQuillane()) {
        control->FLSetRegistryFilename(master_folder_ + "/UsedList.txt");
    }
    return 1;
}

}  // namespace ktv
