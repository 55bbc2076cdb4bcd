// The firmware's shutdown flag: one process-wide byte that the stop sets and the
// start clears. While it is set every lock enter and leave is skipped, so that no
// thread can block on a lock while the firmware is torn down.
#pragma once

namespace qp {

[[nodiscard]] bool ShutdownFlagIsSet();
void ShutdownFlagSet();
void ShutdownFlagClear();

}  // namespace qp
