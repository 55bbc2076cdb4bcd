// The data store's messages (module 6), declared once in one table of its 114
// kinds from which everything about them is made: their classes with fields in
// wire order, the request ids, the codecs and codec-table row (ds_codecs.cpp),
// the handlers and dispatch tables of the DataStorage task
// (data_storage_task.cpp) and the client calls (ds_client.h).
//
// Rows in kind order; a field list is a parenthesised list of (kind, name)
// pairs, of the shared kinds (field_kinds.h) and the data store's own
// (ds_fields.h):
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
#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/messaging/module_ids.h"

// Each use of the table passes four macro names, and every row becomes a call of one of them, so
// all expansions visit the same rows in the same order. A field list travels as one parenthesised
// argument, which keeps its commas from splitting the row; an empty list is still written (). The
// order of the pairs is part of the wire format. A row's place matters too: inserting a request
// row, or turning a ONE_WAY row into a REQUEST, moves the request ids of every request kind after
// it by one.
#define QP_DS_KINDS(CONSTANT, REQUEST, NAMES, ONE_WAY)                                                               \
    CONSTANT(0, GetMaxWaypoints, MaxWaypoints, kMaxWaypoints)                                                        \
    CONSTANT(1, GetMaxIcons, MaxIcons, kMaxIcons)                                                                    \
    CONSTANT(2, GetMaxRoutes, MaxRoutes, kMaxRoutes)                                                                 \
    CONSTANT(3, GetMaxWaypointsPerRoute, MaxWaypointsPerRoute, kMaxRouteLegs)                                        \
    CONSTANT(4, GetMaxTrails, MaxTrails, kMaxTrails)                                                                 \
    CONSTANT(5, GetMaxTrailSizeLimit, MaxTrailSizeLimit, kMaxTrailSizeLimit)                                         \
    CONSTANT(6, GetMaxModes, MaxModes, kMaxModes)                                                                    \
    CONSTANT(7, GetMaxGroupsPerMode, MaxGroupsPerMode, kMaxModeGroups)                                               \
    CONSTANT(8, GetMaxWindowsPerGroup, MaxWindowsPerGroup, kMaxGroupWindows)                                         \
    CONSTANT(9, GetMaxOptions, MaxOptions, kMaxOptions)                                                              \
    CONSTANT(10, GetMaxOptionItems, MaxOptionItems, kMaxOptionItems)                                                 \
    CONSTANT(11, GetLimit11, Limit11, INT16_MAX)                                                                     \
    CONSTANT(12, GetLimit12, Limit12, INT16_MAX)                                                                     \
    REQUEST(13, GetNumWaypoints, DSCall, (), ((WireU16, NumWaypoints)))                                              \
    REQUEST(14, GetWaypointNum, DSCall, ((WireI16, WaypointIndex)), ((WireU16, WaypointNum)))                        \
    REQUEST(15, GetWaypointIndex, DSCall, ((WireI16, WaypointNum)), ((WireU16, WaypointIndex)))                      \
    REQUEST(16, GetWaypoint, DSCall, ((WireI16, WaypointNum)), ((DSWaypointField, Waypoint)))                        \
    REQUEST(17, CreateWaypoint, DSCall, ((DSWaypointField, Waypoint)), ((WireU16, WaypointNum)))                     \
    REQUEST(18, SetWaypoint, DSCallWrite, ((WireI16, WaypointNum), (DSWaypointField, Waypoint)), ())                 \
    ONE_WAY(19, DeleteWaypoint, ((WireI16, WaypointNum)))                                                            \
    ONE_WAY(20, DeleteAllWaypoints, ())                                                                              \
    REQUEST(21, GetNumIcons, DSCall, (), ((WireU16, NumIcons)))                                                      \
    REQUEST(22, GetIcon, DSCall, ((WireI16, IconIndex)), ((DSIconField, Icon)))                                      \
    REQUEST(23, AddIcon, DSCallWrite, ((DSIconField, Icon)), ((KeptOnFailure<WireU16>, IconIndex)))                  \
    ONE_WAY(24, DeleteIcon, ((WireI16, IconIndex)))                                                                  \
    ONE_WAY(25, DeleteAllIcons, ())                                                                                  \
    REQUEST(26, GetNumRoutes, DSCall, (), ((WireU16, NumRoutes)))                                                    \
    REQUEST(27, GetRouteNum, DSCall, ((WireI16, RouteIndex)), ((WireU16, RouteNum)))                                 \
    REQUEST(28, GetRouteIndex, DSCall, ((WireI16, RouteNum)), ((WireU16, RouteIndex)))                               \
    REQUEST(29, CreateRoute, DSCall, (), ((WireU16, RouteNum)))                                                      \
    REQUEST(30, SetRouteName, DSCall, ((WireI16, RouteNum), (WireText, RouteName)), ())                              \
    REQUEST(31, GetRouteName, DSCall, ((WireI16, RouteNum)), ((WireText, RouteName)))                                \
    REQUEST(32, SetRouteDirection, DSCall, ((WireI16, RouteNum), (WireBool, Reverse)), ())                           \
    REQUEST(33, GetRouteDirection, DSCall, ((WireI16, RouteNum)), ((WireU8, Reverse)))                               \
    ONE_WAY(34, DeleteRoute, ((WireI16, RouteNum)))                                                                  \
    ONE_WAY(35, DeleteAllRoutes, ())                                                                                 \
    REQUEST(36, GetNumRouteLegs, DSCall, ((WireI16, RouteNum)), ((WireU16, NumRouteLegs)))                           \
    REQUEST(37, GetRouteLeg, DSCall, ((WireI16, RouteNum), (WireI16, RouteLeg)), ((DSLegWaypoint, WaypointNumber)))  \
    REQUEST(38, InsertRouteLeg, DSCall, ((WireI16, RouteNum), (WireI16, RouteLeg), (WireU16, WaypointNumber)), ())   \
    ONE_WAY(39, DeleteRouteLeg, ((WireI16, RouteNum), (WireI16, RouteLeg)))                                          \
    REQUEST(40, SaveRoute, DSCall, ((WireI16, RouteNum)), ())                                                        \
    REQUEST(41, GetNumTrails, DSCall, (), ((WireU16, NumTrails)))                                                    \
    REQUEST(42, GetTrailNum, DSCall, ((WireI16, TrailIndex)), ((WireU16, TrailNum)))                                 \
    REQUEST(43, GetTrailIndex, DSCall, ((WireI16, TrailNum)), ((WireU16, TrailIndex)))                               \
    REQUEST(44, CreateTrail, DSCall, (), ((WireU16, TrailNum)))                                                      \
    REQUEST(45, SetTrailName, DSCall, ((WireI16, TrailNum), (WireText, TrailName)), ())                              \
    REQUEST(46, GetTrailName, DSCall, ((WireI16, TrailNum)), ((WireText, TrailName)))                                \
    ONE_WAY(47, DeleteTrail, ((WireI16, TrailNum)))                                                                  \
    ONE_WAY(48, DeleteAllTrails, ())                                                                                 \
    REQUEST(49, GetNumTrailPoints, DSCall, ((WireI16, TrailNum)), ((WireU16, NumTrailPoints)))                       \
    REQUEST(50, GetTrailSection, DSCall,                                                                             \
            ((WireI16, TrailNum), (WireI16, StartTrailPointIndex), (WireI16, NumTrailPoints)),                       \
            ((DSSectionField, TrailSection)))                                                                        \
    REQUEST(51, SetTrailVisible, DSCall, ((WireI16, TrailNum), (WireBool, Visible)), ())                             \
    REQUEST(52, GetTrailVisible, DSCall, ((WireI16, TrailNum)), ((WireU8, Visible)))                                 \
    REQUEST(53, SetMaxTrailSize, DSCall, ((WireI16, TrailNum), (WireI16, MaxTrailSize)), ())                         \
    REQUEST(54, GetMaxTrailSize, DSCall, ((WireI16, TrailNum)), ((WireU16, MaxTrailSize)))                           \
    REQUEST(55, AddTrailSection, DSCall, ((WireI16, TrailNum), (DSSectionField, TrailSection)), ())                  \
    REQUEST(56, SaveTrail, DSCall, ((WireI16, TrailNum)), ())                                                        \
    REQUEST(57, GetCurrentMode, DSCall, (), ((WireEnum16, ModeID)))                                                  \
    REQUEST(58, SetCurrentMode, DSCall, ((WireEnum16, ModeID)), ())                                                  \
    REQUEST(59, GetNumModes, DSCall, (), ((WireU16, NumModes)))                                                      \
    REQUEST(60, GetModeID, DSCall, ((WireI16, ModeIndex)), ((WireEnum16, ModeID)))                                   \
    REQUEST(61, GetModeIndex, DSCall, ((WireEnum16, ModeID)), ((WireU16, ModeIndex)))                                \
    REQUEST(62, SetModeName, DSCallWrite, ((WireEnum16, ModeID), (WireText, ModeName), (WireU16, ModeOrder)), ())    \
    REQUEST(63, GetModeName, DSCall, ((WireEnum16, ModeID)),                                                         \
            ((WireText, ModeName), (KeptOnFailure<WireU16>, ModeOrder)))                                             \
    ONE_WAY(64, DeleteMode, ((WireEnum16, ModeID)))                                                                  \
    ONE_WAY(65, DeleteAllModes, ())                                                                                  \
    REQUEST(66, GetCurrentGroup, DSCall, ((WireEnum16, ModeID)), ((WireEnum16, GroupID)))                            \
    REQUEST(67, SetCurrentGroup, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID)), ())                          \
    REQUEST(68, GetNumGroups, DSCall, ((WireEnum16, ModeID)), ((WireU16, NumGroups)))                                \
    REQUEST(69, GetGroupID, DSCall, ((WireEnum16, ModeID), (WireI16, GroupIndex)), ((WireEnum16, GroupID)))          \
    REQUEST(70, GetGroupIndex, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID)), ((WireU16, GroupIndex)))       \
    REQUEST(71, SetGroupName, DSCall,                                                                                \
            ((WireEnum16, ModeID), (WireEnum16, GroupID), (WireText, GroupName), (WireU16, GroupOrder)), ())         \
    REQUEST(72, GetGroupName, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID)),                                 \
            ((WireText, GroupName), (KeptOnFailure<WireU16>, GroupOrder)))                                           \
    ONE_WAY(73, DeleteGroup, ((WireEnum16, ModeID), (WireEnum16, GroupID)))                                          \
    REQUEST(74, GetCurrentWindow, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID)), ((WireU16, WindowIndex)))   \
    REQUEST(75, SetCurrentWindow, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID), (WireU16, WindowIndex)), ()) \
    REQUEST(76, GetNumWindows, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID)), ((WireU16, NumWindows)))       \
    REQUEST(77, GetWindow, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID), (WireI16, WindowIndex)),            \
            ((DSWindowField, Window)))                                                                               \
    ONE_WAY(78, DeleteWindow, ((WireEnum16, ModeID), (WireEnum16, GroupID), (WireI16, WindowIndex)))                 \
    REQUEST(79, AddWindow, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID), (DSWindowField, Window)),           \
            ((KeptOnFailure<WireU16>, WindowIndex)))                                                                 \
    REQUEST(80, SaveGroup, DSCall, ((WireEnum16, ModeID), (WireEnum16, GroupID)), ())                                \
    REQUEST(81, GetNumOptions, DSCall, (), ((WireU16, NumOptions)))                                                  \
    REQUEST(82, GetOptionID, DSCall, ((WireI16, OptionIndex)), ((DSOptionID, OptionID)))                             \
    REQUEST(83, GetOptionIndex, DSCall, ((WireEnum16, OptionID)), ((WireU16, OptionIndex)))                          \
    REQUEST(84, GetNumOptionItems, DSCall, ((WireEnum16, OptionID)), ((WireU16, NumOptionItems)))                    \
    REQUEST(85, SetOptionItem, DSCall, ((WireEnum16, OptionID), (WireI16, OptionItem), (DSBlock, Data)), ())         \
    REQUEST(86, GetOptionItem, DSCall, ((WireEnum16, OptionID), (WireI16, OptionItem)),                              \
            ((KeptOnFailure<DSBlock>, Data)))                                                                        \
    ONE_WAY(87, DeleteOptions, ((WireEnum16, OptionID)))                                                             \
    ONE_WAY(88, DeleteAllOptions, ())                                                                                \
    REQUEST(89, SaveOptions, DSCall, ((WireEnum16, OptionID), (WireI16, OptionItem)), ())                            \
    REQUEST(90, SaveAll, DSCall, (), ())                                                                             \
    REQUEST(91, CheckForLowStorage, DSCall, (), ((WireU8, StorageLow)))                                              \
    REQUEST(92, GetStorageUsage, DSCall, (), ((WireF32, Usage)))                                                     \
    ONE_WAY(93, CompactIfNecessary, ())                                                                              \
    REQUEST(94, GetNumMajorCategories, DSCall, (), ((WireU16, NumMajorCategories)))                                  \
    REQUEST(95, GetMajorCategoryByIndex, DSCall, ((WireI16, MajorIndex)),                                            \
            ((WireText, MajorName), (DSFlagsField, Flags)))                                                          \
    REQUEST(96, GetMajorCategory, DSCall, ((WireText, MajorName)), ((DSFlagsField, Flags)))                          \
    REQUEST(97, SetMajorCategoryDrawn, DSCall, ((WireText, MajorName), (WireU8, DrawCategory)), ())                  \
    REQUEST(98, AddMajorCategory, DSCall,                                                                            \
            ((WireText, MajorName), (WireU8, CategoryPresent), (WireU8, CategorySearchable)), ())                    \
    ONE_WAY(99, DeleteMajorCategory, ((WireText, MajorName)))                                                        \
    REQUEST(100, GetNumMinorCategories, DSCall, ((WireText, MajorName)), ((WireU16, NumMinorCategories)))            \
    REQUEST(101, GetMinorCategoryByIndex, DSCall, ((WireText, MajorName), (WireI16, MinorIndex)),                    \
            ((WireText, MinorName), (DSFlagsField, Flags)))                                                          \
    REQUEST(102, GetMinorCategory, DSCall, ((WireText, MajorName), (WireText, MinorName)), ((DSFlagsField, Flags)))  \
    REQUEST(103, SetMinorCategoryDrawn, DSCall,                                                                      \
            ((WireText, MajorName), (WireText, MinorName), (WireU8, DrawCategory)), ())                              \
    REQUEST(104, AddMinorCategory, DSCall,                                                                           \
            ((WireText, MajorName), (WireText, MinorName), (WireU8, CategoryPresent), (WireU8, CategorySearchable)), \
            ())                                                                                                      \
    ONE_WAY(105, DeleteMinorCategory, ((WireText, MajorName), (WireText, MinorName)))                                \
    ONE_WAY(106, DeleteAllCategories, ())                                                                            \
    ONE_WAY(107, ClearCategoriesPresent, ())                                                                         \
    REQUEST(108, SaveCategories, DSCall, (), ())                                                                     \
    REQUEST(109, GetExtraWaypoint, DSCall, ((WireEnum16, Selector)),                                                 \
            ((DSWaypointField, Waypoint), (WireU16, WaypointNum)))                                                   \
    REQUEST(110, SetExtraWaypoint, DSCall, ((WireEnum16, Selector), (DSWaypointField, Waypoint)),                    \
            ((WireU16, WaypointNum)))                                                                                \
    NAMES(111, GetDefaultWaypointName, ((WireEnum16, Language)), ((KeptOnFailure<WireText>, Name)))                  \
    NAMES(112, GetDefaultRouteName, ((WireEnum16, Language)), ((KeptOnFailure<WireText>, Name)))                     \
    NAMES(113, GetDefaultTrailName, ((WireEnum16, Language)), ((KeptOnFailure<WireText>, Name)))

