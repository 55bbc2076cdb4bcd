// The firmware's system clock: a JulianTime and the milliseconds since its last
// whole second, kept under the kernel lock.
#pragma once

#include <cstdint>

#include "control/runtime/time/date_time.h"

namespace qp {

[[nodiscard]] JulianTime ClockRead();
// Sets the seconds; the milliseconds become 0.
void ClockSet(JulianTime seconds);
// Adds milliseconds, carrying whole seconds while the milliseconds exceed 1000:
// a value of exactly 1000 stays.
void ClockAddMs(int32_t ms);

}  // namespace qp
