// The shutdown flag, read without a lock by every lock operation and task loop.
#include "control/runtime/shutdown_flag.h"

#include <atomic>

namespace qp {
namespace {
constinit std::atomic<bool> g_shutdown{false};
}  // namespace

bool ShutdownFlagIsSet() {
    return g_shutdown.load(std::memory_order_acquire);
}

void ShutdownFlagSet() {
    g_shutdown.store(true, std::memory_order_release);
}

void ShutdownFlagClear() {
    g_shutdown.store(false, std::memory_order_release);
}

}  // namespace qp
