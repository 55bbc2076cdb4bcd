// Point features of a feature layer: symbols and labels at every position of
// a point record, the label style of a point style, the texts of highway exits
// and mile markers, and the direction arrow with its speed label.
#pragma once

#include <cstdint>

#include "control/graphics/gr_point.h"
#include "control/mapdb/features/map_feature.h"
#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_library_file.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

struct DrawRequest;

// Languages of the drawn texts; an index beyond them reads as language 0.
inline constexpr uint32_t kMapLanguageCount = 12;
[[nodiscard]] uint32_t MapTextLanguage(uint32_t language);

// The features of one point category entry, read from the stream up to
// data_end.
void RenderPointFeatures(DrawRequest& request, MapLibraryFile& library, const CategoryTemplate& category,
                         MapDataStream& s, uint32_t data_end);

struct LabelStyle {
    bool show_label = false;
    uint16_t text_style = 0;
    bool draw_symbol = false;
    int32_t symbol_id = -1;
};
// The style of a point style's symbol, whose id in the symbol library the
// caller has looked up, and of its label; also selects the label's font and
// colours on the canvas when it shows a label.
[[nodiscard]] LabelStyle SelectLabelStyle(DrawRequest& request, const PointSymbolPart& part, int32_t symbol_id);
// The label of a point drawn at pixel (x, y): moved by the style's label
// offset (in pixels, or in map units at the view scale) and, when `angled`,
// turned by the angle plus the view's rotation, folded upright. The text's
// line breaks are the caller's.
void DrawPointLabel(DrawRequest& request, const PointSymbolPart& part, const LabelStyle& label, int32_t x, int32_t y,
                    bool angled, int32_t angle_degrees, const CellString& text);
// The font of a label of that font size.
[[nodiscard]] int32_t LabelFont(uint16_t font_size);

// An angle in whole degrees brought into -90 to 90 by multiples of 180, so
// that labels never read upside down.
[[nodiscard]] int32_t FoldLabelAngle(int32_t degrees);

// "Exit <name>", or "Mile <number>" for a marker without an exit name.
[[nodiscard]] CellString ComposeExitLabel(const PointFeature& point);

// A direction of travel and a speed, drawn as an arrow with the speed.
struct NumericLabelValue {
    float speed = 0.0f;      // knots
    float direction = 0.0f;  // degrees
};
// With the speed unit of the requester's host (option 4).
void DrawNumericLabel(DrawRequest& request, const NumericLabelValue& value, GRPoint point, bool highlight);
// With the speed unit given: 0 miles per hour, 1 knots, 2 kilometres per hour;
// any other value shows miles per hour.
void DrawNumericLabelInUnit(DrawRequest& request, const NumericLabelValue& value, GRPoint point, bool highlight,
                            int32_t speed_unit);
// The speed text of the label; empty at 100 or more.
[[nodiscard]] CellString SpeedLabelText(float knots, int32_t speed_unit, uint32_t language);
// The font of the speed label.
inline constexpr int32_t kSpeedLabelFont = 6;

}  // namespace qp
