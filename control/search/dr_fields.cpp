#include "control/search/dr_fields.h"

#include <algorithm>
#include <limits>

namespace qp {

BinaryStream& WriteDRPositionList(BinaryStream& s, const DRPositionList& list) {
    const size_t n = std::min<size_t>(list.positions.size(), std::numeric_limits<int16_t>::max());
    StreamWriteU16(s, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        WriteMPosition(s, list.positions[i]);
    }
    return s;
}

BinaryStream& ReadDRPositionList(BinaryStream& s, DRPositionList& list) {
    list.positions.clear();
    uint16_t raw = 0;
    StreamReadU16(s, raw);
    const int16_t count = static_cast<int16_t>(raw);
    if (s.Failed() || count <= 0) {
        return s;
    }
    // A position is 8 bytes.
    if (!StreamCheckCount(s, static_cast<uint64_t>(count), 8)) {
        s.SetFailed();
        return s;
    }
    list.positions.resize(static_cast<size_t>(count));
    for (MPosition& p : list.positions) {
        ReadMPosition(s, p);
    }
    if (s.Failed()) {
        list.positions.clear();
    }
    return s;
}

BinaryStream& WriteDRWaypointDistanceList(BinaryStream& s, const DRWaypointDistanceList& list) {
    const size_t n = std::min<size_t>(list.entries.size(), std::numeric_limits<int16_t>::max());
    StreamWriteU16(s, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const DRWaypointDistance& e = list.entries[i];
        WriteCellString(s, e.Name);
        StreamWriteU16(s, e.Number);
        WireF32::Write(s, e.Distance);
        WireF32::Write(s, e.Bearing);
    }
    return s;
}

BinaryStream& ReadDRWaypointDistanceList(BinaryStream& s, DRWaypointDistanceList& list) {
    list.entries.clear();
    uint16_t raw = 0;
    StreamReadU16(s, raw);
    const int16_t count = static_cast<int16_t>(raw);
    if (s.Failed() || count <= 0) {
        return s;
    }
    // The least an entry takes: an empty name's length, the number and the
    // two floats.
    if (!StreamCheckCount(s, static_cast<uint64_t>(count), 14)) {
        s.SetFailed();
        return s;
    }
    list.entries.resize(static_cast<size_t>(count));
    for (DRWaypointDistance& e : list.entries) {
        ReadCellString(s, e.Name);
        StreamReadU16(s, e.Number);
        WireF32::Read(s, e.Distance);
        WireF32::Read(s, e.Bearing);
    }
    if (s.Failed()) {
        list.entries.clear();
    }
    return s;
}

}  // namespace qp
