// The runtime's own tasks in the task table: the component server, the remote
// registration task, the network server and the resource manager (rows 0 to 3).
#pragma once

namespace qp {

// Puts the four entries in their rows; done before FirmwareStart.
void InstallRuntimeTasks();

}  // namespace qp
