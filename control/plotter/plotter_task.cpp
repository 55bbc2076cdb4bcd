// The Plotter task: its start, its mailbox loop and the handlers of the PL
// messages it serves, made from the catalogue.
#include "control/plotter/plotter_task.h"

#include <iterator>

#include "control/plotter/pl_catalogue.h"
#include "control/plotter/plotter_module.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/network_messages.h"
#include "control/runtime/directory/nw_client.h"
#include "control/runtime/messaging/kernel_result.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/sync/shutdown_flag.h"
#include "control/storage/fl_client.h"

namespace qp {
namespace {

constexpr ComponentVersion kPlotterVersion{1, 0, 0};
// The request id under which the task hears of changed files.
constexpr uint16_t kFilesChangedRequest = 0;

// Each member of PlotFrameRequest is set by name, so one added to the struct keeps its default
// here until a line copies it. The target canvas is what identifies the frame in DrawFrame.
void Serve(PlotterState& state, const PLDrawFrameMessage& m) {
    PlotFrameRequest request;
    request.RequestID = m.RequestID;
    request.requester = m.Requester;
    request.MapInstance = m.MapInstance;
    request.target = m.TargetCanvas;
    request.second_target = m.SecondTargetCanvas;
    request.rect = m.Rect;
    request.Rotate = m.Rotate;
    request.rotate_centre = m.RotateCenter;
    request.background = m.Background;
    request.SendUpdates = m.SendUpdates;
    request.reply = m.ReplyAddress;
    state.DrawFrame(request);
}

void Serve(PlotterState& state, const PLAbortFrameMessage& m) {
    state.AbortFrame(m.RequestID, m.TargetCanvas);
}

// The origin goes along with the owner because the state accepts a new owner for a known code from
// the present owner's host.
void Serve(PlotterState& state, const PLRegisterLayerMessage& m) {
    state.RegisterLayer(m.LayerCode, m.Owner, m.origin);
}

void Serve(PlotterState& state, const PLUnregisterLayerMessage& m) {
    state.UnregisterLayer(m.LayerCode, m.Owner, m.origin);
}

void Serve(PlotterState& state, const PLSetMarkedWaypointsMessage& m) {
    state.SetMarkedWaypoints(m.Waypoints);
}

// Only the overlay layers reach the task: the PlotterDrawing task draws them.
void Serve(PlotterState& state, const PLDrawLayerMessage& m) {
    // This puts the job in the state's list and wakes the drawing task, so the mailbox loop does
    // not wait for the drawing itself.
    state.QueueOverlayJob(m.FrameSequence, m.LayerCode, m.Requester, m.MapInstance, m.WorkCanvas,
                          m.SecondWorkCanvas, m.View, m.ReplyAddress);
}

void Serve(PlotterState& state, const PLAbortLayerMessage& m) {
    state.CancelOverlayJob(m.FrameSequence, m.LayerCode);
}

void Serve(PlotterState& state, const PLLayerDrawnMessage& m) {
    state.LayerDrawn(m.FrameSequence, m.LayerCode, m.Flag, m.origin);
}

void Serve(PlotterState& state, const PLGetMarkedWaypointsRequest& m) {
    // The lambda writes the waypoints straight into the reply, and its return value, the result of
    // GetMarkedWaypoints, goes back to AnswerRequest.
    AnswerRequest(m, [&](PLMarkedWaypointsReplyMessage& reply) { return state.GetMarkedWaypoints(reply.Waypoints); });
}

using PLHandler = void (*)(PlotterState& state, CountedPtr<Message>& message);

// Gives the differently typed Serve overloads one signature, so that they fit in a table. The id
// chose this handler but does not prove the object's type: when the cast gives null the message is
// dropped.
template <typename Served>
void Handle(PlotterState& state, CountedPtr<Message>& message) {
    if (const auto* served = dynamic_cast<const Served*>(message.Get())) {
        Serve(state, *served);
    }
}

// Reports (5 to 8) go to requesters only; the task drops them.
template <typename Served>
constexpr PLHandler HandlerOf() {
    // The Serve overloads stand above this template so that its lookup finds them. A message type
    // without one yields null instead of a compile error, and PlotterDispatch then drops its
    // messages.
    if constexpr (requires(PlotterState& state, const Served& m) { Serve(state, m); }) {
        return &Handle<Served>;
    } else {
        return nullptr;
    }
}

#define QP_PL_HANDLER_ONE_WAY(id, name, ...) HandlerOf<PL##name##Message>(),
// A reply still takes up a null slot, since leaving it out would shift the later entries away from
// their ids.
#define QP_PL_HANDLER_REPLY(id, name, ...) nullptr,
#define QP_PL_HANDLER_REQUEST(id, name, ...) HandlerOf<PL##name##Request>(),

// Indexed by message id.
constexpr PLHandler kOneWayHandlers[] = {QP_PL_ONE_WAY(QP_PL_HANDLER_ONE_WAY, QP_PL_HANDLER_REPLY)};
// Indexed by request id - 10000.
constexpr PLHandler kRequestHandlers[] = {QP_PL_REQUESTS(QP_PL_HANDLER_REQUEST)};
// Stops the build when the catalogue gains or loses an entry, so that the change is noticed here.
static_assert(std::size(kOneWayHandlers) == 12 && std::size(kRequestHandlers) == 1);

}  // namespace

void PlotterDispatch(PlotterState& state, CountedPtr<Message>& message) {
    if (message->module == kPLModule) {
        if (const PLHandler handler = CatalogueEntryOf(message->id, kOneWayHandlers, kRequestHandlers)) {
            handler(state, message);
        }
        // Returns even without a handler, so a message of this module is not tested as a host
        // notice below.
        return;
    }
    // Only this host's network server tells of hosts that left; a peer's word
    // would end the frames of hosts still there.
    const auto* removed = dynamic_cast<const HostRemoved*>(message.Get());
    if (removed != nullptr && message->module == kNWModule && HostAddressIsLocal(removed->origin)) {
        state.HostLost(removed->host);
    }
    // Everything else, the file manager's notices among it, is dropped.
}

// The order matters: the mailbox must exist before its address is handed out, and the own address
// must be set before RegisterOverlayLayers makes it the owner of the overlay codes. Registration
// in the directory comes last, when the state is ready to serve.
int32_t PlotterTask(int32_t) {
    PlotterState& state = *ThePlotterState();
    Mailbox mailbox;
    const MessageAddress address = MailboxAddress(mailbox);
    state.SetOwnAddress(address);
    state.RegisterOverlayLayers();
    {
        // The three clients live in this block and are gone before the loop starts; the
        // subscriptions carry the mailbox's address, not the clients.
        FLClient files;
        files.RequestFlashFilesChangeUpdate(kFilesChangedRequest, address);
        NWClient network(MessageAddress{});
        network.NWClientRequestHostRemovedUpdate(address);
        DirectoryClient directory(DirectoryAddressOf({}));
        (void)directory.DirectoryRegisterComponent(kPLModule, kProviderPriority, address, kPlotterVersion);
    }
    for (;;) {
        const int32_t result = MailboxWait(mailbox, -1, {});
        if (result == kResultShuttingDown) {
            return 0;
        }
        CountedPtr<Message> message;
        // MailboxTake runs after a successful wait. If either fails, the loop waits again instead
        // of ending the task.
        if (result != 0 || MailboxTake(mailbox, message) != 0) {
            continue;
        }
        // A message taken after shutdown began is discarded; the loop itself ends when MailboxWait
        // reports the shutdown.
        if (!ShutdownFlagIsSet()) {
            PlotterDispatch(state, message);
        }
    }
}

}  // namespace qp
