// The font table: 28 slots indexed by FontID, each a built-in font or empty.
#pragma once

#include <cstdint>

namespace qp {

struct GRFont;

inline constexpr int32_t kFontTableSize = 28;

// The font in slot `font_id`; null for an empty slot or an id outside 0 to 27.
[[nodiscard]] const GRFont* FontTableEntry(int32_t font_id);

}  // namespace qp
