// PlotterState: the plotter's registered layers and the frames it composes.
//
// A frame is the picture of a map window drawn into a canvas that a requester
// names. It is drawn layer by layer in ascending layer code; the plotter draws
// no layer itself but asks each layer's owner (the task that registered it) to
// draw into the frame's work canvas, waits for its LayerDrawn, and asks the
// owner of the next layer. At the update stages and at the end the work canvas
// is copied into the requester's canvas and the requester is told.
//
// One frame is drawn at a time; frames wait in the order they were first asked
// for, and a frame is known by its target canvas, so a new request for a canvas
// whose frame is waiting or drawing changes that frame.
//
// An owner that cannot be reached holds no frame: a DrawLayer or AbortLayer
// whose post fails, and a current layer whose owner's host is lost, count as
// the layer drawn empty. A frame whose work canvases are refused ends as
// aborted.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/plotter/marked_waypoints.h"
#include "control/plotter/overlay_job.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/memory/counted_list.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/sync/event_flag_group.h"
#include "control/runtime/sync/recursive_lock.h"

namespace qp {

using LayerCode = uint16_t;

// The layers below these codes end the two update stages.
inline constexpr int32_t kFirstUpdateStage = 280;
inline constexpr int32_t kSecondUpdateStage = 400;
// The layers below this code make up the lower picture.
inline constexpr int32_t kLowerPictureEnd = 2000;
// The plotter's own overlay layers: grid, icons, waypoints, (nothing), marked
// waypoints, trails.
inline constexpr LayerCode kOverlayLayerCodes[] = {1000, 1100, 1200, 1300, 1500, 2100};

// Frame states.
enum PlotFrameState : uint32_t {
    kFrameWaiting = 0,
    kFrameDrawing = 1,
    kFrameRestart = 2,  // restart after the current layer
    kFrameAbort = 3,    // abort after the current layer
};

struct PlotLayer : CountedListLinks<PlotLayer> {
    LayerCode code = 0;
    MessageAddress owner;
};

struct PlotFrame : CountedListLinks<PlotFrame> {
    uint32_t state = kFrameWaiting;
    // Who asked; its host is the host of every canvas of the frame.
    MessageAddress requester;
    ResourceHandle target;
    // Receives the lower picture at the end; may be empty.
    ResourceHandle second_target;
    ResourceHandle work;
    // Requested only when a second target is given.
    ResourceHandle second_work;
    // Scheme colour with which the work canvases are cleared.
    uint32_t background = 0;
    uint16_t MapInstance = 0;
    MapView view;
    uint16_t RequestID = 0;
    uint8_t SendUpdates = 0;
    MessageAddress reply;
    // The target has been written since the last request.
    uint8_t copied = 0;
    // OR of the owners' flags since the last request.
    uint8_t flags = 0;
    // Advance steps since the last request.
    uint16_t steps = 0;
    // The registered layers as they were when the pass started.
    CountedList<PlotLayer> layers;
    // Null before the first layer is asked for and after the last.
    CountedPtr<PlotLayer> current;
    uint16_t sequence = 0;
};

// The arguments of a frame request.
struct PlotFrameRequest {
    uint16_t RequestID = 0;
    MessageAddress requester;
    uint16_t MapInstance = 0;
    ResourceHandle target;
    ResourceHandle second_target;
    MRect rect;
    uint16_t Rotate = 0;
    MPosition rotate_centre;
    uint32_t background = 0;
    uint8_t SendUpdates = 0;
    MessageAddress reply;
};

class PlotterState {
public:
    PlotterState();
    ~PlotterState();
    PlotterState(const PlotterState&) = delete;
    PlotterState& operator=(const PlotterState&) = delete;

    // Creates, changes or restarts the frame of the target canvas.
    void DrawFrame(const PlotFrameRequest& request);
    // Aborts the frame of that canvas and request when it is drawing.
    void AbortFrame(uint16_t RequestID, const ResourceHandle& target);
    // Adds the layer, or gives an existing code the new owner when the
    // registration comes from the host of the owner it has (`from`: the
    // sender's host, 0/0 for this one).
    void RegisterLayer(LayerCode code, const MessageAddress& owner, const HostAddress& from);
    // Removes the layer when the owner matches and the sender is on its host.
    void UnregisterLayer(LayerCode code, const MessageAddress& owner, const HostAddress& from);
    void SetMarkedWaypoints(const MarkedWaypointList& list);
    // 0.
    [[nodiscard]] int32_t GetMarkedWaypoints(MarkedWaypointList& list);
    // An owner's answer from the host `from`; one that matches no frame, or
    // that does not come from the current layer owner's host, is ignored.
    void LayerDrawn(uint16_t sequence, LayerCode code, uint8_t flag, const HostAddress& from);
    // A host left the network: its layers go, frames waiting for them go on,
    // and the frames it asked for are dropped.
    void HostLost(const HostAddress& host);

    void SetOwnAddress(const MessageAddress& address);
    // The overlay codes, each owned by the own address.
    void RegisterOverlayLayers();

    // The overlay layers: DrawLayer for one of them queues a job for the
    // drawing task and wakes it (the SendUpdates flag and the background are
    // not used by overlays); AbortLayer marks the first queued job of that
    // frame sequence and code cancelled. A job already taken is not marked.
    void QueueOverlayJob(uint16_t frame_sequence, LayerCode code, const MessageAddress& requester, uint16_t MapInstance,
                         const ResourceHandle& canvas, const ResourceHandle& second_canvas, const MapView& view,
                         const MessageAddress& reply);
    void CancelOverlayJob(uint16_t frame_sequence, LayerCode code);
    // The first queued job, taken out of the list; null when there is none.
    [[nodiscard]] CountedPtr<OverlayJob> TakeOverlayJob();
    // Keeps in the job the marked waypoints whose record lies in the job's
    // view (NearBounds, edges included), read under the plotter lock.
    void CollectMarkedWaypoints(OverlayJob& job);
    // Bit 0 wakes the drawing task.
    EventFlagGroup& DrawingGroup() { return drawing_group_; }

private:
    // The plotter's tests count its layers and frames and set the next frame
    // sequence through their probe (tests/plotter_state_probe.h).
    friend struct PlotterStateProbe;

    // The first frame of the target canvas, and of the request when one is
    // given.
    PlotFrame* FindFrame(const ResourceHandle& target, const uint16_t* request_id = nullptr);
    void StartFrame();
    void AdvanceFrame(PlotFrame* frame, bool update, bool lower_done);
    void CopyLayersToFrame(PlotFrame& frame);
    // The current layer of the frame counts as drawn with the flag.
    void OwnerAnswered(PlotFrame* frame, uint8_t flag);
    // Posts AbortLayer for the frame's current layer: false when the post failed.
    [[nodiscard]] bool PostAbortLayer(const PlotFrame& frame);
    void EndFrame(PlotFrame* frame, bool done);

    CountedList<PlotLayer> layers_;
    CountedList<PlotFrame> frames_;
    MessageAddress own_address_ = kNullMessageAddress;
    RecursiveLock lock_;
    uint16_t next_sequence_ = 0;
    MarkedWaypointList marked_;
    CountedList<OverlayJob> overlay_jobs_;
    EventFlagGroup drawing_group_{1};
};

}  // namespace qp
