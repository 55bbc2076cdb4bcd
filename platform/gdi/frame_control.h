// Frame controls: the three-dimensional frames of standard controls, drawn in
// the system's classic colours.
#pragma once

#include <cstdint>

#include "platform/gdi/device_context.h"

namespace platform {

inline constexpr uint32_t DFC_BUTTON = 4;
inline constexpr uint32_t DFCS_BUTTONPUSH = 0x10;

// The classic colours of three-dimensional frames.
inline constexpr COLORREF kColor3DFace = RGB(192, 192, 192);
inline constexpr COLORREF kColor3DHighlight = RGB(255, 255, 255);
inline constexpr COLORREF kColor3DLight = RGB(223, 223, 223);
inline constexpr COLORREF kColor3DShadow = RGB(128, 128, 128);
inline constexpr COLORREF kColor3DDarkShadow = RGB(0, 0, 0);

// A raised push button over the rectangle: its face filled, a light outer and
// inner edge at the top and left, a dark outer and inner edge at the bottom and
// right. Pixels outside the surface are skipped. False for a null handle or a
// kind or state other than DFC_BUTTON with DFCS_BUTTONPUSH.
bool DrawFrameControl(HDC dc, const RECT& rect, uint32_t kind, uint32_t state);

}  // namespace platform
