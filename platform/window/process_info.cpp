// The program path from /proc and the version from uname.
#include "platform/window/process_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {
namespace {

// Reads one decimal number and moves p past it and one following dot. Three calls on "6.8.0" give
// 6, 8 and 0; at the end of the text the result is 0 and p stays put.
uint16_t NextNumber(const char*& p) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(p, &end, 10);
    p = end;
    if (*p == '.') {
        ++p;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

std::string ProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path without saying so, so a completely filled buffer counts as
    // failure. It also writes no terminator, hence the explicit length below.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<size_t>(n));
}

bool GetSystemVersion(SystemVersion& version) {
    utsname name{};
    if (uname(&name) != 0) {
        return false;
    }
    const char* p = name.release;
    version.platform = 2;
    version.major = NextNumber(p);
    version.minor = NextNumber(p);
    version.build = NextNumber(p);
    return true;
}

}  // namespace platform
