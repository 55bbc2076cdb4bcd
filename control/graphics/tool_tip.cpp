// The tool-tip box.
#include "control/graphics/tool_tip.h"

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
    int32_t left = x2 + 1;
    if (left + width > size.width) {
        left = size.width - width;
        if (left < 0) {
            return 0;
        }
    }
    int32_t top = y1 - height;
    if (top < 0) {
        top = y2 + 1;
        if (top + height > size.height) {
            return 0;
        }
    }
    const int32_t right = left + width - 1;
    const int32_t bottom = top + height - 1;
    canvas.SetClipRegion(static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                         static_cast<int16_t>(bottom));
    canvas.SetSchemeColor(kColorPen, 12);
    canvas.SetSchemeColor(1, 12);
    canvas.SetSchemeColor(kColorFill, 11);
    canvas.DrawArea(static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                    static_cast<int16_t>(bottom), kToolTipAreaStyle);
    canvas.SetFont(kToolTipFont);
    canvas.DrawText(left + kToolTipMargin, top + kToolTipMargin, 0, 0, wrapped);
    canvas.SetSchemeColor(1, 7);
    canvas.SetSchemeColor(kColorFill, 6);
    return 0;
}

}  // namespace qp
