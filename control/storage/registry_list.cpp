// Reading the registry list and identifying the volumes it names.
#include "control/storage/registry_list.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "control/runtime/sync/kernel_lock.h"
#include "control/storage/file_types.h"
#include "control/storage/host_file.h"
#include "control/storage/host_path.h"

namespace qp {
namespace {

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void AddRoot(RegistryVolumeRoots& roots, std::string root) {
    if (roots.count >= kRegistryVolumeRoots) {
        return;
    }
    for (uint16_t i = 0; i < roots.count; ++i) {
        if (roots.roots[i] == root) {
            return;
        }
    }
    roots.roots[roots.count++] = std::move(root);
}

// The root of a listed path: the drive of a drive-letter path (its letter in
// lower case, so that each drive is counted once), else the path's folder.
std::string RootOf(std::string_view path) {
    if (HostPathHasDrive(path)) {
        return std::string{static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))), ':', '\\'};
    }
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

uint32_t FoldDevice(dev_t device) {
    const auto wide = static_cast<uint64_t>(device);
    return static_cast<uint32_t>(wide) ^ static_cast<uint32_t>(wide >> 32);
}

}  // namespace

RegistryEntry::~RegistryEntry() {
    HostFileClose(file);
}

uint16_t RegistryListRead(FILE* list, RegistryEntry* table, uint16_t capacity, RegistryVolumeRoots& roots) {
    uint16_t count = 0;
    std::string line;
    bool more = true;
    while (more) {
        // One whole line: a line longer than any path the host opens names
        // no file, and is passed over whole rather than read as several.
        // A zero byte ends the text of its line, as it ends a path.
        line.clear();
        bool too_long = false;
        bool ended = false;
        int c = 0;
        while ((c = std::getc(list)) != EOF && c != '\n') {
            ended = ended || c == 0;
            if (ended) {
                continue;
            }
            if (line.size() < static_cast<size_t>(kRegistryLineLength)) {
                line += static_cast<char>(c);
            } else {
                too_long = true;
            }
        }
        more = c != EOF;
        std::string_view text(line);
        while (!text.empty() && IsControl(text.back())) {
            text.remove_suffix(1);
        }
        if (text.empty() || too_long) {
            continue;
        }
        if (count >= capacity) {
            break;
        }
        RegistryEntry& entry = table[count++];
        entry.path = HostPathToCells(text);
        entry.open_count = 0;
        entry.file_type = FileTypeFromName(text, FileTypeExtensions::Registry);
        AddRoot(roots, RootOf(text));
    }
    return count;
}

uint32_t RegistryVolumeIdentity(const RegistryVolumeRoots& roots, const platform::DriveTable& drives) {
    uint32_t seen[kRegistryVolumeRoots];
    uint16_t seen_count = 0;
    uint32_t identity = 0;
    for (uint16_t i = 0; i < roots.count; ++i) {
        const std::string folder = ResolveHostPath(roots.roots[i], drives);
        struct stat info;
        if (folder.empty() || ::stat(folder.c_str(), &info) != 0) {
            continue;
        }
        const uint32_t id = FoldDevice(info.st_dev);
        bool again = false;
        for (uint16_t k = 0; k < seen_count; ++k) {
            again = again || seen[k] == id;
        }
        if (!again) {
            seen[seen_count++] = id;
            identity ^= id;
        }
    }
    return identity;
}

}  // namespace qp
