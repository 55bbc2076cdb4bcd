// Two units file entries alike in every field, for the tests that check what
// the reader made of a units file.
#pragma once

#include <tuple>

#include "program/data/units_file.h"

namespace ktv {

inline bool operator==(const GPSUnit& a, const GPSUnit& b) {
    return std::tie(a.Id, a.NumRouteWpts, a.NumDeltas, a.CurrentVersion, a.UpdatePostfix) ==
           std::tie(b.Id, b.NumRouteWpts, b.NumDeltas, b.CurrentVersion, b.UpdatePostfix);
}

}  // namespace ktv
