// The map database's service object: its locks, its queue of draws, the
// marked features and the answers about libraries, maps and found features.
#include "control/mapdb/service/db_service.h"

#include <iterator>

#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/service/db_outside_calls.h"
#include "control/plotter/pl_catalogue.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/storage/fl_client.h"

namespace qp {
namespace {

// The feature behind a handle, or null when no search registered it.
CountedPtr<FeatureResource> LookUpFeature(const ResourceHandle& handle) {
    CountedPtr<SharedResource> resource;
    // An unknown handle and a handle to another kind of resource, such as a canvas, both end as
    // null; the cast below sorts out the second.
    if (RMLookupResource(handle, resource) != 0) {
        return nullptr;
    }
    auto* feature = dynamic_cast<FeatureResource*>(resource.Get());
    // The new pointer takes its own share while resource still holds one, so the feature stays
    // alive for the caller after this method returns.
    return feature != nullptr ? CountedPtr<FeatureResource>(feature) : nullptr;
}

}  // namespace

DBService::DBService() {
    task_address = kNullMessageAddress;
}

DBService::~DBService() {
    draw_queue.Destroy();
}

void DBService::SetTaskAddress(const MessageAddress& address) {
    RecursiveLockGuard guard(queue_lock);
    task_address = address;
}

MessageAddress DBService::TaskAddress() {
    RecursiveLockGuard guard(queue_lock);
    // The address is copied under the lock, so callers can use it afterwards without holding
    // anything.
    return task_address;
}

void DBService::SubscribeComponents() {
    const MessageAddress address = TaskAddress();
    DirectoryClient directory(DirectoryAddressOf({}));
    for (const uint32_t component : {kPLModule, kFLModule, kGRModule}) {
        directory.DirectoryClientRequestAvailable(component, address);
    }
}

void DBService::OnComponentAvailable(uint32_t component) {
    // The plotter and the graphics module are subscribed to as well, but their notices need no
    // action here.
    if (component != kFLModule) {
        return;
    }
    FLClient files;
    files.RequestFlashFilesChangeUpdate(0, TaskAddress());
}

void DBService::SetMarkedFeatures(const MarkedFeatureList& MarkedFeatures) {
    RecursiveLockGuard guard(queue_lock);
    marked_features = MarkedFeatures;
}

void DBService::QueueDrawRequest(uint16_t frame_sequence, uint16_t layer_code, const MessageAddress& requester,
                                 uint16_t map_instance, const ResourceHandle& canvas, const MapView& view,
                                 const MessageAddress& reply, uint8_t send_updates, uint32_t background) {
    // The request is filled in before the lock is taken, so the queue is held only for the append
    // and the count.
    CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
    request->requester = requester;
    request->canvas = canvas;
    request->frame_sequence = frame_sequence;
    request->layer_code = layer_code;
    // The instance is kept signed, so 0xFFFF becomes -1; FinishDrawRequest checks the range before
    // it uses it as an index.
    request->map_instance = static_cast<int16_t>(map_instance);
    request->SendUpdates = send_updates;
    request->background = background;
    request->view = view;
    request->view_scale = view.LayeringScale;
    request->reply = reply;
    RecursiveLockGuard guard(queue_lock);
    // Appending, waking and counting happen under one lock. The drawing task may wake at once, but
    // TakeDrawRequest waits for the lock, so it finds the request queued and already counted.
    draw_queue.Append(request.Get());
    EventFlagGroupSet(drawing_event, 1);
    ++pending_draws;
}

void DBService::AbortDrawRequest(uint16_t frame_sequence, uint16_t layer_code) {
    RecursiveLockGuard guard(queue_lock);
    for (DrawRequest* request = draw_queue.First(); request != nullptr; request = request->next.Get()) {
        if (request->frame_sequence == frame_sequence && request->layer_code == layer_code) {
            // The request is only marked and stays in the queue, so it is still taken in its turn
            // and the plotter gets its answer.
            request->aborted.store(1);
            return;
        }
    }
}

void DBService::AbortAllDrawRequests() {
    RecursiveLockGuard guard(queue_lock);
    for (DrawRequest* request = draw_queue.First(); request != nullptr; request = request->next.Get()) {
        request->aborted.store(1);
    }
}

CountedPtr<DrawRequest> DBService::TakeDrawRequest() {
    RecursiveLockGuard guard(queue_lock);
    CountedPtr<DrawRequest> request;
    // With an empty queue the pointer stays null, which tells the drawing task that there is
    // nothing to do.
    draw_queue.TakeFirst(request);
    return request;
}

void DBService::FinishDrawRequest(DrawRequest& request) {
    RecursiveLockGuard guard(queue_lock);
    // The graphics and the canvas are let go before the answer is posted, so this request no
    // longer holds the canvas when the plotter hears that the layer is done.
    request.graphics = nullptr;
    request.canvas = ResourceHandle();
    // A negative instance turns into a very large number here, so the single comparison below
    // refuses both ends of the range and reports 0 as the flag.
    const size_t window = static_cast<size_t>(request.map_instance);
    const uint8_t over_zoomed = window < std::size(windows) ? windows[window].over_zoomed : 0;
    PostNew<PLLayerDrawnMessage>(request.reply, request.frame_sequence, request.layer_code, over_zoomed);
    // The counter is unsigned, and one step below 0 would make it 65535.
    if (pending_draws > 0) {
        --pending_draws;
    }
}

int32_t DBService::DrawMapFeature(const MessageAddress& OptionsHost, uint16_t MapInstance,
                                  const ResourceHandle& Canvas, uint16_t MapUpperLeftX, uint16_t MapUpperLeftY,
                                  const MapView& View, const ResourceHandle& MapFeatureHandle, uint8_t Flag) {
    // The corner travels as unsigned words but may lie left of or above the canvas: 0xFFF6 becomes
    // -10.
    const GRPoint upper_left{static_cast<int16_t>(MapUpperLeftX), static_cast<int16_t>(MapUpperLeftY)};
    // Without a drawer nothing is drawn, and the status is still 0.
    if (MarkedFeatureDrawer drawer = TheMarkedFeatureDrawer()) {
        drawer(OptionsHost, MapInstance, Canvas, upper_left, View, MapFeatureHandle, Flag);
    }
    return 0;
}

int32_t DBService::GetMapFeatureType(const ResourceHandle& MapFeatureHandle, int32_t& MapFeatureType) {
    // The type is set first, so a failed lookup answers 0 and not what the caller had.
    MapFeatureType = 0;
    const CountedPtr<FeatureResource> feature = LookUpFeature(MapFeatureHandle);
    if (!feature) {
        return kDBNoSuchLibrary;
    }
    MapFeatureType = static_cast<int32_t>(feature->type);
    return 0;
}

int32_t DBService::GetPointFeature(const ResourceHandle& MapFeatureHandle, PointFeatureInfo& PointFeature) {
    const CountedPtr<FeatureResource> feature = LookUpFeature(MapFeatureHandle);
    if (!feature) {
        return kDBNoSuchLibrary;
    }
    // Both point types have a point record; for any other type the caller's record is left
    // untouched.
    if (feature->type != kFeaturePoint && feature->type != kFeaturePointWithExit) {
        return kDBBadIndex;
    }
    // The whole record is copied first, and the name and type are then set from the feature
    // itself. In the other order the copy would overwrite them.
    PointFeature = feature->point;
    PointFeature.name = feature->name;
    PointFeature.type_word = feature->type;
    return 0;
}

int32_t DBService::GetLineFeature(const ResourceHandle& MapFeatureHandle, CellString& LineFeatureText) {
    const CountedPtr<FeatureResource> feature = LookUpFeature(MapFeatureHandle);
    if (!feature) {
        return kDBNoSuchLibrary;
    }
    // The text is written only on success; an unknown handle or another feature type leaves it as
    // it was.
    if (feature->type != kFeatureLine) {
        return kDBBadIndex;
    }
    LineFeatureText = feature->name;
    return 0;
}

int32_t DBService::GetAreaFeature(const ResourceHandle& MapFeatureHandle, CellString& AreaFeatureText) {
    const CountedPtr<FeatureResource> feature = LookUpFeature(MapFeatureHandle);
    if (!feature) {
        return kDBNoSuchLibrary;
    }
    // The same rule as for lines: a feature that is not an area gives kDBBadIndex and leaves the
    // text alone.
    if (feature->type != kFeatureArea) {
        return kDBBadIndex;
    }
    AreaFeatureText = feature->name;
    return 0;
}

int32_t DBService::GetNumQM7Libraries(uint16_t& NumLibraries) {
    RecursiveLockGuard guard(library_lock);
    NumLibraries = static_cast<uint16_t>(library_count);
    return 0;
}

int32_t DBService::GetNumMapsInLibrary(uint16_t LibraryIndex, uint32_t& NumMaps) {
    RecursiveLockGuard guard(library_lock);
    NumMaps = 0;
    // The index must lie within both the count and the list, and the entry must be set, before it
    // is followed. NumMaps is already 0 by then.
    if (LibraryIndex >= library_count || LibraryIndex >= libraries.size() || !libraries[LibraryIndex]) {
        return kDBNoSuchLibrary;
    }
    NumMaps = static_cast<uint32_t>(libraries[LibraryIndex]->maps.size());
    return 0;
}

int32_t DBService::GetMapInformation(uint16_t LibraryIndex, uint32_t MapIndex, int32_t& MapType,
                                     int32_t& MapSource, uint8_t& OverlayMap, MPosition& SouthWest,
                                     MPosition& NorthEast, uint16_t& Resolution) {
    RecursiveLockGuard guard(library_lock);
    // None of the outputs is written before both indexes have passed, so a refused call leaves
    // them all unchanged.
    if (LibraryIndex >= library_count || LibraryIndex >= libraries.size() || !libraries[LibraryIndex]) {
        return kDBNoSuchLibrary;
    }
    const MapLibraryFile& library = *libraries[LibraryIndex];
    const auto index = static_cast<int32_t>(MapIndex);
    // Indexes from 0x80000000 up turn negative in the cast and are refused here, before one is
    // used as a position.
    if (index < 0 || static_cast<size_t>(index) >= library.maps.size()) {
        return kDBBadIndex;
    }
    const MapDescriptor& map = library.maps[static_cast<size_t>(index)];
    MapType = map.MapType;
    MapSource = map.MapSource;
    // The stored value may be any nonzero number; the caller gets 0 or 1.
    OverlayMap = map.OverlayMap != 0 ? 1 : 0;
    SouthWest = map.south_west;
    NorthEast = map.north_east;
    Resolution = map.Resolution;
    return 0;
}

int32_t DBService::AnySegmentedLines(uint8_t& SegmentedLines) {
    RecursiveLockGuard guard(library_lock);
    SegmentedLines = 0;
    for (int16_t i = 0; i < library_count && static_cast<size_t>(i) < libraries.size(); ++i) {
        // One library with such lines is enough for the answer 1; with no libraries it stays 0.
        if (libraries[static_cast<size_t>(i)] && libraries[static_cast<size_t>(i)]->segmented_lines != 0) {
            SegmentedLines = 1;
        }
    }
    return 0;
}

}  // namespace qp
