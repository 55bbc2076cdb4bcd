// The data search client: each call is its catalogue row's message, posted to
// the task that the host's directory names.
#include "control/search/dr_client.h"

#include "control/search/dr_catalogue.h"

namespace qp {

DRClient::DRClient(const MessageAddress& host) : CatalogueClient(kDRModule, host) {}

void DRClient::FindSelectedMapFeature(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                                      const MPosition& position, const MapView& view, uint16_t PointPixelDistance,
                                      uint16_t LinePixelDistance, const MessageAddress& reply) {
    TellByMessage<DRFindSelectedMapFeatureMessage>(RequestID, options_host, MapInstance, position, view,
                                                   PointPixelDistance, LinePixelDistance, reply);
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
