// Pens and the line and polygon calls that draw with them: a device context
// draws lines with its selected pen, from its current position for LineTo, and
// fills polygons with the white brush that every context holds.
#pragma once

#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_types.h"

namespace platform {

// Pen styles. A pen wider than one pixel draws solid whatever its style.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;

struct POINT {
    int x = 0;
    int y = 0;
};

// A pen. Pens made by CreatePen belong to the caller until DeleteObject; a
// device context only borrows them while they are selected.
struct GdiObject {
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
    bool stock = false;
    int selected = 0;  // device contexts that hold it
};
using HGDIOBJ = GdiObject*;
using HPEN = GdiObject*;

// A pen of the style (PS_…), width (pixels; below 1 counts as 1) and colour.
// An unknown style gives a null handle.
[[nodiscard]] HPEN CreatePen(int style, int width, COLORREF colour);

// Selects a pen into the context and returns the one it replaces (the stock
// black pen that every context starts with, when it had no other); null for
// a null handle or context.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a pen made by the caller. Refused (false) for the stock pen and for
// pens still selected into a context, which would otherwise be left pointing
// at nothing.
bool DeleteObject(HGDIOBJ object);

// Sets the current position; the previous one goes to `previous` when given.
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line with the current pen from the current position to (x, y), the last
// pixel left out, and (x, y) becomes the current position.
bool LineTo(HDC dc, int x, int y);
// Lines through the points in order with the current pen, the last pixel
// left out as by LineTo; the current position is neither used nor changed.
// False for fewer than two points.
bool Polyline(HDC dc, const POINT* points, int count);
// The polygon through the points, closed, filled with the context's white
// brush (alternate rule: pixels whose centres lie inside) and outlined with the
// current pen. False for fewer than two points.
bool Polygon(HDC dc, const POINT* points, int count);

}  // namespace platform
