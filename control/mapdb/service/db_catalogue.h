// The map database's messages (module 4), declared once in two tables from
// which everything about them is made: their classes with fields in wire
// order, their codecs and codec-table row (db_codecs.cpp), the way the
// Database task serves them (database_task.cpp) and the client calls
// (db_client.cpp).
//
// A field list is a parenthesised list of (kind, name) pairs, of the shared
// kinds (field_kinds.h) and the database's own (db_fields.h). The columns:
//   call    how the Database task executes the row: DBCall<method> passes the
//           message's fields, then the reply's result fields, to the DBService
//           method; DBNoCall: not served (replies); the stubs are in
//           db_bindings.h.
//   client  the ClientPath of DBClient's call (message_catalogue.h): kLocal:
//           the DBService method on the caller's thread when the database is
//           on the client's host, else the message (requests wait 1000 ms);
//           kMessage: always the message, so that the work runs on the
//           Database task.
#pragma once

#include <cstdint>

#include "control/mapdb/service/db_fields.h"
#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/messaging/module_ids.h"

// One-way messages and replies, ids 0 to 15 in order.
//   ONE_WAY(id, name, call, client, fields): the class DB<name>Message
//   REPLY(id, name, fields): DB<name>Reply, the reply of DB<name>Request; its
//   fields, then the u32 Status
#define QP_DB_ONE_WAY(ONE_WAY, REPLY)                                                                          \
    REPLY(0, DrawMapFeature, ())                                                                               \
    REPLY(1, GetMapFeatureType, ((WireEnum16, MapFeatureType)))                                                \
    REPLY(2, GetPointFeature, ((DBPointFeatureField, PointFeature)))                                           \
    REPLY(3, GetLineFeature, ((WireText, LineFeatureText)))                                                    \
    REPLY(4, GetAreaFeature, ((WireText, AreaFeatureText)))                                                    \
    ONE_WAY(5, SetMarkedFeatures, DBCall<&DBService::SetMarkedFeatures>, kLocal,                               \
            ((DBMarkedFeaturesField, MarkedFeatures)))                                                         \
    REPLY(6, GetNumQM7Libraries, ((WireU16, NumLibraries)))                                                    \
    REPLY(7, GetNumMapsInLibrary, ((KeptOnFailure<WireU32>, NumMaps)))                                         \
    REPLY(8, GetMapInformation,                                                                                \
          ((WireEnum16, MapType), (WireEnum16, MapSource), (WireU8, OverlayMap), (DBPosition, SouthWest),      \
           (DBPosition, NorthEast), (WireU16, Resolution)))                                                    \
    REPLY(9, PositionQuery, ((WireU8, Found), (DBDouble, Value)))                                              \
    REPLY(10, MapNameQuery, ((DBMapNameField, MapName)))                                                       \
    ONE_WAY(11, RescanLibraries, DBCall<&DBService::RescanLibraries>, kMessage, ())                            \
    REPLY(12, AnySegmentedLines, ((WireU8, SegmentedLines)))                                                   \
    ONE_WAY(13, ScanCategories, DBCall<&DBService::ScanCategoriesRequest>, kMessage, ())                       \
    REPLY(14, GetUnshownCategory, ((WireText, MajorName), (WireText, MinorName)))                              \
    REPLY(15, TakeMapNotice, ((WireText, Notice)))

// Requests, ids 10000 to 10012 in order.
//   REQUEST(id, name, call, client, fields): the class DB<name>Request,
//   answered with DB<name>Reply
#define QP_DB_REQUESTS(REQUEST)                                                                                 \
    REQUEST(10000, DrawMapFeature, DBCall<&DBService::DrawMapFeature>, kLocal,                                  \
            ((WireAddress, OptionsHost), (WireU16, MapInstance), (DBHandle, Canvas), (WireU16, MapUpperLeftX), \
             (WireU16, MapUpperLeftY), (DBMapViewField, View), (DBHandle, MapFeatureHandle), (WireU8, Flag)))  \
    REQUEST(10001, GetMapFeatureType, DBCall<&DBService::GetMapFeatureType>, kLocal,                            \
            ((DBHandle, MapFeatureHandle)))                                                                     \
    REQUEST(10002, GetPointFeature, DBCall<&DBService::GetPointFeature>, kLocal, ((DBHandle, MapFeatureHandle))) \
    REQUEST(10003, GetLineFeature, DBCall<&DBService::GetLineFeature>, kLocal, ((DBHandle, MapFeatureHandle)))   \
    REQUEST(10004, GetAreaFeature, DBCall<&DBService::GetAreaFeature>, kLocal, ((DBHandle, MapFeatureHandle)))   \
    REQUEST(10005, GetNumQM7Libraries, DBCall<&DBService::GetNumQM7Libraries>, kLocal, ())                      \
    REQUEST(10006, GetNumMapsInLibrary, DBCall<&DBService::GetNumMapsInLibrary>, kLocal,                        \
            ((WireU16, LibraryIndex)))                                                                          \
    REQUEST(10007, GetMapInformation, DBCall<&DBService::GetMapInformation>, kLocal,                            \
            ((WireU16, LibraryIndex), (WireU32, MapIndex)))                                                     \
    REQUEST(10008, PositionQuery, DBPositionQueryStub, kMessage,                                                \
            ((DBPosition, Position), (DBDouble, First), (DBDouble, Second), (WireU32, Value)))                  \
    REQUEST(10009, MapNameQuery, DBMapNameQueryStub, kMessage, ((DBHandle, Handle)))                            \
    REQUEST(10010, AnySegmentedLines, DBCall<&DBService::AnySegmentedLines>, kLocal, ())                        \
    REQUEST(10011, GetUnshownCategory, DBCall<&DBService::GetUnshownCategory>, kLocal, ((WireU16, Index)))     \
    REQUEST(10012, TakeMapNotice, DBCall<&DBService::TakeMapNotice>, kLocal, ())

// The classes of each row, from the shared generators of message_catalogue.h.
#define QP_DB_DECLARE_ONE_WAY(id, name, call, client, fields) \
    QP_CATALOGUE_MESSAGE(DB##name##Message, kDBModule, id, fields)
#define QP_DB_DECLARE_REPLY(id, name, fields) QP_CATALOGUE_STATUS_REPLY(DB##name##Reply, kDBModule, id, fields)
#define QP_DB_DECLARE_REQUEST(id, name, call, client, fields) \
    QP_CATALOGUE_REQUEST(DB##name##Request, kDBModule, id, DB##name##Reply, fields)

namespace qp {

QP_DECLARE_CODEC_ROW(kDBModule);

QP_DB_ONE_WAY(QP_DB_DECLARE_ONE_WAY, QP_DB_DECLARE_REPLY)
QP_DB_REQUESTS(QP_DB_DECLARE_REQUEST)

}  // namespace qp
