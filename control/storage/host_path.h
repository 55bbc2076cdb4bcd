// Host paths of the host-file devices. Paths travel in cell strings byte by
// byte (each byte a cell of set 0, no escapes). A path that starts with a drive
// letter and ":" names a file under that drive's root folder in the drive table
// that the program configures; any other path is a path of this system.
#pragma once

#include <string>
#include <string_view>

#include "control/runtime/text/cell_string.h"
#include "platform/drives/drive_table.h"

namespace qp {

[[nodiscard]] CellString HostPathToCells(std::string_view path);
[[nodiscard]] std::string HostPathFromCells(const CellString& path);

// True when the path starts with a letter and ":".
[[nodiscard]] bool HostPathHasDrive(std::string_view path);

// The path of this system that a host path names: for a drive-letter path the
// drive's root folder followed by the rest with "\" turned into "/"; empty when
// the letter names no drive of the table. Other paths are answered unchanged.
[[nodiscard]] std::string ResolveHostPath(std::string_view path, const platform::DriveTable& drives);

}  // namespace qp
