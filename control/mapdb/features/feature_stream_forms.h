// The stream forms of map records that the map database's messages carry: a
// found point's record, the marked-feature list, name lists and map name
// records. Counts come from peers and are checked against the bytes present.
#pragma once

#include <cstdint>
#include <vector>

#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// The texts of a found point: its name, eight attribute texts and two more.
inline constexpr int32_t kPointFeatureAttributes = 8;

struct PointFeatureInfo {
    CellString name;
    MPosition position;
    uint32_t type_word = 0;
    uint32_t symbol = 0;
    CellString attributes[kPointFeatureAttributes];
    CellString text9;
    CellString text10;
    uint32_t value = 0;
};
BinaryStream& WritePointFeatureInfo(BinaryStream& s, const PointFeatureInfo& info);
BinaryStream& ReadPointFeatureInfo(BinaryStream& s, PointFeatureInfo& info);

struct MarkedFeatureList {
    std::vector<ResourceHandle> features;
};
BinaryStream& WriteMarkedFeatureList(BinaryStream& s, const MarkedFeatureList& list);
// A count beyond the bytes present fails the stream with the list empty.
BinaryStream& ReadMarkedFeatureList(BinaryStream& s, MarkedFeatureList& list);

struct NameList {
    CellString title;
    std::vector<CellString> names;
};
BinaryStream& WriteNameList(BinaryStream& s, const NameList& list);
BinaryStream& ReadNameList(BinaryStream& s, NameList& list);

struct MapNameRecord {
    CellString name;
    MPosition position;
    std::vector<NameList> lists;
};
BinaryStream& WriteMapNameRecord(BinaryStream& s, const MapNameRecord& record);
BinaryStream& ReadMapNameRecord(BinaryStream& s, MapNameRecord& record);

}  // namespace qp
