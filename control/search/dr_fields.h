// The data search module's own field kinds: the positions, views, feature
// handles and position lists that its searches and their results carry
// (dr_catalogue.h). Numbers, texts and addresses are the shared kinds of
// field_kinds.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/mapdb/service/db_fields.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// The count of a list read from a peer: an i16 (an i32 when `wide`), of which
// 0 or less carries no element. Gives the number of elements to read, or 0
// when there are none or the stream failed; a count that the bytes left
// cannot hold at `least_bytes` an element fails the stream.
[[nodiscard]] size_t DRReadListCount(BinaryStream& s, bool wide, uint32_t least_bytes);

// A list read from a peer: its count as DRReadListCount takes it, then each
// element with `read_one(s, element)`. A list that fails comes back empty.
template <typename Element, typename ReadOne>
void DRReadList(BinaryStream& s, std::vector<Element>& v, bool wide, uint32_t least_bytes, ReadOne read_one) {
    v.clear();
    const size_t count = DRReadListCount(s, wide, least_bytes);
    if (count == 0) {
        return;
    }
    v.resize(count);
    for (Element& element : v) {
        read_one(s, element);
        if (s.Failed()) {
            v.clear();
            return;
        }
    }
}

// Writes a list as DRReadList reads it: the count (at most what an i16, or an
// i32 when `wide`, holds; elements past it are not sent), then each element
// with `write_one(s, element)`.
template <typename Element, typename WriteOne>
void DRWriteList(BinaryStream& s, const std::vector<Element>& v, bool wide, WriteOne write_one) {
    const size_t most = wide ? static_cast<size_t>(std::numeric_limits<int32_t>::max())
                             : static_cast<size_t>(std::numeric_limits<int16_t>::max());
    const size_t n = std::min(v.size(), most);
    if (wide) {
        StreamWriteU32(s, static_cast<uint32_t>(n));
    } else {
        StreamWriteU16(s, static_cast<uint16_t>(n));
    }
    for (size_t i = 0; i < n; ++i) {
        write_one(s, v[i]);
    }
}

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
