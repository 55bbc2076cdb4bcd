// The data search module's own field kinds: the positions, views, feature
// handles and position lists that its searches and their results carry
// (dr_catalogue.h). Numbers, texts and addresses are the shared kinds of
// field_kinds.h.
#pragma once

#include <cstdint>
#include <vector>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/service/db_fields.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// A map feature that a search registered: 16 bytes.
using DRHandle = StreamKind<ResourceHandle, &WriteResourceHandle, &ReadResourceHandle>;

// i32 MLat, then i32 MLon.
using DRPosition = StreamKind<MPosition, &WriteMPosition, &ReadMPosition>;

// The view in which a search measures its pixel distances.
using DRMapViewField = StreamKind<MapView, &WriteMapView, &ReadMapView>;

// The points of a route made from a trail, in route order.
struct DRPositionList {
    std::vector<MPosition> positions;
};
// i16 count, then the positions.
BinaryStream& WriteDRPositionList(BinaryStream& s, const DRPositionList& list);
// A count of 0 or less gives no position; a count beyond the bytes present
// fails the stream with the list empty.
BinaryStream& ReadDRPositionList(BinaryStream& s, DRPositionList& list);
using DRPositionListField = StreamKind<DRPositionList, &WriteDRPositionList, &ReadDRPositionList>;

// IEEE double precision, its 8-byte bit pattern, little-endian, as the map
// database's messages carry it.
using DRF64 = DBDouble;

// A position in radians: RLat, then RLon.
struct DRRPosition : RecordKind<RPosition, DRRPosition> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<DRF64>(v.RLat));
        f(FieldAs<DRF64>(v.RLon));
    }
};

// A stored waypoint near a reference position.
struct DRWaypointDistance {
    CellString Name;
    uint16_t Number = 0;
    // Great-circle distance in nautical miles.
    float Distance = 0.0f;
    // Initial bearing from the reference position, radians in [0, 2π).
    float Bearing = 0.0f;
};
// Nearest first.
struct DRWaypointDistanceList {
    std::vector<DRWaypointDistance> entries;
};
// i16 count, then per entry its name, u16 number and the two floats' bits.
BinaryStream& WriteDRWaypointDistanceList(BinaryStream& s, const DRWaypointDistanceList& list);
// As the position list: a count of 0 or less gives none; a count beyond the
// bytes present fails the stream with the list empty.
BinaryStream& ReadDRWaypointDistanceList(BinaryStream& s, DRWaypointDistanceList& list);
using DRWaypointDistanceListField =
    StreamKind<DRWaypointDistanceList, &WriteDRWaypointDistanceList, &ReadDRWaypointDistanceList>;

}  // namespace qp
