// The font table. The built-in fonts come with text drawing; until then every
// slot is empty.
#include "control/graphics/font_table.h"

#include <array>

namespace qp {
namespace {

constexpr std::array<const GRFont*, kFontTableSize> kFontTable = {};

}  // namespace

const GRFont* FontTableEntry(int32_t font_id) {
    if (font_id < 0 || font_id >= kFontTableSize) {
        return nullptr;
    }
    return kFontTable[font_id];
}

}  // namespace qp
