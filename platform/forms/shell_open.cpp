/*
 * Checks that the folder and file exist, then passes the file's full path to the dialogs object
 * and reports the outcome as a code.
 */
#include "platform/forms/shell_open.h"

#include <filesystem>
#include <system_error>

#include "platform/forms/dialogs.h"

namespace platform {

int32_t ShellOpen(const std::string& file, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = folder.empty() ? fs::current_path(error) : fs::path(folder);
    if (error || !fs::is_directory(base, error)) {
        return SE_ERR_PNF;
    }
    if (file.empty()) {
        return SE_ERR_FNF;
    }
    // An absolute file ignores the folder, which must exist all the same.
    const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : base / file;
    if (!fs::is_regular_file(path, error)) {
        return SE_ERR_FNF;
    }
    // Resolves links and dot segments.
    const fs::path full = fs::canonical(path, error);
    if (error) {
        return SE_ERR_FNF;
    }
    return Dialogs().OpenDocument(full.string()) ? kShellOpened : SE_ERR_NOASSOC;
}

}  // namespace platform
