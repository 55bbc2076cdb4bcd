// The system's random source through getrandom.
#include "platform/entropy/entropy.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

uint32_t SystemRandomBits() {
    uint32_t bits = 0;
    ssize_t got = 0;
    do {
        got = getrandom(&bits, sizeof bits, GRND_NONBLOCK);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof bits) ? bits : 0;
}

}  // namespace platform
