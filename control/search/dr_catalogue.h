// The data search module's messages (module 5): its 75 one-way kinds (the
// searches and transfers it is asked for, their results and progress, the
// replies to requests) and its 30 requests, declared once as tables from
// which their classes (fields in wire order), the codec-table row
// (dr_codecs.cpp), the task's handlers and the client's calls come.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/search/dr_fields.h"
#include "control/search/dr_records.h"

// One-way kinds and the replies to requests, ids 0 to 74 in order.
//   ONE_WAY(id, name, fields): the class DR<name>Message
//   REPLY(id, name): the reply DR<name>Message, whose class comes with its
//   request below
#define QP_DR_ONE_WAY(ONE_WAY, REPLY)                                                                                  \
    ONE_WAY(                                                                                                           \
        0, FindSelectedMapFeature,                                                                                     \
        ((WireU16, RequestID), (WireAddress, OptionsHost), (WireU16, MapInstance), (DRPosition, Position),             \
         (DRMapViewField, View), (WireU16, PointPixelDistance), (WireU16, LinePixelDistance), (WireAddress, Reply)))   \
    ONE_WAY(                                                                                                           \
        1, MapFeatureSelected,                                                                                         \
        ((WireU16, RequestID), (WireBool, MapFeatureFound), (DRHandle, MapFeatureHandle), (WireText, MapFeatureText))) \
    ONE_WAY(2, FindSelectedWaypoint,                                                                                   \
            ((WireU16, RequestID), (WireAddress, OptionsHost), (WireU16, MapInstance), (DRPosition, Position),         \
             (DRMapViewField, View), (WireU16, PixelDistance), (WireAddress, Reply)))                                  \
    ONE_WAY(3, WaypointSelected, ((WireU16, RequestID), (WireBool, Found), (WireU16, WaypointNumber)))                 \
    ONE_WAY(4, FindSelectedIcon,                                                                                       \
            ((WireU16, RequestID), (WireAddress, OptionsHost), (WireU16, MapInstance), (DRPosition, Position),         \
             (DRMapViewField, View), (WireU16, PixelDistance), (WireAddress, Reply)))                                  \
    ONE_WAY(5, IconSelected, ((WireU16, RequestID), (WireBool, Found), (WireU16, IconIndex)))                          \
    REPLY(6, RoutesUsingWaypointCount)                                                                                 \
    ONE_WAY(7, GetRouteDistance, ((WireU16, RequestID), (WireU16, RouteNumber), (WireAddress, Reply)))                 \
    ONE_WAY(8, RouteDistance, ((WireU16, RequestID), (DRF64, Distance)))                                               \
    ONE_WAY(9, GetRouteLegDistance,                                                                                    \
            ((WireU16, RequestID), (WireU16, RouteNumber), (WireU16, LegIndex), (WireAddress, Reply)))                 \
    ONE_WAY(10, RouteLegDistance, ((WireU16, RequestID), (DRF64, Distance)))                                           \
    ONE_WAY(11, SaveUserDataUpdate, ((WireU16, PercentDone)))                                                          \
    ONE_WAY(12, SaveUserDataDone, ((WireU32, Error)))                                                                  \
    ONE_WAY(13, SaveUserData,                                                                                          \
            ((WireU16, DataTypes), (WireU16, DeviceID), (WireU32, JulianCurrentDate), (WireAddress, Reply)))           \
    ONE_WAY(14, LoadUserDataUpdate, ((WireU16, PercentDone)))                                                          \
    ONE_WAY(15, LoadUserDataDone, ((WireU32, Error)))                                                                  \
    ONE_WAY(16, LoadUserData, ((WireU16, DataTypes), (WireU16, DeviceID), (WireAddress, Reply)))                       \
    ONE_WAY(17, CreateRouteFromTrail, ((WireU16, RequestID), (WireU16, TrailNumber), (WireAddress, Reply)))            \
    ONE_WAY(18, RouteCreatedFromTrail, ((WireU16, RequestID), (DRPositionListField, Points)))                          \
    ONE_WAY(19, GetWaypointDistances,                                                                                  \
            ((WireU16, RequestID), (DRRPosition, Position), (WireU16, MaxWaypoints), (WireAddress, Reply)))            \
    ONE_WAY(20, WaypointDistances, ((WireU16, RequestID), (DRWaypointDistanceListField, Waypoints)))                   \
    ONE_WAY(                                                                                                           \
        21, MapFeatureSearch,                                                                                          \
        ((WireU16, RequestID), (WireText, MajorCategory), (WireText, MinorCategory), (WireBool, MatchMinor),           \
         (WireText, Name), (WireBool, MatchName), (DRRPosition, Position), (WireU16, MaxHits), (WireAddress, Reply)))  \
    ONE_WAY(22, MapFeatureSearchResult, ((WireU16, RequestID), (DRMapFeatureHitListField, Hits)))                           \
    REPLY(23, NamedListEntryCount)                                                                                     \
    REPLY(24, FirstNamedListEntry)                                                                                     \
    REPLY(25, NamedListOrdinal)                                                                                        \
    REPLY(26, NextNamedListEntry)                                                                                      \
    REPLY(27, NamedListPage)                                                                                           \
    REPLY(28, NamedFeature)                                                                                            \
    REPLY(29, IndexACount)                                                                                             \
    REPLY(30, IndexAFirst)                                                                                             \
    REPLY(31, IndexAOrdinal)                                                                                           \
    REPLY(32, IndexAStep)                                                                                              \
    REPLY(33, IndexAPage)                                                                                              \
    REPLY(34, IndexAName)                                                                                              \
    ONE_WAY(35, SearchByTexts,                                                                                         \
            ((WireU16, RequestID), (WireText, FirstName), (WireText, SecondName), (DRCompoundNameFilterField, Filter), \
             (WireAddress, Reply)))                                                                                    \
    ONE_WAY(36, SearchByTextsResult, ((WireU16, RequestID), (DRTextSearchHitList, Hits)))                              \
    ONE_WAY(                                                                                                           \
        37, SearchByName,                                                                                              \
        ((WireU16, RequestID), (DRNameRecordField, Name), (DRCompoundNameFilterField, Filter), (WireAddress, Reply)))  \
    ONE_WAY(38, SearchByNameResult, ((WireU16, RequestID), (DRNameSearchHitList, Hits)))                               \
    REPLY(39, IndexBCount)                                                                                             \
    REPLY(40, IndexBFirst)                                                                                             \
    REPLY(41, IndexBOrdinal)                                                                                           \
    REPLY(42, IndexBStep)                                                                                              \
    REPLY(43, IndexBPage)                                                                                              \
    REPLY(44, IndexBName)                                                                                              \
    ONE_WAY(45, SearchByNumber,                                                                                        \
            ((WireU16, RequestID), (WireU32, Number), (DRNameRecordField, Name), (DRCompoundNameField, Place),         \
             (WireAddress, Reply)))                                                                                    \
    ONE_WAY(46, SearchByNumberResult, ((WireU16, RequestID), (DRNumberSearchHitList, Hits)))                           \
    REPLY(47, IndexCCount)                                                                                             \
    REPLY(48, IndexCFirst)                                                                                             \
    REPLY(49, IndexCOrdinal)                                                                                           \
    REPLY(50, IndexCStep)                                                                                              \
    REPLY(51, IndexCPage)                                                                                              \
    REPLY(52, IndexCName)                                                                                              \
    REPLY(53, FeaturesOfName)                                                                                          \
    ONE_WAY(54, GetFeatureDetails, ((WireU16, RequestID), (DRFeatureKeyField, Feature), (WireAddress, Reply)))         \
    REPLY(55, NameAtPosition)                                                                                          \
    REPLY(56, NearestFeature)                                                                                          \
    ONE_WAY(57, GetFeatureKey, ((WireU16, RequestID), (DRHandle, Feature), (WireAddress, Reply)))                      \
    ONE_WAY(58, FeatureDetailsResult, ((WireU16, RequestID), (DRFeatureDetailsField, Details)))                        \
    ONE_WAY(59, FeatureKeyResult, ((WireU16, RequestID), (DRFeatureKeyField, Key), (DRNameRecordField, StreetName)))   \
    REPLY(60, FollowingFeatures)                                                                                       \
    ONE_WAY(61, SaveNamedUserData,                                                                                     \
            ((WireU16, DataTypes), (WireU16, DeviceID), (WireText, FileName), (WireU32, CurrentTime),                  \
             (WireAddress, Reply)))                                                                                    \
    ONE_WAY(62, LoadNamedUserData,                                                                                     \
            ((WireU16, DataTypes), (WireU16, DeviceID), (WireText, FileName), (WireAddress, Reply)))                   \
    ONE_WAY(                                                                                                           \
        63, SelectionList,                                                                                             \
        ((WireStatus16, ListStatus), (DRNamedListHitListField, Selection), (WireU16, NumEntries), (WireU16, SelectedIndex)))    \
    ONE_WAY(64, BuildSelectionList,                                                                                    \
            ((WireText, MajorCategory), (WireText, MinorCategory), (WireBool, MatchMinor), (WireText, KeyName),        \
             (WireU16, WindowSize), (WireU16, SelectedIndex), (WireAddress, Reply)))                                   \
    REPLY(65, ExtendedSelectionList)                                                                                   \
    ONE_WAY(66, CancelSelectionList, ())                                                                               \
    ONE_WAY(67, CancelMapFeatureSearch, ())                                                                            \
    ONE_WAY(68, CancelFind, ())                                                                                        \
    ONE_WAY(69, RequestReport1,                                                                                        \
            ((DRHandle, Resource), (WireU32, Value), (WireU16, First), (WireU16, Second), (WireAddress, Reply)))       \
    ONE_WAY(70, Report1, ((DRReport1Field, Record), (WireU16, Value)))                                                 \
    ONE_WAY(71, SetReport1Value, ((WireU16, Value)))                                                                   \
    ONE_WAY(72, RequestReport2,                                                                                        \
            ((DRHandle, Resource), (WireU32, Value), (WireU16, First), (WireU16, Second), (WireAddress, Reply)))       \
    ONE_WAY(73, Report2, ((DRReport2Field, Record), (WireU16, Value)))                                                 \
    ONE_WAY(74, SetReport2Value, ((WireU16, Value)))

