// Opening a document with the program that the desktop has for it, with the
// shell's answer numbers: above 32 when it was handed over, else the reason.
// Only an existing file is ever handed over, as one path: a name never
// reaches a command interpreter.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr int32_t SE_ERR_FNF = 2;       // no such file
inline constexpr int32_t SE_ERR_PNF = 3;       // no such folder
inline constexpr int32_t SE_ERR_NOASSOC = 31;  // nothing opens it
inline constexpr int32_t kShellOpened = 42;

// Opens `file`, taken inside `folder` unless it is a full path (an empty
// folder means the current one).
[[nodiscard]] int32_t ShellOpen(const std::string& file, const std::string& folder);

}  // namespace platform
