// The frames and searches that the map replays make of a library. The
// searches that the map search replay (map_search_fuzz.cpp) makes of the
// one library of a service, which the test and the benchmark of the crafted
// libraries measure too: at the library's centre and at two of its corners,
// the feature named "A" at the position, the nearest line within 5000 units
// and a text search widening until it holds the whole world, each on a
// request of its own.
#pragma once

#include <cstdint>

#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/resource_handle.h"

namespace qp::fuzzing {

// Each search's answer, for a caller that checks them: what the position
// search found and the handle it registered (let go after), or each feature
// the text search offers.
struct ReplaySearchChecks {
    void (*found_at_position)(uint8_t found, const ResourceHandle& handle) = nullptr;
    double (*offered)(void* context, const CountedPtr<FeatureResource>& feature) = nullptr;
};

// Runs the nine searches over the service's library; how their reading of it
// ended, the worst of the nine.
MapReadStatus RunReplaySearches(DBService& service, const MapLibraryFile& library,
                                const ReplaySearchChecks& checks = {});

// The frames of the map cell index replay (map_cell_index_fuzz.cpp), which
// the test of the crafted libraries measures too: the library's whole
// rectangle and its south-west quarter, each upright and turned, on a canvas
// of 64 by 48 pixels, at the most detailed scale of each of its first five
// maps: the maps chosen, their cells in view indexed (nested grids included)
// and their coverage filled, then the outlines drawn. `indexed`, when given,
// is handed the window after each index is built.
void ShowInReplayViews(DBService& service, MapLibraryFile& library,
                       void (*indexed)(const MapLibraryFile& library, const MapWindowState& window) = nullptr);

}  // namespace qp::fuzzing
