// The control's picture in a design view: the push-button frame over the
// bounds and the bitmap centred in them, also for bounds partly off the surface.
// With QP_PICTURE_DIR set, the picture is also written there as a PNG to look at.
#include <gtest/gtest.h>
#include <cstdlib>

#include "control/automation/tests/control_test_support.h"
#include "platform/automation/tests/ole_control_probe.h"
#include "platform/gdi/frame_control.h"
#include "testsupport/bitmap_png.h"

namespace qp::testing {
namespace {

using platform::RGB;

TEST(DesignPicture, AFrameWithTheBitmapAtTheCentre) {
    ControlRef control;
    int32_t width = 0, height = 0;
    platform::OleControlProbe::ControlSize(*control, width, height);
    EXPECT_EQ(width, 41);
    EXPECT_EQ(height, 40);
    platform::Bitmap surface(CQuillaneCtrl::kInitialWidth, CQuillaneCtrl::kInitialHeight, RGB(255, 0, 255));
    platform::DeviceContext dc(surface);
    ASSERT_EQ(control->Draw(dc.Handle(), {0, 0, 41, 40}), platform::S_OK);
    if (const char* dir = std::getenv("QP_PICTURE_DIR")) {
        EXPECT_TRUE(testsupport::WriteBitmapPng(surface, std::string(dir) + "/control_design_picture.png"));
    }
    EXPECT_EQ(surface.Pixel(0, 0), platform::kColor3DHighlight);
    EXPECT_EQ(surface.Pixel(40, 39), platform::kColor3DDarkShadow);
    EXPECT_EQ(surface.Pixel(1, 1), platform::kColor3DLight);
    EXPECT_EQ(surface.Pixel(39, 38), platform::kColor3DShadow);
    EXPECT_EQ(surface.Pixel(4, 4), platform::kColor3DFace);
    // The bitmap's corner at ((0 + 41 - 25) / 2, (0 + 40 - 24) / 2) = (8, 8):
    // its dark case outline starts one pixel in, its black screen frame two.
    EXPECT_EQ(surface.Pixel(9, 9), RGB(128, 128, 128));
    EXPECT_EQ(surface.Pixel(10, 10), RGB(0, 0, 0));
    EXPECT_EQ(surface.Pixel(11, 11), RGB(0, 0, 255));
}

TEST(DesignPicture, HalvesRoundTowardMinusInfinity) {
    ControlRef control;
    platform::Bitmap surface(20, 20, RGB(255, 0, 255));
    platform::DeviceContext dc(surface);
    // Left: (-10 + 14 - 25) / 2 = -10.5, so column -11; top: (-9 + 14 - 24) / 2 = -9.5, so row -10.
    ASSERT_EQ(control->Draw(dc.Handle(), {-10, -9, 14, 14}), platform::S_OK);
    // Row 16 of the bitmap, the screen's lower frame, lands at y = 6: black from
    // column 2 to 22 (x = -9 to 11), dark grey at column 23 (x = 12); row 17 is
    // the dark grey case. Beyond the bounds the surface is untouched.
    EXPECT_EQ(surface.Pixel(0, 6), RGB(0, 0, 0));
    EXPECT_EQ(surface.Pixel(11, 6), RGB(0, 0, 0));
    EXPECT_EQ(surface.Pixel(12, 6), RGB(128, 128, 128));
    EXPECT_EQ(surface.Pixel(0, 7), RGB(128, 128, 128));
    EXPECT_EQ(surface.Pixel(15, 6), RGB(255, 0, 255));
    EXPECT_EQ(control->Draw(nullptr, {0, 0, 1, 1}), platform::E_POINTER);
}

}  // namespace
}  // namespace qp::testing
