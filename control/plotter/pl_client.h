// PLClient: how every other part talks to the plotter. When the plotter's
// mailbox is on this host, or the named host's directory knows no plotter, the
// client calls this host's PlotterState on the caller's thread; otherwise it
// sends module 17's messages. Posting calls report nothing: a post that fails
// is lost.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/mercator_position.h"
#include "control/plotter/marked_waypoints.h"
#include "control/plotter/plotter_state.h"
#include "control/runtime/directory/catalogue_client.h"
#include "control/runtime/directory/resource_handle.h"

namespace qp {

class PLClient : public CatalogueClient {
public:
    // The plotter that the directory of the host (0/0: this host) names.
    explicit PLClient(const MessageAddress& host);

    void DrawFrame(uint16_t RequestID, const MessageAddress& requester, uint16_t MapInstance,
                   const ResourceHandle& target, const ResourceHandle& second_target, const MRect& rect,
                   uint16_t Rotate, const MPosition& rotate_centre, uint32_t background, uint8_t SendUpdates,
                   const MessageAddress& reply);
    void AbortFrame(uint16_t RequestID, const ResourceHandle& target);
    void PLRegisterLayer(LayerCode code, const MessageAddress& owner);
    void PLUnregisterLayer(LayerCode code, const MessageAddress& owner);
    void PLSetMarkedWaypoints(const MarkedWaypointList& list);
    // 0 with the list; otherwise the kernel result of the exchange (10000 no
    // plotter, 10002 no reply in time, ...) with the list left as it was.
    [[nodiscard]] int32_t PLGetMarkedWaypoints(MarkedWaypointList& list);
};

}  // namespace qp
