// The 64-colour palette of the graphics module and the palette map that turns
// any colour byte into a palette index.
#pragma once

#include <array>
#include <cstdint>

namespace qp {

inline constexpr int32_t kPaletteSize = 64;

// One palette entry in the order of a device-independent bitmap's colour table.
struct PaletteEntry {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t zero = 0;
};

[[nodiscard]] const std::array<PaletteEntry, kPaletteSize>& GraphicsPalette();

// 0 to 63 stay, 64 to 252 become 0, and 253, 254 and 255 keep their meaning.
[[nodiscard]] constexpr uint8_t PaletteMap(uint8_t color) {
    return color < kPaletteSize || color >= 253 ? color : 0;
}

}  // namespace qp
