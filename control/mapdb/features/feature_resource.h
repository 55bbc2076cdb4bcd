// A map feature that a search or hit test found, kept in the resource registry
// so that clients can name it by handle: its type, its name and, for points,
// the record that the map database's point getter answers.
#pragma once

#include <cstdint>

#include "control/mapdb/features/feature_stream_forms.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// MapFeatureType values.
inline constexpr uint32_t kFeatureEmpty = 0;
inline constexpr uint32_t kFeaturePoint = 1;
inline constexpr uint32_t kFeatureLine = 2;
inline constexpr uint32_t kFeatureArea = 3;
inline constexpr uint32_t kFeaturePointWithExit = 8;

class FeatureResource : public SharedResource {
public:
    uint32_t type = kFeatureEmpty;
    CellString name;
    // Points (types 1 and 8): position, symbol, attribute texts and value; its
    // name and type word are taken from the fields above.
    PointFeatureInfo point;
};

}  // namespace qp
