// A walk over every feature of a library: each map's region tree, its cells,
// their category lists and the feature records of each entry, nested grids
// followed. Used to check a whole library (tests, fuzzing, benchmarks) and by
// tools that list a library's contents; the drawing walks the grids itself.
#pragma once

#include <cstdint>
#include <functional>

#include "control/mapdb/features/map_feature.h"
#include "control/mapdb/library/map_library_file.h"

namespace qp {

struct MapFeatureVisit {
    uint32_t map_index = 0;
    uint16_t category = 0;
    const CategoryTemplate* category_template = nullptr;
    MapFeature* feature = nullptr;
    // Where the feature's record lies in the library's bytes, [start, end).
    uint32_t record_start = 0;
    uint32_t record_end = 0;
    // The walk's meter: what the visitor does for the feature (a name it
    // composes) is charged to it as the walk's reading is.
    MapReadBudget* meter = nullptr;
};

struct MapWalkResult {
    // False when some part of the tree did not fit the file or a record did
    // not fit its entry; the walk went on with the next entry.
    bool complete = true;
};

// Calls `visit` for every feature; stops early when it returns false.
MapWalkResult MapLibraryWalkFeatures(MapLibraryFile& library,
                                     const std::function<bool(const MapFeatureVisit&)>& visit);

}  // namespace qp
