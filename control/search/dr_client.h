// DRClient: the client of a host's data search task (module 5). Build it on the
// host whose task is meant (0/0: this host) for one call and destroy it; it
// belongs to the thread that built it.
//
// Its one-way calls post their message, also to this host's own task, so that
// the work runs on the DataSearch task while the caller goes on; the task
// sends its results and progress to the reply address that each message
// names. A message that cannot be delivered is lost and nothing is answered.
// The cancels and the two report values are the exception: with the task on
// this host they act at once on the caller's thread, so that a cancel does
// not wait behind the search it is meant to stop.
//
// Each request call answers 0 with its results, or the task's status or the
// kernel result of a failed exchange (10000 no server, 10002 no reply within
// 1000 ms, 10004 host lost, ...) with every result set to its failure value:
// 0, an empty text, key, handle or list; the row and place counts of the page
// and following-feature requests keep what the caller had. A request whose
// search this host runs (the selection list's extension among them) is a
// plain call on the caller's thread when the task is this host's, so that it
// never waits behind a running search; FindNamedFeature always queues behind
// the task's work. A client meant for another host whose directory does not
// answer fails every request.
#pragma once

#include <cstdint>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/catalogue_client.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/dr_catalogue.h"

#define QP_DR_DECLARE_REQUEST_CALL(id, name, reply_id, reply, parameters, results) \
    [[nodiscard]] int32_t name(QP_CATALOGUE_PARAMETERS(parameters, results));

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
    // Answered with progress (kind 11) and the end (kind 12).
    void SaveUserData(uint16_t DataTypes, uint16_t DeviceID, const uint32_t& JulianCurrentDate,
                      const MessageAddress& reply);
    // Answered with progress (kind 14) and the end (kind 15).
    void LoadUserData(uint16_t DataTypes, uint16_t DeviceID, const MessageAddress& reply);
    // Answered with the route's points (kind 18).
    void CreateRouteFromTrail(uint16_t RequestID, uint16_t TrailNumber, const MessageAddress& reply);
    // Answered with the nearest waypoints (kind 20).
    void GetWaypointDistances(uint16_t RequestID, const RPosition& position, uint16_t MaxWaypoints,
                              const MessageAddress& reply);
    // Answered with hits (kind 22), partial and final.
    void MapFeatureSearch(uint16_t RequestID, const CellString& MajorCategory, const CellString& MinorCategory,
                          uint8_t MatchMinor, const CellString& Name, uint8_t MatchName, const RPosition& position,
                          uint16_t MaxHits, const MessageAddress& reply);
    // Answered with kinds 36, 38 and 46.
    void SearchByTexts(uint16_t RequestID, const CellString& FirstName, const CellString& SecondName,
                       const DRCompoundNameFilter& Filter, const MessageAddress& reply);
    void SearchByName(uint16_t RequestID, const DRNameRecord& Name, const DRCompoundNameFilter& Filter,
                      const MessageAddress& reply);
    void SearchByNumber(uint16_t RequestID, uint32_t Number, const DRNameRecord& Name, const DRCompoundName& Place,
                        const MessageAddress& reply);
    // Answered with kinds 58 and 59.
    void GetFeatureDetails(uint16_t RequestID, const DRFeatureKey& Feature, const MessageAddress& reply);
    void GetFeatureKey(uint16_t RequestID, const ResourceHandle& Feature, const MessageAddress& reply);
    // As SaveUserData and LoadUserData, with the file named.
    void SaveNamedUserData(uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                           const uint32_t& CurrentTime, const MessageAddress& reply);
    void LoadNamedUserData(uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                           const MessageAddress& reply);
    // Answered with the selection list (kind 63).
    void BuildSelectionList(const CellString& MajorCategory, const CellString& MinorCategory, uint8_t MatchMinor,
                            const CellString& KeyName, uint16_t WindowSize, uint16_t SelectedIndex,
                            const MessageAddress& reply);
    // The cancels: with the task on this host they set its abort flag at once.
    void CancelSelectionList();
    void CancelMapFeatureSearch();
    void CancelFind();
    // Accepted by the task and never answered.
    void RequestReport1(const ResourceHandle& Resource, const uint32_t& Value, uint16_t First, uint16_t Second,
                        const MessageAddress& reply);
    void RequestReport2(const ResourceHandle& Resource, const uint32_t& Value, uint16_t First, uint16_t Second,
                        const MessageAddress& reply);
    // Stored by the task; with the task on this host at once.
    void SetReport1Value(uint16_t Value);
    void SetReport2Value(uint16_t Value);

    // The 30 requests, parameters and then results in the order of their rows.
    QP_DR_REQUESTS(QP_DR_DECLARE_REQUEST_CALL)

private:
    template <typename Request, typename... Outputs, typename... Parameters>
    [[nodiscard]] int32_t AskRow(std::tuple<Outputs&...> outputs, const Parameters&... parameters);
};

}  // namespace qp
