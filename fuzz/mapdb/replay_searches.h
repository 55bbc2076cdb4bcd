// The searches that the map search replay (map_search_fuzz.cpp) makes of the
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

}  // namespace qp::fuzzing
