// XOR drawing emulated over the 16-colour palette: a pixel and the line colour
// are each taken as their nearest palette colour, and the indexes are XORed.
#pragma once

#include <array>

#include "platform/gdi/gdi_types.h"

namespace pendrow {

inline constexpr std::array<platform::COLORREF, 16> kXorPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xA0A0A0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// The palette index numerically nearest to `colour`; a tie goes to the higher index.
[[nodiscard]] int NearestPaletteIndex(platform::COLORREF colour);

// What a XOR line of `line_colour` draws over a pixel of `pixel_colour`.
[[nodiscard]] platform::COLORREF XorColour(platform::COLORREF pixel_colour, platform::COLORREF line_colour);

}  // namespace pendrow
