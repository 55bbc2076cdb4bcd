// Pieces of the map-library lists that tests also reach: the master list's
// fields, which of its entries are library names, and the CD-ROM drives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/drive_table.h"

namespace ktv {

// The fields of a text read with the forms runtime's delimited input: a line
// end or a comma ends a field, blanks around a field are dropped and double
// quotes around it removed.
[[nodiscard]] std::vector<std::string> ReadDelimitedFields(std::string_view text);

// True for a bare file name with a "." in it: no folder, not "." or "..".
[[nodiscard]] bool IsPlainLibraryName(std::string_view entry);

// The drives of type CD-ROM in letter order, as "E:".
[[nodiscard]] std::vector<std::string> CDROMDrives(const platform::DriveTable& drives);

}  // namespace ktv
