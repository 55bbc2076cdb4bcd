// Raster operations of a copy onto a device context, and text in a colour.
#include "platform/gdi/raster_ops.h"

#include <gtest/gtest.h>

#include "platform/gdi/text_out.h"
#include "platform/gdi/tests/gdi_picture.h"

namespace platform {
namespace {

TEST(RasterOps, EachOperationCombinesSourceAndDestinationBitByBit) {
    struct Case {
        uint32_t rop;
        COLORREF expected;
    };
    const COLORREF s = 0x00F0F00Fu;
    const COLORREF d = 0x00CC33AAu;
    const Case cases[] = {
        {SRCCOPY, s}, {SRCPAINT, s | d}, {SRCAND, s & d}, {SRCINVERT, s ^ d}, {MERGEPAINT, (~s | d) & 0x00FFFFFFu},
    };
    for (const auto& c : cases) {
        Bitmap target(1, 1, d);
        DeviceContext dc(target);
        EXPECT_TRUE(BitBlt(dc.Handle(), 0, 0, 1, 1, Bitmap(1, 1, s), 0, 0, c.rop)) << c.rop;
        EXPECT_EQ(target.Pixel(0, 0), c.expected) << std::hex << c.rop;
    }
    Bitmap target(1, 1, d);
    DeviceContext dc(target);
    EXPECT_FALSE(BitBlt(dc.Handle(), 0, 0, 1, 1, Bitmap(1, 1, s), 0, 0, 0x12345678));
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 1, 1, Bitmap(1, 1, s), 0, 0, SRCCOPY));
    EXPECT_EQ(target.Pixel(0, 0), d);
}

TEST(RasterOps, AMaskThenThePictureLeaveEverythingOutsideTheShapeAsItWas) {
    // The mask is black where the symbol is; the picture is the symbol on white.
    Bitmap mask(3, 3, kWhite);
    Bitmap symbol(3, 3, kWhite);
    for (int i = 0; i < 3; ++i) {
        mask.SetPixel(i, 1, kBlack);
        mask.SetPixel(1, i, kBlack);
        symbol.SetPixel(i, 1, kRed);
        symbol.SetPixel(1, i, kRed);
    }
    Bitmap target(5, 4, kBlue);
    DeviceContext dc(target);
    EXPECT_TRUE(BitBlt(dc.Handle(), 1, 0, 3, 3, mask, 0, 0, MERGEPAINT));
    EXPECT_TRUE(BitBlt(dc.Handle(), 1, 0, 3, 3, symbol, 0, 0, SRCAND));
    EXPECT_RASTER(Picture(target), R"(
        bbrbb
        brrrb
        bbrbb
        bbbbb
    )");
}

TEST(RasterOps, CopiesAreClippedToBothSurfaces) {
    Bitmap source(2, 2, kBlack);
    Bitmap target(3, 3, kWhite);
    DeviceContext dc(target);
    EXPECT_TRUE(BitBlt(dc.Handle(), -1, 2, 2, 2, source, 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dc.Handle(), 2, 0, 1000000, 1000000, source, 1, 1, SRCCOPY));
    EXPECT_TRUE(BitBlt(dc.Handle(), -2000000000, -2000000000, 2000000000, 2000000000, source, 0, 0, SRCCOPY));
    EXPECT_RASTER(Picture(target), R"(
        ..#
        ...
        #..
    )");
}

TEST(TextOut, DrawsGlyphsInTheTextColourAndCellsInTheBackgroundWhenOpaque) {
    Bitmap target(13, 9, kBlue);
    DeviceContext dc(target);
    EXPECT_EQ(SetTextColor(dc.Handle(), kRed), kBlack);
    EXPECT_EQ(SetBkMode(dc.Handle(), TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(dc.Handle(), 7), 0);
    EXPECT_TRUE(TextOutA(dc.Handle(), 0, 0, "l"));
    EXPECT_EQ(SetBkMode(dc.Handle(), OPAQUE), TRANSPARENT);
    EXPECT_EQ(SetBkColor(dc.Handle(), kBlack), kWhite);
    EXPECT_TRUE(TextOutA(dc.Handle(), 6, 0, "\x01"));
    EXPECT_RASTER(Picture(target), R"(
        bbbbbb######b
        rbbbbbrrrrr#b
        rbbbbbr###r#b
        rbbbbbr###r#b
        rbbbbbr###r#b
        rbbbbbr###r#b
        rbbbbbr###r#b
        rrrrrbrrrrr#b
        bbbbbb######b
    )");
    EXPECT_EQ(GetTextExtentPoint("AB").cx, 12);
    EXPECT_EQ(GetTextExtentPoint("AB").cy, 9);
    EXPECT_FALSE(TextOutA(nullptr, 0, 0, "A"));
}

}  // namespace
}  // namespace platform
