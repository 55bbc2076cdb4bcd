// Any bytes as the one map library of a map database, searched as the data
// search searches it: by position and name, by text in widening squares and
// for the nearest line. The cell grids, entries and records the searches read
// come from the bytes; they are refused where they do not fit, never read
// outside the bytes. The work of all those searches, counted where the bytes
// are read and the heap is held, stays within a fixed multiple of the input's
// size.
#include <cstdint>
#include <cstdlib>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/service/db_service.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_registry.h"
#include "fuzz/check.h"
#include "fuzz/mapdb/map_work_count.h"
#include "fuzz/mapdb/one_library.h"

namespace {

using namespace qp;

double CollectNothing(void*, const CountedPtr<FeatureResource>& feature) {
    qpfuzz::Check(feature && (feature->type == kFeaturePoint || feature->type == kFeaturePointWithExit));
    return 1.0;
}

void Release(const ResourceHandle& handle) {
    if (!handle.IsEmpty()) {
        TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qp::fuzzing::StartCountingMapWork();
    qp::fuzzing::WithOneLibrary(data, size, [](DBService& service, MapLibraryFile& library) {
        // Positions in the library, at its corners and at its centre.
        const MRect r = library.Rect();
        const MPosition centre{static_cast<int32_t>((int64_t{r.MinLat} + r.MaxLat) / 2),
                               static_cast<int32_t>((int64_t{r.MinLon} + r.MaxLon) / 2)};
        for (const MPosition& p : {centre, MPosition{r.MinLat, r.MinLon}, MPosition{r.MaxLat, r.MaxLon}}) {
            CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
            uint8_t found = 0;
            ResourceHandle handle;
            FindFeatureAtPosition(service, *request, p, CellStringFromText("A", -1), found, handle);
            qpfuzz::Check(found == (handle.IsEmpty() ? 0 : 1));
            Release(handle);

            request = CountedNew<DrawRequest>();
            uint16_t value = 0;
            U32List texts;
            BeginFeatureSearch(service, *request, p, 5000, found, value, texts);

            request = CountedNew<DrawRequest>();
            RecursiveLockGuard guard(service.library_lock);
            const RPosition rp = RPositionFromMPosition(p);
            SearchFeaturesByText(service, *request, rp, p, CellString(), CellString(), CellString(), 0, &CollectNothing,
                                 nullptr);
        }
    });
    // A load and nine searches, three of them widening to the whole world; a
    // search may read up to a third more than one piece of work's multiple.
    qp::fuzzing::CheckMapWork(size, 13);
    return 0;
}
