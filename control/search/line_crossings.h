// Where two street lines cross: the rectangle of a line feature, for the cheap
// test whether two can meet, and the first crossing of their segments in
// integer Mercator units. The crossing is computed from the two slopes as
// reals and truncated toward zero, so a crossing that truncation moves off a
// north-south segment's single longitude is not found.
#pragma once

#include <cstdint>

#include "control/mapdb/features/map_feature.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/text/cell_string.h"
#include "control/search/dr_records.h"

namespace qp {

// first = MLat, second = MLon. The maxima start one above INT32_MIN.
struct LineBounds {
    int32_t min_first = 2147483647;
    int32_t min_second = 2147483647;
    int32_t max_first = -2147483647;
    int32_t max_second = -2147483647;
};

// Whether the segments P-Q and R-S cross, and where. End points touching
// count; parallel and collinear segments never cross.
[[nodiscard]] bool SegmentsCross(const MPosition& p, const MPosition& q, const MPosition& r, const MPosition& s,
                                 MPosition& crossing);

// The first crossing of two vertex lists (first absolute, then deltas, (0, 0)
// a break), walking A's segments and, for each, all of B's in order.
[[nodiscard]] bool FirstCrossingOfLines(const FeatureParts& a, const FeatureParts& b, MPosition& crossing);

// The rectangle of the line feature of `category` at `offset` from the
// library's record base, scaled. Left at its initial value for a feature
// without vertices or that cannot be read.
void LineFeatureBounds(MapLibraryFile& library, MapDataStream& stream, uint16_t category, uint32_t offset,
                       LineBounds& bounds);

// A line feature read from the library (`line` points into the record), null
// when the category is not a line or the record does not fit the file.
[[nodiscard]] CountedPtr<MapFeature> ReadLineFeature(MapLibraryFile& library, MapDataStream& stream,
                                                     uint16_t category, uint32_t offset, LineFeature*& line);

// A line's label for the searches: two labels give the right one, one label
// that one, none an empty place and text; read for the search whose meter is
// given.
void ReadLineLabel(const MapLibraryFile& library, const LineFeature& line, DRCompoundName& place, CellString& text,
                   MapReadBudget& meter);
void ReadLineLabelAt(const MapLibraryFile& library, uint32_t label, DRCompoundName& place, CellString& text,
                     MapReadBudget& meter);

inline constexpr uint16_t kLineOneLabel = 0x40;
inline constexpr uint16_t kLineTwoLabels = 0x80;

// The first crossing of feature A and feature B; with one found, A's label.
// The names are the features' own names. What is read and composed is charged
// to the meters of the streams.
void FindFirstCrossing(MapLibraryFile& library_a, MapDataStream& stream_a, uint16_t category_a, uint32_t offset_a,
                       MapLibraryFile& library_b, MapDataStream& stream_b, uint16_t category_b, uint32_t offset_b,
                       uint8_t& found, MPosition& crossing, DRCompoundName& label_a, CellString& label_text_a,
                       CellString& name_a, CellString& name_b);

}  // namespace qp
