// The data search module's own field kinds: the positions, views, feature
// handles and position lists that its searches and their results carry
// (dr_catalogue.h). Numbers, texts and addresses are the shared kinds of
// field_kinds.h.
#pragma once

#include <cstdint>
#include <vector>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/field_kinds.h"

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

}  // namespace qp
