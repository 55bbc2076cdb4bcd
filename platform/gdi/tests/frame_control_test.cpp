// Push-button frames: the two rings of edges and the face, the refused kinds,
// and rectangles far larger than the surface.
#include "platform/gdi/frame_control.h"

#include <gtest/gtest.h>
#include <cstdint>

namespace platform {
namespace {

TEST(FrameControl, APushButtonHasTwoRingsOfEdgesAroundItsFace) {
    Bitmap surface(6, 5, RGB(1, 2, 3));
    DeviceContext dc(surface);
    ASSERT_TRUE(DrawFrameControl(dc.Handle(), {0, 0, 6, 5}, DFC_BUTTON, DFCS_BUTTONPUSH));
    const COLORREF H = kColor3DHighlight, L = kColor3DLight, F = kColor3DFace, S = kColor3DShadow,
                   D = kColor3DDarkShadow;
    // The top and left edges are light, the bottom and right ones dark, and the dark edges take
    // the shared corners: (5, 0) and (0, 4) are D. Two rings leave a face of 2 x 1 pixels, at (2,
    // 2) and (3, 2).
    const COLORREF expected[5][6] = {
        {H, H, H, H, H, D}, {H, L, L, L, S, D}, {H, L, F, F, S, D}, {H, S, S, S, S, D}, {D, D, D, D, D, D},
    };
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(surface.Pixel(x, y), expected[y][x]) << x << "," << y;
        }
    }
}

TEST(FrameControl, OtherKindsAreRefusedAndHugeRectanglesAreClipped) {
    Bitmap surface(3, 3, RGB(1, 2, 3));
    DeviceContext dc(surface);
    EXPECT_FALSE(DrawFrameControl(dc.Handle(), {0, 0, 3, 3}, DFC_BUTTON, 0));
    EXPECT_FALSE(DrawFrameControl(nullptr, {0, 0, 3, 3}, DFC_BUTTON, DFCS_BUTTONPUSH));
    // A refused call must not have drawn anything first.
    EXPECT_EQ(surface.Pixel(1, 1), RGB(1, 2, 3));
    // The width of this rectangle is 2^32 - 1, which an int cannot hold. The surface lies far
    // inside both rings, so each of its pixels shows the face.
    ASSERT_TRUE(
        DrawFrameControl(dc.Handle(), {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, DFC_BUTTON, DFCS_BUTTONPUSH));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(surface.Pixel(x, y), kColor3DFace);
        }
    }
}

}  // namespace
}  // namespace platform
