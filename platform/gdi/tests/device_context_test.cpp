// Pixel access through a device context, and the PNG picture of a bitmap read
// back by libpng.
#include "platform/gdi/device_context.h"

#include <gtest/gtest.h>
#include <png.h>

#include "testsupport/bitmap_png.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

TEST(DeviceContext, SetsAndGetsPixelsInsideTheSurfaceOnly) {
    Bitmap bitmap(4, 3, RGB(255, 255, 255));
    DeviceContext dc(bitmap);
    EXPECT_EQ(GetPixel(dc.Handle(), 0, 0), 0xFFFFFFu);

    EXPECT_TRUE(SetPixelV(dc.Handle(), 3, 2, 0x123456u));
    EXPECT_EQ(GetPixel(dc.Handle(), 3, 2), 0x123456u);
    EXPECT_TRUE(SetPixelV(dc.Handle(), 0, 1, 0x7F0000FFu));  // flag byte is not a colour
    EXPECT_EQ(GetPixel(dc.Handle(), 0, 1), 0x0000FFu);

    // Each point lies one step past a different edge of the 4 x 3 surface while its other
    // coordinate stays valid, so that one bound is tested at a time.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}}) {
        EXPECT_EQ(GetPixel(dc.Handle(), x, y), CLR_INVALID) << x << "," << y;
        EXPECT_FALSE(SetPixelV(dc.Handle(), x, y, 0)) << x << "," << y;
    }
    EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
    EXPECT_FALSE(SetPixelV(nullptr, 0, 0, 0));
}

TEST(DeviceContext, BitmapHoldsDibWordsWithBlueInTheLowByte) {
    Bitmap bitmap(2, 2, RGB(1, 2, 3));
    DeviceContext dc(bitmap);
    ASSERT_TRUE(SetPixelV(dc.Handle(), 1, 1, RGB(0xAA, 0xBB, 0xCC)));
    // A COLORREF keeps red in its low byte and the stored words keep blue there: RGB(1, 2, 3) is
    // 0x030201 as a colour and 0x010203 here.
    EXPECT_EQ(bitmap.Bits()[0], 0x010203u);
    // Pixel (1, 1) of a bitmap 2 wide is word 1 * 2 + 1 = 3, as rows follow each other from the
    // top without padding.
    EXPECT_EQ(bitmap.Bits()[3], 0xAABBCCu);
}

TEST(DeviceContext, RefusesBitmapSizesOutsideItsLimits) {
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 5}, {Bitmap::kMaxDimension + 1, 1}, {20000, 20000}}) {
        Bitmap bitmap(w, h);
        // A refused size still gives an object, but an empty one; a context can be made on it, and
        // each pixel then counts as outside.
        EXPECT_TRUE(bitmap.IsEmpty()) << w << "x" << h;
        DeviceContext dc(bitmap);
        EXPECT_EQ(GetPixel(dc.Handle(), 0, 0), CLR_INVALID);
        EXPECT_FALSE(SetPixelV(dc.Handle(), 0, 0, 0));
    }
    EXPECT_FALSE(Bitmap(Bitmap::kMaxDimension, 1).IsEmpty());
}

TEST(DeviceContext, PngShowsEveryPixelInItsOwnColour) {
    Bitmap bitmap(3, 2, RGB(255, 255, 255));
    DeviceContext dc(bitmap);
    SetPixelV(dc.Handle(), 0, 0, RGB(255, 0, 0));
    SetPixelV(dc.Handle(), 1, 0, RGB(0, 255, 0));
    SetPixelV(dc.Handle(), 2, 1, RGB(0, 0, 255));

    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/dc.png";
    ASSERT_TRUE(testsupport::WriteBitmapPng(bitmap, path));
    png_image image{};
    // libpng checks the version before it reads, and the other fields must start as zero.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // Set after the header is read, because that call fills in the file's own format. libpng then
    // converts to three bytes a pixel, and PNG_IMAGE_SIZE below depends on it: 3 * 3 * 2 = 18
    // bytes.
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 3u);
    ASSERT_EQ(image.height, 2u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    const std::vector<uint8_t> expected = {255, 0,   0,   0,   255, 0,   255, 255, 255,  //
                                           255, 255, 255, 255, 255, 255, 0,   0,   255};
    EXPECT_EQ(rgb, expected);

    EXPECT_FALSE(testsupport::WriteBitmapPng(Bitmap(0, 0), dir.Path() + "/empty.png"));
}

}  // namespace
}  // namespace platform
