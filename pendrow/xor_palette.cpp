/*
 * Turns each colour into a palette index by plain numeric distance, then XORs two such indexes to
 * find the colour drawn.
 */
#include "pendrow/xor_palette.h"

#include <cstdint>
#include <cstdlib>

namespace pendrow {

int NearestPaletteIndex(platform::COLORREF colour) {
    // Colours are compared as the signed 32-bit numbers the drawing calls carry.
    const int64_t value = static_cast<int32_t>(colour);
    int nearest = 0;
    int64_t nearest_distance = INT64_MAX;
    for (int i = 0; i < static_cast<int>(kXorPalette.size()); ++i) {
        const int64_t distance = std::llabs(static_cast<int64_t>(kXorPalette[i]) - value);
        // The palette is not in numeric order, so the scan covers it all.
        if (distance <= nearest_distance) {
            nearest = i;
            nearest_distance = distance;
        }
    }
    return nearest;
}

platform::COLORREF XorColour(platform::COLORREF pixel_colour, platform::COLORREF line_colour) {
    // Indexes 0 to 15 XOR to 0 to 15: white over red is 15 ^ 9 = 6, 0x808000.
    return kXorPalette[NearestPaletteIndex(pixel_colour) ^ NearestPaletteIndex(line_colour)];
}

}  // namespace pendrow
