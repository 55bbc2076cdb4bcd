// The data search module's messages (module 5) that its user-data transfer
// takes and answers, the feature selection and route from a trail that the
// control asks for with their results, the nearest waypoint and icon at a
// pixel, the route and waypoint distances, its cancels and its report values,
// declared once as a table from which their classes come (fields in wire
// order). The module's other kinds, its codec-table row and
// its client join this table as their searches are built.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/search/dr_fields.h"
#include "control/search/dr_map_fields.h"

// ONE_WAY(id, name, fields): the class DR<name>Message.
#define QP_DR_ONE_WAY(ONE_WAY)                                                                                  \
    ONE_WAY(0, FindSelectedMapFeature,                                                                          \
            ((WireU16, RequestID), (WireAddress, OptionsHost), (WireU16, MapInstance), (DRPosition, Position),  \
             (DRMapViewField, View), (WireU16, PointPixelDistance), (WireU16, LinePixelDistance),               \
             (WireAddress, Reply)))                                                                             \
    ONE_WAY(1, MapFeatureSelected,                                                                              \
            ((WireU16, RequestID), (WireBool, MapFeatureFound), (DRHandle, MapFeatureHandle),                   \
             (WireText, MapFeatureText)))                                                                       \
    ONE_WAY(2, FindSelectedWaypoint,                                                                            \
            ((WireU16, RequestID), (WireAddress, OptionsHost), (WireU16, MapInstance), (DRPosition, Position),  \
             (DRMapViewField, View), (WireU16, PixelDistance), (WireAddress, Reply)))                           \
    ONE_WAY(3, WaypointSelected, ((WireU16, RequestID), (WireBool, Found), (WireU16, WaypointNumber)))          \
    ONE_WAY(4, FindSelectedIcon,                                                                                \
            ((WireU16, RequestID), (WireAddress, OptionsHost), (WireU16, MapInstance), (DRPosition, Position),  \
             (DRMapViewField, View), (WireU16, PixelDistance), (WireAddress, Reply)))                           \
    ONE_WAY(5, IconSelected, ((WireU16, RequestID), (WireBool, Found), (WireU16, IconIndex)))                   \
    ONE_WAY(7, GetRouteDistance, ((WireU16, RequestID), (WireU16, RouteNumber), (WireAddress, Reply)))          \
    ONE_WAY(8, RouteDistance, ((WireU16, RequestID), (DRF64, Distance)))                                        \
    ONE_WAY(9, GetRouteLegDistance,                                                                             \
            ((WireU16, RequestID), (WireU16, RouteNumber), (WireU16, LegIndex), (WireAddress, Reply)))          \
    ONE_WAY(10, RouteLegDistance, ((WireU16, RequestID), (DRF64, Distance)))                                    \
    ONE_WAY(11, SaveUserDataUpdate, ((WireU16, PercentDone)))                                                   \
    ONE_WAY(12, SaveUserDataDone, ((WireU32, Error)))                                                           \
    ONE_WAY(13, SaveUserData,                                                                                   \
            ((WireU16, DataTypes), (WireU16, DeviceID), (WireU32, JulianCurrentDate), (WireAddress, Reply)))    \
    ONE_WAY(14, LoadUserDataUpdate, ((WireU16, PercentDone)))                                                   \
    ONE_WAY(15, LoadUserDataDone, ((WireU32, Error)))                                                           \
    ONE_WAY(16, LoadUserData, ((WireU16, DataTypes), (WireU16, DeviceID), (WireAddress, Reply)))                \
    ONE_WAY(17, CreateRouteFromTrail, ((WireU16, RequestID), (WireU16, TrailNumber), (WireAddress, Reply)))     \
    ONE_WAY(18, RouteCreatedFromTrail, ((WireU16, RequestID), (DRPositionListField, Points)))                   \
    ONE_WAY(19, GetWaypointDistances,                                                                           \
            ((WireU16, RequestID), (DRRPosition, Position), (WireU16, MaxWaypoints), (WireAddress, Reply)))     \
    ONE_WAY(20, WaypointDistances, ((WireU16, RequestID), (DRWaypointDistanceListField, Waypoints)))            \
    ONE_WAY(21, MapFeatureSearch,                                                                               \
            ((WireU16, RequestID), (WireText, MajorName), (WireText, MinorName), (WireBool, MatchMinor),       \
             (WireText, FeatureName), (WireBool, MatchName), (DRRPosition, Position), (WireU16, MaxHits),      \
             (WireAddress, Reply)))                                                                             \
    ONE_WAY(22, MapFeatureSearchResult, ((WireU16, RequestID), (DRMapFeatureHitListField, Hits)))               \
    ONE_WAY(61, SaveNamedUserData,                                                                              \
            ((WireU16, DataTypes), (WireU16, DeviceID), (WireText, FileName), (WireU32, CurrentTime),          \
             (WireAddress, Reply)))                                                                             \
    ONE_WAY(62, LoadNamedUserData,                                                                              \
            ((WireU16, DataTypes), (WireU16, DeviceID), (WireText, FileName), (WireAddress, Reply)))          \
    ONE_WAY(63, SelectionList,                                                                                  \
            ((WireEnum16, Status), (DRNamedListHitListField, Selection), (WireU16, NumEntries),                 \
             (WireU16, SelectedIndex)))                                                                         \
    ONE_WAY(64, BuildSelectionList,                                                                             \
            ((WireText, MajorName), (WireText, MinorName), (WireBool, MatchMinor), (WireText, KeyName),        \
             (WireU16, WindowSize), (WireU16, SelectedIndex), (WireAddress, Reply)))                            \
    ONE_WAY(66, CancelSelectionList, ())                                                                        \
    ONE_WAY(67, CancelMapFeatureSearch, ())                                                                     \
    ONE_WAY(68, CancelFind, ())                                                                                 \
    ONE_WAY(71, SetReport1Value, ((WireU16, Value)))                                                            \
    ONE_WAY(74, SetReport2Value, ((WireU16, Value)))

