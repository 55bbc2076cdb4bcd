/*
 * Searches a marked-waypoint list linearly; an empty list or null array contains no number.
 */
#include "control/plotter/marked_waypoints.h"

#include <algorithm>

namespace qp {

bool MarkedWaypointList::Contains(uint16_t number) const {
    if (count == 0 || !numbers) {
        return false;
    }
    const uint16_t* first = numbers.Get();
    return std::find(first, first + count, number) != first + count;
}

}  // namespace qp