// The classes of each row, from the shared generators of message_catalogue.h.
#define QP_DS_DECLARE_REQUEST(kind, name, parameters) \
    QP_CATALOGUE_REQUEST(DS##name##Request, kDSModule, DSRequestIdOf(kind), DS##name##Reply, parameters)
// The reply's name is declared before the request that refers to it. The value column is not used
// here: the classes carry only the field, and the number is put in when the request is served. Row
// 0 gives DSGetMaxWaypointsReply with id 0 and DSGetMaxWaypointsRequest with id 10000 and an empty
// field list.
#define QP_DS_DECLARE_CONSTANT(kind, name, field, value)                                      \
    QP_CATALOGUE_MESSAGE(DS##name##Reply, kDSModule, kind, ((KeptOnFailure<WireU16>, field))) \
    QP_DS_DECLARE_REQUEST(kind, name, ())
// The call column has no effect on the classes; it matters only where the database method is
// invoked. With an empty result list, as for SetWaypoint (kind 18), the reply holds the status
// alone.
#define QP_DS_DECLARE_REQUEST_ROW(kind, name, call, parameters, results) \
    QP_CATALOGUE_STATUS_REPLY(DS##name##Reply, kDSModule, kind, results) \
    QP_DS_DECLARE_REQUEST(kind, name, parameters)
// The plain message generator is used in place of the status one, so a client gets no status field
// to test and sees only the name. Kind 111 gives DSGetDefaultWaypointNameReply with id 111 and a
// request with id 10091, since 20 of the 111 kinds below it are one-way.
#define QP_DS_DECLARE_NAMES(kind, name, parameters, results)        \
    QP_CATALOGUE_MESSAGE(DS##name##Reply, kDSModule, kind, results) \
    QP_DS_DECLARE_REQUEST(kind, name, parameters)
// One class and no reply. The kind itself is the message id, and DSRequestIdOf is left out on
// purpose: for a one-way kind it would give the id of the next request kind. DeleteWaypoint
// travels as 19, whereas DSRequestIdOf(19) is 10019, which belongs to kind 21.
#define QP_DS_DECLARE_ONE_WAY(kind, name, parameters) \
    QP_CATALOGUE_MESSAGE(DS##name##Message, kDSModule, kind, parameters)

namespace qp {

// Written by hand and not derived from the table, so that the checks below have something
// independent to compare with. Adding or removing a row means changing this number as well.
inline constexpr int32_t kDSKindCount = 114;
// The 114 kinds less the 20 ONE_WAY rows. Request ids therefore run from 10000 to 10093 without a
// gap.
inline constexpr int32_t kDSRequestCount = 94;

// Keeps the first column and drops the rest; the variadic tail lets one macro accept all four row
// forms, which differ in their number of columns. The comma left after the last row is allowed in
// an initialiser list.
#define QP_DS_KIND_OF_ROW(kind, ...) kind,
// Discards the whole row and leaves one array element, so the result has exactly one entry per
// row, whatever the row holds.
#define QP_DS_IS_ONE_WAY_NO(...) false,
// Passed only in the ONE_WAY position, so the form in which a row is written is what decides its
// flag; there is no separate list to keep in step.
#define QP_DS_IS_ONE_WAY_YES(...) true,

// The kind column as written, and which kinds are one-way.
inline constexpr int32_t kDSKindColumn[] = {
    QP_DS_KINDS(QP_DS_KIND_OF_ROW, QP_DS_KIND_OF_ROW, QP_DS_KIND_OF_ROW, QP_DS_KIND_OF_ROW)};
// Indexed by kind, although it is filled by row position. The two agree only while the rows stand
// in kind order without gaps, which the assertion on DSKindsInOrder guarantees. Entry 18 is false,
// entries 19 and 20 are true and entry 21 is false again.
inline constexpr bool kDSOneWayKinds[] = {
    QP_DS_KINDS(QP_DS_IS_ONE_WAY_NO, QP_DS_IS_ONE_WAY_NO, QP_DS_IS_ONE_WAY_NO, QP_DS_IS_ONE_WAY_YES)};

#undef QP_DS_KIND_OF_ROW
#undef QP_DS_IS_ONE_WAY_NO
#undef QP_DS_IS_ONE_WAY_YES

// Proves at compile time that a row's position equals its kind, which the lookup by kind in
// DSRequestIdOf depends on. It takes two checks: the loop finds rows that are swapped, repeated or
// left out in the middle, and the final comparison finds a table that is too short or too long.
[[nodiscard]] constexpr bool DSKindsInOrder() {
    // The bound is the real length of the column, not kDSKindCount, so a table of the wrong length
    // is still walked within its own bounds and is then rejected by the count.
    for (int32_t k = 0; k < static_cast<int32_t>(std::size(kDSKindColumn)); ++k) {
        // A missing row shows at once, because the later ones move up: without row 20, place 20
        // would hold 21. A duplicate does the same in the other direction, since place 21 would
        // then hold 20.
        if (kDSKindColumn[k] != k) {
            return false;
        }
    }
    // Rows missing from the end leave the remaining ones in perfect order, and so does an extra
    // row 114. Only the count tells these cases from a complete table.
    return std::size(kDSKindColumn) == kDSKindCount;
}
// Stands ahead of DSRequestIdOf and the class declarations, so a table out of order stops the
// build here, with a clear message, and not through wrong ids further on.
static_assert(DSKindsInOrder(), "every kind 0 to 113 once, in order");

// The request id of a request kind: 10000 + its place among the request kinds.
[[nodiscard]] constexpr uint16_t DSRequestIdOf(int32_t kind) {
    // Counts the request kinds below the given one, which is also the zero-based place of that
    // kind among the requests.
    int32_t place = 0;
    // The kind itself is not counted, so kind 0 gets place 0. It also makes kDSKindCount a valid
    // argument, since the last entry read is then 113. The argument must lie between 0 and
    // kDSKindCount, as anything larger would read beyond the array.
    for (int32_t k = 0; k < kind; ++k) {
        // A one-way kind uses up no request id, so the ids stay dense. For kind 21 the loop passes
        // 21 kinds, of which 19 and 20 are one-way; the place is 19 and the id 10019.
        place += kDSOneWayKinds[k] ? 0 : 1;
    }
    // The sum is computed as an int and narrowed to the width of the id. The largest result, for
    // kDSKindCount, is 10094, well inside 16 bits.
    return static_cast<uint16_t>(kFirstRequestId + place);
}
// Asking for the kind one past the end counts every request row, giving 10094, one above the last
// id in use. A row changed between one-way and request without adjusting kDSRequestCount fails
// here.
static_assert(DSRequestIdOf(kDSKindCount) == kFirstRequestId + kDSRequestCount, "94 request kinds");

QP_DECLARE_CODEC_ROW(kDSModule);

// Declares two classes for each of the 94 request kinds and one for each of the 20 one-way kinds,
// 208 in all. It has to follow DSRequestIdOf, which the request rows use for their ids. The row
// macros put no semicolons between declarations, so the generators must end their own.
QP_DS_KINDS(QP_DS_DECLARE_CONSTANT, QP_DS_DECLARE_REQUEST_ROW, QP_DS_DECLARE_NAMES, QP_DS_DECLARE_ONE_WAY)

// How a request's database method is called; see the table's call column.
struct DSCall {
    // Zero means that no write argument is passed at all, not that a 0 is passed. The flag is only
    // tested in DSInvoke.
    static constexpr uint8_t kWrite = 0;
};
// Chosen by three rows: SetWaypoint (18), AddIcon (23) and SetModeName (62). A method used with it
// must take the write flag as its last parameter, after any results.
struct DSCallWrite {
    // Serves both as the test in DSInvoke and as the very value handed to the database method.
    static constexpr uint8_t kWrite = 1;
};

// The database method with the arguments, and write 1 at the end when the row
// asks for the record log.
template <typename Call, typename Method, typename... Args>
uint32_t DSInvoke(DSDatabase& database, Method method, Args&&... args) {
    // The choice has to be made at compile time: the branch not taken is never instantiated, so a
    // method without a write parameter still compiles with DSCall, and one that requires it
    // compiles with DSCallWrite. Call must be named explicitly by the caller, while the method and
    // argument types are deduced.
    if constexpr (Call::kWrite != 0) {
        // The flag comes after the whole argument pack, so for SetWaypoint the order is number,
        // waypoint, 1, and for AddIcon it is icon, index, 1.
        return InvokeServer(database, method, std::forward<Args>(args)..., Call::kWrite);
    } else {
        // Forwarding keeps an lvalue an lvalue, so a result object is handed on as the caller's
        // own object and not as a copy made here. For GetNumWaypoints the pack is just the count
        // to be filled in. The returned value is the status.
        return InvokeServer(database, method, std::forward<Args>(args)...);
    }
}

}  // namespace qp
