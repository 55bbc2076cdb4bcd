// A canvas as a device-independent bitmap: the block that GRCopyCanvas hands
// to the device context, made under the canvas's lock so that it holds one
// whole frame of what the drawing tasks copy into the canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "control/graphics/canvas.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib.h"

namespace qp {

// Rows of an 8-bit device-independent bitmap are padded to a multiple of 4.
[[nodiscard]] constexpr int32_t DibStride(int32_t width) {
    return (width + 3) / 4 * 4;
}

// The header, the 64 palette colours and the rows top down, in one
// zero-filled block; the rows start at DibPixelOffset. Empty for an empty
// canvas.
inline constexpr size_t kDibPixelOffset = sizeof(platform::BITMAPINFOHEADER) + 64 * sizeof(platform::RGBQUAD);
[[nodiscard]] std::vector<uint8_t> CanvasDib(GRCanvas& canvas);

// Copies the canvas into the context at (x, y): w x h pixels, whatever the
// context's size. False when the canvas is empty or the context refuses it.
[[nodiscard]] bool CopyCanvasToContext(GRCanvas& canvas, platform::HDC dc, int16_t x, int16_t y);

}  // namespace qp