// REQUEST(id, name, reply id, reply name, parameters, results): the request
// DR<name>Request answered with DR<reply name>Message, whose results are
// followed by the u32 Status.
#define QP_DR_REQUESTS(REQUEST)                                                                        \
    REQUEST(10000, CountRoutesUsingWaypoint, 6, RoutesUsingWaypointCount, ((WireU16, WaypointNumber)), \
            ((WireU16, NumRoutes)))                                                                    \
    REQUEST(10001, CountNamedListEntries, 23, NamedListEntryCount,                                     \
            ((WireText, MajorName), (WireText, MinorName), (WireBool, MatchMinor)), ((WireU32, NumEntries))) \
    REQUEST(10002, GetFirstNamedListEntry, 24, FirstNamedListEntry,                                    \
            ((WireText, MajorName), (WireText, MinorName), (WireBool, MatchMinor)),                    \
            ((DRNamedListPositionField, Entry)))                                                       \
    REQUEST(10003, GetNamedListOrdinal, 25, NamedListOrdinal,                                          \
            ((WireText, MajorName), (WireText, MinorName), (WireBool, MatchMinor),                     \
             (DRNamedListPositionField, Entry)),                                                       \
            ((WireU32, Ordinal)))                                                                      \
    REQUEST(10029, ExtendSelectionList, 65, ExtendedSelectionList,                                     \
            ((WireText, MajorName), (WireText, MinorName), (WireBool, MatchMinor),                     \
             (DRNamedListHitListField, Selection), (WireI16, Amount)),                                 \
            ((DRNamedListHitListField, Selection), (WireI16, Moved)))

#define QP_DR_CLASS_ONE_WAY(id, name, fields) QP_CATALOGUE_MESSAGE(DR##name##Message, kDRModule, id, fields)
#define QP_DR_CLASS_REQUEST(id, name, reply_id, reply, parameters, results)     \
    QP_CATALOGUE_STATUS_REPLY(DR##reply##Message, kDRModule, reply_id, results) \
    QP_CATALOGUE_REQUEST(DR##name##Request, kDRModule, id, DR##reply##Message, parameters)

namespace qp {

// One-way kinds 0 to 74, requests 10000 to 10029.
inline constexpr uint16_t kDROneWayCount = 75;
inline constexpr uint16_t kDRRequestCount = 30;

QP_DECLARE_CODEC_ROW(kDRModule);
QP_DR_ONE_WAY(QP_DR_CLASS_ONE_WAY)
QP_DR_REQUESTS(QP_DR_CLASS_REQUEST)

}  // namespace qp
