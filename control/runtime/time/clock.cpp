// The system clock under the kernel lock.
#include "control/runtime/time/clock.h"

#include "control/runtime/sync/kernel_lock.h"

namespace qp {
namespace {

struct SystemClock {
    JulianTime seconds = 0;
    int32_t milliseconds = 0;
};

SystemClock g_clock;

}  // namespace

JulianTime ClockRead() {
    KernelLockGuard guard;
    return g_clock.seconds;
}

void ClockSet(JulianTime seconds) {
    KernelLockGuard guard;
    g_clock.seconds = seconds;
    g_clock.milliseconds = 0;
}

void ClockAddMs(int32_t ms) {
    KernelLockGuard guard;
    // The sum is 64 bits wide because the held milliseconds plus a large ms could overflow 32
    // bits.
    int64_t total = static_cast<int64_t>(g_clock.milliseconds) + ms;
    if (total > 1000) {
        // Subtracting 1 leaves a remainder of 1 to 1000 instead of 0 to 999: a total of 2000
        // carries one second and keeps 1000, and 3500 carries three and keeps 500.
        const int64_t carried = (total - 1) / 1000;
        g_clock.seconds += static_cast<JulianTime>(carried);
        total -= carried * 1000;
    }
    g_clock.milliseconds = static_cast<int32_t>(total);
}

}  // namespace qp
