// Temporary and program folders through std::filesystem and /proc.
#include "platform/drives/folders.h"

#include <filesystem>
#include <system_error>

namespace platform {

// Finds the temporary folder and the program's own folder through the error-code forms of
// std::filesystem, so a failed lookup gives nullopt or a fallback instead of a filesystem
// exception.
std::optional<std::string> TempFolder() {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::temp_directory_path(ec);
    if (ec || path.empty()) {
        return std::nullopt;
    }
    std::string folder = path.string();
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls through to the current folder when the link is unreadable or has no parent.
    if (!ec && exe.has_parent_path()) {
        return exe.parent_path().string();
    }
    // The call resets ec on success, so an earlier failure does not force the "." result.
    const std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? std::string(".") : current.string();
}

}  // namespace platform
