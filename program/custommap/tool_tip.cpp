// The map feature tool tip's rules.
#include "program/custommap/tool_tip.h"

#include "program/custommap/master_view.h"

namespace ktv {

bool ToolTipMayAsk(const ToolTipQuestion& q) {
    if (q.mode == kModeMoveIcon || q.mode == kModeMoveWaypoint || q.mode == kModeStretchZoom) {
        return false;
    }
    // Both coordinates must match exactly, so a move along one axis alone is enough to pass this
    // test.
    if (q.asked_y == q.cursor_y && q.asked_x == q.cursor_x) {
        return false;
    }
    return q.buttons_down == 0 && !q.drawing_border;
}

ToolTipBox PlaceToolTip(double text_width, double text_height, int32_t px, int32_t py, bool left_half,
                        double view_left, double view_top) {
    ToolTipBox box;
    box.Width = text_width * 1.05 + 60;
    box.Height = text_height * 1.05 + 60;
    // Needs the finished Width: with view_left 0, px 5000 and text 1000 wide, Width is 1110 and
    // Left is 5000 or 3890.
    box.Left = left_half ? view_left + px : view_left + px - box.Width;
    box.Top = view_top + py + 240;
    return box;
}

}  // namespace ktv
