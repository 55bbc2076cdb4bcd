// The map database's client: each call is its catalogue row, made straight on
// the service or sent as the row's message.
#include "control/mapdb/service/db_client.h"

#include <tuple>

#include "control/mapdb/service/db_bindings.h"

namespace qp {

// Turns each client call into its row of the database's catalogue. Calls with an answer go through
// AskRow, which reads the row's path from DBBinding at compile time and either offers the local
// service to Ask or sends the request as a message. The one-way calls use Tell or TellByMessage
// and return nothing. Parameters are passed in the order of the request's fields, and outputs are
// tied in the order of the reply's fields.
DBClient::DBClient(const MessageAddress& host) : CatalogueClient(kDBModule, host) {}

template <typename Request, typename... Outputs, typename... Parameters>
int32_t DBClient::AskRow(std::tuple<Outputs&...> outputs, const Parameters&... parameters) {
    using Binding = DBBinding<Request>;
    // The choice has to be made at compile time: the stubs bound to PositionQuery and MapNameQuery
    // have no Run, so the local branch would not compile for them.
    if constexpr (Binding::kClient == ClientPath::kLocal) {
        return Ask<Request, ClientPath::kLocal>(
            TheDBService(),
            [](DBService& service, auto&... fields) {
                // Uses the same Run as the Database task, so a direct call and a message reach the
                // same DBService method. Run answers unsigned, while the client's statuses are
                // signed.
                return static_cast<int32_t>(Binding::Call::Run(service, fields...));
            },
            outputs, parameters...);
    } else {
        return AskByMessage<Request, Binding::kClient>(outputs, parameters...);
    }
}

int32_t DBClient::DrawMapFeature(const MessageAddress& options_host, uint16_t MapInstance,
                                 const ResourceHandle& canvas, GRPoint upper_left, const MapView& view,
                                 const ResourceHandle& MapFeatureHandle, uint8_t flag) {
    const GRPoint corner = upper_left;
    // The empty tie means that only the status comes back. The corner travels as two unsigned
    // 16-bit fields, so a coordinate of −1 is passed as 65535.
    return AskRow<DBDrawMapFeatureRequest>(std::tie(), options_host, MapInstance, canvas,
                                           static_cast<uint16_t>(corner.x), static_cast<uint16_t>(corner.y), view,
                                           MapFeatureHandle, flag);
}

int32_t DBClient::GetMapFeatureType(const ResourceHandle& MapFeatureHandle, int32_t& MapFeatureType) {
    return AskRow<DBGetMapFeatureTypeRequest>(std::tie(MapFeatureType), MapFeatureHandle);
}

int32_t DBClient::GetPointFeature(const ResourceHandle& MapFeatureHandle, PointFeatureInfo& info) {
    return AskRow<DBGetPointFeatureRequest>(std::tie(info), MapFeatureHandle);
}

int32_t DBClient::GetLineFeature(const ResourceHandle& MapFeatureHandle, CellString& text) {
    return AskRow<DBGetLineFeatureRequest>(std::tie(text), MapFeatureHandle);
}

int32_t DBClient::GetAreaFeature(const ResourceHandle& MapFeatureHandle, CellString& text) {
    return AskRow<DBGetAreaFeatureRequest>(std::tie(text), MapFeatureHandle);
}

void DBClient::SetMarkedFeatures(const MarkedFeatureList& features) {
    // The path and the method are written out here instead of being read from DBBinding, so a
    // change to this row's call or client column has to be repeated here.
    Tell<DBSetMarkedFeaturesMessage, ClientPath::kLocal>(TheDBService(), &DBService::SetMarkedFeatures, features);
}

int32_t DBClient::GetNumQM7Libraries(uint16_t& count) {
    return AskRow<DBGetNumQM7LibrariesRequest>(std::tie(count));
}

// The reply row marks NumMaps as kept on failure, so a caller that ignores the status should set
// it beforehand.
int32_t DBClient::GetNumMapsInLibrary(uint16_t LibraryIndex, uint32_t& NumMaps) {
    return AskRow<DBGetNumMapsInLibraryRequest>(std::tie(NumMaps), LibraryIndex);
}

int32_t DBClient::GetMapInformation(uint16_t LibraryIndex, int32_t MapIndex, int32_t& MapType, int32_t& MapSource,
                                    uint8_t& OverlayMap, MPosition& south_west, MPosition& north_east,
                                    uint16_t& Resolution) {
    // The order of the tie matters: MapType and MapSource share a type, as do the two corners, so
    // a swap would compile and exchange the values unnoticed. A negative MapIndex arrives as a
    // very large one, −1 as 4294967295.
    return AskRow<DBGetMapInformationRequest>(
        std::tie(MapType, MapSource, OverlayMap, south_west, north_east, Resolution), LibraryIndex,
        static_cast<uint32_t>(MapIndex));
}

// This database's stub answers 0 without looking anything up, so status 0 does not mean that there
// is a value; found tells that.
int32_t DBClient::PositionQuery(const MPosition& position, double first, double second, uint32_t value,
                                uint8_t& found, double& result) {
    return AskRow<DBPositionQueryRequest>(std::tie(found, result), position, first, second, value);
}

// This database's stub answers kDBNoSuchLibrary to each query, so callers must be ready to do
// without a name.
int32_t DBClient::MapNameQuery(const ResourceHandle& handle, MapNameRecord& record) {
    return AskRow<DBMapNameQueryRequest>(std::tie(record), handle);
}

// Both names have the same type, so only their order in the tie keeps major and minor apart.
int32_t DBClient::GetUnshownCategory(uint16_t Index, CellString& MajorName, CellString& MinorName) {
    return AskRow<DBGetUnshownCategoryRequest>(std::tie(MajorName, MinorName), Index);
}

int32_t DBClient::TakeMapNotice(CellString& Notice) {
    return AskRow<DBTakeMapNoticeRequest>(std::tie(Notice));
}

int32_t DBClient::AnySegmentedLines(uint8_t& flag) {
    return AskRow<DBAnySegmentedLinesRequest>(std::tie(flag));
}

// Sent as a message even when the service is on this host, so the call returns without waiting for
// the scan and the new libraries may not be there yet.
void DBClient::RescanLibraries() {
    TellByMessage<DBRescanLibrariesMessage>();
}

void DBClient::ScanCategories() {
    TellByMessage<DBScanCategoriesMessage>();
}

}  // namespace qp
