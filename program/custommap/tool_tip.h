// The map feature tool tip's rules: when the master map may ask the control
// for the feature under the cursor, and where the tip box goes.
#pragma once

#include <cstdint>

namespace ktv {

// What the question depends on.
struct ToolTipQuestion {
    int32_t mode = 0;
    float cursor_x = 0;
    float cursor_y = 0;
    float asked_x = 0;
    float asked_y = 0;
    int32_t buttons_down = 0;
    bool drawing_border = false;
};

// False while a waypoint or an icon is moved or a stretch zoom dragged, while a
// mouse button is held or a border drawn, and when the cursor stands where the
// last question was asked.
[[nodiscard]] bool ToolTipMayAsk(const ToolTipQuestion& q);

// The tip box in twips: sized to the measured text (plus 5% and 60 twips each
// way), 240 twips below the cursor, right of it in the view's left half and
// left of it in the right half. px, py: the cursor's offset from the view's
// upper-left corner; view_left, view_top: the view's place in the window.
struct ToolTipBox {
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
};
[[nodiscard]] ToolTipBox PlaceToolTip(double text_width, double text_height, int32_t px, int32_t py, bool left_half,
                                      double view_left, double view_top);

}  // namespace ktv
