// The data store's messages (module 6), declared once in one table of its 114
// kinds from which everything about them is made: their classes with fields in
// wire order, the request ids, the codecs and codec-table row (ds_codecs.cpp),
// the handlers and dispatch tables of the DataStorage task
// (data_storage_task.cpp) and the client calls (ds_client.h).
//
// Rows in kind order; a field list is a parenthesised list of (kind, name)
// pairs, the kinds are in ds_fields.h:
//   CONSTANT(kind, name, field, value): a capacity query answered with value
//     without the database; DS<name>Request and DS<name>Reply, whose one u16
//     field carries no status.
//   REQUEST(kind, name, call, parameters, results): DS<name>Request and
//     DS<name>Reply, whose results are followed by the u32 Status; call says how
//     the database method of the same name is called: DSCall with the
//     parameters and then the results, DSCallWrite the same with write 1 at
//     the end (the change goes to the record log).
//   NAMES(kind, name, parameters, results): a request whose reply carries the
//     results alone; the database's status is dropped.
//   ONE_WAY(kind, name, parameters): DS<name>Message, served by the database
//     method of the same name; nothing is answered.
// A request kind k travels with id 10000 + the number of request kinds below
// k; its reply and every one-way message with id k.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "control/datastore/ds_database.h"
#include "control/datastore/ds_entries.h"
#include "control/datastore/ds_fields.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/field_list.h"
#include "control/runtime/messaging/message.h"
#include "control/runtime/messaging/module_ids.h"

