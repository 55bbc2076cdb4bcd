// DRClient: the client of a host's data search task (module 5). Build it on the
// host whose task is meant (0/0: this host) for one call and destroy it; it
// belongs to the thread that built it.
//
// Its calls post one-way messages, also to this host's own task, so that the
// work runs on the DataSearch task while the caller goes on; the task sends
// its results and progress to the reply address that each message names. A
// message that cannot be delivered is lost and nothing is answered.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/catalogue_client.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

class DRClient : public CatalogueClient {
public:
    explicit DRClient(const MessageAddress& host = {});

    // Answered with the map feature selected (kind 1).
    void FindSelectedMapFeature(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                                const MPosition& position, const MapView& view, uint16_t PointPixelDistance,
                                uint16_t LinePixelDistance, const MessageAddress& reply);
    // Answered with the waypoint (kind 3) or the icon (kind 5) at the pixel.
    void FindSelectedWaypoint(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                              const MPosition& position, const MapView& view, uint16_t PixelDistance,
                              const MessageAddress& reply);
    void FindSelectedIcon(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                          const MPosition& position, const MapView& view, uint16_t PixelDistance,
                          const MessageAddress& reply);
    // Answered with the length (kinds 8 and 10).
    void GetRouteDistance(uint16_t RequestID, uint16_t RouteNumber, const MessageAddress& reply);
    void GetRouteLegDistance(uint16_t RequestID, uint16_t RouteNumber, uint16_t LegIndex, const MessageAddress& reply);
    // Answered with the nearest waypoints (kind 20).
    void GetWaypointDistances(uint16_t RequestID, const RPosition& position, uint16_t MaxWaypoints,
                              const MessageAddress& reply);
    // Request 10000: on this host a call of the search itself, else the
    // request; 0, or the exchange's kernel result with the count 0.
    [[nodiscard]] int32_t CountRoutesUsingWaypoint(uint16_t WaypointNumber, uint16_t& NumRoutes);
    // Answered with progress (kind 11) and the end (kind 12).
    void SaveUserData(uint16_t DataTypes, uint16_t DeviceID, uint32_t JulianCurrentDate, const MessageAddress& reply);
    // Answered with progress (kind 14) and the end (kind 15).
    void LoadUserData(uint16_t DataTypes, uint16_t DeviceID, const MessageAddress& reply);
    // Answered with the route's points (kind 18).
    void CreateRouteFromTrail(uint16_t RequestID, uint16_t TrailNumber, const MessageAddress& reply);
    void SaveNamedUserData(uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName, uint32_t CurrentTime,
                           const MessageAddress& reply);
    void LoadNamedUserData(uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                           const MessageAddress& reply);
};

}  // namespace qp
