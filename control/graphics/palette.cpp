// The palette: 22 colours, the rest black.
#include "control/graphics/palette.h"

namespace qp {
namespace {

// Takes the components in red, green, blue order and stores them blue first, so Rgb(140, 200, 255)
// becomes the bytes 255, 200, 140, 0.
constexpr PaletteEntry Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {b, g, r, 0};
}

// The initialisers fill indexes 0 to 21; the other 42 entries take the members' default of zero.
constexpr std::array<PaletteEntry, kPaletteSize> kPalette = {
    Rgb(0, 0, 0),       Rgb(0, 0, 128),     Rgb(0, 128, 0),     Rgb(0, 128, 128),   Rgb(128, 0, 0),
    Rgb(128, 0, 128),   Rgb(128, 128, 0),   Rgb(192, 192, 192), Rgb(128, 128, 128), Rgb(0, 0, 255),
    Rgb(0, 255, 0),     Rgb(0, 255, 255),   Rgb(255, 0, 0),     Rgb(255, 0, 255),   Rgb(255, 255, 0),
    Rgb(255, 255, 255), Rgb(140, 200, 255), Rgb(180, 240, 180), Rgb(255, 200, 200), Rgb(255, 128, 0),
    Rgb(255, 230, 150), Rgb(255, 255, 192),
};

}  // namespace

const std::array<PaletteEntry, kPaletteSize>& GraphicsPalette() {
    return kPalette;
}

}  // namespace qp
