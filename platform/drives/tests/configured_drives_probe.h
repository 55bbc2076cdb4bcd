// The one way in for tests that forget the drives they configured, so that the
// next test starts with the mount table's drives alone.
#pragma once

#include "platform/drives/drive_table.h"

namespace platform {

struct ConfiguredDrivesProbe {
    static void Clear() { ConfiguredDrives::Clear(); }
};

}  // namespace platform
