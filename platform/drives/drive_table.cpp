// The drive table and the reading of the mount table.
#include "platform/drives/drive_table.h"

#include <cctype>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace platform {
namespace {

// Maps drive letters to root folders and answers questions about them. A letter of either case
// becomes a slot from 0 to 25, and an empty root marks a slot without a drive. CurrentDrives
// builds a fresh table from the mounts and lays the configured drives over it, and path lookups
// then work on such a table. Ejecting changes only the configured table, which is shared by the
// process and used under its lock.
std::optional<size_t> LetterIndex(char letter) {
    if (letter >= 'a' && letter <= 'z') {
        return static_cast<size_t>(letter - 'a');
    }
    if (letter >= 'A' && letter <= 'Z') {
        return static_cast<size_t>(letter - 'A');
    }
    return std::nullopt;
}

// The mount table writes a blank, tab, line feed and backslash of a path as
// \040, \011, \012 and \134.
std::string UnescapeMountField(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte (\377 is 255). A backslash
        // without three such digits after it is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The fields are views into the line, so they must not outlive its text. Runs of blanks and tabs
// count as one separator and yield no empty fields.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = line.find_first_of(" \t", start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        pos = end == std::string_view::npos ? line.size() : end;
    }
    return fields;
}

// Guards g_configured. The methods of DriveTable take no lock themselves, so callers hold this one
// around each use of the shared table.
std::mutex g_configured_lock;
DriveTable g_configured;

}  // namespace

bool DriveTable::SetDrive(char letter, std::string root_folder, uint32_t type) {
    const auto index = LetterIndex(letter);
    // An empty root would read as "no drive" everywhere else, so it is refused rather than stored.
    if (!index || root_folder.empty()) {
        return false;
    }
    drives_[*index] = Drive{std::move(root_folder), type};
    return true;
}

uint32_t DriveTable::GetLogicalDrives() const {
    uint32_t mask = 0;
    for (size_t i = 0; i < drives_.size(); ++i) {
        if (!drives_[i].root.empty()) {
            mask |= 1u << i;
        }
    }
    return mask;
}

uint32_t DriveTable::GetDriveTypeA(std::string_view root_path) const {
    const bool shape =
        (root_path.size() == 2 || (root_path.size() == 3 && (root_path[2] == '\\' || root_path[2] == '/')));
    // The shape is tested first because an empty or one-character path has no second character to
    // read.
    if (!shape || root_path[1] != ':') {
        return DRIVE_NO_ROOT_DIR;
    }
    const auto index = LetterIndex(root_path[0]);
    if (!index || drives_[*index].root.empty()) {
        return DRIVE_NO_ROOT_DIR;
    }
    return drives_[*index].type;
}

std::string DriveTable::RootFolder(char letter) const {
    const auto index = LetterIndex(letter);
    return index ? drives_[*index].root : std::string();
}

std::string DriveTable::ResolvePath(std::string_view path) const {
    if (!HasDriveLetter(path)) {
        return std::string(path);
    }
    std::string resolved = RootFolder(path[0]);
    // This return also protects the call of back() below, which needs a non-empty string.
    if (resolved.empty()) {
        return resolved;
    }
    std::string_view rest = path.substr(2);
    // Drops all leading separators, so "E:\\/x" does not leave a doubled slash after the root.
    while (!rest.empty() && IsDrivePathSeparator(rest.front())) {
        rest.remove_prefix(1);
    }
    // The root "/" already ends in a slash: "C:\tmp\a" gives "/tmp/a", not "//tmp/a".
    if (resolved.back() != '/') {
        resolved += '/';
    }
    for (const char c : rest) {
        resolved += c == '\\' ? '/' : c;
    }
    return resolved;
}

bool HasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && LetterIndex(path[0]).has_value();
}

