// Text drawn into a device context in its text colour, with one small built-in
// fixed-pitch font: 5 x 7 glyphs in cells of 6 x 9 pixels. Letters are drawn as
// capitals; characters the font lacks are drawn as an open box.
#pragma once

#include <string_view>

#include "platform/gdi/device_context.h"

namespace platform {

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr int kTextCellWidth = 6;
inline constexpr int kTextCellHeight = 9;

struct SIZE {
    int cx = 0;
    int cy = 0;
};

// The previous value; CLR_INVALID (or 0 for the mode) for a null handle.
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
// TRANSPARENT or OPAQUE; any other mode is refused (0).
int SetBkMode(HDC dc, int mode);

// The size in pixels of the text on one line.
[[nodiscard]] SIZE GetTextExtentPoint(std::string_view text);

// The text with its cells' upper-left corner at (x, y): the glyphs in the text
// colour, and with OPAQUE the rest of each cell in the background colour.
// Pixels outside the surface are skipped. False for a null handle.
bool TextOutA(HDC dc, int x, int y, std::string_view text);

}  // namespace platform
