// The PlotterDrawing task and the dispatch of an overlay job by layer code.
#include "control/plotter/plotter_drawing.h"

#include "control/clients/gm_client.h"
#include "control/plotter/grid_overlay.h"
#include "control/plotter/pl_catalogue.h"
#include "control/plotter/plotter_module.h"
#include "control/plotter/user_data_overlays.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/sync/shutdown_flag.h"

namespace qp {
namespace {

// The registry is sorted by code and a frame asks for its layers in that order, so the grid is
// drawn first of these and the trails last.
constexpr LayerCode kGridLayer = 1000;
constexpr LayerCode kIconLayer = 1100;
constexpr LayerCode kWaypointLayer = 1200;
constexpr LayerCode kMarkedWaypointLayer = 1500;
constexpr LayerCode kTrailLayer = 2100;

}  // namespace

void DrawOverlayJob(PlotterState& state, OverlayJob& job) {
    job.graphics = CountedNew<GraphicsHandle>(MessageAddress{job.requester.host, {}});
    (void)job.graphics->BindCanvas(job.canvas);
    // The settings are read now and not when the job was queued, so changes made while it waited
    // still count.
    ReadOverlaySettings(job);
    DrawOverlay(state, job);
}

void ReadOverlaySettings(OverlayJob& job) {
    const MessageAddress host{job.requester.host, {}};
    PlotOptionsLoad(host, job.MapInstance, job.options);
    {
        GMClient general_manager(host);
        int32_t language = 0;
        general_manager.GetLanguage(language);
        // A negative language becomes 0; cast directly, -1 would turn into 4294967295.
        job.language = language >= 0 ? static_cast<uint32_t>(language) : 0;
    }
}

void DrawOverlay(PlotterState& state, OverlayJob& job) {
    switch (job.layer_code) {
        case kGridLayer:
            DrawGridOverlay(job);
            break;
        case kIconLayer:
            DrawIconOverlay(job);
            break;
        case kWaypointLayer:
            DrawWaypointOverlay(job);
            break;
        case kMarkedWaypointLayer:
            // Must come first, because it fills the job's kept list that the drawing uses.
            // Collecting here also takes the marked list as it stands at drawing time.
            state.CollectMarkedWaypoints(job);
            DrawMarkedWaypoints(job);
            break;
        case kTrailLayer:
            DrawTrailOverlay(job);
            break;
        // A code without an overlay still gets its LayerDrawn from the task loop, so the frame is
        // not held up.
        default:
            break;
    }
}

void PostOverlayLayerDrawn(OverlayJob& job) {
    // The answer lets the Plotter task go on with the same work canvas, so this job's holds are
    // given up before it is posted.
    job.graphics = nullptr;
    job.canvas = ResourceHandle();
    job.second_canvas = ResourceHandle();
    (void)MessagePost(job.reply, NewMessage<PLLayerDrawnMessage>(job.frame_sequence, job.layer_code, uint8_t{0}),
                      kRequestTimeoutMs);
}

int32_t PLDrawingTaskMain(int32_t) {
    // PLModuleLoad makes the state before it sets this task's entry.
    PlotterState& state = *ThePlotterState();
    // Once the stop flag is set the plotter lock no longer locks and the
    // Plotter task serves no answer: the jobs still queued go with the state.
    while (!ShutdownFlagIsSet()) {
        EventFlagGroupWait(state.DrawingGroup());
        // Several jobs may be queued behind one event, so the queue is emptied before waiting
        // again. Testing the stop flag before each job keeps a long queue from delaying the stop.
        while (!ShutdownFlagIsSet()) {
            CountedPtr<OverlayJob> job = state.TakeOverlayJob();
            if (!job) {
                break;
            }
            DrawOverlayJob(state, *job);
            PostOverlayLayerDrawn(*job);
        }
    }
    return 0;
}

}  // namespace qp
