// The encoder's output is read back by libpng, an independent decoder.
#include "testsupport/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include "testsupport/temp_dir.h"

namespace testsupport {
namespace {

TEST(PngWriter, LibpngReadsBackEveryPixel) {
    const int w = 5, h = 3;
    // A row is 17 bytes, 15 of picture and 2 of padding. The loop below leaves the padding at
    // 0xEE, a value no sample has.
    const size_t stride = w * 3 + 2;  // padded rows must not leak into the picture
    std::vector<uint8_t> rgb(stride * h, 0xEE);
    // Samples run from 0 to 2 * 40 + 14 = 94 and all differ, so swapped rows, columns or channels
    // would show.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            rgb[y * stride + x] = static_cast<uint8_t>(y * 40 + x);

    TempDir dir;
    const std::string path = dir.Path() + "/t.png";
    ASSERT_TRUE(WritePngRgb(path, w, h, rgb.data(), stride));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // Set between the two calls: beginning the read fills in the file's own format, and finishing
    // it converts to this one.
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, static_cast<png_uint_32>(w));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(h));
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, so row y starts at y * 15.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << image.message;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            EXPECT_EQ(back[y * w * 3 + x], rgb[y * stride + x]) << x << "," << y;
}

TEST(PngWriter, RefusesEmptyPicturesAndShortRows) {
    uint8_t px[3] = {};
    EXPECT_TRUE(EncodePngRgb(0, 1, px, 3).empty());
    EXPECT_TRUE(EncodePngRgb(1, 1, px, 2).empty());
    // The same pixel with a full row of 3 bytes, so only the path can make this fail.
    EXPECT_FALSE(WritePngRgb("/nonexistent-folder/x.png", 1, 1, px, 3));
}

}  // namespace
}  // namespace testsupport
