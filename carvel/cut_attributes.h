// The engine's attribute tables and view transform: what every segment reads
// for its corridor, its hit reach and its place on the screen.
#pragma once

#include <cstdint>

namespace carvel {

// A point in integer map units: x = MLon (east), y = MLat (north).
struct CutPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const CutPoint&, const CutPoint&) = default;
};

// A pen as the drawing makes it: style (0 solid, 2 dotted), width and colour
// (0x00BBGGRR).
struct CutPen {
    int32_t style = 0;
    int32_t width = 1;
    int32_t colour = 0;
};

// Stands in for a zero dx so that a vertical line still has a (huge) slope.
inline constexpr double kVerticalDx = 1e-8;

// Segment rows: a segment belongs to the row of its polyline's closed flag at
// the moment it was made.
inline constexpr int32_t kOpenRow = 0;
inline constexpr int32_t kClosedRow = 1;
inline constexpr int kRowCount = 2;

struct CutRowAttributes {
    int32_t node_size = 3;  // half-side of the node square, pixels
    CutPen node_pen{0, 1, 0};
    int32_t corridor_half_width = 10000;  // map units
    CutPen corridor_pen{2, 1, 0x0000FF};
    int32_t select_size = 3;  // distance of the select box from the segment, pixels
    CutPen select_pen{2, 1, 0xFF0000};
    CutPen connection_pen{2, 1, 0x00FF00};
    int32_t draw_line = 1;
    int32_t draw_select_box = 1;
    int32_t draw_corridor = 1;
    int32_t draw_nodes = 1;
};

struct CutAttributes {
    CutAttributes() { rows[kClosedRow].node_size = 13; }

    // Row attributes are stored as the caller gives them; a row number from
    // a caller is checked where it is used.
    CutRowAttributes rows[kRowCount];
    int32_t block_size = 0;
    CutPen block_pen{2, 1, 0x800080};
    int32_t draw_blocks = 1;

    // View: pixel rectangle (left and top always 0), map rectangle and
    // map units per pixel.
    int32_t view_right = 0;
    int32_t view_bottom = 0;
    double map_x0 = 0, map_y0 = 0, map_x1 = 0, map_y1 = 0;
    double scale = 0;

    [[nodiscard]] const CutRowAttributes& Row(int32_t row) const { return rows[row == kClosedRow ? 1 : 0]; }
};

}  // namespace carvel