// The three category fields that the named-list requests begin with.
#define QP_DR_CATEGORY (WireText, MajorCategory), (WireText, MinorCategory), (WireBool, MatchMinor)

// REQUEST(id, name, reply id, reply name, parameters, results): the request
// DR<name>Request answered with DR<reply name>Message, whose results are
// followed by the u32 Status. A result's kind gives its value when the call
// fails (field_kinds.h).
#define QP_DR_REQUESTS(REQUEST)                                                                                     \
    REQUEST(10000, CountRoutesUsingWaypoint, 6, RoutesUsingWaypointCount, ((WireU16, WaypointNumber)),              \
            ((WireU16, NumRoutes)))                                                                                 \
    REQUEST(10001, CountNamedListEntries, 23, NamedListEntryCount, (QP_DR_CATEGORY), ((WireU32, NumEntries)))       \
    REQUEST(10002, GetFirstNamedListEntry, 24, FirstNamedListEntry, (QP_DR_CATEGORY),                               \
            ((DRNamedListPositionField, Entry)))                                                                    \
    REQUEST(10003, GetNamedListOrdinal, 25, NamedListOrdinal, (QP_DR_CATEGORY, (DRNamedListPositionField, Entry)),  \
            ((WireU32, Ordinal)))                                                                                   \
    REQUEST(10004, FindNextNamedListEntry, 26, NextNamedListEntry,                                                  \
            (QP_DR_CATEGORY, (WireBool, Up), (DRNamedListPositionField, From), (WireU16, CursorCell)),              \
            ((DRNamedListPositionField, Entry)))                                                                    \
    REQUEST(10005, GetNamedListPage, 27, NamedListPage,                                                             \
            (QP_DR_CATEGORY, (DRNamedListPositionField, Around), (WireU16, RowsWanted), (WireU16, EntryRow)),       \
            ((DRNamedListHitListField, Rows), (KeptOnFailure<WireU16>, RowCount), (KeptOnFailure<WireU16>, RowOfEntry))) \
    REQUEST(10006, FindNamedFeature, 28, NamedFeature, ((DRPosition, Position), (WireText, Name)),                  \
            ((DRHandle, Feature)))                                                                                  \
    QP_DR_INDEX_REQUESTS(REQUEST, 10007, A, 29, DRIndexKeyField, DRIndexEntryList, DRNameRecordField)               \
    QP_DR_INDEX_REQUESTS(REQUEST, 10013, B, 39, DRCompoundIndexKeyField, DRCompoundIndexEntryList,                  \
                         DRCompoundNameField)                                                                       \
    QP_DR_INDEX_REQUESTS(REQUEST, 10019, C, 47, DRIndexKeyField, DRIndexEntryList, DRNameRecordField)               \
    REQUEST(10025, ListFeaturesOfName, 53, FeaturesOfName, ((DRNameRecordField, Name)),                             \
            ((DRFeatureEntryList, Features)))                                                                       \
    REQUEST(10026, GetNameAtPosition, 55, NameAtPosition, ((DRPosition, Position)), ((DRNameRecordField, Name)))    \
    REQUEST(10027, FindNearestFeature, 56, NearestFeature,                                                          \
            ((DRPosition, Position), (WireBool, UseHeading), (DRF64, Heading), (DRNameRecordField, Name)),          \
            ((DRFeatureKeyField, Feature), (WireText, Text1), (WireText, Text2), (WireText, Number),                \
             (WireBool, AgainstOrder)))                                                                             \
    REQUEST(10028, ListFollowingFeatures, 60, FollowingFeatures,                                                    \
            ((DRFeatureKeyField, Feature), (WireI16, Before), (WireI16, After)),                                    \
            ((DRFeatureEntryList, Features), (KeptOnFailure<WireU16>, Place), (KeptOnFailure<WireU32>, Total)))     \
    REQUEST(10029, ExtendSelectionList, 65, ExtendedSelectionList,                                                  \
            (QP_DR_CATEGORY, (DRNamedListHitListField, Selection), (WireI16, Amount)),                                   \
            ((DRNamedListHitListField, NewSelection), (WireI16, Moved)))

