// The tool-tip box: a short text in a framed box beside the object it
// explains, kept inside the canvas.
#pragma once

#include <cstdint>

#include "control/graphics/canvas.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// Texts wider than this wrap.
inline constexpr int32_t kToolTipWidth = 314;
// Between the box's frame and its text.
inline constexpr int32_t kToolTipMargin = 3;

// Draws the text wrapped in font 14 in a box right of (x2) and above (y1) the
// object's rectangle, or below it (y2) when there is no room above; moved left
// to stay on the canvas. Returns 1 for an empty text, which draws nothing, and
// for a box drawn; 0 when there is no room for the box, which is then not
// drawn. Leaves the clip rectangle on the box and slots 1 and 5 at scheme
// colours 7 and 6.
int32_t DrawToolTipBox(GRCanvas& canvas, const CellString& tool_tip_text, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2);

}  // namespace qp
