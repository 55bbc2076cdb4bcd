#include "platform/forms/twips.h"

#include <gtest/gtest.h>

#include "platform/forms/tests/twips_probe.h"

namespace platform {
namespace {

TEST(Twips, ConvertWithTheScreensTwipsPerPixel) {
    EXPECT_EQ(TwipsPerPixelX(), 15);
    EXPECT_EQ(TwipsToPixelsX(9495), 633);
    EXPECT_EQ(TwipsToPixelsY(6750), 450);
    EXPECT_EQ(TwipsToPixelsX(22.5), 2);  // 1.5 px rounds to the even 2
    EXPECT_EQ(TwipsToPixelsX(37.5), 2);  // 2.5 px rounds to the even 2
    EXPECT_EQ(PixelsToTwipsY(450), 6750);
    ScreenTwipsProbe::Set(12, 0);
    EXPECT_EQ(TwipsToPixelsX(9495), 791);  // 791.25
    EXPECT_EQ(TwipsPerPixelY(), 1);
    ScreenTwipsProbe::Set(kDefaultTwipsPerPixel, kDefaultTwipsPerPixel);
}

}  // namespace
}  // namespace platform
