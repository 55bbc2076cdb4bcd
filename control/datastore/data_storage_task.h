// The data store's two tasks: DataStorage, which loads the database, makes
// module 6 known to this host's directory and serves its messages one at a
// time, and CompactionProcess, which reclaims the record log whenever a record
// is erased.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/messaging/message.h"

namespace qp {

// The entries of task rows 12 and 13; each returns once the firmware stops.
int32_t DataStorageTask(int32_t parameter);
int32_t CompactionProcessTask(int32_t parameter);

// Serves one message as DataStorage does: a one-way message or a request of
// module 6 goes to its handler, which answers a request at its reply address;
// anything else (another module, a reply id, an id of no kind) is dropped.
void DSDispatch(CountedPtr<Message>& message);

}  // namespace qp
