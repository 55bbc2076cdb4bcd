// MarkedWaypointList: waypoint numbers that the marked-waypoint overlay draws
// whatever the waypoint settings. Copies share the counted array; the array is
// never changed once made, only replaced.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"

namespace qp {

struct MarkedWaypointList {
    uint16_t count = 0;
    // At least count entries; null when count is 0.
    CountedPtr<uint16_t> numbers;

    // True when one of the first count entries is the number.
    [[nodiscard]] bool Contains(uint16_t number) const;
};

}  // namespace qp
