// The frames of the map cell index replay and the searches of the map search
// replay.
#include "fuzz/mapdb/replay_searches.h"

#include <algorithm>

#include "control/graphics/graphics_handle.h"
#include "control/graphics/graphics_manager.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/service/draw_request.h"
#include "control/runtime/directory/resource_registry.h"

namespace qp::fuzzing {
namespace {

// Gives every feature the same distance, so no offer makes one feature count as nearer than
// another.
double Farthest(void*, const CountedPtr<FeatureResource>&) {
    return kTextSearchFarthest;
}

}  // namespace

// Three positions with three searches each make the nine. The statuses are folded with std::max,
// which relies on the enumerators of MapReadStatus rising from kComplete towards the worse.
MapReadStatus RunReplaySearches(DBService& service, const MapLibraryFile& library, const ReplaySearchChecks& checks) {
    MapReadStatus status = MapReadStatus::kComplete;
    const MRect r = library.Rect();
    // Summed in 64 bits, as two coordinates of 2000000000 and 1000000000 would overflow 32; the
    // half, 1500000000, fits again.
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
        // The holder registered by the search is released here, after the callback has had its
        // look at the handle.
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
        // Held to the end of the loop's body. Declared after `request`, the guard is destroyed
        // first, so the request itself goes once the lock is free.
        RecursiveLockGuard guard(service.library_lock);
        SearchFeaturesByText(service, *request, RPositionFromMPosition(p), p, CellString(), CellString(), CellString(),
                             0, checks.offered != nullptr ? checks.offered : &Farthest, nullptr);
        status = std::max(status, request->search.read_status);
        // Drops what the search gathered while library_lock is still held, instead of leaving it
        // to the request's destruction after the unlock.
        request->search = FeatureSearchState();
    }
    return status;
}

// Two rectangles at two rotations make four requests, which share one canvas; without a canvas
// nothing is shown and `indexed` is never called.
void ShowInReplayViews(DBService& service, MapLibraryFile& library,
                       void (*indexed)(const MapLibraryFile& library, const MapWindowState& window)) {
    CountedPtr<GRCanvas> canvas = CreateBudgetedCanvas({64, 48}, 1, 0);
    if (!canvas) {
        return;
    }
    const MRect whole = library.Rect();
    // Halving before subtracting keeps the difference within 32 bits. Latitudes 0 to 400 give (200
    // - 0) / 2 = 100, a quarter of the span on each axis, so the second view covers a sixteenth of
    // the area.
    const int32_t quarter_lat = (whole.MaxLat / 2 - whole.MinLat / 2) / 2;
    const int32_t quarter_lon = (whole.MaxLon / 2 - whole.MinLon / 2) / 2;
    const MRect views[] = {whole, {whole.MinLat, whole.MinLon, whole.MinLat + quarter_lat, whole.MinLon + quarter_lon}};
    for (const MRect& rect : views) {
        for (const int16_t rotation : {int16_t{0}, int16_t{30}}) {
            CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
            MapViewSetup(request->view, rect, {64, 48}, rotation,
                         {rect.MinLat / 2 + rect.MaxLat / 2, rect.MinLon / 2 + rect.MaxLon / 2}, 1.0f);
            request->graphics = CountedNew<GraphicsHandle>(MessageAddress{});
            request->graphics->SetCanvas(canvas);
            MapWindowState& window = service.windows[0];
            window.window_map_options[0] = 1;
            window.window_map_options[1] = 1;
            // The cap bounds the cost for a library with many maps: at most 2 * 2 * 5 = 20 rounds.
            for (size_t m = 0; m < library.maps.size() && m < 5; ++m) {
                // The scale has to be set before the maps are chosen, and the choice made before
                // their cells are indexed; `indexed` sees the window before the coverage is
                // filled.
                request->view_scale = library.maps[m].NormalMaxScale;
                ChooseVisibleMaps(service, *request);
                BuildCellIndex(service, *request);
                if (indexed != nullptr) {
                    indexed(library, window);
                }
                FillMapCoverage(service, *request);
            }
            // Drawn once for each request, with the scale that the last round left.
            DrawMapOutlineLayer(service, *request);
            request->graphics = nullptr;
        }
    }
}

}  // namespace qp::fuzzing
