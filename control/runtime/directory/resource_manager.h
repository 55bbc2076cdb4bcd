// The ResourceManager task (module 18): serves the hold notices of this host's
// resource registry and drops the holds of hosts that are lost.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/message.h"
#include "control/runtime/directory/resource_registry.h"

namespace qp {

// The entry of task row 3.
int32_t ResourceManagerTask(int32_t parameter);
// One message taken from the task's mailbox: RM 0 adds a hold, RM 1 releases
// one, this host's host-removed notice drops the lost host's holds; anything
// else is dropped.
void ResourceManagerDispatch(ResourceRegistry& registry, const Message& message);

}  // namespace qp
