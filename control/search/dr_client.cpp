// The data search client: each call is its catalogue row's message, posted to
// the task that the host's directory names.
#include "control/search/dr_client.h"

#include <tuple>

#include "control/datastore/ds_module.h"
#include "control/search/dr_catalogue.h"
#include "control/search/route_distances.h"

namespace qp {

DRClient::DRClient(const MessageAddress& host) : CatalogueClient(kDRModule, host) {}

void DRClient::FindSelectedMapFeature(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                                      const MPosition& position, const MapView& view, uint16_t PointPixelDistance,
                                      uint16_t LinePixelDistance, const MessageAddress& reply) {
    TellByMessage<DRFindSelectedMapFeatureMessage>(RequestID, options_host, MapInstance, position, view,
                                                   PointPixelDistance, LinePixelDistance, reply);
}

void DRClient::FindSelectedWaypoint(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                                    const MPosition& position, const MapView& view, uint16_t PixelDistance,
                                    const MessageAddress& reply) {
    TellByMessage<DRFindSelectedWaypointMessage>(RequestID, options_host, MapInstance, position, view, PixelDistance,
                                                 reply);
}

void DRClient::FindSelectedIcon(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                                const MPosition& position, const MapView& view, uint16_t PixelDistance,
                                const MessageAddress& reply) {
    TellByMessage<DRFindSelectedIconMessage>(RequestID, options_host, MapInstance, position, view, PixelDistance,
                                             reply);
}

void DRClient::GetRouteDistance(uint16_t RequestID, uint16_t RouteNumber, const MessageAddress& reply) {
    TellByMessage<DRGetRouteDistanceMessage>(RequestID, RouteNumber, reply);
}

void DRClient::GetRouteLegDistance(uint16_t RequestID, uint16_t RouteNumber, uint16_t LegIndex,
                                   const MessageAddress& reply) {
    TellByMessage<DRGetRouteLegDistanceMessage>(RequestID, RouteNumber, LegIndex, reply);
}

void DRClient::GetWaypointDistances(uint16_t RequestID, const RPosition& position, uint16_t MaxWaypoints,
                                    const MessageAddress& reply) {
    TellByMessage<DRGetWaypointDistancesMessage>(RequestID, position, MaxWaypoints, reply);
}

int32_t DRClient::CountRoutesUsingWaypoint(uint16_t WaypointNumber, uint16_t& NumRoutes) {
    return Ask<DRCountRoutesUsingWaypointRequest, ClientPath::kLocal>(
        TheDSDatabase(),
        [](DSDatabase& store, const uint16_t& number, uint16_t& count) {
            return DRCountRoutesWithWaypoint(store, number, count);
        },
        std::tie(NumRoutes), WaypointNumber);
}

void DRClient::SaveUserData(uint16_t DataTypes, uint16_t DeviceID, uint32_t JulianCurrentDate,
                            const MessageAddress& reply) {
    TellByMessage<DRSaveUserDataMessage>(DataTypes, DeviceID, JulianCurrentDate, reply);
}

void DRClient::LoadUserData(uint16_t DataTypes, uint16_t DeviceID, const MessageAddress& reply) {
    TellByMessage<DRLoadUserDataMessage>(DataTypes, DeviceID, reply);
}

void DRClient::CreateRouteFromTrail(uint16_t RequestID, uint16_t TrailNumber, const MessageAddress& reply) {
    TellByMessage<DRCreateRouteFromTrailMessage>(RequestID, TrailNumber, reply);
}

void DRClient::SaveNamedUserData(uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                                 uint32_t CurrentTime, const MessageAddress& reply) {
    TellByMessage<DRSaveNamedUserDataMessage>(DataTypes, DeviceID, FileName, CurrentTime, reply);
}

void DRClient::LoadNamedUserData(uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                                 const MessageAddress& reply) {
    TellByMessage<DRLoadNamedUserDataMessage>(DataTypes, DeviceID, FileName, reply);
}

}  // namespace qp
