// The value forms of map library files: map texts, map points, the fixed-point
// numbers, 24-bit and 40-bit values, and the small composite records that
// several sections and the drawing and search sides read.
#pragma once

#include <cstdint>

#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// A map text of this many bytes or more reads as empty and its bytes are not
// taken.
inline constexpr uint16_t kMapTextLimit = 1000;
// Fixed 24.8 values read as 0.0 mean "none" and are kept as this.
inline constexpr float kMapNoValue = -10000.0f;

// Compact u16 length, then the escaped 8-bit text.
BinaryStream& ReadMapText(BinaryStream& s, CellString& text);
// The same, kept as the raw 8-bit bytes (for comparing names byte by byte).
BinaryStream& ReadMapTextBytes(BinaryStream& s, char* text, uint16_t& length);
// u32 MLon, then u32 MLat.
BinaryStream& ReadMapPoint(BinaryStream& s, MPosition& position);
BinaryStream& ReadMapU16Pair(BinaryStream& s, uint16_t& first, uint16_t& second);
// Unsigned 24-bit value / 256 (3 bytes).
BinaryStream& ReadFixed24(BinaryStream& s, float& value);
// Signed 32-bit value / 256.
BinaryStream& ReadFixed24x8(BinaryStream& s, float& value);
// Compact u32 / 256.
BinaryStream& ReadCompactFixed(BinaryStream& s, float& value);
// u32, then u8 as the high part: u8 x 2^32 + u32.
BinaryStream& ReadValue40(BinaryStream& s, double& value);
BinaryStream& ReadU24(BinaryStream& s, uint32_t& value);
BinaryStream& ReadU24Pair(BinaryStream& s, uint32_t& first, uint32_t& second);
BinaryStream& ReadCompactPair(BinaryStream& s, uint32_t& first, uint32_t& second);
BinaryStream& ReadCompactTriple(BinaryStream& s, uint32_t& first, uint32_t& second, uint32_t& third);

// Four map texts and a u24 (section 8 of a library).
struct FourTextRecord {
    CellString texts[4];
    uint32_t value = 0;
};
BinaryStream& ReadFourTextRecord(BinaryStream& s, FourTextRecord& record);

// A cell grid: origin, cell size, columns and rows, and per cell the offset
// (from the end of the cell table) and size of its category list (the count
// and the entries; the entries' data follow the list).
struct RegionCell {
    uint32_t offset = 0;
    uint32_t size = 0;
};
struct RegionNode {
    MPosition origin;
    MPosition cell_size;
    uint16_t columns = 0;
    uint16_t rows = 0;
    uint32_t cell_count = 0;
    CountedPtr<RegionCell> cells;
};
// The cell count is checked against what the stream still holds.
BinaryStream& ReadMapRegionRecord(BinaryStream& s, RegionNode& node);
// What reading the region record at the position costs, known from its head
// (read through the stream, which is left anywhere) before its table is read:
// one, and one for each cell its count claims that the reader would try to
// read.
[[nodiscard]] uint64_t RegionRecordReadCost(MapDataStream& s, uint64_t position);

// The steps [first, last] of a grid's rows or columns (`count` of `size` > 0
// from `origin`) that can reach [low, high], edges touching: a nested grid is
// read only over those of its cells, not all of them once for each cell that
// names it. An edge at the limit of the clamped rectangles keeps every step
// on that side.
struct GridStepRange {
    int64_t first;
    int64_t last;
};
[[nodiscard]] GridStepRange GridStepsReaching(int64_t origin, int64_t size, int64_t count, int32_t low, int32_t high);

// The rectangle of the grid's cell at (row, column), its sides clamped to
// 32 bits: every cell a frame or a search looks at is measured here.
[[nodiscard]] MRect GridCellRect(const RegionNode& node, int64_t row, int64_t column);

// One entry of a cell's category list.
struct CategoryEntry {
    uint16_t category = 0;
    uint32_t data_offset = 0;
    uint32_t data_size = 0;
};
BinaryStream& ReadCategoryEntry(BinaryStream& s, CategoryEntry& entry);

// A record of the data search's record groups: two texts, a u8 and entries of
// which the first two numbers are kept.
struct MapIndexEntry {
    uint16_t first = 0;
    uint32_t second = 0;
};
struct MapIndexRecord {
    CellString text1;
    CellString text2;
    uint8_t kind = 0;
    int16_t count = 0;
    CountedPtr<MapIndexEntry> entries;
};
BinaryStream& ReadMapIndexRecord(BinaryStream& s, MapIndexRecord& record);

}  // namespace qp
