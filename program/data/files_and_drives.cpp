// Drives, options, temporary files and located paths.
#include "program/data/files_and_drives.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/conversions/text.h"
#include "platform/drives/folders.h"
#include "program/data/file_access.h"

namespace ktv {
namespace {

// Finds drives and files by name and manages the names of the copies that saves write. LocateFile
// walks a path folder by folder, with FindEntry matching each name without regard to case, and
// answers with the spelling found on the disk. TemporaryPatternBeside and UnfinishedSaveCopies
// share one stem, so a copy left by a broken save can be recognised later by its name alone.
// Lookups use error codes, and an entry or folder that cannot be read counts as not found.
bool IsDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Whatever exists and is no folder counts, so pipes and devices pass as well.
bool IsFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The entry of `folder` named `wanted` that is a folder (or not), spelled as
// listed: the exact name when there is one, else the first in name order that
// differs only in case.
std::optional<std::string> FindEntry(const std::filesystem::path& folder, const std::string& wanted, bool want_folder) {
    const auto fits = [want_folder](const std::filesystem::path& p) {
        return want_folder ? IsDirectory(p) : IsFile(p);
    };
    if (fits(folder / wanted)) {
        return wanted;
    }
    const std::string folded = platform::LCase(wanted);
    std::optional<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The comparison of names comes first, as `fits` has to ask the file system. For "readme",
        // "README" wins over "Readme" whatever order the folder lists them in, because capitals
        // sort first.
        if (platform::LCase(name) == folded && (!found || name < *found) && fits(it->path())) {
            found = std::move(name);
        }
    }
    return found;
}

}  // namespace

std::string FindCDROMDrive() {
    return FindCDROMDrive(platform::CurrentDrives());
}

std::string FindCDROMDrive(const platform::DriveTable& drives) {
    const uint32_t present = drives.GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A, so bit 3 gives "D:". The lowest letter that is a CD-ROM drive wins.
        if ((present & (1u << i)) == 0) {
            continue;
        }
        const std::string root{static_cast<char>('A' + i), ':'};
        if (drives.GetDriveTypeA(root) == platform::DRIVE_CDROM) {
            return root;
        }
    }
    return {};
}

std::string GetTempFolder(std::string_view fileName) {
    const std::optional<std::string> temp = platform::TempFolder();
    // The "/" is added only to the program folder; the temporary folder's text is used as it
    // comes.
    return (temp ? *temp : platform::ProgramFolder() + "/") + std::string(fileName);
}

std::string LocateFile(std::string_view path) {
    if (platform::HasDriveLetter(path)) {
        return LocateFile(path, platform::CurrentDrives());
    }
    // The table is consulted only for a drive letter, so an empty one will do here.
    return LocateFile(path, platform::DriveTable());
}