#define QP_DS_KINDS(CONSTANT, REQUEST, NAMES, ONE_WAY)                                                                 \
    CONSTANT(0, GetMaxWaypoints, MaxWaypoints, kMaxWaypoints)                                                          \
    CONSTANT(1, GetMaxIcons, MaxIcons, kMaxIcons)                                                                      \
    CONSTANT(2, GetMaxRoutes, MaxRoutes, kMaxRoutes)                                                                   \
    CONSTANT(3, GetMaxWaypointsPerRoute, MaxWaypointsPerRoute, kMaxRouteLegs)                                          \
    CONSTANT(4, GetMaxTrails, MaxTrails, kMaxTrails)                                                                   \
    CONSTANT(5, GetMaxTrailSizeLimit, MaxTrailSizeLimit, kMaxTrailSizeLimit)                                           \
    CONSTANT(6, GetMaxModes, MaxModes, kMaxModes)                                                                      \
    CONSTANT(7, GetMaxGroupsPerMode, MaxGroupsPerMode, kMaxModeGroups)                                                 \
    CONSTANT(8, GetMaxWindowsPerGroup, MaxWindowsPerGroup, kMaxGroupWindows)                                           \
    CONSTANT(9, GetMaxOptions, MaxOptions, kMaxOptions)                                                                \
    CONSTANT(10, GetMaxOptionItems, MaxOptionItems, kMaxOptionItems)                                                   \
    CONSTANT(11, GetLimit11, Limit11, INT16_MAX)                                                                       \
    CONSTANT(12, GetLimit12, Limit12, INT16_MAX)                                                                       \
    REQUEST(13, GetNumWaypoints, DSCall, (), ((DSU16, NumWaypoints)))                                                  \
    REQUEST(14, GetWaypointNum, DSCall, ((DSI16, WaypointIndex)), ((DSU16, WaypointNum)))                              \
    REQUEST(15, GetWaypointIndex, DSCall, ((DSI16, WaypointNum)), ((DSU16, WaypointIndex)))                            \
    REQUEST(16, GetWaypoint, DSCall, ((DSI16, WaypointNum)), ((DSWaypointField, Waypoint)))                            \
    REQUEST(17, CreateWaypoint, DSCall, ((DSWaypointField, Waypoint)), ((DSU16, WaypointNum)))                         \
    REQUEST(18, SetWaypoint, DSCallWrite, ((DSI16, WaypointNum), (DSWaypointField, Waypoint)), ())                     \
    ONE_WAY(19, DeleteWaypoint, ((DSI16, WaypointNum)))                                                                \
    ONE_WAY(20, DeleteAllWaypoints, ())                                                                                \
    REQUEST(21, GetNumIcons, DSCall, (), ((DSU16, NumIcons)))                                                          \
    REQUEST(22, GetIcon, DSCall, ((DSI16, IconIndex)), ((DSIconField, Icon)))                                          \
    REQUEST(23, AddIcon, DSCallWrite, ((DSIconField, Icon)), ((DSKept<DSU16>, IconIndex)))                             \
    ONE_WAY(24, DeleteIcon, ((DSI16, IconIndex)))                                                                      \
    ONE_WAY(25, DeleteAllIcons, ())                                                                                    \
    REQUEST(26, GetNumRoutes, DSCall, (), ((DSU16, NumRoutes)))                                                        \
    REQUEST(27, GetRouteNum, DSCall, ((DSI16, RouteIndex)), ((DSU16, RouteNum)))                                       \
    REQUEST(28, GetRouteIndex, DSCall, ((DSI16, RouteNum)), ((DSU16, RouteIndex)))                                     \
    REQUEST(29, CreateRoute, DSCall, (), ((DSU16, RouteNum)))                                                          \
    REQUEST(30, SetRouteName, DSCall, ((DSI16, RouteNum), (DSText, RouteName)), ())                                    \
    REQUEST(31, GetRouteName, DSCall, ((DSI16, RouteNum)), ((DSText, RouteName)))                                      \
    REQUEST(32, SetRouteDirection, DSCall, ((DSI16, RouteNum), (DSBool, Reverse)), ())                                 \
    REQUEST(33, GetRouteDirection, DSCall, ((DSI16, RouteNum)), ((DSU8, Reverse)))                                     \
    ONE_WAY(34, DeleteRoute, ((DSI16, RouteNum)))                                                                      \
    ONE_WAY(35, DeleteAllRoutes, ())                                                                                   \
    REQUEST(36, GetNumRouteLegs, DSCall, ((DSI16, RouteNum)), ((DSU16, NumRouteLegs)))                                 \
    REQUEST(37, GetRouteLeg, DSCall, ((DSI16, RouteNum), (DSI16, RouteLeg)), ((DSLegWaypoint, WaypointNumber)))        \
    REQUEST(38, InsertRouteLeg, DSCall, ((DSI16, RouteNum), (DSI16, RouteLeg), (DSU16, WaypointNumber)), ())           \
    ONE_WAY(39, DeleteRouteLeg, ((DSI16, RouteNum), (DSI16, RouteLeg)))                                                \
    REQUEST(40, SaveRoute, DSCall, ((DSI16, RouteNum)), ())                                                            \
    REQUEST(41, GetNumTrails, DSCall, (), ((DSU16, NumTrails)))                                                        \
    REQUEST(42, GetTrailNum, DSCall, ((DSI16, TrailIndex)), ((DSU16, TrailNum)))                                       \
    REQUEST(43, GetTrailIndex, DSCall, ((DSI16, TrailNum)), ((DSU16, TrailIndex)))                                     \
    REQUEST(44, CreateTrail, DSCall, (), ((DSU16, TrailNum)))                                                          \
    REQUEST(45, SetTrailName, DSCall, ((DSI16, TrailNum), (DSText, TrailName)), ())                                    \
    REQUEST(46, GetTrailName, DSCall, ((DSI16, TrailNum)), ((DSText, TrailName)))                                      \
    ONE_WAY(47, DeleteTrail, ((DSI16, TrailNum)))                                                                      \
    ONE_WAY(48, DeleteAllTrails, ())                                                                                   \
    REQUEST(49, GetNumTrailPoints, DSCall, ((DSI16, TrailNum)), ((DSU16, NumTrailPoints)))                             \
    REQUEST(50, GetTrailSection, DSCall, ((DSI16, TrailNum), (DSI16, StartTrailPointIndex), (DSI16, NumTrailPoints)),  \
            ((DSSectionField, TrailSection)))                                                                          \
    REQUEST(51, SetTrailVisible, DSCall, ((DSI16, TrailNum), (DSBool, Visible)), ())                                   \
    REQUEST(52, GetTrailVisible, DSCall, ((DSI16, TrailNum)), ((DSU8, Visible)))                                       \
    REQUEST(53, SetMaxTrailSize, DSCall, ((DSI16, TrailNum), (DSI16, MaxTrailSize)), ())                               \
    REQUEST(54, GetMaxTrailSize, DSCall, ((DSI16, TrailNum)), ((DSU16, MaxTrailSize)))                                 \
    REQUEST(55, AddTrailSection, DSCall, ((DSI16, TrailNum), (DSSectionField, TrailSection)), ())                      \
    REQUEST(56, SaveTrail, DSCall, ((DSI16, TrailNum)), ())                                                            \
    REQUEST(57, GetCurrentMode, DSCall, (), ((DSEnum, ModeID)))                                                        \
    REQUEST(58, SetCurrentMode, DSCall, ((DSEnum, ModeID)), ())                                                        \
    REQUEST(59, GetNumModes, DSCall, (), ((DSU16, NumModes)))                                                          \
    REQUEST(60, GetModeID, DSCall, ((DSI16, ModeIndex)), ((DSEnum, ModeID)))                                           \
    REQUEST(61, GetModeIndex, DSCall, ((DSEnum, ModeID)), ((DSU16, ModeIndex)))                                        \
    REQUEST(62, SetModeName, DSCallWrite, ((DSEnum, ModeID), (DSText, ModeName), (DSU16, ModeOrder)), ())              \
    REQUEST(63, GetModeName, DSCall, ((DSEnum, ModeID)), ((DSText, ModeName), (DSKept<DSU16>, ModeOrder)))             \
    ONE_WAY(64, DeleteMode, ((DSEnum, ModeID)))                                                                        \
    ONE_WAY(65, DeleteAllModes, ())                                                                                    \
    REQUEST(66, GetCurrentGroup, DSCall, ((DSEnum, ModeID)), ((DSEnum, GroupID)))                                      \
    REQUEST(67, SetCurrentGroup, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID)), ())                                    \
    REQUEST(68, GetNumGroups, DSCall, ((DSEnum, ModeID)), ((DSU16, NumGroups)))                                        \
    REQUEST(69, GetGroupID, DSCall, ((DSEnum, ModeID), (DSI16, GroupIndex)), ((DSEnum, GroupID)))                      \
    REQUEST(70, GetGroupIndex, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID)), ((DSU16, GroupIndex)))                   \
    REQUEST(71, SetGroupName, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID), (DSText, GroupName), (DSU16, GroupOrder)), \
            ())                                                                                                        \
    REQUEST(72, GetGroupName, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID)),                                           \
            ((DSText, GroupName), (DSKept<DSU16>, GroupOrder)))                                                        \
    ONE_WAY(73, DeleteGroup, ((DSEnum, ModeID), (DSEnum, GroupID)))                                                    \
    REQUEST(74, GetCurrentWindow, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID)), ((DSU16, WindowIndex)))               \
    REQUEST(75, SetCurrentWindow, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID), (DSU16, WindowIndex)), ())             \
    REQUEST(76, GetNumWindows, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID)), ((DSU16, NumWindows)))                   \
    REQUEST(77, GetWindow, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID), (DSI16, WindowIndex)),                        \
            ((DSWindowField, Window)))                                                                                 \
    ONE_WAY(78, DeleteWindow, ((DSEnum, ModeID), (DSEnum, GroupID), (DSI16, WindowIndex)))                             \
    REQUEST(79, AddWindow, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID), (DSWindowField, Window)),                     \
            ((DSKept<DSU16>, WindowIndex)))                                                                            \
    REQUEST(80, SaveGroup, DSCall, ((DSEnum, ModeID), (DSEnum, GroupID)), ())                                          \
    REQUEST(81, GetNumOptions, DSCall, (), ((DSU16, NumOptions)))                                                      \
    REQUEST(82, GetOptionID, DSCall, ((DSI16, OptionIndex)), ((DSOptionID, OptionID)))                                 \
    REQUEST(83, GetOptionIndex, DSCall, ((DSEnum, OptionID)), ((DSU16, OptionIndex)))                                  \
    REQUEST(84, GetNumOptionItems, DSCall, ((DSEnum, OptionID)), ((DSU16, NumOptionItems)))                            \
    REQUEST(85, SetOptionItem, DSCall, ((DSEnum, OptionID), (DSI16, OptionItem), (DSBlock, Data)), ())                 \
    REQUEST(86, GetOptionItem, DSCall, ((DSEnum, OptionID), (DSI16, OptionItem)), ((DSKept<DSBlock>, Data)))           \
    ONE_WAY(87, DeleteOptions, ((DSEnum, OptionID)))                                                                   \
    ONE_WAY(88, DeleteAllOptions, ())                                                                                  \
    REQUEST(89, SaveOptions, DSCall, ((DSEnum, OptionID), (DSI16, OptionItem)), ())                                    \
    REQUEST(90, SaveAll, DSCall, (), ())                                                                               \
    REQUEST(91, CheckForLowStorage, DSCall, (), ((DSU8, StorageLow)))                                                  \
    REQUEST(92, GetStorageUsage, DSCall, (), ((DSFloat, Usage)))                                                       \
    ONE_WAY(93, CompactIfNecessary, ())                                                                                \
    REQUEST(94, GetNumMajorCategories, DSCall, (), ((DSU16, NumMajorCategories)))                                      \
    REQUEST(95, GetMajorCategoryByIndex, DSCall, ((DSI16, MajorIndex)), ((DSText, MajorName), (DSFlagsField, Flags)))  \
    REQUEST(96, GetMajorCategory, DSCall, ((DSText, MajorName)), ((DSFlagsField, Flags)))                              \
    REQUEST(97, SetMajorCategoryDrawn, DSCall, ((DSText, MajorName), (DSU8, DrawCategory)), ())                        \
    REQUEST(98, AddMajorCategory, DSCall, ((DSText, MajorName), (DSU8, CategoryPresent), (DSU8, CategorySearchable)),  \
            ())                                                                                                        \
    ONE_WAY(99, DeleteMajorCategory, ((DSText, MajorName)))                                                            \
    REQUEST(100, GetNumMinorCategories, DSCall, ((DSText, MajorName)), ((DSU16, NumMinorCategories)))                  \
    REQUEST(101, GetMinorCategoryByIndex, DSCall, ((DSText, MajorName), (DSI16, MinorIndex)),                          \
            ((DSText, MinorName), (DSFlagsField, Flags)))                                                              \
    REQUEST(102, GetMinorCategory, DSCall, ((DSText, MajorName), (DSText, MinorName)), ((DSFlagsField, Flags)))        \
    REQUEST(103, SetMinorCategoryDrawn, DSCall, ((DSText, MajorName), (DSText, MinorName), (DSU8, DrawCategory)), ())  \
    REQUEST(104, AddMinorCategory, DSCall,                                                                             \
            ((DSText, MajorName), (DSText, MinorName), (DSU8, CategoryPresent), (DSU8, CategorySearchable)), ())       \
    ONE_WAY(105, DeleteMinorCategory, ((DSText, MajorName), (DSText, MinorName)))                                      \
    ONE_WAY(106, DeleteAllCategories, ())                                                                              \
    ONE_WAY(107, ClearCategoriesPresent, ())                                                                           \
    REQUEST(108, SaveCategories, DSCall, (), ())                                                                       \
    REQUEST(109, GetExtraWaypoint, DSCall, ((DSEnum, Selector)), ((DSWaypointField, Waypoint), (DSU16, WaypointNum)))  \
    REQUEST(110, SetExtraWaypoint, DSCall, ((DSEnum, Selector), (DSWaypointField, Waypoint)), ((DSU16, WaypointNum)))  \
    NAMES(111, GetDefaultWaypointName, ((DSEnum, Language)), ((DSKept<DSText>, Name)))                                 \
    NAMES(112, GetDefaultRouteName, ((DSEnum, Language)), ((DSKept<DSText>, Name)))                                    \
    NAMES(113, GetDefaultTrailName, ((DSEnum, Language)), ((DSKept<DSText>, Name)))

