#include "control/search/dr_map_fields.h"

#include <algorithm>
#include <limits>

namespace qp {
namespace {

// The least a hit takes on the wire: an empty name's length, the handle's
// 16 bytes and the two floats.
constexpr uint32_t kLeastHitBytes = 4 + 16 + 8;
// The least a selection entry takes: an empty name's length, the position's
// 8 bytes, the handle, the count and the flag.
constexpr uint32_t kLeastEntryBytes = 4 + 8 + 16 + 4 + 1;

// The count of a list that is written: what an i16 holds.
size_t WrittenCount(size_t n) {
    return std::min<size_t>(n, std::numeric_limits<int16_t>::max());
}

// The count read, or -1 when the stream cannot hold that many elements of at
// least `least` bytes (the stream is then failed).
int32_t ReadCount(BinaryStream& s, uint32_t least) {
    uint16_t raw = 0;
    StreamReadU16(s, raw);
    const int16_t count = static_cast<int16_t>(raw);
    if (s.Failed() || count <= 0) {
        return 0;
    }
    if (!StreamCheckCount(s, static_cast<uint64_t>(count), least)) {
        s.SetFailed();
        return -1;
    }
    return count;
}

}  // namespace

BinaryStream& WriteDRMapFeatureHitList(BinaryStream& s, const DRMapFeatureHitList& list) {
    const size_t n = WrittenCount(list.hits.size());
    StreamWriteU16(s, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const DRMapFeatureHit& hit = list.hits[i];
        WriteCellString(s, hit.Name);
        WriteResourceHandle(s, hit.Feature);
        WireF32::Write(s, hit.Distance);
        WireF32::Write(s, hit.Bearing);
    }
    return s;
}

BinaryStream& ReadDRMapFeatureHitList(BinaryStream& s, DRMapFeatureHitList& list) {
    list.hits.clear();
    const int32_t count = ReadCount(s, kLeastHitBytes);
    if (count <= 0) {
        return s;
    }
    list.hits.resize(static_cast<size_t>(count));
    for (DRMapFeatureHit& hit : list.hits) {
        ReadCellString(s, hit.Name);
        ReadResourceHandle(s, hit.Feature);
        WireF32::Read(s, hit.Distance);
        WireF32::Read(s, hit.Bearing);
    }
    if (s.Failed()) {
        list.hits.clear();
    }
    return s;
}

BinaryStream& WriteDRNamedListHitList(BinaryStream& s, const DRNamedListHitList& list) {
    const size_t n = WrittenCount(list.entries.size());
    StreamWriteU16(s, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const DRNamedListHit& entry = list.entries[i];
        WriteCellString(s, entry.Name);
        DRNamedListPositionField::Write(s, entry.Position);
        WriteResourceHandle(s, entry.Feature);
        StreamWriteU32(s, entry.Count);
        StreamWriteU8(s, entry.SamePlace);
    }
    return s;
}

BinaryStream& ReadDRNamedListHitList(BinaryStream& s, DRNamedListHitList& list) {
    list.entries.clear();
    const int32_t count = ReadCount(s, kLeastEntryBytes);
    if (count <= 0) {
        return s;
    }
    list.entries.resize(static_cast<size_t>(count));
    for (DRNamedListHit& entry : list.entries) {
        ReadCellString(s, entry.Name);
        DRNamedListPositionField::Read(s, entry.Position);
        ReadResourceHandle(s, entry.Feature);
        StreamReadU32(s, entry.Count);
        StreamReadU8(s, entry.SamePlace);
    }
    if (s.Failed()) {
        list.entries.clear();
    }
    return s;
}

}  // namespace qp
