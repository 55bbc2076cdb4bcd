// Road names: the two texts of a road-name record with the route prefix and
// the compass suffix that its affix byte selects, in the drawing's language.
#pragma once

#include <cstdint>

#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

struct DrawRequest;

inline constexpr uint32_t kRoadPrefixCount = 13;
inline constexpr uint32_t kRoadSuffixCount = 9;

// The prefix and suffix of an affix table entry; entries beyond the tables
// (and languages beyond 11) read as the first entry (language 0).
[[nodiscard]] const char* RoadPrefix(uint32_t language, uint32_t entry);
[[nodiscard]] const char* RoadSuffix(uint32_t language, uint32_t entry);

// prefix + first text [+ " " + second text] + suffix.
[[nodiscard]] CellString ComposeRoadName(const RoadNameRecord& record, uint32_t language);
// The same appended to a name being built; false when the builder takes no
// more.
bool AppendRoadName(MapNameBuilder& name, const RoadNameRecord& record, uint32_t language);
// Road-name record `text_index` of the library appended to a name being
// built, the record read for the work whose meter is the builder's; nothing
// when it cannot be read. False when the builder takes no more.
bool AppendRoadName(MapNameBuilder& name, const DrawRequest& request, const MapLibraryFile& library,
                    uint32_t text_index, MapReadBudget& meter);

}  // namespace qp
