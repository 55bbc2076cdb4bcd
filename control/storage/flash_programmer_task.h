// The FlashProgrammer task: executes the file manager's device changes one at a
// time, in the order in which they were queued, and answers them.
#pragma once

#include <cstdint>

namespace qp {

// The entry of task row 6: sleeps until messages are queued and executes them;
// at the stop it executes what is still queued, then returns.
int32_t FlashProgrammerTask(int32_t parameter);

// Executes the first queued message and releases held write replies; false when
// none was queued.
bool FlashProgrammerStep();

}  // namespace qp