#define QP_DS_MEMBER(kind, name) typename kind::type name{};
#define QP_DS_WIRE(kind, name) f(DSAs<kind>(m.name));
#define QP_DS_KIND(kind, name) kind
#define QP_DS_NAME(kind, name) name

// The body of a message class: its fields as members, as kinds and as
// references, in wire order, and the walk of its payload.
#define QP_DS_CLASS_BODY(fields, ...)                                  \
    QP_EACH_FIELD(QP_DS_MEMBER, fields)                                \
    __VA_ARGS__                                                        \
    using Kinds = std::tuple<QP_EACH_FIELD_COMMA(QP_DS_KIND, fields)>; \
    auto Tie() {                                                       \
        return std::tie(QP_EACH_FIELD_COMMA(QP_DS_NAME, fields));      \
    }

// members: what the class holds besides its fields; status: the walk of the
// reply's status, or nothing.
#define QP_DS_DECLARE_MESSAGE(class_name, id, fields, members, status) \
    struct class_name : ModuleMessage<kDSModule, id> {                 \
        QP_DS_CLASS_BODY(fields, members)                              \
        static void Fields(auto& f, auto& m) {                         \
            (void)f;                                                   \
            (void)m;                                                   \
            QP_EACH_FIELD(QP_DS_WIRE, fields)                          \
            status                                                     \
        }                                                              \
    };
