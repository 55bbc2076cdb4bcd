// Any bytes as a mount table: every drive the table gives has an absolute root
// folder, and C: is always the system's root.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/drives/drive_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::DriveTable table =
        platform::DriveTableFromMounts(std::string_view(reinterpret_cast<const char*>(data), size));
    if (table.RootFolder('C') != "/" || table.GetDriveTypeA("C:") != platform::DRIVE_FIXED) {
        std::abort();
    }
    const uint32_t present = table.GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string root = table.RootFolder(letter);
        const bool listed = (present >> (letter - 'A')) & 1u;
        if (listed != !root.empty() || (listed && root[0] != '/')) {
            std::abort();
        }
    }
    return 0;
}