// The six requests of one of the three indexes, from its first id and its
// first reply id on: count, first, ordinal, step, page, name.
#define QP_DR_INDEX_REQUESTS(REQUEST, first, X, reply, KeyKind, EntryList, NameKind)                                 \
    REQUEST(first, GetIndex##X##Count, reply, Index##X##Count, (), ((WireU32, NumEntries)))                      \
    REQUEST(first + 1, GetIndex##X##First, reply + 1, Index##X##First, (), ((KeyKind, Entry)))                       \
    REQUEST(first + 2, GetIndex##X##Ordinal, reply + 2, Index##X##Ordinal, ((KeyKind, Entry)), ((WireU32, Ordinal))) \
    REQUEST(first + 3, Step##Index##X, reply + 3, Index##X##Step,                                                \
            ((WireBool, Up), (KeyKind, From), (WireU16, CursorCell)), ((KeyKind, Entry)))                                \
    REQUEST(first + 4, GetIndex##X##Page, reply + 4, Index##X##Page,                                             \
            ((KeyKind, Around), (WireU16, RowsWanted), (WireU16, EntryRow)),                                         \
            ((EntryList, Rows), (WireU16, RowCount), (WireU16, RowOfEntry)))                                     \
    REQUEST(first + 5, FindIndex##X##Name, reply + 5, Index##X##Name, ((NameKind, Key)), ((KeyKind, Entry)))

// Turns a one-way row into its message class: the row's name gains the prefix DR and the suffix
// Message, and the id and field list pass through unchanged. Row 3, WaypointSelected, becomes
// DRWaypointSelectedMessage of kDRModule with id 3 and the fields RequestID, Found and
// WaypointNumber. The field list stands in its own parentheses so that its commas do not split it
// into further macro arguments; the three cancels, 66 to 68, pass an empty pair. The order inside
// the list is the order on the wire, so moving a field changes the format for both sides.
#define QP_DR_CLASS_ONE_WAY(id, name, fields) QP_CATALOGUE_MESSAGE(DR##name##Message, kDRModule, id, fields)
// Expands to nothing, because the class of a reply is made by the request row that names it, and a
// class made here too would be a second definition. The row still holds the id's place in the
// one-way table, so that the numbering runs on without a gap: 45 rows make a class through
// ONE_WAY, and 30 are replies left to the other table. Id and name of a reply therefore stand in
// both tables and must agree; 6, RoutesUsingWaypointCount, is named again by request 10000.
#define QP_DR_CLASS_REPLY(id, name)
// Makes two classes from one row, the reply before the request, since the request's macro takes
// the reply class by name. Row 10000 gives DRRoutesUsingWaypointCountMessage with id 6, holding
// NumRoutes and then the status, and DRCountRoutesUsingWaypointRequest, holding WaypointNumber.
// For the index rows the ids arrive as sums: the first-entry request of index A has the id 10007 +
// 1 and the reply id 29 + 1, so 10008 and 30. A macro given to the table can use such an id as a
// constant, but cannot paste it into a name.
#define QP_DR_CLASS_REQUEST(id, name, reply_id, reply, parameters, results)     \
    QP_CATALOGUE_STATUS_REPLY(DR##reply##Message, kDRModule, reply_id, results) \
    QP_CATALOGUE_REQUEST(DR##name##Request, kDRModule, id, DR##reply##Message, parameters)

namespace qp {

// One-way kinds 0 to 74, requests 10000 to 10029.
inline constexpr uint16_t kDROneWayCount = 75;
// Counts the rows of the request table as they come out after expansion: seven from 10000 to
// 10006, three indexes of six rows each from 10007 to 10024, and five from 10025 to 10029, so 7 +
// 18 + 5 = 30. The number is written by hand, as is the one-way count, and has to follow the
// tables when a row is added. The ids have no gap, so the last one is 10000 + 30 - 1. A fourth
// index would add six here and six to the one-way count, for its replies.
inline constexpr uint16_t kDRRequestCount = 30;

// One declaration serves the whole module, because each class made from the two tables carries the
// same module number, kDRModule: 45 one-way classes, 30 replies and 30 requests, 105 in all. The
// row is laid out from the same tables, so a changed field list reaches both the class and its
// codec from one place.
QP_DECLARE_CODEC_ROW(kDRModule);
// Here the tables become classes: this line makes the 45 that are not replies, and the request
// table after it makes the other 60 in pairs. To add a one-way message, append a row with id 75
// and raise kDROneWayCount to 76; its client call is then written by hand in dr_client.cpp. To add
// a request, append a REPLY row here and a REQUEST row with id 10030 that names the same reply,
// and raise both counts; the definition of its client call comes from the table.
QP_DR_ONE_WAY(QP_DR_CLASS_ONE_WAY, QP_DR_CLASS_REPLY)
QP_DR_REQUESTS(QP_DR_CLASS_REQUEST)

}  // namespace qp
