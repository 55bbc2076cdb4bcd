// The plotter's layer registry and the frame state machine.
#include "control/plotter/plotter_state.h"

#include <utility>
#include <vector>

#include "control/datastore/ds_client.h"
#include "control/graphics/graphics_handle.h"
#include "control/plotter/pl_catalogue.h"
#include "control/runtime/messaging/message_router.h"

namespace qp {
namespace {

// Canvas requests of a frame: the work canvas draws polygons and is kept before
// others; the second only holds a copy.
constexpr uint8_t kWorkPolygons = 1;
constexpr uint32_t kWorkPriority = 3;
constexpr uint8_t kSecondWorkPolygons = 0;
constexpr uint32_t kSecondWorkPriority = 0;
// The colour slot and area style with which work canvases are cleared.
constexpr int32_t kClearColorSlot = 5;
constexpr int32_t kClearAreaStyle = 0;

// Codes compare as signed 16-bit numbers.
int32_t Signed(LayerCode code) {
    // A code of 65535 becomes -1 and so sorts before code 0.
    return static_cast<int16_t>(code);
}

CountedPtr<GraphicsHandle> HandleOn(const MessageAddress& requester) {
    return CountedNew<GraphicsHandle>(MessageAddress{requester.host, {}});
}

// The current layer of a drawing frame is done: the next becomes current, and
// the step says whether an update stage or the end of the lower picture was
// passed on the way.
void PassCurrentLayer(PlotFrame& frame, bool& update, bool& lower_done) {
    const int32_t done = Signed(frame.current->code);
    // The next layer is held by its own pointer first, because assigning to frame.current may
    // release the very layer whose link is being read.
    CountedPtr<PlotLayer> following = frame.current->next;
    frame.current = std::move(following);
    const PlotLayer* next = frame.current.Get();
    const int32_t next_code = next ? Signed(next->code) : 0;
    // A stage counts as passed when the finished code lies below it and the next one at or above
    // it. A step over both stages at once still makes one update, and the last layer makes none,
    // since the end of the frame copies the picture anyway.
    update = frame.SendUpdates != 0 && next != nullptr &&
             ((done < kFirstUpdateStage && next_code >= kFirstUpdateStage) ||
              (done < kSecondUpdateStage && next_code >= kSecondUpdateStage));
    // Codes ascend, so this holds for at most one step of a pass. It also holds when the last
    // layer lies below the limit, so the second canvas gets its copy even with no upper layers.
    lower_done = done < kLowerPictureEnd && (next == nullptr || next_code >= kLowerPictureEnd);
}

}  // namespace

PlotterState::PlotterState() = default;

PlotterState::~PlotterState() {
    overlay_jobs_.Destroy();
    frames_.Destroy();
    layers_.Destroy();
}

void PlotterState::SetOwnAddress(const MessageAddress& address) {
    RecursiveLockGuard guard(lock_);
    // Overlay layers are registered under this address and DrawLayer names it as the place to
    // answer, so it has to be set before layers are registered or frames drawn.
    own_address_ = address;
}

void PlotterState::RegisterOverlayLayers() {
    RecursiveLockGuard guard(lock_);
    for (LayerCode code : kOverlayLayerCodes) {
        // RegisterLayer takes the lock again, which works because the lock is recursive.
        RegisterLayer(code, own_address_, {});
    }
}

void PlotterState::RegisterLayer(LayerCode code, const MessageAddress& owner, const HostAddress& from) {
    RecursiveLockGuard guard(lock_);
    PlotLayer* position = nullptr;
    for (PlotLayer* layer = layers_.First(); layer != nullptr; layer = layer->next.Get()) {
        if (layer->code == code) {
            // Another host may not take over a layer that it does not own.
            if (layer->owner.host == from) {
                layer->owner = owner;
            }
            return;
        }
        // Remembers the first layer with a higher code, which keeps the list ascending: with 1000,
        // 1200 and 2100 registered, code 1100 goes before 1200. When none is higher the position
        // stays null and the layer goes last.
        if (position == nullptr && Signed(layer->code) >= Signed(code)) {
            position = layer;
        }
    }
    CountedPtr<PlotLayer> layer = CountedNew<PlotLayer>();
    layer->code = code;
    layer->owner = owner;
    layers_.InsertBefore(layer.Get(), position);
}

void PlotterState::UnregisterLayer(LayerCode code, const MessageAddress& owner, const HostAddress& from) {
    RecursiveLockGuard guard(lock_);
    for (PlotLayer* layer = layers_.First(); layer != nullptr; layer = layer->next.Get()) {
        if (layer->code == code) {
            // The owner must match the registration and the sender must be on the owner's host.
            // Frames already started walk their own copy of the list and still ask the removed
            // layer.
            if (layer->owner == owner && owner.host == from) {
                layers_.Unlink(layer);
            }
            return;
        }
    }
}

void PlotterState::SetMarkedWaypoints(const MarkedWaypointList& list) {
    RecursiveLockGuard guard(lock_);
    marked_ = list;
}

int32_t PlotterState::GetMarkedWaypoints(MarkedWaypointList& list) {
    RecursiveLockGuard guard(lock_);
    list = marked_;
    return 0;
}

void PlotterState::QueueOverlayJob(uint16_t frame_sequence, LayerCode code, const MessageAddress& requester,
                                   uint16_t MapInstance, const ResourceHandle& canvas,
                                   const ResourceHandle& second_canvas, const MapView& view,
                                   const MessageAddress& reply) {
    RecursiveLockGuard guard(lock_);
    CountedPtr<OverlayJob> job = CountedNew<OverlayJob>();
    job->requester = requester;
    job->canvas = canvas;
    job->second_canvas = second_canvas;
    job->MapInstance = MapInstance;
    job->view = view;
    job->frame_sequence = frame_sequence;
    job->layer_code = code;
    job->reply = reply;
    overlay_jobs_.Append(job.Get());
    // Set after the append, so that the drawing task finds the job when it wakes.
    EventFlagGroupSet(drawing_group_, 1);
}

void PlotterState::CancelOverlayJob(uint16_t frame_sequence, LayerCode code) {
    RecursiveLockGuard guard(lock_);
    for (OverlayJob* job = overlay_jobs_.First(); job != nullptr; job = job->next.Get()) {
        if (job->frame_sequence == frame_sequence && job->layer_code == code) {
            // The job is marked but stays queued, so the drawing task still takes it and answers
            // for it. A job already taken is no longer in this list and is not marked.
            job->cancelled.store(1);
            return;
        }
    }
}

CountedPtr<OverlayJob> PlotterState::TakeOverlayJob() {
    RecursiveLockGuard guard(lock_);
    // This reference is made before Unlink gives up the list's own, so the job lives on for the
    // caller.
    CountedPtr<OverlayJob> job(overlay_jobs_.First());
    if (job) {
        overlay_jobs_.Unlink(job.Get());
    }
    return job;
}

void PlotterState::CollectMarkedWaypoints(OverlayJob& job) {
    RecursiveLockGuard guard(lock_);
    job.kept = MarkedWaypointList();
    if (marked_.count == 0 || !marked_.numbers) {
        return;
    }
    // Room for the case that every marked waypoint lies in the view; kept.count tells how many
    // entries are filled.
    job.kept.numbers = CountedArrayNew<uint16_t>(marked_.count);
    DSClient store(MessageAddress{job.requester.host, {}});
    const MRect& near = job.view.NearBounds;
    for (uint16_t i = 0; i < marked_.count; ++i) {
        const uint16_t number = marked_.numbers[i];
        DSWaypoint waypoint;
        // A marked number that the host's store does not return is passed over.
        if (store.GetWaypoint(static_cast<int16_t>(number), waypoint) != 0) {
            continue;
        }
        MPosition relative = waypoint.Position;
        // NearBounds is in the view's relative coordinates, so the position must be converted
        // before the comparison. Positions on the edge count as inside.
        MapViewToRelative(job.view, relative);
        if (relative.MLat >= near.MinLat && relative.MLat <= near.MaxLat && relative.MLon >= near.MinLon &&
            relative.MLon <= near.MaxLon) {
            // Kept numbers close up: of 4, 9 and 12 with 9 outside the view, the list holds 4 and
            // 12 with a count of 2.
            job.kept.numbers[job.kept.count++] = number;
        }
    }
}

void PlotterState::CopyLayersToFrame(PlotFrame& frame) {
    // The frame gets copies, so layers registered or removed while it is drawn do not disturb its
    // walk, and frame.current points into this private list. The copy is renewed at a restart.
    frame.layers.Clear();
    for (const PlotLayer* layer = layers_.First(); layer != nullptr; layer = layer->next.Get()) {
        CountedPtr<PlotLayer> copy = CountedNew<PlotLayer>();
        copy->code = layer->code;
        copy->owner = layer->owner;
        frame.layers.Append(copy.Get());
    }
}

// Without a request id the target alone decides, which is how DrawFrame keeps one frame for each
// target. AbortFrame gives the id as well, so an abort that arrives after a newer request took
// over the frame finds nothing.
PlotFrame* PlotterState::FindFrame(const ResourceHandle& target, const uint16_t* request_id) {
    for (PlotFrame* frame = frames_.First(); frame != nullptr; frame = frame->next.Get()) {
        if (ResourceHandleEqual(frame->target, target) && (request_id == nullptr || frame->RequestID == *request_id)) {
            return frame;
        }
    }
    return nullptr;
}

void PlotterState::DrawFrame(const PlotFrameRequest& request) {
    // With nothing to draw into, the request is answered as done at once, with 0 flags and 0
    // steps, and is not queued.
    if (request.target.IsEmpty()) {
        PostNew<PLFrameDoneMessage>(request.reply, request.RequestID, request.MapInstance, uint8_t{0}, uint16_t{0});
        return;
    }
    RecursiveLockGuard guard(lock_);
    GRSize size{};
    {
        CountedPtr<GraphicsHandle> graphics = HandleOn(request.requester);
        (void)graphics->BindCanvas(request.target);
        (void)graphics->GetSize(size);
    }
    MapView view;
    // The view is worked out here, at the request, and each DrawLayer of the frame carries it
    // unchanged.
    MapViewSetup(view, request.rect,
                 GRPoint{static_cast<int16_t>(size.width), static_cast<int16_t>(size.height)},
                 static_cast<int16_t>(request.Rotate), request.rotate_centre, 1.0f);

    PlotFrame* frame = FindFrame(request.target);
    if (frame == nullptr) {
        CountedPtr<PlotFrame> made = CountedNew<PlotFrame>();
        made->requester = request.requester;
        made->target = request.target;
        made->second_target = request.second_target;
        made->background = request.background;
        made->MapInstance = request.MapInstance;
        made->view = view;
        made->RequestID = request.RequestID;
        made->SendUpdates = request.SendUpdates;
        made->reply = request.reply;
        frames_.Append(made.Get());
        // The frame at the head of the list is the one being drawn. A count of 1 means that
        // nothing was in progress; otherwise the frame waits until EndFrame reaches it.
        if (frames_.Count() == 1) {
            StartFrame();
        }
        return;
    }
    // OwnerAnswered below may end the frame and drop the list's reference.
    const CountedPtr<PlotFrame> keep(frame);
    bool owner_gone = false;
    // In the restart and abort states the abort has already been posted and its answer is still
    // due, so it is not posted again.
    if (frame->state == kFrameDrawing) {
        owner_gone = !PostAbortLayer(*frame);
    }
    // A waiting frame takes the new values and keeps its place. Any other, even one being aborted,
    // starts over from its first layer once the pending answer arrives.
    if (frame->state != kFrameWaiting) {
        frame->state = kFrameRestart;
    }
    frame->background = request.background;
    frame->MapInstance = request.MapInstance;
    frame->view = view;
    frame->SendUpdates = request.SendUpdates;
    frame->RequestID = request.RequestID;
    frame->reply = request.reply;
    // Back to 0 so that the first copy of the restarted frame replaces the old picture instead of
    // being laid over it.
    frame->copied = 0;
    frame->flags = 0;
    frame->steps = 0;
    // No LayerDrawn will come from an owner that could not be reached, so its answer is made up
    // here. The restart state must be set before this, because OwnerAnswered acts on it.
    if (owner_gone) {
        OwnerAnswered(frame, 0);
    }
}

bool PlotterState::PostAbortLayer(const PlotFrame& frame) {
    if (!frame.current) {
        return true;
    }
    const int32_t result =
        MessagePost(frame.current->owner,
                    NewMessage<PLAbortLayerMessage>(frame.sequence, frame.current->code, ResourceHandle()),
                    kRequestTimeoutMs);
    return result == 0;
}

void PlotterState::AbortFrame(uint16_t RequestID, const ResourceHandle& target) {
    RecursiveLockGuard guard(lock_);
    PlotFrame* frame = FindFrame(target, &RequestID);
    // Waiting frames have no owner at work and are left alone here.
    if (frame == nullptr || (frame->state != kFrameDrawing && frame->state != kFrameRestart)) {
        return;
    }
    const CountedPtr<PlotFrame> keep(frame);
    const bool posted = PostAbortLayer(*frame);
    // The frame stays in the list until the owner answers; OwnerAnswered then sees this state and
    // ends it with FrameAborted. This keeps the next frame from starting while the owner is still
    // drawing.
    frame->state = kFrameAbort;
    if (!posted) {
        OwnerAnswered(frame, 0);
    }
}

void PlotterState::StartFrame() {
    PlotFrame* frame = frames_.First();
    if (frame == nullptr) {
        return;
    }
    const CountedPtr<PlotFrame> keep(frame);
    frame->state = kFrameDrawing;
    CopyLayersToFrame(*frame);
    frame->current = frame->layers.First();

    GRSize size{};
    {
        CountedPtr<GraphicsHandle> graphics = HandleOn(frame->requester);
        (void)graphics->BindCanvas(frame->target);
        (void)graphics->GetSize(size);
        (void)graphics->RequestCanvas(size, kWorkPolygons, kWorkPriority, frame->work);
        // The second work canvas is requested only for a frame with a second target; otherwise its
        // handle stays empty.
        if (!frame->second_target.IsEmpty()) {
            (void)graphics->RequestCanvas(size, kSecondWorkPolygons, kSecondWorkPriority, frame->second_work);
        }
    }
    // Without its work canvases no owner could draw and the target would be
    // left as it was: the frame did not happen.
    if (frame->work.IsEmpty() || (!frame->second_target.IsEmpty() && frame->second_work.IsEmpty())) {
        // EndFrame goes on to start the next frame in the list.
        EndFrame(frame, false);
        return;
    }
    AdvanceFrame(frame, false, false);
}

void PlotterState::EndFrame(PlotFrame* frame, bool done) {
    const CountedPtr<PlotFrame> keep(frame);
    // Unlinked before StartFrame below looks at the head of the list, and so that a late
    // LayerDrawn no longer finds the frame.
    frames_.Unlink(frame);
    // HostLost may still hold this frame among those it gathered, and tests current before
    // answering for it.
    frame->current = nullptr;
    frame->layers.Clear();
    if (done) {
        PostNew<PLFrameDoneMessage>(frame->reply, frame->RequestID, frame->MapInstance, frame->flags, frame->steps);
    } else {
        PostNew<PLFrameAbortedMessage>(frame->reply, frame->RequestID, frame->MapInstance);
    }
    StartFrame();
}

void PlotterState::AdvanceFrame(PlotFrame* frame, bool update, bool lower_done) {
    const CountedPtr<PlotFrame> keep(frame);
    const int16_t width = frame->view.PixelWidth;
    const int16_t height = frame->view.PixelHeight;
    const GRSize size{static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    // Each round prepares the canvases and asks one owner. A successful post ends the call, and
    // LayerDrawn later brings control back through OwnerAnswered. Owners that cannot be reached
    // are passed within this loop.
    for (;;) {
        // Counts rounds, the closing one included: a frame of three layers ends with 4 steps.
        ++frame->steps;
        // Also true when no layers are registered, as both sides are null. The canvases are then
        // cleared and copied, and the frame ends after 1 step.
        const bool first = frame->current.Get() == frame->layers.First();
        CountedPtr<GraphicsHandle> graphics = HandleOn(frame->requester);
        if (first) {
            for (const ResourceHandle* work : {&frame->work, &frame->second_work}) {
                if (graphics->BindCanvas(*work) == 0) {
                    graphics->SetSchemeColor(kClearColorSlot, static_cast<int32_t>(frame->background));
                    // The corners are inclusive: 640 by 480 pixels run from 0, 0 to 639, 479.
                    graphics->DrawArea(0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1),
                                       kClearAreaStyle);
                }
            }
        }
        // Taken at the boundary, this copy gives the second work canvas the lower layers without
        // the ones drawn into the first afterwards.
        if (lower_done && graphics->BindCanvas(frame->second_work) == 0) {
            graphics->CopyArea(size, frame->work, {0, 0}, {0, 0}, false);
        }
        if (!frame->current || update) {
            // The first copy replaces what the target showed; with updates on, later ones are laid
            // over it.
            const bool transparent = frame->SendUpdates != 0 && frame->copied != 0;
            if (graphics->BindCanvas(frame->target) == 0) {
                graphics->CopyArea(size, frame->work, {0, 0}, {0, 0}, transparent);
            }
            if (!frame->second_target.IsEmpty() && graphics->BindCanvas(frame->second_target) == 0) {
                // At an update stage the second target shows the first work canvas so far; at the
                // end it gets the second one.
                graphics->CopyArea(size, frame->current ? frame->work : frame->second_work, {0, 0}, {0, 0},
                                   transparent);
            }
            frame->copied = 1;
        }
        graphics = nullptr;
        if (!frame->current) {
            EndFrame(frame, true);
            return;
        }
        if (update) {
            PostNew<PLFrameUpdatedMessage>(frame->reply, frame->RequestID, frame->MapInstance, frame->flags,
                                           frame->steps);
        }
        // A new number for each request lets LayerDrawn tell the awaited answer from a late one to
        // an earlier request.
        frame->sequence = next_sequence_++;
        const PlotLayer& layer = *frame->current;
        // Later layers get 0, since they draw onto a canvas that already has its background.
        const uint32_t background = first ? frame->background : 0;
        const int32_t posted = MessagePost(
            layer.owner,
            NewMessage<PLDrawLayerMessage>(frame->sequence, layer.code, frame->requester, frame->MapInstance,
                                           frame->work, frame->second_work, frame->view, own_address_,
                                           frame->SendUpdates, background),
            kRequestTimeoutMs);
        if (posted == 0) {
            return;
        }
        // The owner cannot be reached: its layer stays empty.
        PassCurrentLayer(*frame, update, lower_done);
    }
}

void PlotterState::OwnerAnswered(PlotFrame* frame, uint8_t flag) {
    const CountedPtr<PlotFrame> keep(frame);
    // Flags add up over the layers, so one nonzero answer still shows in the final FrameDone.
    frame->flags |= flag;
    switch (frame->state) {
        case kFrameDrawing: {
            bool update = false;
            bool lower_done = false;
            PassCurrentLayer(*frame, update, lower_done);
            AdvanceFrame(frame, update, lower_done);
            break;
        }
        // The answer belongs to the abandoned pass, so it does not advance the frame. The work
        // canvases are used again, and the round for the first layer clears them.
        case kFrameRestart:
            frame->state = kFrameDrawing;
            CopyLayersToFrame(*frame);
            frame->current = frame->layers.First();
            AdvanceFrame(frame, false, false);
            break;
        case kFrameAbort:
            EndFrame(frame, false);
            break;
        default:
            break;
    }
}

void PlotterState::LayerDrawn(uint16_t sequence, LayerCode code, uint8_t flag, const HostAddress& from) {
    RecursiveLockGuard guard(lock_);
    for (PlotFrame* frame = frames_.First(); frame != nullptr; frame = frame->next.Get()) {
        // Sequence and code must both match the awaited layer, so answers to abandoned requests
        // fall through without effect.
        if (frame->current && frame->sequence == sequence && frame->current->code == code) {
            // Only the owner's host answers for its layer.
            if (frame->current->owner.host == from) {
                OwnerAnswered(frame, flag);
            }
            return;
        }
    }
}

void PlotterState::HostLost(const HostAddress& host) {
    RecursiveLockGuard guard(lock_);
    for (PlotLayer* layer = layers_.First(); layer != nullptr;) {
        // Read before Unlink takes the layer out of the chain.
        PlotLayer* next = layer->next.Get();
        if (layer->owner.host == host) {
            layers_.Unlink(layer);
        }
        layer = next;
    }
    // Frames waiting on an owner there go on as if it had answered; each step
    // may end frames and start others, so the waiting ones are gathered first.
    std::vector<CountedPtr<PlotFrame>> waiting;
    for (PlotFrame* frame = frames_.First(); frame != nullptr; frame = frame->next.Get()) {
        if (frame->current && frame->current->owner.host == host) {
            waiting.emplace_back(frame);
        }
    }
    for (CountedPtr<PlotFrame>& frame : waiting) {
        // Answering for an earlier frame may have ended this one. A sole remaining frame has
        // neither neighbour, hence the test against the head of the list.
        const bool listed = frame->next || frame->previous || frames_.First() == frame.Get();
        // The frame may also have moved on to another host's layer by now, and that owner's answer
        // must not be made up.
        if (listed && frame->current && frame->current->owner.host == host) {
            OwnerAnswered(frame.Get(), 0);
        }
    }
    // Nobody is left to take the frames that the host asked for.
    const CountedPtr<PlotFrame> drawing(frames_.First());
    // These frames are dropped without FrameDone or FrameAborted, and late answers for them find
    // nothing.
    for (PlotFrame* frame = frames_.First(); frame != nullptr;) {
        PlotFrame* next = frame->next.Get();
        if (frame->requester.host == host) {
            frames_.Unlink(frame);
        }
        frame = next;
    }
    // If the frame being drawn was dropped, the new head is still waiting and nothing else would
    // start it. A head in another state is already under way. The reference in drawing keeps the
    // old frame alive, so no new frame can have its address and upset the comparison.
    if (drawing && frames_.First() != nullptr && frames_.First() != drawing.Get() &&
        frames_.First()->state == kFrameWaiting) {
        StartFrame();
    }
}

}  // namespace qp
