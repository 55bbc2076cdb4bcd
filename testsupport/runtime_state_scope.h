// Starting and stopping the runtime's process-wide switches without the tasks:
// the one place for tests that need the kernel lock to lock (threads sharing
// counted objects, messages or the random generator).
#pragma once

#include "control/runtime/sync/kernel_lock.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace testsupport {

// From construction to destruction the runtime is as the firmware start leaves
// it: shutdown flag clear, kernel lock enabled. At the end it is stopped as the
// firmware stop does it (shutdown flag set under the kernel lock, kernel lock
// disabled) and then returned to its load-time state, so that the next scope in
// the same process starts afresh.
class RuntimeStateScope {
public:
    RuntimeStateScope() {
        qp::ShutdownFlagClear();
        qp::KernelLockEnable();
    }
    ~RuntimeStateScope() {
        qp::KernelLock();
        qp::ShutdownFlagSet();
        qp::KernelUnlock();
        qp::KernelLockDisable();
        qp::ShutdownFlagClear();
    }
    RuntimeStateScope(const RuntimeStateScope&) = delete;
    RuntimeStateScope& operator=(const RuntimeStateScope&) = delete;
};

}  // namespace testsupport
