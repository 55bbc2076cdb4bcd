// Pixel records, their byte form, packed points and sizes, and the palette.
#include "control/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/graphics/graphics_types.h"
#include "control/graphics/palette.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/runtime/memory/tests/counted_heap_probe.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace qp {
namespace {

using BitmapTest = test::CanvasTest;

// The halves are 16-bit two's complement for points: -2 becomes FFFE in the low half and 3 goes
// into the high one. For sizes they are unsigned: 640 is 0x280 and 480 is 0x1E0.
TEST(GraphicsTypes, PointsAndSizesPackWithXOrWidthInTheLowHalf) {
    EXPECT_EQ(GRPointPack({-2, 3}), 0x0003FFFEu);
    EXPECT_EQ(GRPointUnpack(0x8000FFFFu), (GRPoint{-1, -32768}));
    EXPECT_EQ(GRSizePack({640, 480}), 0x01E00280u);
    EXPECT_EQ(GRSizeUnpack(0x01E00280u), (GRSize{640, 480}));
    EXPECT_NE((GRSize{640, 480}), (GRSize{640, 479}));
}

TEST(Palette, MapKeepsPaletteIndexesAndTheThreeMarks) {
    const struct {
        uint8_t in, out;
    } cases[] = {{0, 0}, {63, 63}, {64, 0}, {100, 0}, {252, 0}, {253, 253}, {254, 254}, {255, 255}};
    // The inputs lie on both sides of each boundary, 63 and 64, then 252 and 253.
    for (const auto& c : cases) {
        EXPECT_EQ(PaletteMap(c.in), c.out) << int(c.in);
    }
}

TEST(Palette, EntriesAreBlueGreenRedZeroAndBlackFrom22On) {
    const auto& palette = GraphicsPalette();
    const PaletteEntry e16 = palette[16];
    const uint8_t expected16[4] = {255, 200, 140, 0};
    // Comparing raw bytes checks the order in memory, which reading the fields by name would not
    // show.
    EXPECT_EQ(std::memcmp(&e16, expected16, 4), 0);
    // Index 21 is the last coloured entry; its blue of 192 tells it from the plain yellow and
    // white.
    EXPECT_EQ(palette[21].red, 255);
    EXPECT_EQ(palette[21].blue, 192);
    for (int i = 22; i < kPaletteSize; ++i) {
        // The OR is 0 only if all three components are 0.
        EXPECT_EQ(palette[i].red | palette[i].green | palette[i].blue, 0) << i;
    }
}

TEST_F(BitmapTest, ImagesOfEmptySizeHaveNoBlockAndSharedBlocksAreCounted) {
    GRImage empty;
    // One zero dimension is enough to leave out the block, yet the other, 7, is kept in the size.
    ASSERT_TRUE(GRImageMake(empty, {0, 7}));
    EXPECT_FALSE(empty.pixels);
    EXPECT_EQ(empty.Size(), (GRSize{0, 7}));

    GRImage image;
    ASSERT_TRUE(GRImageMake(image, {3, 2}));
    EXPECT_TRUE(image.pixels);
    GRImage shared;
    // The shared view has another shape, 2 x 3 over a 3 x 2 block, but the same six pixels.
    GRImageShare(shared, {2, 3}, image.pixels);
    EXPECT_EQ(shared.pixels.Get(), image.pixels.Get());
    EXPECT_EQ(CountedHeapProbe::CountWord(image.pixels.Get()), -3);
}

TEST_F(BitmapTest, SettingASizeSetsStrideAndRowLengthAndDropsTheBlockWhenEmpty) {
    GRBitmap bitmap;
    ASSERT_TRUE(GRBitmapSetSize(bitmap, {5, 4}));
    EXPECT_EQ(bitmap.stride, 5);
    EXPECT_EQ(bitmap.row_length, 5);
    EXPECT_TRUE(bitmap.pixels);
    // The bitmap had a block of 20 pixels, so this also checks that it is let go when the size
    // becomes empty.
    ASSERT_TRUE(GRBitmapSetSize(bitmap, {5, 0}));
    EXPECT_FALSE(bitmap.pixels);
    EXPECT_EQ(bitmap.Size(), (GRSize{5, 0}));
}

TEST_F(BitmapTest, ASizeTheHeapCannotHoldLeavesTheBitmapEmpty) {
    GRBitmap bitmap;
    // The size asks for 4294836225 pixels. After the failure the size must be empty too, so that
    // nobody trusts dimensions without pixels behind them.
    EXPECT_FALSE(GRBitmapSetSize(bitmap, {65535, 65535}));
    EXPECT_FALSE(bitmap.pixels);
    EXPECT_EQ(bitmap.Size(), (GRSize{}));
}

TEST_F(BitmapTest, ByteFormIsWidthHeightAndRows) {
    GRBitmap bitmap;
    ASSERT_TRUE(GRBitmapSetSize(bitmap, {3, 2}));
    const uint8_t pixels[6] = {1, 2, 3, 4, 5, 255};
    std::memcpy(bitmap.pixels.Get(), pixels, 6);
    MemoryStream out;
    WriteGRBitmap(out, bitmap);
    ASSERT_FALSE(out.Failed());
    // Width and height are 16-bit words, low byte first, followed by the six pixels row by row:
    // ten bytes in all.
    const std::vector<uint8_t> expected = {3, 0, 2, 0, 1, 2, 3, 4, 5, 255};
    EXPECT_EQ(std::vector<uint8_t>(out.Buffer(), out.Buffer() + out.WritePosition()), expected);

    ChunkedStream in(expected, 3);
    GRBitmap back;
    // Reading the same bytes back also sets the stride, which the byte form does not hold.
    ReadGRBitmap(in, back);
    ASSERT_FALSE(in.Failed());
    EXPECT_EQ(back.Size(), (GRSize{3, 2}));
    EXPECT_EQ(back.stride, 3);
    EXPECT_EQ(std::memcmp(back.pixels.Get(), pixels, 6), 0);
}

TEST_F(BitmapTest, ReadingRefusesSizesTheStreamDoesNotHold) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {3},                             // no size
        {3, 0, 2, 0, 1, 2, 3, 4, 5},     // one pixel short
        {0xFF, 0xFF, 0xFF, 0xFF, 1, 2},  // 4 G pixels claimed
    };
    for (const auto& bytes : inputs) {
        ChunkedStream in(bytes, 4);
        GRBitmap bitmap;
        // The bitmap starts out with a size and a block, so that the checks below show a failed
        // read clearing them and not just leaving an empty record empty.
        ASSERT_TRUE(GRBitmapSetSize(bitmap, {2, 2}));
        ReadGRBitmap(in, bitmap);
        EXPECT_TRUE(in.Failed());
        EXPECT_FALSE(bitmap.pixels);
        EXPECT_EQ(bitmap.Size(), (GRSize{}));
    }
    // Width 0 and height 9 call for no pixel bytes, so the four bytes of the size make a complete
    // bitmap.
    ChunkedStream empty_in(std::vector<uint8_t>{0, 0, 9, 0}, 4);
    GRBitmap empty;
    ReadGRBitmap(empty_in, empty);
    EXPECT_FALSE(empty_in.Failed());
    EXPECT_EQ(empty.Size(), (GRSize{0, 9}));
}

}  // namespace
}  // namespace qp
