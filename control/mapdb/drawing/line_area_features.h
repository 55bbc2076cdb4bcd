// Line and area features of a feature layer: the choice of a style by scale
// and level, the mapping of a map line style onto the graphics line styles,
// polylines with sub-pixel steps merged, filled areas accumulated in the
// canvas's polygon plane (one plane per layer and library), and area outlines.
#pragma once

#include <cstdint>

#include "control/mapdb/features/map_feature.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/mapdb/drawing/visible_map.h"

namespace qp {

struct DrawRequest;

// The first rule of a style list that applies at the view scale and level
// (level 255: every level): the first rule's upper scale bounds the list; a
// rule that does not apply lowers the bound to its own lower scale when the
// next rule's level is not above its own. -1 when none applies.
template <typename Rule>
[[nodiscard]] int32_t ChooseDrawRule(const Rule* rules, uint32_t count, float scale, uint16_t level) {
    if (rules == nullptr || count == 0) {
        return -1;
    }
    float upper = rules[0].upper_scale;
    for (uint32_t i = 0; i < count; ++i) {
        const Rule& rule = rules[i];
        if (rule.lower_scale < scale && scale <= upper &&
            (level == 255 || rule.level == level || rule.level == 255)) {
            return static_cast<int32_t>(i);
        }
        if (i + 1 < count && rules[i + 1].level <= rule.level) {
            upper = rule.lower_scale;
        }
    }
    return -1;
}

// The graphics line style and width of a map line style at the view scale;
// false when the line is not to be drawn. Sets the canvas's line width, tick
// counter, pattern and pen colour for it.
[[nodiscard]] bool SelectLineStyle(DrawRequest& request, const DrawStyle& style, uint16_t& width,
                                   uint32_t& line_style);

// The features of one category entry, read from the stream up to data_end.
void RenderLineFeatures(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                        MapDataStream& s, uint32_t data_end);
void DrawAreaGroup(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                   MapDataStream& s, uint32_t data_end);
void RenderAreaFeatures(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                        const AreaDrawRule& rule, MapDataStream& s, uint32_t data_end, uint16_t library_index);
// The nearest-line search in one cell (and its sub-cells): lines of the
// categories that take part in it, nearer to the request's search position
// than `best` Mercator units and within its limit, become the result.
void NearestLineInCell(DrawRequest& request, MapLibraryFile& library, const MapCell& cell, int64_t& best,
                       MapReadBudget& meter);
void RenderAreaOutlines(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                        const DrawStyle& outline, MapDataStream& s, uint32_t data_end);

}  // namespace qp
