/*
 * Carries the position list and the waypoint distance list over a message stream. Each writer and
 * reader hands the shared list templates a function for one element, so the two must handle the
 * same fields in the same order. Readers also state the fewest bytes an element takes, which
 * DRReadListCount uses to check the peer's count before the vector is sized.
 */
#include "control/search/dr_fields.h"

namespace qp {

size_t DRReadListCount(BinaryStream& s, bool wide, uint32_t least_bytes) {
    int64_t count = 0;
    if (wide) {
        uint32_t raw = 0;
        StreamReadU32(s, raw);
        // The cast restores the sign: 0xFFFFFFFF becomes -1 and yields an empty list, not
        // 4294967295 elements.
        count = static_cast<int32_t>(raw);
    } else {
        uint16_t raw = 0;
        StreamReadU16(s, raw);
        count = static_cast<int16_t>(raw);
    }
    if (s.Failed() || count <= 0) {
        return 0;
    }
    if (!StreamCheckCount(s, static_cast<uint64_t>(count), least_bytes)) {
        s.SetFailed();
        return 0;
    }
    return static_cast<size_t>(count);
}

BinaryStream& WriteDRPositionList(BinaryStream& s, const DRPositionList& list) {
    DRWriteList(s, list.positions, false, [](BinaryStream& out, const MPosition& p) { WriteMPosition(out, p); });
    return s;
}

BinaryStream& ReadDRPositionList(BinaryStream& s, DRPositionList& list) {
    // A position is 8 bytes.
    DRReadList(s, list.positions, false, 8, [](BinaryStream& in, MPosition& p) { ReadMPosition(in, p); });
    return s;
}

BinaryStream& WriteDRWaypointDistanceList(BinaryStream& s, const DRWaypointDistanceList& list) {
    DRWriteList(s, list.entries, false, [](BinaryStream& out, const DRWaypointDistance& e) {
        WriteCellString(out, e.Name);
        StreamWriteU16(out, e.Number);
        WireF32::Write(out, e.Distance);
        WireF32::Write(out, e.Bearing);
    });
    return s;
}

BinaryStream& ReadDRWaypointDistanceList(BinaryStream& s, DRWaypointDistanceList& list) {
    // The least an entry takes: an empty name's length, the number and the
    // two floats.
    DRReadList(s, list.entries, false, 14, [](BinaryStream& in, DRWaypointDistance& e) {
        // An empty name's 4 length bytes, 2 for the number and twice 4 for the floats make the 14.
        ReadCellString(in, e.Name);
        StreamReadU16(in, e.Number);
        WireF32::Read(in, e.Distance);
        WireF32::Read(in, e.Bearing);
    });
    return s;
}

}  // namespace qp
