// Every subsystem's part of the firmware, put in place when the control's
// module loads: task entries, clock calls, wake-up groups and the link layer.
// The codec rows install themselves as the module's code is loaded.
#include "control/automation/quillane_app.h"
#include "control/datastore/ds_module.h"
#include "control/mapdb/drawing/drawing_task.h"
#include "control/mapdb/service/db_service.h"
#include "control/plotter/plotter_module.h"
#include "control/runtime/directory/runtime_tasks.h"
#include "control/runtime/links/link_layer.h"
#include "control/search/data_search_task.h"
#include "control/storage/file_manager.h"

namespace qp {

void InstallFirmware() {
    InstallRuntimeTasks();
    InstallLinkLayer();
    DSModuleLoad();
    FLManagerLoad();
    DRModuleLoad();
    PLModuleLoad();
    DBModuleLoad();
    DBDrawingLoad();
}

void UninstallFirmware() {
    DBModuleUnload();
}

}  // namespace qp
