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

MarkedWaypointList MarkedWaypointListOf(const uint16_t* numbers, uint16_t count) {
    MarkedWaypointList list;
    if (count == 0) {
        return list;
    }
    list.numbers = CountedArrayNew<uint16_t>(count);
    std::copy(numbers, numbers + count, list.numbers.Get());
    list.count = count;
    return list;
}

}  // namespace qp
