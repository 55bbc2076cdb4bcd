// Folders the program asks the system for: the folder for temporary files and
// the folder that holds the program itself.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The folder for temporary files, ending in "/": $TMPDIR (or the other
// variables the C++ library reads) or /tmp; nullopt when that is not a folder.
[[nodiscard]] std::optional<std::string> TempFolder();

// The folder of the running program's executable, without a trailing "/";
// the current folder when the system does not tell.
[[nodiscard]] std::string ProgramFolder();

}  // namespace platform
