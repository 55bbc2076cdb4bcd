// The plotter's messages (module 17), declared once in two tables from which
// everything about them is made: their classes with fields in wire order, their
// codecs and codec-table row (pl_codecs.cpp), the way the Plotter task serves
// them (plotter_task.cpp) and the client calls (pl_client.cpp).
//
// A field list is a parenthesised list of (kind, name) pairs, of the shared
// kinds (field_kinds.h) and the plotter's own (below). Field names follow the
// operations that make and take them (plotter_state.h).
#pragma once

#include <cstdint>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/plotter/marked_waypoints.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/message_catalogue.h"
#include "control/runtime/messaging/module_ids.h"

namespace qp {

// A canvas named by its resource handle: 16 bytes; writing one for another host
// makes that host a holder of the canvas.
using PLCanvas = StreamKind<ResourceHandle, WriteResourceHandle, ReadResourceHandle>;
// u32 MinLat, MinLon, MaxLat, MaxLon.
using PLRect = StreamKind<MRect, WriteMRect, ReadMRect>;
// u32 MLat, MLon.
using PLPosition = StreamKind<MPosition, WriteMPosition, ReadMPosition>;
// The 78 bytes of a view.
using PLView = StreamKind<MapView, WriteMapView, ReadMapView>;
// A frame's background, held in 32 bits, travels as its low 16 bits and comes
// back widened with its sign.
using PLBackground = WireEnum16Of<uint32_t>;
// u16 count n and n u16 waypoint numbers; a count of 0 or less (as a signed
// number) reads as the empty list.
struct PLWaypoints : FieldKind<MarkedWaypointList> {
    static void Write(BinaryStream& s, const MarkedWaypointList& v);
    static void Read(BinaryStream& s, MarkedWaypointList& v);
};

}  // namespace qp

// One-way messages and the reply, ids 0 to 11 in order.
//   ONE_WAY(id, name, fields): the class PL<name>Message
//   REPLY(id, name, fields): PL<name>ReplyMessage, the answer to
//   PLGetMarkedWaypointsRequest; its fields, then the u32 Status
#define QP_PL_ONE_WAY(ONE_WAY, REPLY)                                                                           \
    ONE_WAY(0, DrawFrame,                                                                                       \
            ((WireU16, RequestID), (WireAddress, Requester), (WireU16, MapInstance), (PLCanvas, TargetCanvas),  \
             (PLCanvas, SecondTargetCanvas), (PLRect, Rect), (WireU16, Rotate), (PLPosition, RotateCenter),     \
             (PLBackground, Background), (WireBool, SendUpdates), (WireAddress, ReplyAddress)))                 \
    ONE_WAY(1, AbortFrame, ((WireU16, RequestID), (PLCanvas, TargetCanvas)))                                    \
    ONE_WAY(2, RegisterLayer, ((WireU16, LayerCode), (WireAddress, Owner)))                                     \
    ONE_WAY(3, UnregisterLayer, ((WireU16, LayerCode), (WireAddress, Owner)))                                   \
    ONE_WAY(4, SetMarkedWaypoints, ((PLWaypoints, Waypoints)))                                                  \
    REPLY(5, MarkedWaypoints, ((KeptOnFailure<PLWaypoints>, Waypoints)))                                        \
    ONE_WAY(6, FrameDone, ((WireU16, RequestID), (WireU16, MapInstance), (WireBool, Flags), (WireU16, Steps)))  \
    ONE_WAY(7, FrameUpdated,                                                                                    \
            ((WireU16, RequestID), (WireU16, MapInstance), (WireBool, Flags), (WireU16, Steps)))                \
    ONE_WAY(8, FrameAborted, ((WireU16, RequestID), (WireU16, MapInstance)))                                    \
    ONE_WAY(9, DrawLayer,                                                                                       \
            ((WireU16, FrameSequence), (WireU16, LayerCode), (WireAddress, Requester), (WireU16, MapInstance),  \
             (PLCanvas, WorkCanvas), (PLCanvas, SecondWorkCanvas), (PLView, View), (WireAddress, ReplyAddress), \
             (WireBool, SendUpdates), (PLBackground, Background)))                                              \
    ONE_WAY(10, AbortLayer, ((WireU16, FrameSequence), (WireU16, LayerCode), (PLCanvas, Canvas)))               \
    ONE_WAY(11, LayerDrawn, ((WireU16, FrameSequence), (WireU16, LayerCode), (WireBool, Flag)))

// The one request, id 10000, answered with PLMarkedWaypointsReplyMessage.
#define QP_PL_REQUESTS(REQUEST) REQUEST(10000, GetMarkedWaypoints, ())

#define QP_PL_DECLARE_ONE_WAY(id, name, fields) QP_CATALOGUE_MESSAGE(PL##name##Message, kPLModule, id, fields)
#define QP_PL_DECLARE_REPLY(id, name, fields) \
    QP_CATALOGUE_STATUS_REPLY(PL##name##ReplyMessage, kPLModule, id, fields)
#define QP_PL_DECLARE_REQUEST(id, name, fields) \
    QP_CATALOGUE_REQUEST(PL##name##Request, kPLModule, id, PLMarkedWaypointsReplyMessage, fields)

namespace qp {

QP_DECLARE_CODEC_ROW(kPLModule);

QP_PL_ONE_WAY(QP_PL_DECLARE_ONE_WAY, QP_PL_DECLARE_REPLY)
QP_PL_REQUESTS(QP_PL_DECLARE_REQUEST)

}  // namespace qp
