// The runtime's task entries.
#include "control/runtime/runtime_tasks.h"

#include "control/runtime/component_server.h"
#include "control/runtime/network_server.h"
#include "control/runtime/resource_manager.h"
#include "control/runtime/task_launcher.h"

namespace qp {

// Registers the entry functions of the component server, remote component registration, network
// server and resource manager tasks under their task ids, with one SetTaskEntry call for each.
void InstallRuntimeTasks() {
    SetTaskEntry(kComponentServerTask, ComponentServerTask);
    SetTaskEntry(kRemoteComponentRegistrationTask, RemoteComponentRegistrationTask);
    SetTaskEntry(kNetworkServerTask, NetworkServerTask);
    SetTaskEntry(kResourceManagerTask, ResourceManagerTask);
}

}  // namespace qp
