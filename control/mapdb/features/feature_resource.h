// A map feature that a search or hit test found, kept in the resource registry
// so that clients can name it by handle: its type, its name and, for points,
// the record that the map database's point getter answers.
#pragma once

#include <cstdint>

#include "control/mapdb/features/feature_stream_forms.h"
#include "control/mapdb/features/map_feature.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// MapFeatureType values.
inline constexpr uint32_t kFeatureEmpty = 0;
inline constexpr uint32_t kFeaturePoint = 1;
inline constexpr uint32_t kFeatureLine = 2;
inline constexpr uint32_t kFeatureArea = 3;
// Marked features that the message layer draws at a pixel of their own: a
// symbol (types 4 and 5), nothing (type 6), a direction arrow with its speed
// (type 7).
inline constexpr uint32_t kFeatureSymbolAtPixel = 4;
inline constexpr uint32_t kFeatureSecondSymbolAtPixel = 5;
inline constexpr uint32_t kFeatureNothingDrawn = 6;
inline constexpr uint32_t kFeatureArrowAtPixel = 7;
inline constexpr uint32_t kFeaturePointWithExit = 8;

class FeatureResource : public SharedResource {
public:
    uint32_t type = kFeatureEmpty;
    CellString name;
    // Points (types 1 and 8): position, symbol, attribute texts and value; its
    // name and type word are taken from the fields above.
    PointFeatureInfo point;
    // Points: the symbol library of `point.symbol`, the style chosen for the
    // point, the position's angle and level value, and whether the record
    // carried angles per position; with an exit label (type 8) the library
    // and the label's fields.
    int32_t symbol_library = 7;
    PointSymbolPart point_style;
    int16_t angle = 0;
    uint8_t level_value = 0;
    uint8_t label_angle = 0;
    uint16_t library_index = kNoLibraryIndex;
    FeatureLabel exit_label;
    // Lines: the map's Resolution, the record's value and the chosen style.
    uint16_t resolution = 0;
    float value = kMapNoValue;
    DrawStyle line_style;
    // Areas: the chosen style.
    AreaFillPart area_style;
    // Types 4, 5 and 7: the pixel they are drawn at (their symbol is
    // `point.symbol` in `symbol_library`); type 7: the speed in knots and the
    // direction in degrees of its arrow.
    int16_t pixel_x = 0;
    int16_t pixel_y = 0;
    float speed = 0.0f;
    float direction = 0.0f;
};

}  // namespace qp
