// Readers of the value forms of map library files.
#include "control/mapdb/library/map_format.h"

#include <algorithm>
#include <cstdint>

#include "control/mapdb/library/map_data_stream.h"

namespace qp {

BinaryStream& ReadMapText(BinaryStream& s, CellString& text) {
    char bytes[kMapTextLimit];
    uint16_t length = 0;
    ReadMapTextBytes(s, bytes, length);
    text = CellStringFromText(bytes, length);
    return s;
}

// Reads a compact length and then that many bytes. The caller's buffer must have room for
// kMapTextLimit bytes. No terminator is written, so length alone tells where the text ends; it
// stays 0 on the early returns.
BinaryStream& ReadMapTextBytes(BinaryStream& s, char* text, uint16_t& length) {
    uint16_t n = 0;
    length = 0;
    ReadCompactU16(s, n);
    if (MapStreamBad(s) || n == 0 || n >= kMapTextLimit) {
        return s;
    }
    if (!StreamCheckCount(s, n, 1)) {
        return s;
    }
    StreamReadBytes(s, text, n);
    length = n;
    return s;
}

BinaryStream& ReadMapPoint(BinaryStream& s, MPosition& position) {
    StreamReadU32(s, position.MLon);
    return StreamReadU32(s, position.MLat);
}

BinaryStream& ReadMapU16Pair(BinaryStream& s, uint16_t& first, uint16_t& second) {
    StreamReadU16(s, first);
    return StreamReadU16(s, second);
}

// The lowest byte comes first: bytes 1, 2, 3 give 1 + 2 * 256 + 3 * 65536 = 197121.
BinaryStream& ReadU24(BinaryStream& s, uint32_t& value) {
    uint8_t b[3] = {};
    StreamReadBytes(s, b, 3);
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16;
    return s;
}

// Unsigned, with the low 8 bits as the fraction: raw 384 gives 1.5. A float holds 24 bits exactly,
// so nothing is rounded.
BinaryStream& ReadFixed24(BinaryStream& s, float& value) {
    uint32_t raw = 0;
    ReadU24(s, raw);
    value = static_cast<float>(raw) / 256.0f;
    return s;
}

// The signed 32-bit form, also in 1/256 steps: raw -384 gives -1.5. Raw values needing more than
// 24 significant bits are rounded by the float.
BinaryStream& ReadFixed24x8(BinaryStream& s, float& value) {
    int32_t raw = 0;
    StreamReadU32(s, raw);
    value = static_cast<float>(raw) / 256.0f;
    return s;
}

BinaryStream& ReadCompactFixed(BinaryStream& s, float& value) {
    uint32_t raw = 0;
    ReadCompactU32(s, raw);
    value = static_cast<float>(raw) / 256.0f;
    return s;
}

// The low 32 bits come first, then the high byte, which counts in units of 2^32: low 5 and high 1
// give 4294967301. A double holds all 40 bits exactly.
BinaryStream& ReadValue40(BinaryStream& s, double& value) {
    uint32_t low = 0;
    uint8_t high = 0;
    StreamReadU32(s, low);
    StreamReadU8(s, high);
    value = static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
    return s;
}

BinaryStream& ReadU24Pair(BinaryStream& s, uint32_t& first, uint32_t& second) {
    ReadU24(s, first);
    return ReadU24(s, second);
}

BinaryStream& ReadCompactPair(BinaryStream& s, uint32_t& first, uint32_t& second) {
    ReadCompactU32(s, first);
    return ReadCompactU32(s, second);
}

BinaryStream& ReadCompactTriple(BinaryStream& s, uint32_t& first, uint32_t& second, uint32_t& third) {
    ReadCompactU32(s, first);
    ReadCompactU32(s, second);
    return ReadCompactU32(s, third);
}

BinaryStream& ReadFourTextRecord(BinaryStream& s, FourTextRecord& record) {
    for (CellString& text : record.texts) {
        ReadMapText(s, text);
    }
    return ReadU24(s, record.value);
}

// Leaves the stream just behind the cell table, the place from which the walk counts the cells'
// offsets.
BinaryStream& ReadMapRegionRecord(BinaryStream& s, RegionNode& node) {
    ReadMapPoint(s, node.origin);
    ReadMapPoint(s, node.cell_size);
    ReadMapU16Pair(s, node.columns, node.rows);
    uint32_t count = 0;
    ReadCompactU32(s, count);
    // Cleared before the checks, so that an early return leaves a node without cells.
    node.cell_count = 0;
    node.cells = nullptr;
    // Each cell takes at least two bytes.
    if (MapStreamBad(s) || !StreamCheckCount(s, count, 2)) {
        return s;
    }
    if (count > 0) {
        node.cells = CountedArrayTryNew<RegionCell>(count);
        if (!node.cells) {
            MapStreamOutOfMemory(s);
            return s;
        }
    }
    for (uint32_t i = 0; i < count && !MapStreamBad(s); ++i) {
        ReadCompactPair(s, node.cells[static_cast<int32_t>(i)].offset, node.cells[static_cast<int32_t>(i)].size);
    }
    // This is the claimed count even if the loop stopped early, so callers check the stream before
    // they use the cells.
    node.cell_count = count;
    return s;
}

// Reads the record's head up to its cell count but not the cells: a count of 100 costs 101, a head
// that cannot be read costs 1. The stream is moved and may be left failed, so the caller clears it
// and seeks again before the real read.
uint64_t RegionRecordReadCost(MapDataStream& s, uint64_t position) {
    s.ClearFailed();
    s.Seek(position);
    RegionNode head;
    ReadMapPoint(s, head.origin);
    ReadMapPoint(s, head.cell_size);
    ReadMapU16Pair(s, head.columns, head.rows);
    uint32_t count = 0;
    ReadCompactU32(s, count);
    if (MapStreamBad(s) || !StreamCheckCount(s, count, 2)) {
        return 1;
    }
    return 1 + uint64_t{count};
}

// The steps whose span touches [low, high], where INT32_MIN and INT32_MAX leave that side open.
// With origin 100, size 10, count 20, low 135 and high 152 the range is 2 to 5. A first above last
// means no step. The size must be above zero, since it divides.
GridStepRange GridStepsReaching(int64_t origin, int64_t size, int64_t count, int32_t low, int32_t high) {
    // Plain division rounds toward zero, which would put -5 / 10 in step 0 instead of step -1.
    const auto floor_div = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); };
    GridStepRange range{0, count - 1};
    if (low > INT32_MIN) {
        // One step lower, so that a cell ending exactly on low is kept: with origin 100, size 10
        // and low 130, step 2 spans 120 to 130.
        range.first = std::max<int64_t>(range.first, floor_div(low - origin, size) - 1);
    }
    if (high < INT32_MAX) {
        range.last = std::min<int64_t>(range.last, floor_div(high - origin, size));
    }
    return range;
}

