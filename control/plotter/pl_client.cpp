// The plotter's client: each call is its catalogue row's message, or the
// PlotterState operation of this host.
#include "control/plotter/pl_client.h"

#include <tuple>

#include "control/plotter/pl_catalogue.h"
#include "control/plotter/plotter_module.h"

namespace qp {

// The host half of the address is kept and the rest left empty, so the caller picks a host, not a
// mailbox.
PLClient::PLClient(const MessageAddress& host) : CatalogueClient(kPLModule, MessageAddress{host.host, {}}) {}

void PLClient::DrawFrame(uint16_t RequestID, const MessageAddress& requester, uint16_t MapInstance,
                         const ResourceHandle& target, const ResourceHandle& second_target, const MRect& rect,
                         uint16_t Rotate, const MPosition& rotate_centre, uint32_t background, uint8_t SendUpdates,
                         const MessageAddress& reply) {
    // The arguments after the lambda stand in the field order of PLDrawFrameMessage, and the
    // lambda packs the same order into the request for the direct call. A field added to the
    // catalogue row must therefore be added in both places.
    Tell<PLDrawFrameMessage, ClientPath::kLocal>(
        ThePlotterState(),
        [](PlotterState& state, const uint16_t& id, const MessageAddress& from, const uint16_t& instance,
           const ResourceHandle& canvas, const ResourceHandle& second, const MRect& r, const uint16_t& rotate,
           const MPosition& centre, const uint32_t& colour, const uint8_t& updates, const MessageAddress& to) {
            state.DrawFrame({id, from, instance, canvas, second, r, rotate, centre, colour, updates, to});
            return 0;
        },
        RequestID, requester, MapInstance, target, second_target, rect, Rotate, rotate_centre, background,
        SendUpdates, reply);
}

void PLClient::AbortFrame(uint16_t RequestID, const ResourceHandle& target) {
    Tell<PLAbortFrameMessage, ClientPath::kLocal>(ThePlotterState(), &PlotterState::AbortFrame, RequestID, target);
}

void PLClient::PLRegisterLayer(LayerCode code, const MessageAddress& owner) {
    Tell<PLRegisterLayerMessage, ClientPath::kLocal>(
        ThePlotterState(),
        [](PlotterState& state, const LayerCode& c, const MessageAddress& o) {
            // A direct call gives the empty host address as its sender. The state replaces an
            // existing owner only when that owner's host equals the sender, so a local caller
            // cannot take over a layer registered with another host's address.
            state.RegisterLayer(c, o, HostAddress{});
            return 0;
        },
        code, owner);
}

void PLClient::PLUnregisterLayer(LayerCode code, const MessageAddress& owner) {
    Tell<PLUnregisterLayerMessage, ClientPath::kLocal>(
        ThePlotterState(),
        [](PlotterState& state, const LayerCode& c, const MessageAddress& o) {
            // The owner's host is compared with this empty address, so the owner must be given as
            // registered, with an empty host part; otherwise the layer stays.
            state.UnregisterLayer(c, o, HostAddress{});
            return 0;
        },
        code, owner);
}

void PLClient::PLSetMarkedWaypoints(const MarkedWaypointList& list) {
    // On the direct path the state shares the caller's counted array, so the numbers must not be
    // changed after this call.
    Tell<PLSetMarkedWaypointsMessage, ClientPath::kLocal>(ThePlotterState(), &PlotterState::SetMarkedWaypoints,
                                                          list);
}

int32_t PLClient::PLGetMarkedWaypoints(MarkedWaypointList& list) {
    // std::tie passes a reference, so the answer is written straight into the caller's list.
    return Ask<PLGetMarkedWaypointsRequest, ClientPath::kLocal>(ThePlotterState(), &PlotterState::GetMarkedWaypoints,
                                                               std::tie(list));
}

}  // namespace qp
