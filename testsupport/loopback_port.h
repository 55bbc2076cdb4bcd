// TCP ports on the loopback address for tests that link hosts over it.
#pragma once

#include <cstdint>

namespace testsupport {

// A port on 127.0.0.1 that nobody listened on a moment ago; 0 when the system
// gave none.
[[nodiscard]] uint16_t FreeLoopbackPort();

}  // namespace testsupport
