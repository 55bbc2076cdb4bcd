// The font table: 28 slots indexed by FontID; slots 5, 6, 8 to 19 hold the
// built-in fonts, the others are empty.
#pragma once

#include <cstdint>

#include "control/graphics/font.h"

namespace qp {

inline constexpr int32_t kFontTableSize = 28;

// The fonts that the tool-tip box and the map's labels use.
inline constexpr int32_t kToolTipFont = 14;
inline constexpr int32_t kMapLabelFont = 9;

// The font in slot `font_id`; null for an empty slot or an id outside 0 to 27.
[[nodiscard]] const GRFont* FontTableEntry(int32_t font_id);

}  // namespace qp
