// The two tasks that carry the component directory: the ComponentServer, which
// owns the directory's mailbox (the host's first: slot 0, generation 0) and
// answers the directory's messages, and the RemoteComponentRegistration task,
// which makes the blocking requests to other hosts' directories so that the
// ComponentServer never waits on another host.
#pragma once

#include <cstdint>

#include "control/runtime/directory/component_directory.h"
#include "control/runtime/messaging/message.h"

namespace qp {

// The entries of task rows 0 and 1.
int32_t ComponentServerTask(int32_t parameter);
int32_t RemoteComponentRegistrationTask(int32_t parameter);

// One message taken from the directory's mailbox: subscriptions, requests (each
// answered) and this host's network notices; anything else is dropped.
void ComponentServerDispatch(ComponentDirectory& directory, const Message& message);
// One message taken from the remote registration task's mailbox.
void RemoteRegistrationDispatch(ComponentDirectory& directory, const Message& message);

}  // namespace qp
