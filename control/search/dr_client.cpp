// The data search client: each call is its catalogue row's message, posted to
// the task that the host's directory names, or, for the cancels, the report
// values and the requests whose search this host runs, the task's own code
// on the caller's thread when that task is this host's.
#include "control/search/dr_client.h"

#include <tuple>

#include "control/datastore/ds_module.h"
#include "control/mapdb/service/db_service.h"
#include "control/search/address_lookup.h"
#include "control/search/data_search_task.h"
#include "control/search/following_features.h"
#include "control/search/index_requests.h"
#include "control/search/name_search.h"
#include "control/search/named_lists.h"
#include "control/search/route_distances.h"
#include "control/search/selection_lists.h"

namespace qp {
namespace {

// What the direct calls of the one-way rows run on: the task's module-wide
// flags and values, which need no object.
struct DRTaskCode {};
// Gives the direct path of the cancels and report values something to run on. The pointer is never
// null, which matters because a null server stands for a host without the implementation, and the
// call would then travel as a message. The one object is empty, so callers on several threads can
// share it without a lock.
DRTaskCode* TaskCode() {
    static DRTaskCode code;
    return &code;
}

// The implementation that a request's direct call runs on this host, and what
// it runs on (null: this firmware has none, so the request travels). A
// request without one always travels as its message; its search answers it
// on whichever host serves it.
template <typename Request>
struct DRDirect {
    // The default for a request with no specialization below. Of the 30 requests only
    // DRFindNamedFeatureRequest keeps it, so FindNamedFeature goes by message even when the task
    // is on this host.
    static constexpr bool kHas = false;
};

// Written out rather than made by QP_DR_MAP_DIRECT because this count runs on the datastore, not
// on the map database.
template <>
struct DRDirect<DRCountRoutesUsingWaypointRequest> {
    static constexpr bool kHas = true;
    static DSDatabase* Server() { return TheDSDatabase(); }
    // The arguments follow the catalogue row, parameters first and results after them: here
    // WaypointNumber, then NumRoutes. AskRow passes them by position, so this order is the
    // contract between the two.
    static int32_t Run(DSDatabase& store, const uint16_t& number, uint16_t& count) {
        return static_cast<int32_t>(DRCountRoutesWithWaypoint(store, number, count));
    }
};

// The map searches run on this host's map database, in the order of their
// request's parameters and then its results.
#define QP_DR_MAP_DIRECT(Request, Operation)                                   \
    template <>                                                                \
    struct DRDirect<Request> {                                                 \
        static constexpr bool kHas = true;                                     \
        static DBService* Server() { return TheDBService(); }                  \
        static int32_t Run(DBService& service, auto&... fields) {              \
            return static_cast<int32_t>(Operation(service, fields...));        \
        }                                                                      \
    };

// Fits DRNearestAddressPoint, which answers in one struct, to the direct call, which hands over a
// separate reference for each result. The last five parameters stand in the order of the row's
// results: Feature, Text1, Text2, Number, AgainstOrder.
uint32_t NearestAddressCall(DBService& service, const MPosition& from, const uint8_t& use_heading,
                            const double& heading, const DRNameRecord& name, DRFeatureKey& key, CellString& text1,
                            CellString& text2, CellString& number, uint8_t& against) {
    DRNearestAddress answer;
    const uint32_t status = DRNearestAddressPoint(service, from, use_heading, heading, name, answer);
    // The copies are made whatever the status is, so on a failure too the five outputs are
    // overwritten with what the answer then holds. The caller has to look at the returned status
    // before using them.
    key = answer.key;
    text1 = answer.text1;
    text2 = answer.text2;
    number = answer.number;
    against = answer.against;
    return status;
}

// Each of these lines specializes DRDirect for one request, and has to stand before the calls
// defined below first use that specialization. The operation must take its arguments in the row's
// order. For DRFindNextNamedListEntryRequest these are the two categories, MatchMinor, Up, From,
// CursorCell and then the result Entry. Neighbours of one type, such as RowsWanted and EntryRow of
// the page requests, could be swapped in an operation's signature and would still compile.
QP_DR_MAP_DIRECT(DRCountNamedListEntriesRequest, DRCountCategoryEntries)
QP_DR_MAP_DIRECT(DRGetFirstNamedListEntryRequest, DRFindFirstCategoryEntry)
QP_DR_MAP_DIRECT(DRGetNamedListOrdinalRequest, DRCategoryEntryOrdinal)
QP_DR_MAP_DIRECT(DRFindNextNamedListEntryRequest, DRFindNextNamedList)
QP_DR_MAP_DIRECT(DRGetNamedListPageRequest, DRBuildNamedListResult)
#define QP_DR_INDEX_DIRECT(X)                                          \
    QP_DR_MAP_DIRECT(DRGetIndex##X##CountRequest, DRIndex##X##Count)     \
    QP_DR_MAP_DIRECT(DRGetIndex##X##FirstRequest, DRIndex##X##First)     \
    QP_DR_MAP_DIRECT(DRGetIndex##X##OrdinalRequest, DRIndex##X##Ordinal) \
    QP_DR_MAP_DIRECT(DRStepIndex##X##Request, DRIndex##X##Step)          \
    QP_DR_MAP_DIRECT(DRGetIndex##X##PageRequest, DRIndex##X##Page)       \
    QP_DR_MAP_DIRECT(DRFindIndex##X##NameRequest, DRIndex##X##Find)
QP_DR_INDEX_DIRECT(A)
QP_DR_INDEX_DIRECT(B)
QP_DR_INDEX_DIRECT(C)
QP_DR_MAP_DIRECT(DRListFeaturesOfNameRequest, DRListAddressPoints)
QP_DR_MAP_DIRECT(DRGetNameAtPositionRequest, DRStreetNameAtPosition)
QP_DR_MAP_DIRECT(DRFindNearestFeatureRequest, NearestAddressCall)
QP_DR_MAP_DIRECT(DRListFollowingFeaturesRequest, DRCollectFollowingFeatures)
QP_DR_MAP_DIRECT(DRExtendSelectionListRequest, DRExtendSelection)

}  // namespace

// The module number is fixed here, so the host address alone decides which DataSearch task this
// client's calls and messages are for.
DRClient::DRClient(const MessageAddress& host) : CatalogueClient(kDRModule, host) {}

// The common body of all the request calls. The results come as a tuple of references, which keeps
// them apart from the parameters that follow, although both lists vary in length.
// FindNearestFeature, for one, passes a tuple of five results and then four parameters. The value
// returned is the status of the call.
template <typename Request, typename... Outputs, typename... Parameters>
int32_t DRClient::AskRow(std::tuple<Outputs&...> outputs, const Parameters&... parameters) {
    using Direct = DRDirect<Request>;
    // This has to be decided at compile time: the unspecialized DRDirect has neither Server nor
    // Run, so with a plain if the first branch would not compile for a request without an
    // implementation.
    if constexpr (Direct::kHas) {
        // The server is looked up anew on each call and before Ask runs, so it is fetched even
        // when the client's host turns out to be another one. The lambda only forwards: it
        // receives the parameters followed by the results, the order that Run expects.
        return Ask<Request, ClientPath::kLocal>(
            Direct::Server(), [](auto& server, auto&... fields) { return Direct::Run(server, fields...); }, outputs,
            parameters...);
    } else {
        return AskByMessage<Request, ClientPath::kMessage>(outputs, parameters...);
    }
}

// Defines one client call from a row. No comma stands before QP_CATALOGUE_ARGS because it brings
// its own, which lets a request without parameters, such as GetIndexACount, expand to a call with
// the tuple alone. Row 10000 becomes
// AskRow<DRCountRoutesUsingWaypointRequest>(std::tie(NumRoutes), WaypointNumber).
#define QP_DR_DEFINE_REQUEST_CALL(id, name, reply_id, reply, parameters, results)                              \
    int32_t DRClient::name(QP_CATALOGUE_PARAMETERS(parameters, results)) {                                     \
        return AskRow<DR##name##Request>(std::tie(QP_CATALOGUE_NAMES(results)) QP_CATALOGUE_ARGS(parameters)); \
    }
QP_DR_REQUESTS(QP_DR_DEFINE_REQUEST_CALL)

void DRClient::FindSelectedMapFeature(uint16_t RequestID, const MessageAddress& options_host, uint16_t MapInstance,
                                      const MPosition& position, const MapView& view, uint16_t PointPixelDistance,
                                      uint16_t LinePixelDistance, const MessageAddress& reply) {
    // The arguments must stand in the order of the catalogue row's fields, as in all the posted
    // calls below. The two pixel distances are neighbours of the same type, so the compiler would
    // not notice them exchanged. Nothing is returned: the outcome is a message of its own, kind 1,
    // which carries a RequestID to match it with this call.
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

// Unlike the searches, a save carries no RequestID, and neither do its progress and done messages,
// kinds 11 and 12. Two saves that share a reply address cannot be told apart by what comes back.
void DRClient::SaveUserData(uint16_t DataTypes, uint16_t DeviceID, const uint32_t& JulianCurrentDate,
                            const MessageAddress& reply) {
    TellByMessage<DRSaveUserDataMessage>(DataTypes, DeviceID, JulianCurrentDate, reply);
}

void DRClient::LoadUserData(uint16_t DataTypes, uint16_t DeviceID, const MessageAddress& reply) {
    TellByMessage<DRLoadUserDataMessage>(DataTypes, DeviceID, reply);
}

// The result, kind 18, is a list of points and not the number of a stored route.
void DRClient::CreateRouteFromTrail(uint16_t RequestID, uint16_t TrailNumber, const MessageAddress& reply) {
    TellByMessage<DRCreateRouteFromTrailMessage>(RequestID, TrailNumber, reply);
}

void DRClient::GetWaypointDistances(uint16_t RequestID, const RPosition& position, uint16_t MaxWaypoints,
                                    const MessageAddress& reply) {
    TellByMessage<DRGetWaypointDistancesMessage>(RequestID, position, MaxWaypoints, reply);
}

// Both match flags travel beside their texts, and the texts are sent whatever the flags say. The
// position is an RPosition, as in GetWaypointDistances, while the FindSelected calls take an
// MPosition.
void DRClient::MapFeatureSearch(uint16_t RequestID, const CellString& MajorCategory, const CellString& MinorCategory,
                                uint8_t MatchMinor, const CellString& Name, uint8_t MatchName,
                                const RPosition& position, uint16_t MaxHits, const MessageAddress& reply) {
    TellByMessage<DRMapFeatureSearchMessage>(RequestID, MajorCategory, MinorCategory, MatchMinor, Name, MatchName,
                                             position, MaxHits, reply);
}

void DRClient::SearchByTexts(uint16_t RequestID, const CellString& FirstName, const CellString& SecondName,
                             const DRCompoundNameFilter& Filter, const MessageAddress& reply) {
    TellByMessage<DRSearchByTextsMessage>(RequestID, FirstName, SecondName, Filter, reply);
}

void DRClient::SearchByName(uint16_t RequestID, const DRNameRecord& Name, const DRCompoundNameFilter& Filter,
                            const MessageAddress& reply) {
    TellByMessage<DRSearchByNameMessage>(RequestID, Name, Filter, reply);
}

void DRClient::SearchByNumber(uint16_t RequestID, uint32_t Number, const DRNameRecord& Name,
                              const DRCompoundName& Place, const MessageAddress& reply) {
    TellByMessage<DRSearchByNumberMessage>(RequestID, Number, Name, Place, reply);
}

void DRClient::GetFeatureDetails(uint16_t RequestID, const DRFeatureKey& Feature, const MessageAddress& reply) {
    TellByMessage<DRGetFeatureDetailsMessage>(RequestID, Feature, reply);
}

// Leads from a resource handle to a DRFeatureKey, returned in kind 59 together with a street name.
// That key is what GetFeatureDetails takes, so a caller that has only a handle makes this call
// first and waits for its result.
void DRClient::GetFeatureKey(uint16_t RequestID, const ResourceHandle& Feature, const MessageAddress& reply) {
    TellByMessage<DRGetFeatureKeyMessage>(RequestID, Feature, reply);
}

void DRClient::SaveNamedUserData(uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                                 const uint32_t& CurrentTime, const MessageAddress& reply) {
    TellByMessage<DRSaveNamedUserDataMessage>(DataTypes, DeviceID, FileName, CurrentTime, reply);
}

void DRClient::LoadNamedUserData(uint16_t DataTypes, uint16_t DeviceID, const CellString& FileName,
                                 const MessageAddress& reply) {
    TellByMessage<DRLoadNamedUserDataMessage>(DataTypes, DeviceID, FileName, reply);
}

// Neither this message nor its answer, kind 63, has a RequestID, so a caller with several lists
// under way has to tell them apart by reply address. The selection in the answer has the same
// field kind as the one ExtendSelectionList takes.
void DRClient::BuildSelectionList(const CellString& MajorCategory, const CellString& MinorCategory, uint8_t MatchMinor,
                                  const CellString& KeyName, uint16_t WindowSize, uint16_t SelectedIndex,
                                  const MessageAddress& reply) {
    TellByMessage<DRBuildSelectionListMessage>(MajorCategory, MinorCategory, MatchMinor, KeyName, WindowSize,
                                               SelectedIndex, reply);
}

// On this host the flag is set straight from the caller's thread. The task reads its mailbox only
// between handlers, so a posted cancel would wait behind the very search that it is meant to stop.
void DRClient::CancelSelectionList() {
    Tell<DRCancelSelectionListMessage, ClientPath::kLocal>(TaskCode(), [](DRTaskCode&) { DRAbortSelection(); });
}

// Has a flag of its own, so stopping a feature search leaves a selection list or a find running;
// the same holds for the other two cancels.
void DRClient::CancelMapFeatureSearch() {
    Tell<DRCancelMapFeatureSearchMessage, ClientPath::kLocal>(TaskCode(), [](DRTaskCode&) { DRAbortFeatureSearch(); });
}

void DRClient::CancelFind() {
    Tell<DRCancelFindMessage, ClientPath::kLocal>(TaskCode(), [](DRTaskCode&) { DRAbortFind(); });
}

void DRClient::RequestReport1(const ResourceHandle& Resource, const uint32_t& Value, uint16_t First, uint16_t Second,
                              const MessageAddress& reply) {
    TellByMessage<DRRequestReport1Message>(Resource, Value, First, Second, reply);
}

void DRClient::RequestReport2(const ResourceHandle& Resource, const uint32_t& Value, uint16_t First, uint16_t Second,
                              const MessageAddress& reply) {
    TellByMessage<DRRequestReport2Message>(Resource, Value, First, Second, reply);
}

// The value is handed to Tell as an argument and not captured by the lambda, because the same
// argument fills the message's field when the task is on another host. The store is atomic, so the
// caller's thread and the task may both write it without a lock.
void DRClient::SetReport1Value(uint16_t Value) {
    Tell<DRSetReport1ValueMessage, ClientPath::kLocal>(
        TaskCode(), [](DRTaskCode&, const uint16_t& value) { DRReport1Value().store(value); }, Value);
}

void DRClient::SetReport2Value(uint16_t Value) {
    Tell<DRSetReport2ValueMessage, ClientPath::kLocal>(
        TaskCode(), [](DRTaskCode&, const uint16_t& value) { DRReport2Value().store(value); }, Value);
}

}  // namespace qp
