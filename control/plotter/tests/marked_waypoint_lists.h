// Marked-waypoint lists made from numbers, as a peer's message would bring
// them: nothing in the control makes one of its own.
#pragma once

#include <algorithm>
#include <cstdint>

#include "control/plotter/marked_waypoints.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp::testing {

// A list of the given numbers in a new array.
[[nodiscard]] inline MarkedWaypointList MarkedWaypointListOf(const uint16_t* numbers, uint16_t count) {
    MarkedWaypointList list;
    if (count == 0) {
        return list;
    }
    list.numbers = CountedArrayNew<uint16_t>(count);
    std::copy(numbers, numbers + count, list.numbers.Get());
    list.count = count;
    return list;
}

}  // namespace qp::testing
