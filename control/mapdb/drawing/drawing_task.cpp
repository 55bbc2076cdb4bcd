// The DatabaseDrawing task: its loop, the dispatch by layer code and the fill
// of windows whose base map is not drawn yet.
#include "control/mapdb/drawing/drawing_task.h"

#include "control/clients/gm_client.h"
#include "control/graphics/graphics_types.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/feature_layer.h"
#include "control/mapdb/service/db_outside_calls.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {
namespace {

// DrawLayer treats a code that none of these constants hold as a feature layer, so a new special
// layer needs a constant here and its own branch there.
constexpr uint16_t kBaseMapLayer = 0;
constexpr uint16_t kOutlineLayers[] = {279, 399};
constexpr uint16_t kMessageLayer = 1400;
// Registered so that the plotter's update stages fall between map layers;
// nothing is drawn for them.
constexpr uint16_t kEmptyLayers[] = {278, 398, 900, 901, 902};

// N is deduced from the array, so a code can be added to a list without touching a count.
template <size_t N>
bool OneOf(uint16_t code, const uint16_t (&codes)[N]) {
    for (const uint16_t c : codes) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

// Runs with the window lock already held by DrawLayer, so the order is window lock first, then
// queue lock. The queue lock is released on return, before the layer is drawn.
void CollectMarkedFeaturesOfService(DBService& service, DrawRequest& request) {
    RecursiveLockGuard guard(service.queue_lock);
    CollectMarkedFeatures(request, service.marked_features);
}

// An empty canvas is skipped because the corners are inclusive: 640 by 480 fills 0,0 to 639,479,
// while a width of 0 would give a right edge of -1.
void FillNotDrawn(DrawRequest& request) {
    GRSize size{};
    (void)request.graphics->GetSize(size);
    if (size.width == 0 || size.height == 0) {
        return;
    }
    request.graphics->SetSchemeColor(kColorFill, kMapNotDrawnScheme);
    request.graphics->DrawArea(0, 0, static_cast<int16_t>(size.width - 1), static_cast<int16_t>(size.height - 1), 0);
}

// The result is always below kMapLanguageCount or 0; a negative or too large language falls back
// to 0.
uint32_t LanguageOf(const DrawRequest& request) {
    GMClient general_manager(request.requester);
    int32_t language = 0;
    general_manager.GetLanguage(language);
    return language >= 0 && static_cast<uint32_t>(language) < kMapLanguageCount ? static_cast<uint32_t>(language)
                                                                                 : 0;
}

// The drawer of DBDrawMapFeature: one marked feature into the canvas.
void DrawOneMarkedFeature(const MessageAddress& options_host, uint16_t map_instance, const ResourceHandle& canvas,
                          GRPoint upper_left, const MapView& view, const ResourceHandle& feature, uint8_t flag) {
    // This request is built on the spot and never passes through the queue, DrawLayer or
    // FinishDrawRequest, so no window lock is taken here.
    CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
    request->requester = options_host;
    request->map_instance = static_cast<int16_t>(map_instance);
    request->view = view;
    request->view_scale = view.LayeringScale;
    request->graphics = CountedNew<GraphicsHandle>(options_host);
    (void)request->graphics->BindCanvas(canvas);
    DrawMarkedFeature(*request, feature, upper_left, flag);
    request->graphics = nullptr;
}

}  // namespace

void DrawLayer(DBService& service, DrawRequest& request) {
    // The map instance indexes the locks unchecked, so the caller must have tested its range, as
    // DrawQueuedRequest does.
    RecursiveLockGuard window_lock(service.window_locks[request.map_instance]);
    MapWindowState& window = RequestWindow(service, request);
    const uint16_t code = request.layer_code;
    // If layer 279 comes before layer 0, the window gets only the plain fill; layer 0 itself must
    // pass, since it alone sets the flag.
    if (window.layer0_drawn == 0 && code != kBaseMapLayer) {
        FillNotDrawn(request);
        return;
    }
    if (code == kBaseMapLayer) {
        DrawBaseMapLayer(service, request);
        window.layer0_drawn = 1;
    } else if (OneOf(code, kOutlineLayers)) {
        DrawMapOutlineLayer(service, request);
    } else if (OneOf(code, kEmptyLayers)) {
        // Nothing to draw.
    } else if (code == kMessageLayer) {
        CollectMarkedFeaturesOfService(service, request);
        DrawMessageLayer(service, request);
    } else {
        CollectMarkedFeaturesOfService(service, request);
        DrawFeatureLayer(request);
    }
}

void DrawQueuedRequest(DBService& service, DrawRequest& request) {
    // A request outside the range draws nothing but still reaches FinishDrawRequest below.
    if (request.map_instance >= 0 && request.map_instance < kMapWindowCount) {
        request.graphics = CountedNew<GraphicsHandle>(request.requester);
        // A canvas that is gone leaves the handle drawing nothing.
        (void)request.graphics->BindCanvas(request.canvas);
        request.language = LanguageOf(request);
        DrawLayer(service, request);
    }
    request.library = nullptr;
    service.FinishDrawRequest(request);
}

int32_t DatabaseDrawingTask(int32_t) {
    DBService* const service = TheDBService();
    if (service == nullptr) {
        return 0;
    }
    for (;;) {
        // One wake-up drains the queue: the inner loop takes requests until none is left, then
        // waits again.
        EventFlagGroupWait(service->drawing_event);
        for (;;) {
            // Tested before each request, so shutdown leaves the remaining ones undrawn; a waiting
            // task sees the flag only after the wait returns.
            if (ShutdownFlagIsSet()) {
                return 0;
            }
            CountedPtr<DrawRequest> request = service->TakeDrawRequest();
            if (!request) {
                break;
            }
            DrawQueuedRequest(*service, *request);
        }
    }
}

void DBDrawingLoad() {
    // DrawOneMarkedFeature is local to this source, so other code reaches it only through this
    // pointer.
    SetMarkedFeatureDrawer(&DrawOneMarkedFeature);
    SetTaskEntry(kDatabaseDrawingTask, &DatabaseDrawingTask);
}

}  // namespace qp
