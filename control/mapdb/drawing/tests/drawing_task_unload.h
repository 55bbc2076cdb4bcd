// Takes the map drawing task and the database's marked-feature drawer out of
// the firmware again, as they were before DBDrawingLoad, so that a test
// program can load the drawing task for one test and leave the next without
// it. The control loads it once and keeps it.
#pragma once

#include "control/mapdb/service/db_outside_calls.h"
#include "control/runtime/messaging/task_launcher.h"

namespace qp::testing {

inline void DBDrawingUnload() {
    SetTaskEntry(kDatabaseDrawingTask, nullptr);
    SetMarkedFeatureDrawer(nullptr);
}

}  // namespace qp::testing
