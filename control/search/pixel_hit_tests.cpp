/*
 * Runs three searches for what lies under a picked pixel and posts their answers. The entry points
 * clear the shared abort flag, gather what the search depends on, run it and post one message
 * whether or not anything was found. The waypoint and icon scans feed stored positions to a
 * PixelNearest, which projects them into the same view as the picked position and keeps the best.
 * Setting the abort flag cuts such a scan short, yet the best candidate so far is still reported.
 */
#include "control/search/pixel_hit_tests.h"

#include <algorithm>
#include <limits>

#include "control/clients/gm_client.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/drawing/point_features.h"
#include "control/mapdb/service/db_service.h"
#include "control/mapdb/service/draw_request.h"
#include "control/plotter/pl_client.h"
#include "control/search/data_search_task.h"
#include "control/search/dr_catalogue.h"
#include "control/search/route_distances.h"

namespace qp {
namespace {

bool Aborted() {
    return FindAbortFlag().load() != 0;
}

// The hit test takes its limits as 16-bit signed pixel counts.
int16_t PixelLimit(uint16_t distance) {
    // Clamped before the cast: 40000 becomes 32767, where a plain cast would turn it into a
    // negative limit.
    return static_cast<int16_t>(std::min<uint16_t>(distance, std::numeric_limits<int16_t>::max()));
}

// The language in which the options host shows map texts; the first when it
// names none that the maps hold.
uint32_t LanguageOf(const MessageAddress& options_host) {
    GMClient general_manager(options_host);
    // The result of GetLanguage is not checked; starting from 0 gives the first language if the
    // call leaves the value alone. The sign is tested before the unsigned comparison below.
    int32_t language = 0;
    general_manager.GetLanguage(language);
    return language >= 0 && static_cast<uint32_t>(language) < kMapLanguageCount ? static_cast<uint32_t>(language) : 0;
}

}  // namespace

int64_t PixelDistanceSquared(GRPoint a, GRPoint b) {
    // Widened before subtracting and squaring: the corners (-32768, -32768) and (32767, 32767) are
    // 65535 apart on both axes, which gives 8589672450.
    const int64_t dx = static_cast<int64_t>(a.x) - b.x;
    const int64_t dy = static_cast<int64_t>(a.y) - b.y;
    return dx * dx + dy * dy;
}

// The squared limit serves as the first best, so Offer needs no separate range test; the widening
// keeps 65535 * 65535 from overflowing int. The view is held by reference and must outlive this
// object.
PixelNearest::PixelNearest(const MapView& view, const MPosition& position, uint16_t PixelDistance)
    : view_(view), best_(static_cast<int64_t>(PixelDistance) * PixelDistance) {
    MapViewPositionToPixel(view_, position, reference_);
}

void PixelNearest::Offer(const MPosition& candidate, uint16_t id) {
    GRPoint pixel;
    MapViewPositionToPixel(view_, candidate, pixel);
    const int64_t distance = PixelDistanceSquared(pixel, reference_);
    // With a limit of 10, best_ starts at 100: a candidate 6 and 8 pixels away (100) is taken,
    // then one 7 and 7 away (98) replaces it, and one 8 and 8 away (128) is refused.
    if (distance <= best_) {
        best_ = distance;
        found_ = 1;
        id_ = id;
    }
}

void DRNearestWaypointAt(DSDatabase& store, const PlotOptions& options, const MarkedWaypointList& marked,
                         const MPosition& position, const MapView& view, uint16_t PixelDistance, uint8_t& found,
                         uint16_t& number) {
    PixelNearest nearest(view, position, PixelDistance);
    if (options.WaypointsOn != 0) {
        const uint16_t count = DRStoredWaypointCount(store);
        for (uint16_t index = 0; index < count; ++index) {
            uint16_t candidate = 0;
            DSWaypoint waypoint;
            // An entry that cannot be read is passed over and the scan goes on.
            if (DRStoredWaypointAt(store, index, candidate, waypoint)) {
                nearest.Offer(waypoint.Position, candidate);
            }
            // Tested after the candidate, so an abort keeps what has been found up to here. The
            // flag is not cleared, which is why the marked scan below then ends after its first
            // entry.
            if (Aborted()) {
                break;
            }
        }
    }
    // Then the waypoints the plotter marks, whatever their type.
    for (uint16_t i = 0; i < marked.count && marked.numbers; ++i) {
        const uint16_t candidate = marked.numbers.Get()[i];
        DSWaypoint waypoint;
        if (store.GetWaypoint(static_cast<int16_t>(candidate), waypoint) == DSDatabase::kOk) {
            // A waypoint that is both stored and marked may be offered twice; the second offer has
            // the same distance and number, so it does no harm.
            nearest.Offer(waypoint.Position, candidate);
        }
        if (Aborted()) {
            break;
        }
    }
    found = nearest.Found();
    number = nearest.Id();
}

void DRNearestIconAt(DSDatabase& store, const PlotOptions& options, const MPosition& position, const MapView& view,
                     uint16_t PixelDistance, uint8_t& found, uint16_t& index) {
    // Set before the early return, so the caller gets a definite "nothing" when the icon layer is
    // off.
    found = 0;
    index = 0;
    if (options.IconsOn == 0) {
        return;
    }
    PixelNearest nearest(view, position, PixelDistance);
    uint16_t count = 0;
    if (store.GetNumIcons(count) != DSDatabase::kOk) {
        // A failed count is treated as an empty store, whatever the call left in the variable.
        count = 0;
    }
    for (uint16_t i = 0; i < count; ++i) {
        DSIcon icon;
        if (store.GetIcon(static_cast<int16_t>(i), icon) == DSDatabase::kOk) {
            // The answer names an icon by its store index, so unreadable icons still use up their
            // number.
            nearest.Offer(icon.Position, i);
        }
        if (Aborted()) {
            break;
        }
    }
    found = nearest.Found();
    index = nearest.Id();
}

void DRFindFeatureAtPosition(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                             const MPosition& position, const MapView& view, uint16_t PointPixelDistance,
                             uint16_t LinePixelDistance, const MessageAddress& reply) {
    // Cleared first, or an abort meant for an earlier search would stop this one at once.
    FindAbortFlag().store(0);
    uint8_t found = 0;
    ResourceHandle handle;
    CellString text;
    DBService* const service = TheDBService();
    // MapInstance indexes window_locks below, so the range check must come before any use of it.
    if (service != nullptr && MapInstance < kDRMapInstanceCount) {
        CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
        request->requester = options_host;
        request->map_instance = static_cast<int16_t>(MapInstance);
        request->view = view;
        request->view_scale = view.LayeringScale;
        request->language = LanguageOf(options_host);
        // Hands the search the same flag that the scans here poll, so one abort request serves all
        // three kinds.
        request->search.abort = &FindAbortFlag();
        {
            // The marked features are collected under the queue lock, which is released before the
            // window lock is taken; this function does not hold the two together.
            RecursiveLockGuard guard(service->queue_lock);
            CollectMarkedFeatures(*request, service->marked_features);
        }
        {
            RecursiveLockGuard guard(service->window_locks[MapInstance]);
            FindFeatureAtPixel(*service, *request, position, PixelLimit(PointPixelDistance),
                               PixelLimit(LinePixelDistance), found, handle, text);
        }
        request->graphics = nullptr;
        request->library = nullptr;
    }
    // Outside the condition and after both locks are released: the requester gets an answer even
    // when no search ran.
    PostNew<DRMapFeatureSelectedMessage>(reply, RequestID, found, handle, text);
}

void DRFindNearestWaypoint(DSDatabase* store, uint16_t RequestID, const MessageAddress& options_host,
                           uint16_t MapInstance, const MPosition& position, const MapView& view, uint16_t PixelDistance,
                           const MessageAddress& reply) {
    FindAbortFlag().store(0);
    uint8_t found = 0;
    uint16_t number = 0;
    // A map instance that does not exist drew nothing; its options are not
    // made up in the options host's store.
    if (store != nullptr && MapInstance < kDRMapInstanceCount) {
        PlotOptions options;
        PlotOptionsLoad(options_host, MapInstance, options);
        MarkedWaypointList marked;
        if (PLClient(MessageAddress{}).PLGetMarkedWaypoints(marked) != 0) {
            // If the plotter cannot give its list, an empty one takes its place, and the stored
            // waypoints are still searched.
            marked = MarkedWaypointList{};
        }
        DRNearestWaypointAt(*store, options, marked, position, view, PixelDistance, found, number);
    }
    // Posted on every path; with no store or an unknown map instance, found and number are still
    // 0.
    PostNew<DRWaypointSelectedMessage>(reply, RequestID, found, number);
}

void DRFindNearestIcon(DSDatabase* store, uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                       const MPosition& position, const MapView& view, uint16_t PixelDistance,
                       const MessageAddress& reply) {
    FindAbortFlag().store(0);
    uint8_t found = 0;
    uint16_t index = 0;
    // Both conditions guard the options load as well as the scan; failing either leaves the
    // "nothing found" values for the answer.
    if (store != nullptr && MapInstance < kDRMapInstanceCount) {
        PlotOptions options;
        PlotOptionsLoad(options_host, MapInstance, options);
        DRNearestIconAt(*store, options, position, view, PixelDistance, found, index);
    }
    PostNew<DRIconSelectedMessage>(reply, RequestID, found, index);
}

}  // namespace qp