std::string LocateFile(std::string_view path, const platform::DriveTable& drives) {
    // A zero byte would end the name that the system sees early.
    if (path.find('\0') != std::string_view::npos) {
        return {};
    }
    // A path with a drive letter is spelled in its own form: its root as
    // given, the drive's folder looked up in the table, "\" or "/" between
    // the names and "\" in the answer. Any other path is a path of this system.
    const bool drive_path = platform::HasDriveLetter(path);
    const auto is_separator = [drive_path](char c) {
        return drive_path ? platform::IsDrivePathSeparator(c) : c == '/';
    };
    const char separator = drive_path ? '\\' : '/';
    std::string located;
    std::filesystem::path folder;
    std::string_view rest = path;
    if (drive_path) {
        const std::string root = drives.RootFolder(path[0]);
        if (root.empty()) {
            return {};
        }
        folder = root;
        // From here `folder` is the real place on this system and `located` the answer in the
        // caller's form. The letter keeps its case, and "d:maps" is read from the drive's root
        // just like "d:\maps".
        located = std::string(path.substr(0, 2)) + separator;
        rest.remove_prefix(2);
    } else if (!path.empty() && path.front() == '/') {
        folder = "/";
        located = "/";
    } else {
        folder = ".";
    }

    std::vector<std::string> parts;
    for (size_t pos = 0; pos <= rest.size();) {
        size_t end = pos;
        while (end < rest.size() && !is_separator(rest[end])) {
            ++end;
        }
        if (end > pos) {
            parts.emplace_back(rest.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    // A path that ends in a separator names a folder, so it has no answer. Having a part proves
    // that the path is not empty, which back() needs.
    if (parts.empty() || is_separator(path.back())) {
        return {};
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::optional<std::string> name;
        // These are taken as written and not looked up. As the last part they name a folder, so
        // `name` stays empty and the search fails.
        if (parts[i] == "." || parts[i] == "..") {
            if (!last) {
                name = parts[i];
            }
        } else {
            name = FindEntry(folder, parts[i], !last);
        }
        if (!name) {
            return {};
        }
        folder /= *name;
        located += *name;
        if (!last) {
            located += separator;
        }
    }
    return located;
}

std::string AbsolutePath(std::string_view path, const std::string& folder) {
    if (path.empty() || path.front() == '/' || platform::HasDriveLetter(path)) {
        return std::string(path);
    }
    std::string whole = folder;
    if (whole.empty()) {
        std::error_code ec;
        whole = std::filesystem::current_path(ec).string();
    }
    // Empty and "." parts are dropped: "./maps//b.txt" in "/home/a" becomes "/home/a/maps/b.txt".
    // A ".." stays, because removing it from the text could lead elsewhere when the folder before
    // it is a link. The loop ends because `pos` becomes size + 1 after the last part.
    for (size_t pos = 0; pos <= path.size();) {
        const size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            if (whole.empty() || whole.back() != '/') {
                whole += '/';
            }
            whole += part;
        }
        pos = end + 1;
    }
    return whole;
}

namespace {

// What a temporary name holds besides the file's name: its mark, and the
// six characters that mkstemp puts in place of its pattern.
constexpr std::string_view kTemporaryMark = ".ktv6save-";
// Must equal the number of X characters that mkstemp replaces; the search for leftover copies
// counts on the same length.
constexpr size_t kTemporaryRandom = 6;

// The temporary name of `name` without its six random characters.
std::string TemporaryStem(const std::string& name) {
    // FNV-1a: names cut alike differ in their digests.
    uint32_t digest = 2166136261u;
    for (const char c : name) {
        digest = (digest ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", digest);
    // Two dots, eight hex digits, the mark's 10 characters and the six random ones make 26. With a
    // NAME_MAX of 255, up to 229 bytes of the name are kept and the whole still fits.
    const size_t fixed = 1 + 1 + 8 + kTemporaryMark.size() + kTemporaryRandom;
    size_t keep = std::min(name.size(), static_cast<size_t>(NAME_MAX) - fixed);
    // Not inside a character of several bytes.
    while (keep > 0 && keep < name.size() && (static_cast<uint8_t>(name[keep]) & 0xC0) == 0x80) {
        --keep;
    }
    return "." + name.substr(0, keep) + "." + hex + std::string(kTemporaryMark);
}

}  // namespace

std::string TemporaryPatternBeside(const std::string& file) {
    const std::filesystem::path path(file);
    const std::string stem = TemporaryStem(path.filename().string()) + std::string(kTemporaryRandom, 'X');
    return path.has_parent_path() ? (path.parent_path() / stem).string() : stem;
}

std::vector<std::string> UnfinishedSaveCopies(const std::string& file) {
    namespace fs = std::filesystem;
    // A save writes beside the file that the name leads to.
    int error = 0;
    const std::string behind = FileBehindLinks(file, error);
    // When the links loop or cannot be read, the search goes on beside the name as given.
    const fs::path path(behind.empty() ? file : behind);
    const std::string stem = TemporaryStem(path.filename().string());
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::vector<std::string> copies;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length, the stem and six letters or digits must all fit, so a file that merely
        // starts alike is not taken for a copy.
        const bool made = name.size() == stem.size() + kTemporaryRandom && name.compare(0, stem.size(), stem) == 0 &&
                          std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                                      [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        std::error_code regular;
        if (made && it->is_regular_file(regular)) {
            copies.push_back(it->path().string());
        }
    }
    // A folder is listed in no set order; sorting keeps the message the same from call to call.
    std::sort(copies.begin(), copies.end());
    return copies;
}

std::string UnfinishedSaveText(const std::string& file) {
    const std::vector<std::string> copies = UnfinishedSaveCopies(file);
    if (copies.empty()) {
        return {};
    }
    std::string list;
    for (const std::string& copy : copies) {
        list += copy + "\r\n";
    }
    return "A save of " + file + " did not finish and left " + (copies.size() == 1 ? "this copy" : "these copies") +
           " beside it:\r\n" + list + "It may hold newer data than the file. It was not removed.";
}

// A copy that a running save is still filling has the same kind of name, so this must not run
// during a save of the file. A copy that cannot be removed is passed over and the rest still go.
void RemoveUnfinishedSaveCopies(const std::string& file) {
    for (const std::string& copy : UnfinishedSaveCopies(file)) {
        std::error_code ec;
        std::filesystem::remove(copy, ec);
    }
}

}  // namespace ktv
