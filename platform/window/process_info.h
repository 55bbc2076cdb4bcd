// What the firmware asks of its own process and of the system: the program's
// path and the system's version.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The path of the running program as the system reports it (/proc/self/exe);
// empty when it is not known.
[[nodiscard]] std::string ProgramPath();

// The system family and version in the scale the firmware knows: family 2 is
// the one whose card-reader access goes through a port driver, as ours does.
struct SystemVersion {
    uint32_t platform = 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
};
// False when the system does not answer.
[[nodiscard]] bool GetSystemVersion(SystemVersion& version);

}  // namespace platform
