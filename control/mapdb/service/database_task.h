// The Database task: registers module 4 with this host's directory and serves
// the map database's messages, the file manager's files-changed notices and
// the plotter's layer requests from its mailbox until the firmware stops.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message.h"

namespace qp {

// The entry of the Database task row.
int32_t DatabaseTask(int32_t parameter);

// Serves one message as the task does. A request that the database does not
// serve is answered with 10005 at once, so that its caller does not wait.
void DatabaseDispatch(CountedPtr<Message>& message);

}  // namespace qp
