// The searches of the map search replay.
#include "fuzz/mapdb/replay_searches.h"

#include <algorithm>

#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_registry.h"

namespace qp::fuzzing {
namespace {

double Farthest(void*, const CountedPtr<FeatureResource>&) {
    return kTextSearchFarthest;
}

}  // namespace

MapReadStatus RunReplaySearches(DBService& service, const MapLibraryFile& library, const ReplaySearchChecks& checks) {
    MapReadStatus status = MapReadStatus::kComplete;
    const MRect r = library.Rect();
    const MPosition centre{static_cast<int32_t>((int64_t{r.MinLat} + r.MaxLat) / 2),
                           static_cast<int32_t>((int64_t{r.MinLon} + r.MaxLon) / 2)};
    for (const MPosition& p : {centre, MPosition{r.MinLat, r.MinLon}, MPosition{r.MaxLat, r.MaxLon}}) {
        CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
        uint8_t found = 0;
        ResourceHandle handle;
        FindFeatureAtPosition(service, *request, p, CellStringFromText("A", -1), found, handle);
        if (checks.found_at_position != nullptr) {
            checks.found_at_position(found, handle);
        }
        if (!handle.IsEmpty()) {
            TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
        }
        status = std::max(status, request->search.read_status);

        request = CountedNew<DrawRequest>();
        uint16_t value = 0;
        U32List texts;
        BeginFeatureSearch(service, *request, p, 5000, found, value, texts);
        status = std::max(status, request->search.read_status);

        request = CountedNew<DrawRequest>();
        RecursiveLockGuard guard(service.library_lock);
        SearchFeaturesByText(service, *request, RPositionFromMPosition(p), p, CellString(), CellString(), CellString(),
                             0, checks.offered != nullptr ? checks.offered : &Farthest, nullptr);
        status = std::max(status, request->search.read_status);
        request->search = FeatureSearchState();
    }
    return status;
}

}  // namespace qp::fuzzing
