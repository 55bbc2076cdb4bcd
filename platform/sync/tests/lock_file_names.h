// The mutex name back from a lock file name, for tests that check that every
// name gets a file of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sync/named_mutex.h"

namespace platform {

// Nullopt when LockFileName writes no name as this file.
[[nodiscard]] inline std::optional<std::string> MutexNameFromLockFile(std::string_view file_name) {
    constexpr std::string_view kSuffix = ".lock";
    if (!file_name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    file_name.remove_suffix(kSuffix.size());
    const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    std::string name;
    for (size_t i = 0; i < file_name.size(); ++i) {
        if (file_name[i] != '%') {
            name += file_name[i];
        } else if (i + 2 < file_name.size() && hex(file_name[i + 1]) >= 0 && hex(file_name[i + 2]) >= 0) {
            name += static_cast<char>(hex(file_name[i + 1]) * 16 + hex(file_name[i + 2]));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    // One name, one file: a file that is not the way the name is written is none.
    if (LockFileName(name) != std::string(file_name) + std::string(kSuffix)) {
        return std::nullopt;
    }
    return name;
}

}  // namespace platform
