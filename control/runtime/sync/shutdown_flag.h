// The firmware's shutdown flag: one process-wide byte that the stop sets and the
// start clears. While it is set no recursive lock is entered any more (a holder
// still gives its lock back), so that no thread blocks on a service's lock while
// the firmware is torn down; the kernel lock keeps locking until the stop has
// joined the task threads. Read without a
// lock on every lock operation, so it is inline.
#pragma once

#include <atomic>

namespace qp {

namespace detail {
inline constinit std::atomic<bool> g_shutdown_flag{false};
}  // namespace detail

[[nodiscard]] inline bool ShutdownFlagIsSet() {
    return detail::g_shutdown_flag.load(std::memory_order_acquire);
}
inline void ShutdownFlagSet() {
    detail::g_shutdown_flag.store(true, std::memory_order_release);
}
inline void ShutdownFlagClear() {
    detail::g_shutdown_flag.store(false, std::memory_order_release);
}

}  // namespace qp
