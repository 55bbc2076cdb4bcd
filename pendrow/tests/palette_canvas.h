// A white bitmap with a device context for drawing tests, pictured as ASCII
// art: '.' for white, the palette index as a hex digit for the other palette
// colours, '?' for anything else.
#pragma once

#include <string>

#include "pendrow/xor_palette.h"
#include "platform/gdi/device_context.h"
#include "testsupport/ascii_raster.h"

namespace pendrow {

inline constexpr platform::COLORREF kWhite = 0xFFFFFF;
inline constexpr platform::COLORREF kRed = 0x0000FF;   // palette index 9
inline constexpr platform::COLORREF kBlue = 0xFF0000;  // palette index 12

class PaletteCanvas {
public:
    PaletteCanvas(int width, int height) : bitmap_(width, height, kWhite), dc_(bitmap_) {}

    [[nodiscard]] platform::HDC Dc() { return dc_.Handle(); }

    [[nodiscard]] std::string Ascii() const {
        return testsupport::RenderAscii(bitmap_.Width(), bitmap_.Height(), [this](int x, int y) {
            const platform::COLORREF colour = bitmap_.Pixel(x, y);
            if (colour == kWhite) {
                return '.';
            }
            for (size_t i = 0; i < kXorPalette.size(); ++i) {
                if (kXorPalette[i] == colour) {
                    return "0123456789ABCDEF"[i];
                }
            }
            return '?';
        });
    }

private:
    platform::Bitmap bitmap_;
    platform::DeviceContext dc_;
};

}  // namespace pendrow
