#include "program/shell/general.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "program/data/files_and_drives.h"

namespace ktv {

std::string VersionLine() {
    return "Version " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

ProgramGlobals& Globals() {
    static ProgramGlobals globals;
    return globals;
}

void ReadCommandOptions(std::string_view commandLine, const platform::DriveTable& drives, ProgramGlobals& globals) {
    const std::string drive = GetCommandOption(commandLine, "/d");
    if (drive.empty()) {
        globals.MapDataDrive = FindCDROMDrive(drives);
    } else {
        globals.MapDataDrive = (drive.size() > 2 ? drive.substr(2, 1) : std::string()) + ":";
    }
    // "/noslow" is accepted and changes nothing.
}

FileKind FileKindOf(std::string_view path) {
    const size_t name_start = path.find_last_of("/\\");
    const std::string_view name = name_start == std::string_view::npos ? path : path.substr(name_start + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return FileKind::Unknown;
    }
    std::string extension(name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".qmp") {
        return FileKind::MapBorders;
    }
    if (extension == ".trv" || extension == ".usr") {
        return FileKind::UserData;
    }
    return FileKind::Unknown;
}

void ExecuteCommandLine(std::string_view commandLine, const std::function<bool(std::string&)>& execute) {
    std::string_view rest = commandLine;
    while (!rest.empty()) {
        std::string name(rest);
        if (execute(name)) {
            return;
        }
        const size_t blank = rest.find(' ');
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
}

std::string UseMapDataFolder(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        return {};
    }
    const platform::DriveTable drives = platform::CurrentDrives();
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const uint32_t type = drives.GetDriveTypeA(std::string{letter, ':'});
        if (type != platform::DRIVE_CDROM && type != platform::DRIVE_NO_ROOT_DIR) {
            continue;
        }
        if (!platform::ConfigureDrive(letter, std::filesystem::absolute(folder, ec).string(), platform::DRIVE_CDROM)) {
            return {};
        }
        return std::string{letter, ':'};
    }
    return {};
}

std::string StripTrailingBackslash(std::string_view path) {
    const size_t first = path.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    std::string_view trimmed = path.substr(first, path.find_last_not_of(' ') - first + 1);
    if (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) {
        trimmed.remove_suffix(1);
    }
    return std::string(trimmed);
}

std::string DialogStartFolder(const std::string& last, const std::string& fallback) {
    const std::string folder = last.empty() ? std::string() : platform::CurrentDrives().ResolvePath(last);
    std::error_code gone;
    return !folder.empty() && std::filesystem::is_directory(folder, gone) ? last : fallback;
}

}  // namespace ktv