#define QP_DS_STATUS_WIRE f(DSAs<DSU32>(m.Status));
#define QP_DS_DECLARE_REQUEST(kind, name, parameters) \
    QP_DS_DECLARE_MESSAGE(DS##name##Request, DSRequestIdOf(kind), parameters, using Reply = DS##name##Reply;, )

#define QP_DS_DECLARE_CONSTANT(kind, name, field, value)                       \
    QP_DS_DECLARE_MESSAGE(DS##name##Reply, kind, ((DSKept<DSU16>, field)), , ) \
    QP_DS_DECLARE_REQUEST(kind, name, ())
#define QP_DS_DECLARE_REQUEST_ROW(kind, name, call, parameters, results)                           \
    QP_DS_DECLARE_MESSAGE(DS##name##Reply, kind, results, uint32_t Status = 0;, QP_DS_STATUS_WIRE) \
    QP_DS_DECLARE_REQUEST(kind, name, parameters)
#define QP_DS_DECLARE_NAMES(kind, name, parameters, results)  \
    QP_DS_DECLARE_MESSAGE(DS##name##Reply, kind, results, , ) \
    QP_DS_DECLARE_REQUEST(kind, name, parameters)
#define QP_DS_DECLARE_ONE_WAY(kind, name, parameters) QP_DS_DECLARE_MESSAGE(DS##name##Message, kind, parameters, , )

namespace qp {

inline constexpr int32_t kDSKindCount = 114;
inline constexpr int32_t kDSRequestCount = 94;

#define QP_DS_KIND_OF_ROW(kind, ...) kind,
#define QP_DS_IS_ONE_WAY_NO(...) false,
#define QP_DS_IS_ONE_WAY_YES(...) true,

// The kind column as written, and which kinds are one-way.
inline constexpr int32_t kDSKindColumn[] = {
    QP_DS_KINDS(QP_DS_KIND_OF_ROW, QP_DS_KIND_OF_ROW, QP_DS_KIND_OF_ROW, QP_DS_KIND_OF_ROW)};
inline constexpr bool kDSOneWayKinds[] = {
    QP_DS_KINDS(QP_DS_IS_ONE_WAY_NO, QP_DS_IS_ONE_WAY_NO, QP_DS_IS_ONE_WAY_NO, QP_DS_IS_ONE_WAY_YES)};

#undef QP_DS_KIND_OF_ROW
#undef QP_DS_IS_ONE_WAY_NO
#undef QP_DS_IS_ONE_WAY_YES

[[nodiscard]] constexpr bool DSKindsInOrder() {
    for (int32_t k = 0; k < static_cast<int32_t>(std::size(kDSKindColumn)); ++k) {
        if (kDSKindColumn[k] != k) {
            return false;
        }
    }
    return std::size(kDSKindColumn) == kDSKindCount;
}
static_assert(DSKindsInOrder(), "every kind 0 to 113 once, in order");

// The request id of a request kind: 10000 + its place among the request kinds.
[[nodiscard]] constexpr uint16_t DSRequestIdOf(int32_t kind) {
    int32_t place = 0;
    for (int32_t k = 0; k < kind; ++k) {
        place += kDSOneWayKinds[k] ? 0 : 1;
    }
    return static_cast<uint16_t>(kFirstRequestId + place);
}
static_assert(DSRequestIdOf(kDSKindCount) == kFirstRequestId + kDSRequestCount, "94 request kinds");

QP_DECLARE_CODEC_ROW(kDSModule);

QP_DS_KINDS(QP_DS_DECLARE_CONSTANT, QP_DS_DECLARE_REQUEST_ROW, QP_DS_DECLARE_NAMES, QP_DS_DECLARE_ONE_WAY)

// How a request's database method is called; see the table's call column.
struct DSCall {
    static constexpr uint8_t kWrite = 0;
};
struct DSCallWrite {
    static constexpr uint8_t kWrite = 1;
};

// The database method with the arguments, and write 1 at the end when the row
// asks for the record log.
template <typename Call, typename Method, typename... Args>
uint32_t DSInvoke(DSDatabase& database, Method method, Args&&... args) {
    if constexpr (Call::kWrite != 0) {
        return (database.*method)(std::forward<Args>(args)..., Call::kWrite);
    } else {
        return (database.*method)(std::forward<Args>(args)...);
    }
}

}  // namespace qp
