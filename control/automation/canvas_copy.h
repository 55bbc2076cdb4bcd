// A canvas copied into a device context through the graphics palette, under
// the canvas's lock so that the copy holds one whole frame of what the drawing
// tasks copy into the canvas.
#pragma once

#include <cstdint>

#include "control/graphics/canvas.h"
#include "platform/gdi/device_context.h"

namespace qp {

// Copies the canvas into the context at (x, y): w x h pixels, whatever the
// context's size. False when the canvas is empty or the context refuses it.
[[nodiscard]] bool CopyCanvasToContext(GRCanvas& canvas, platform::HDC dc, int16_t x, int16_t y);

}  // namespace qp
