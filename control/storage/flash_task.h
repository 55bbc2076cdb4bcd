// The Flash task: the mailbox of the file manager (module 8). It answers the
// queries at once and hands the device changes to the FlashProgrammer task.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message.h"

namespace qp {

// The entry of task row 5: registers module 8 with this host's directory and
// serves the mailbox until the firmware stops. Messages still queued at the
// stop are dropped unanswered.
int32_t FlashTask(int32_t parameter);

// One message taken from the mailbox: a served FL message goes to its handler,
// the network's notice that a host left the network drops that host's rows;
// anything else is dropped.
void FlashDispatch(CountedPtr<Message>& message);

}  // namespace qp
