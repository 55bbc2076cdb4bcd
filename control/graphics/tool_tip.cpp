// The tool-tip box.
#include "control/graphics/tool_tip.h"

#include <algorithm>
#include <cstdint>

#include "control/graphics/font_table.h"
#include "control/graphics/text_layout.h"

namespace qp {
namespace {

constexpr int32_t kToolTipAreaStyle = 20;

}  // namespace

int32_t DrawToolTipBox(GRCanvas& canvas, const CellString& tool_tip_text, [[maybe_unused]] int32_t x1, int32_t y1,
                       int32_t x2, int32_t y2) {
    if (tool_tip_text.length == 0) {
        return 1;
    }
    const GRSize size = canvas.Size();
    CellString wrapped;
    const TextExtent extent = WrapText(*FontTableEntry(kToolTipFont), tool_tip_text, kToolTipWidth, wrapped);
    const int32_t width = extent.width + 2 * kToolTipMargin;
    const int32_t height = extent.height + 2 * kToolTipMargin;
    // In 64 bits: the object's rectangle may lie anywhere in 32 bits.
    int64_t left = int64_t{x2} + 1;
    if (left + width > size.width) {
        left = size.width - width;
        if (left < 0) {
            return 0;
        }
    }
    int64_t top = int64_t{y1} - height;
    if (top < 0) {
        top = int64_t{y2} + 1;
    }
    if (top + height > size.height) {
        return 0;
    }
    // The box's edges go to the canvas calls no further than one pixel off
    // the canvas: the pixels drawn and the clip rectangle stay the same.
    const auto near = [](int64_t v, int32_t extent) {
        return static_cast<int16_t>(std::clamp<int64_t>(v, -1, std::min<int32_t>(extent, INT16_MAX)));
    };
    const auto near_x = [&](int64_t v) { return near(v, size.width); };
    const auto near_y = [&](int64_t v) { return near(v, size.height); };
    const int16_t box_left = near_x(left);
    const int16_t box_top = near_y(top);
    const int16_t box_right = near_x(left + width - 1);
    const int16_t box_bottom = near_y(top + height - 1);
    canvas.SetClipRegion(box_left, box_top, box_right, box_bottom);
    canvas.SetSchemeColor(kColorPen, 12);
    canvas.SetSchemeColor(1, 12);
    canvas.SetSchemeColor(kColorFill, 11);
    canvas.DrawArea(box_left, box_top, box_right, box_bottom, kToolTipAreaStyle);
    canvas.SetFont(kToolTipFont);
    // Both fit: the box lies left of the canvas's right edge, and its top at
    // least its own height below the 32-bit end.
    canvas.DrawText(static_cast<int32_t>(left + kToolTipMargin), static_cast<int32_t>(top + kToolTipMargin), 0, 0,
                    wrapped);
    canvas.SetSchemeColor(1, 7);
    canvas.SetSchemeColor(kColorFill, 6);
    return 1;
}

}  // namespace qp
