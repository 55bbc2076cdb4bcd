// The runtime's task entries.
#include "control/runtime/directory/runtime_tasks.h"

#include "control/runtime/directory/component_server.h"
#include "control/runtime/directory/network_server.h"
#include "control/runtime/directory/resource_manager.h"
#include "control/runtime/messaging/task_launcher.h"

namespace qp {

// Binds the runtime's four row constants to their entry functions. The network server and resource
// manager entries each register their module in the directory and then serve a mailbox of their
// own.
void InstallRuntimeTasks() {
    SetTaskEntry(kComponentServerTask, ComponentServerTask);
    SetTaskEntry(kRemoteComponentRegistrationTask, RemoteComponentRegistrationTask);
    SetTaskEntry(kNetworkServerTask, NetworkServerTask);
    SetTaskEntry(kResourceManagerTask, ResourceManagerTask);
}

}  // namespace qp
