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

}  // namespace qp
