// Takes the data search task and its map text hooks out of the firmware
// again, as they were before DRModuleLoad, so that a test program can load the
// module for one test and leave the next without it. The control loads it
// once and keeps it.
#pragma once

#include "control/runtime/messaging/task_launcher.h"
#include "control/search/map_text_cache.h"

namespace qp::testing {

inline void DRModuleUnload() {
    InstallMapTextHooks(false);
    SetTaskEntry(kDataSearchTask, nullptr);
}

}  // namespace qp::testing