// Edges are computed in 64 bits and clamped one by one, so a cell reaching past the 32-bit range
// is cut at its limit instead of wrapping to the other side.
MRect GridCellRect(const RegionNode& node, int64_t row, int64_t column) {
    const auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int64_t south = node.origin.MLat + row * node.cell_size.MLat;
    const int64_t west = node.origin.MLon + column * node.cell_size.MLon;
    return {clamp(south), clamp(west), clamp(south + node.cell_size.MLat), clamp(west + node.cell_size.MLon)};
}

// The walk counts data_offset from the end of the cell's category list, not from the entry itself.
BinaryStream& ReadCategoryEntry(BinaryStream& s, CategoryEntry& entry) {
    uint32_t category = 0;
    ReadCompactTriple(s, category, entry.data_offset, entry.data_size);
    entry.category = static_cast<uint16_t>(category);
    return s;
}

BinaryStream& ReadMapIndexRecord(BinaryStream& s, MapIndexRecord& record) {
    ReadMapText(s, record.text1);
    ReadMapText(s, record.text2);
    StreamReadU8(s, record.kind);
    uint32_t count = 0;
    ReadCompactU32(s, count);
    record.count = 0;
    record.entries = nullptr;
    // The count must fit the record's 16-bit signed field, and an entry takes at least three
    // bytes, one for each compact value.
    if (MapStreamBad(s) || count > INT16_MAX || !StreamCheckCount(s, count, 3)) {
        s.SetFailed();
        return s;
    }
    if (count > 0) {
        record.entries = CountedArrayTryNew<MapIndexEntry>(count);
        if (!record.entries) {
            MapStreamOutOfMemory(s);
            return s;
        }
    }
    for (uint32_t i = 0; i < count && !MapStreamBad(s); ++i) {
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t dropped = 0;
        // The third value is not kept, but it must be read to bring the stream to the next entry.
        ReadCompactTriple(s, first, second, dropped);
        record.entries[static_cast<int32_t>(i)] = {static_cast<uint16_t>(first), second};
    }
    record.count = static_cast<int16_t>(count);
    return s;
}

}  // namespace qp
