// Any bytes as the one map library of a map database, searched as the data
// search searches it: by position and name, by text in widening squares (until
// they hold the whole world) and for the nearest line (replay_searches.h). The cell grids, entries and records the
// searches read come from the bytes; they are refused where they do not fit, never read outside the bytes. The work of
// all those searches, counted where the bytes are read and the heap is held, stays within a fixed multiple of the
// input's size.
#include <cstdint>
#include <cstdlib>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/service/db_service.h"
#include "fuzz/check.h"
#include "fuzz/mapdb/map_work_count.h"
#include "fuzz/mapdb/one_library.h"
#include "fuzz/mapdb/replay_searches.h"

namespace {

using namespace qp;

void CheckFound(uint8_t found, const ResourceHandle& handle) {
    qpfuzz::Check(found == (handle.IsEmpty() ? 0 : 1));
}

// Takes every place offered, and wants more until the search holds the
// whole world.
double CollectEverything(void*, const CountedPtr<FeatureResource>& feature) {
    qpfuzz::Check(feature && (feature->type == kFeaturePoint || feature->type == kFeaturePointWithExit));
    return kTextSearchFarthest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp::fuzzing::StartCountingMapWork();
    qp::fuzzing::WithOneLibrary(data, size, [](DBService& service, MapLibraryFile& library) {
        (void)qp::fuzzing::RunReplaySearches(service, library, {&CheckFound, &CollectEverything});
    });
    // A load and nine searches, three of them widening to the whole world; a
    // search may read up to a third more than one piece of work's multiple.
    qp::fuzzing::CheckMapWork(size, 13);
    return 0;
}
