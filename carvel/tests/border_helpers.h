// What the border tests compare: a polyline as its points, the way the
// program saves it (the start of every segment and the end of the last).
#pragma once

#include <ostream>
#include <vector>

#include "carvel/cut_polyline.h"

namespace carvel {

inline std::vector<CutPoint> Nodes(const CCutPolyline& polyline) {
    std::vector<CutPoint> nodes;
    for (int i = 0; i < polyline.GetSize(); ++i) {
        nodes.push_back(polyline.GetAt(i).Start());
    }
    if (!polyline.IsEmpty()) {
        nodes.push_back(polyline.GetAt(polyline.GetSize() - 1).End());
    }
    return nodes;
}

// Each segment starts where the one before it ends.
inline bool IsChain(const CCutPolyline& polyline) {
    for (int i = 1; i < polyline.GetSize(); ++i) {
        if (polyline.GetAt(i).Start() != polyline.GetAt(i - 1).End()) {
            return false;
        }
    }
    return true;
}

inline std::vector<int32_t> Indexes(const CCutPolyline& polyline) {
    std::vector<int32_t> indexes;
    for (int i = 0; i < polyline.GetSize(); ++i) {
        indexes.push_back(polyline.GetAt(i).index());
    }
    return indexes;
}

}  // namespace carvel

// Printed by gtest in failed comparisons.
inline std::ostream& operator<<(std::ostream& out, const carvel::CutPoint& point) {
    return out << "(" << point.x << ", " << point.y << ")";
}
