/*
 * Turns the command line into start-up settings and file names, and answers the shell's questions
 * about paths and drives. The list from CommandArguments suits both ReadCommandOptions, which
 * fills in the map-data drive, and NamedFiles; the two share IsDriveOption, so a drive option is
 * not also taken for a file. UseMapDataFolder changes the platform's drive table, while
 * DialogStartFolder only reads it.
 */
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

std::vector<std::string> CommandArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which bytes above 127 can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool IsDriveOption(std::string_view argument) {
    const std::string lower = Lower(argument);
    // The length limit and the checks by position keep paths apart from options: "/d", "/dE" and
    // "/dE:" pass, while "/data" is too long, "/d1" has no letter and "/dev" has no colon in
    // fourth place.
    return lower.starts_with("/d") && lower.size() <= 4 &&
           (lower.size() < 3 || std::isalpha(static_cast<unsigned char>(lower[2])) != 0) &&
           (lower.size() < 4 || lower[3] == ':');
}

}  // namespace

bool IsCommandOption(std::string_view argument) {
    return IsDriveOption(argument) || Lower(argument) == "/noslow";
}

std::vector<std::string> NamedFiles(const std::vector<std::string>& arguments) {
    std::vector<std::string> names;
    for (const std::string& argument : arguments) {
        if (!IsCommandOption(argument)) {
            names.push_back(argument);
        }
    }
    return names;
}

void ReadCommandOptions(const std::vector<std::string>& arguments, const platform::DriveTable& drives,
                        ProgramGlobals& globals) {
    const auto option = std::find_if(arguments.begin(), arguments.end(), IsDriveOption);
    const std::string drive = option == arguments.end() ? std::string() : *option;
    // A matched option has at least two characters, so empty text means that none was found.
    if (drive.empty()) {
        globals.MapDataDrive = FindCDROMDrive(drives);
    } else {
        // The letter is cut from the argument as typed, so its case stays: "/de" gives "e:".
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
    const std::string extension = Lower(name.substr(dot));
    if (extension == ".qmp") {
        return FileKind::MapBorders;
    }
    if (extension == ".trv" || extension == ".usr") {
        return FileKind::UserData;
    }
    return FileKind::Unknown;
}

std::string UseMapDataFolder(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        return {};
    }
    const platform::DriveTable drives = platform::CurrentDrives();
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        // With a hard disk at D: and nothing at E:, the loop passes D: and takes E:. The first
        // letter that fits decides the result; if it cannot be configured, no later one is tried.
        const uint32_t type = drives.GetDriveTypeA(std::string{letter, ':'});
        if (type != platform::DRIVE_CDROM && type != platform::DRIVE_NO_ROOT_DIR) {
            continue;
        }
        // The path is made absolute so that the drive does not depend on the current folder.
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
    // The resolved path serves only for the check; the caller gets `last` back in its own form.
    // With the error code, a folder that cannot be examined leads to the fallback instead of an
    // exception.
    return !folder.empty() && std::filesystem::is_directory(folder, gone) ? last : fallback;
}

}  // namespace ktv