DriveTable DriveTableFromMounts(std::string_view mounts) {
    DriveTable table;
    (void)table.SetDrive('C', "/", DRIVE_FIXED);
    char next = 'D';
    size_t pos = 0;
    while (pos < mounts.size() && next <= 'Z') {
        size_t end = mounts.find('\n', pos);
        if (end == std::string_view::npos) {
            end = mounts.size();
        }
        const auto fields = SplitFields(mounts.substr(pos, end - pos));
        // Advances before the continue below, which would otherwise read the same line again
        // without end.
        pos = end + 1;
        // A mount line lists the device, the mount point and the file system type, so fewer than
        // three fields is no usable entry.
        if (fields.size() < 3 || (fields[2] != "iso9660" && fields[2] != "udf")) {
            continue;
        }
        std::string mount_point = UnescapeMountField(fields[1]);
        // The letter moves on only for an accepted mount point, so refused lines leave no gap
        // between drives.
        if (!mount_point.empty() && mount_point[0] == '/' && mount_point.find('\0') == std::string::npos) {
            (void)table.SetDrive(next++, std::move(mount_point), DRIVE_CDROM);
        }
    }
    return table;
}

bool ConfigureDrive(char letter, std::string root_folder, uint32_t type) {
    std::lock_guard lock(g_configured_lock);
    return g_configured.SetDrive(letter, std::move(root_folder), type);
}

void ConfiguredDrives::Clear() {
    std::lock_guard lock(g_configured_lock);
    g_configured = DriveTable();
}

// Reads the mounts before taking the lock, which then covers only the overlay. If the mount table
// cannot be read, its text is empty and C: at "/" remains under the configured drives.
DriveTable CurrentDrives() {
    std::ifstream file("/proc/self/mounts");
    std::ostringstream text;
    text << file.rdbuf();
    DriveTable table = DriveTableFromMounts(text.str());
    std::lock_guard lock(g_configured_lock);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string root = g_configured.RootFolder(letter);
        if (!root.empty()) {
            (void)table.SetDrive(letter, std::move(root), g_configured.GetDriveTypeA(std::string{letter, ':'}));
        }
    }
    return table;
}

// A path with a letter is decided by that letter alone and returns it in the case it was written,
// so "e:/x" gives 'e'. Other paths are compared as text with the root folders; links and ".." are
// not resolved.
char DriveOfPath(const DriveTable& drives, std::string_view path) {
    if (HasDriveLetter(path)) {
        const char letter = path[0];
        return drives.GetDriveTypeA(std::string{letter, ':'}) != DRIVE_NO_ROOT_DIR ? letter : char{0};
    }
    char found = 0;
    size_t deepest = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string root = drives.RootFolder(letter);
        // Trailing slashes go so that the boundary test below finds the slash in the path itself.
        // "/" keeps its one character.
        while (root.size() > 1 && root.back() == '/') {
            root.pop_back();
        }
        // A root shorter than the best match so far cannot win and is skipped early.
        if (root.empty() || root.size() < deepest || path.substr(0, root.size()) != root) {
            continue;
        }
        // The root must end at a folder boundary: "/media/card" does not hold
        // "/media/cards/x".
        if (root != "/" && path.size() > root.size() && path[root.size()] != '/') {
            continue;
        }
        if (found == 0 || root.size() > deepest) {
            found = letter;
            deepest = root.size();
        }
    }
    return found;
}

bool DriveIoControl(std::string_view drive, uint32_t code) {
    if (code != IOCTL_STORAGE_EJECT_MEDIA || !HasDriveLetter(drive)) {
        return false;
    }
    const std::string root{drive[0], ':'};
    // Held until the new table is stored, so no other thread can configure a drive between the
    // type check and the replacement.
    std::lock_guard lock(g_configured_lock);
    if (g_configured.GetDriveTypeA(root) != DRIVE_REMOVABLE) {
        return false;
    }
    // A table has no way to remove a drive, so the others are copied into a new one that leaves
    // the ejected letter out.
    DriveTable left;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string folder = g_configured.RootFolder(letter);
        // The caller's letter may be lower case while the loop runs over capitals.
        if (!folder.empty() && letter != std::toupper(static_cast<unsigned char>(drive[0]))) {
            (void)left.SetDrive(letter, folder, g_configured.GetDriveTypeA(std::string{letter, ':'}));
        }
    }
    g_configured = std::move(left);
    return true;
}

bool EjectDriveHolding(std::string_view path) {
    // CurrentDrives has released the lock by the time DriveIoControl takes it; the mutex is not
    // recursive. A drive known only from the mounts can be found here, but the eject is refused
    // because it is not configured.
    const char letter = DriveOfPath(CurrentDrives(), path);
    return letter != 0 && DriveIoControl(std::string{letter, ':'}, IOCTL_STORAGE_EJECT_MEDIA);
}

}  // namespace platform
