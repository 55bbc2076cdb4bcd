// What the link's tests read of a connect attempt's own state: the port it
// began at and how many ports opened since.
#pragma once

#include <cstdint>

#include "program/link/connection.h"

namespace ktv {

struct ConnectionProbe {
    // 0 when no attempt is under way.
    [[nodiscard]] static int16_t ScanStartPort(const Connection& link) { return link.scan_start_port_; }
    [[nodiscard]] static int16_t OpenCount(const Connection& link) { return link.open_count_; }
};

}  // namespace ktv
