// The control's picture in a design view: a push-button frame with the control's
// bitmap, a chart plotter, at its centre.
#include <array>
#include <string_view>

#include "control/automation/quillane_ctrl.h"
#include "platform/gdi/frame_control.h"

namespace qp {
namespace {

// The sixteen colours of the bitmap, by their hexadecimal digit.
constexpr std::array<platform::COLORREF, 16> kPalette{
    platform::RGB(0, 0, 0),       platform::RGB(0, 0, 128),   platform::RGB(0, 128, 0),   platform::RGB(0, 128, 128),
    platform::RGB(128, 0, 0),     platform::RGB(128, 0, 128), platform::RGB(128, 128, 0), platform::RGB(192, 192, 192),
    platform::RGB(128, 128, 128), platform::RGB(0, 0, 255),   platform::RGB(0, 255, 0),   platform::RGB(0, 255, 255),
    platform::RGB(255, 0, 0),     platform::RGB(255, 0, 255), platform::RGB(255, 255, 0), platform::RGB(255, 255, 255),
};

// Bitmap 201: a plotter's case and keys around a screen of sea, land and a
// route.
constexpr std::array<std::string_view, CQuillaneCtrl::kPictureHeight> kPicture{
    "7777777777777777777777777", "7888888888888888888888887", "7800000000000000000000087", "7809999999999999222222087",
    "7809999999999992222222087", "78099999CC999992222AA2087", "780999999CC99922222AA2087", "7809999999CC9922222222087",
    "78099999999CC222222EE2087", "780999999999CC22222EE2087", "7809999999999CC222222A087", "78099999999999CC22222A087",
    "780999999999999CC222A2087", "7809999999999922CC2A22087", "78099999999999222CC222087", "7809999999999222222CC2087",
    "7800000000000000000000087", "7888888888888888888888887", "7888888888888888888888887", "788FF88FF88FF88FF88FF8887",
    "788FF88FF88FF88FF88FF8887", "7888888888888888888888887", "7788888888888888888888877", "7777777777777777777777777",
};

constexpr bool PictureIsWhole() {
    for (const std::string_view row : kPicture) {
        if (row.size() != static_cast<size_t>(CQuillaneCtrl::kPictureWidth)) {
            return false;
        }
    }
    return true;
}
static_assert(PictureIsWhole());

int32_t PaletteIndex(char digit) {
    return digit <= '9' ? digit - '0' : digit - 'A' + 10;
}

// Halves rounded toward minus infinity, for bounds that lie partly off the
// surface.
int32_t FloorHalf(int64_t v) {
    return static_cast<int32_t>(v >= 0 ? v / 2 : -((-v + 1) / 2));
}

}  // namespace

void CQuillaneCtrl::OnDraw(platform::HDC dc, const platform::RECT& bounds, const platform::RECT&) {
    (void)platform::DrawFrameControl(dc, bounds, platform::DFC_BUTTON, platform::DFCS_BUTTONPUSH);
    const int32_t left = FloorHalf(int64_t{bounds.left} + bounds.right - kPictureWidth);
    const int32_t top = FloorHalf(int64_t{bounds.top} + bounds.bottom - kPictureHeight);
    for (int32_t y = 0; y < kPictureHeight; ++y) {
        for (int32_t x = 0; x < kPictureWidth; ++x) {
            const char digit = kPicture[static_cast<size_t>(y)][static_cast<size_t>(x)];
            (void)platform::SetPixelV(dc, left + x, top + y, kPalette[static_cast<size_t>(PaletteIndex(digit))]);
        }
    }
}

}  // namespace qp
