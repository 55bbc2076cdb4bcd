// Bits from the system's random source, for seeding a generator where the
// tick count alone would seed two processes alike.
#pragma once

#include <cstdint>

namespace platform {

// 32 bits from the system's random source; 0 when it gives none.
[[nodiscard]] uint32_t SystemRandomBits();

}  // namespace platform
