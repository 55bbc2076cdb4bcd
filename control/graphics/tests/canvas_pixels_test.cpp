// Pixels, spans, fills, images, and copying, moving, scaling and splitting
// areas.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

#include "control/graphics/canvas.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp {
namespace {

using CanvasPixelsTest = test::CanvasTest;

// Draws on canvases of a few pixels and compares the whole result with a picture, so a stray pixel
// fails a test as surely as a missing one. MakeCanvas sets pen 1 and fill 2, which is why lines
// show as 1 unless a test changes the pen. The later tests call SplitWrapped, BlitPixels and
// CopyPixels directly, without a canvas or the fixture's leak check. The long-row tests work out
// each expected pixel with a small rule of their own and compare it with what BlitPixels wrote.
TEST_F(CanvasPixelsTest, SpansAndPixels) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(6, 5);
    // Arguments are x, y, x, and both ends are drawn: columns 1 to 4 of row 0.
    canvas->DrawHLine(1, 0, 4);
    canvas->DrawHLine(10, 5, 9);  // reversed: nothing
    canvas->DrawHLine(3, 1, 2);
    canvas->DrawVLine(0, 1, 3);
    canvas->DrawVLine(5, 2, 1);  // ends one above its start: nothing
    canvas->SetColor(kColorPen, 3);
    canvas->PlotPixel(5, 4);
    canvas->PlotClipped2x2(2, 2);
    // Two inclusive corners and a colour: columns 4 and 5 of row 2 become 9.
    canvas->FillRect(4, 2, 5, 2, 9);
    canvas->FillRect(4, 3, 5, 2, 9);  // rows reversed: nothing
    EXPECT_EQ(canvas->state.colors[kColorPen], 3) << "FillRect gives the pen colour back";
    EXPECT_CANVAS(*canvas, R"(
        .1111.
        1.....
        1.3399
        1.33..
        .....3
    )");
}

TEST_F(CanvasPixelsTest, ClippedSpansOrderTheirEndsAndStopAtTheClipRectangle) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(6, 6);
    canvas->SetClipRegion(1, 1, 4, 4);
    // The ends are swapped to -3 and 5, then cut to columns 1 to 4.
    canvas->DrawHLineClipped(5, 1, -3);
    canvas->DrawHLineClipped(0, 0, 5);  // above the clip rectangle
    // Rows 3 to 9 once ordered, of which 3 and 4 lie inside the clip rectangle.
    canvas->DrawVLineClipped(2, 9, 3);
    canvas->DrawVLineClipped(5, 0, 5);  // right of it
    canvas->PlotClipped(4, 4);
    canvas->PlotClipped(5, 5);
    canvas->PlotClipped2x2(3, 3);
    EXPECT_CANVAS(*canvas, R"(
        ......
        .1111.
        ......
        ..111.
        ..111.
        ......
    )");
}

TEST_F(CanvasPixelsTest, RawOperationsDropWhatFallsOffTheCanvas) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 3);
    canvas->DrawArea(-5, -5, 20, 20, 23);
    // The canvas is already full of colour 1, so this checks that far-off ends do no harm, not
    // where the line runs.
    canvas->DrawLine(-30000, 1, 30000, 1, kLineStyleTriple, false);
    EXPECT_CANVAS(*canvas, "1111\n1111\n1111\n");
    canvas->FillRect(0, 0, 3, 2, 0);
    canvas->PlotPixel(-1, 0);
    canvas->PlotPixel(4, 0);
    canvas->PlotPixel(0, 3);
    canvas->DrawHLine(-5, 0, 1);
    canvas->DrawHLine(2, 2, 100);
    canvas->DrawHLine(0, -1, 3);
    canvas->DrawVLine(3, -4, 0);
    canvas->DrawVLine(-1, 0, 2);
    canvas->FillRect(-10, 1, -1, 1, 5);
    // Spans every 16-bit row number, yet only column 2 of the three canvas rows changes. It also
    // overwrites the 1 that DrawHLine left at (2, 2).
    canvas->FillRect(2, -32768, 2, 32767, 4);
    EXPECT_CANVAS(*canvas, R"(
        1141
        ..4.
        ..41
    )");
}

TEST_F(CanvasPixelsTest, PatternPixelsRepeatThePatternAndSkipTransparentOnes) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(5, 3);
    canvas->state.fill_pattern = CountedNew<GRBitmap>();
    ASSERT_TRUE(GRBitmapSetSize(*canvas->state.fill_pattern, {2, 2}));
    const uint8_t pattern[4] = {3, 255, 4, 5};
    // Fills the pattern row by row: 3 and 255 above, 4 and 5 below.
    std::memcpy(canvas->state.fill_pattern->pixels.Get(), pattern, 4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The pattern repeats from the canvas origin: (3, 1) takes column 3 % 2 = 1 of row 1,
            // which is 5. At (1, 0) it meets 255 and leaves the canvas at 0.
            canvas->PatternPixel(x, y);
        }
    }
    EXPECT_CANVAS(*canvas, R"(
        3.3.3
        45454
        3.3.3
    )");
}

// Takes the pixels row by row. The list must not be longer than width * height, since the copy
// does not check it.
GRImage Image(int width, int height, std::initializer_list<uint8_t> pixels) {
    GRImage image;
    EXPECT_TRUE(GRImageMake(image, {static_cast<uint16_t>(width), static_cast<uint16_t>(height)}));
    std::copy(pixels.begin(), pixels.end(), image.pixels.Get());
    return image;
}

TEST_F(CanvasPixelsTest, DrawBitmapMapsItsPixelsAndHonoursTransparencyOnlyWhenAsked) {
    const GRImage image = Image(3, 2, {255, 254, 253, 100, 7, 8});
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(8, 2);
    canvas->SetColor(kColorPen, 6);
    // Without transparency 253, 254 and 255 are stored as they are, while colour 100 becomes 0.
    canvas->DrawBitmap(0, 0, image, false);
    // With transparency 255 leaves the canvas alone and 254 becomes the pen colour 6. 253 still
    // stays 253 here, unlike in a transparent CopyArea.
    canvas->DrawBitmap(4, 0, image, true);
    canvas->DrawBitmap(7, 1, GRImage{}, true);
    EXPECT_CANVAS(*canvas, R"(
        ~@%..6%.
        .78..78.
    )");
}

TEST_F(CanvasPixelsTest, DrawBitmapIsCutToTheClipRectangle) {
    const GRImage image = Image(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    canvas->SetClipRegion(1, 1, 3, 2);
    // Image column 2 lands on canvas column 1. Its 3 falls on row 0, above the clip rectangle, so
    // only 6 and 9 appear.
    canvas->DrawBitmap(-1, 0, image, false);
    canvas->DrawBitmap(2, 2, image, false);
    EXPECT_CANVAS(*canvas, R"(
        ....
        .6..
        .912
        ....
    )");
}

TEST_F(CanvasPixelsTest, CopyAreaFillsWhatLiesOutsideTheSourceWithTheFillColour) {
    CountedPtr<GRCanvas> source = test::MakeCanvas(10, 2);
    test::Paint(*source, R"(
        123456789a
        bcdefghijk
    )");
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(6, 4);
    canvas->SetColor(kColorFill, 15);
    // Arguments are width, height, source, source corner, target corner and transparency. Columns
    // 8 and 9 exist in the source, while 10 and 11 do not and become 15, shown as 'f'.
    canvas->CopyArea(4, 2, source->bitmap, 8, 0, 1, 0, false);
    // Source column -1 and source row 2 are both missing, so the left column and the whole second
    // row are filled.
    canvas->CopyArea(3, 2, source->bitmap, -1, 1, 0, 2, false);
    EXPECT_CANVAS(*canvas, R"(
        .9aff.
        .jkff.
        fbc...
        fff...
    )");
}

TEST_F(CanvasPixelsTest, TransparentCopiesReplaceTheMarksAndSkipTransparentPixels) {
    CountedPtr<GRCanvas> source = test::MakeCanvas(4, 1);
    test::Paint(*source, "~3..");
    source->bitmap.Row(0)[2] = 254;
    source->bitmap.Row(0)[3] = 253;
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(5, 1);
    test::Paint(*canvas, "99999");
    canvas->SetColor(kColorPen, 4);
    canvas->SetColor(kColorFill, 5);
    canvas->SetClipRegion(0, 0, 3, 0);
    // The four source pixels go to columns 1 to 4: 255 keeps the 9, 3 is copied, and 254 becomes
    // the pen colour 4. 253 falls on column 4, outside the clip rectangle, so the 9 there stays.
    canvas->CopyArea(4, 1, source->bitmap, 0, 0, 1, 0, true);
    EXPECT_CANVAS(*canvas, "99349");
}

TEST_F(CanvasPixelsTest, MoveAreaShiftsWithinTheCanvasWhateverTheOverlap) {
    const char* start = R"(
        12345
        6789a
        bcdef
        ghijk
    )";
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(5, 4);
    test::Paint(*canvas, start);
    // Source and target overlap: row 1 is both read and written. Its 678 must reach row 2 before
    // 123 replaces it.
    canvas->MoveArea(0, 0, 2, 1, 1, 1);
    EXPECT_CANVAS(*canvas, R"(
        12345
        6123a
        b678f
        ghijk
    )");
    test::Paint(*canvas, start);
    // The opposite direction, where the upper rows have to be moved first.
    canvas->MoveArea(1, 1, 4, 3, -1, -1);
    EXPECT_CANVAS(*canvas, R"(
        789a5
        cdefa
        hijkf
        ghijk
    )");
    test::Paint(*canvas, start);
    canvas->MoveArea(2, 0, 4, 3, 3, 0);  // nothing lands on the canvas
    canvas->MoveArea(0, 0, 4, 3, 0, 0);
    // Only (0, 0) to (1, 1) can be read, and it lands at (2, 2). Targets whose source is off the
    // canvas keep their pixels, whereas CopyArea would fill them.
    canvas->MoveArea(-3, -3, 1, 1, 2, 2);  // the source's off-canvas part is not read
    EXPECT_CANVAS(*canvas, R"(
        12345
        6789a
        bc12f
        gh67k
    )");
}

TEST_F(CanvasPixelsTest, ScaleAreaRepeatsOrDropsRowsAndColumns) {
    const char* start = R"(
        1234
        5678
        9abc
        defg
    )";
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    test::Paint(*canvas, start);
    // Target column x shows source column x * 1 / 2, so columns 0 to 3 show 0, 0, 1, 1. The result
    // must come from the original pixels although the area is scaled in place.
    canvas->ScaleArea(0, 0, 3, 3, 1, 2, 1, 1);
    EXPECT_CANVAS(*canvas, R"(
        1122
        5566
        99aa
        ddee
    )");
    test::Paint(*canvas, start);
    // Row y shows source row y * 2, so row 1 shows row 2. Rows 2 and 3 would need rows 4 and 6,
    // outside the area, and stay as they were.
    canvas->ScaleArea(0, 0, 3, 3, 3, 3, 2, 1);
    EXPECT_CANVAS(*canvas, R"(
        1234
        9abc
        9abc
        defg
    )");
    test::Paint(*canvas, start);
    canvas->ScaleArea(1, 1, 3, 3, 0, 5, -2, 1);  // scales that are not positive change nothing
    EXPECT_CANVAS(*canvas, start);
}

TEST_F(CanvasPixelsTest, DisplayingACanvasKeepsItsPixels) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(3, 3);
    uint8_t* before = canvas->bitmap.pixels.Get();
    canvas->DisplayCanvas();
    // Compares addresses: the canvas must go on using the same pixel block, and pixel_address must
    // still point to it.
    EXPECT_EQ(canvas->bitmap.pixels.Get(), before);
    EXPECT_EQ(canvas->pixel_address, before);
}

TEST(SplitWrapped, PiecesStartAgainAtColumnAndRowZero) {
    const GRSize canvas{10, 8};
    // Positions are first brought onto the 10 x 8 canvas: -25 becomes 5, and (12, -1) becomes (2,
    // 7). The block at (9, 7) crosses both edges and gives four pieces, in the order corner,
    // wrapped columns, wrapped rows, both. A width of 15 is cut to 10 so that no piece overlaps
    // another, and an empty size gives none.
    const struct {
        int32_t x, y, w, h;
        std::vector<GRRect> pieces;
    } cases[] = {
        {2, 3, 4, 2, {{2, 3, 4, 2}}},
        {8, 1, 4, 2, {{8, 1, 2, 2}, {0, 1, 2, 2}}},
        {-3, 6, 2, 4, {{7, 6, 2, 2}, {7, 0, 2, 2}}},
        {9, 7, 3, 3, {{9, 7, 1, 1}, {0, 7, 2, 1}, {9, 0, 1, 2}, {0, 0, 2, 2}}},
        {12, -1, 1, 1, {{2, 7, 1, 1}}},
        {0, 0, 15, 3, {{0, 0, 10, 3}}},
        {-25, 0, 1, 1, {{5, 0, 1, 1}}},
        {0, 0, 0, 3, {}},
    };
    for (const auto& c : cases) {
        const WrappedPieces result = SplitWrapped(c.x, c.y, c.w, c.h, canvas);
        // Stops the test on a wrong count, since the loop below indexes c.pieces by result.count.
        ASSERT_EQ(result.count, static_cast<int32_t>(c.pieces.size())) << c.x << "," << c.y;
        for (int32_t i = 0; i < result.count; ++i) {
            EXPECT_EQ(result.pieces[i], c.pieces[i]) << c.x << "," << c.y << " piece " << i;
        }
    }
}

TEST(PixelCopy, BlitAndCopyWorkBetweenDifferentStrides) {
    const uint8_t source[6] = {254, 253, 255, 1, 2, 3};
    uint8_t blit[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The last two arguments replace 254 and 253, and 255 is skipped. Each target row has a fourth
    // byte beyond the copied width, which must stay 9.
    BlitPixels(blit, 4, source, 3, 3, 2, 7, 8);
    const uint8_t expected_blit[8] = {7, 8, 9, 9, 1, 2, 3, 9};
    EXPECT_EQ(std::memcmp(blit, expected_blit, 8), 0);
    uint8_t copy[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // A plain copy: marks and 255 arrive unchanged.
    CopyPixels(copy, 4, source, 3, 3, 2);
    const uint8_t expected_copy[8] = {254, 253, 255, 9, 1, 2, 3, 9};
    EXPECT_EQ(std::memcmp(copy, expected_copy, 8), 0);
    // Zero width, then zero height, must leave the target as it is.
    CopyPixels(copy, 4, source, 3, 0, 2);
    BlitPixels(copy, 4, source, 3, 3, 0, 7, 8);
    EXPECT_EQ(std::memcmp(copy, expected_copy, 8), 0);
}

// Long rows go eight pixels at a time while none is a mark or transparent;
// every pixel still follows the copy rules, wherever the marks fall, and a
// row copied onto itself a little to the right sees the pixels written before.
TEST(PixelCopy, LongRowsFollowTheRulesWhereverTheMarksFall) {
    // Two groups of eight pixels and a tail of five.
    constexpr int32_t kWidth = 21;
    const auto rule = [](uint8_t out, uint8_t p) -> uint8_t {
        // The marks are replaced before the test for 255, as a replacement may itself be
        // transparent.
        p = p == 254 ? 7 : p == 253 ? 8 : p;
        return p == 255 ? out : p;
    };
    // No mark at all, then the first and last pixel of each group of eight and of the tail.
    for (const int32_t marked : {-1, 0, 7, 8, 15, 16, 20}) {
        // 252 and 127 are ordinary colours and must be copied like the rest.
        for (const uint8_t mark : {uint8_t{253}, uint8_t{254}, uint8_t{255}, uint8_t{252}, uint8_t{127}}) {
            uint8_t source[kWidth];
            for (int32_t x = 0; x < kWidth; ++x) {
                // At most 20 * 11 = 220, so the planted value is the only possible mark.
                source[x] = static_cast<uint8_t>(x * 11 % 250);
            }
            if (marked >= 0) {
                source[marked] = mark;
            }
            uint8_t row[kWidth];
            std::memset(row, 9, sizeof row);
            BlitPixels(row, kWidth, source, kWidth, kWidth, 1, 7, 8);
            for (int32_t x = 0; x < kWidth; ++x) {
                EXPECT_EQ(row[x], rule(9, source[x])) << "mark " << int{mark} << " at " << marked << ", pixel " << x;
            }
        }
    }
    for (const int32_t shift : {-9, -3, 3, 9}) {
        // With the source at 10, shifts from -9 to 9 put the target between bytes 1 and 39, inside
        // the 41 bytes.
        uint8_t row[kWidth + 20];
        uint8_t expected[kWidth + 20];
        for (int32_t x = 0; x < kWidth + 20; ++x) {
            row[x] = expected[x] = static_cast<uint8_t>(x % 5 == 0 ? 254 : x * 7 % 250);
        }
        for (int32_t x = 0; x < kWidth; ++x) {
            // Works from left to right in the same array, so later reads see earlier writes. With
            // shift 3, the 254 at index 10 is written as 7 to 13, and that 7 is then read and
            // written to 16.
            expected[10 + shift + x] = rule(expected[10 + shift + x], expected[10 + x]);
        }
        BlitPixels(row + 10 + shift, kWidth, row + 10, kWidth, kWidth, 1, 7, 8);
        // Compares the whole buffer, so writes beside the target row show up too.
        EXPECT_EQ(std::memcmp(row, expected, sizeof row), 0) << "shifted by " << shift;
    }
}

// Rows of every mix, long runs of transparent pixels among them, with marks
// whose colours are themselves transparent or not, at every offset from the
// start of the row.
TEST(PixelCopy, MixedRowsFollowTheRulesWhateverTheMarksBecome) {
    constexpr int32_t kWidth = 77;
    // The fixed seed lets a failing round come up again on the next run.
    std::mt19937 random(5);
    const uint8_t values[] = {0, 1, 9, 127, 128, 252, 253, 254, 255};
    for (int32_t round = 0; round < 400; ++round) {
        // Each mark turns transparent on its own cycle, so all four combinations occur: both in
        // round 0, neither in round 1, only 253 in round 3 and only 254 in round 4.
        const uint8_t c254 = round % 4 == 0 ? 255 : 7;
        const uint8_t c253 = round % 3 == 0 ? 255 : 8;
        const auto rule = [&](uint8_t out, uint8_t p) -> uint8_t {
            p = p == 254 ? c254 : p == 253 ? c253 : p;
            return p == 255 ? out : p;
        };
        uint8_t source[kWidth];
        for (int32_t x = 0; x < kWidth;) {
            // A run of one value, long or short.
            const uint8_t v = values[random() % std::size(values)];
            // Up to 3 or up to 40 pixels, with even odds between the two limits.
            const auto run = static_cast<int32_t>(random() % (random() % 2 == 0 ? 3 : 40)) + 1;
            for (int32_t k = 0; k < run && x < kWidth; ++k, ++x) {
                // About one pixel in eight is drawn afresh, which breaks up the long runs.
                source[x] = random() % 8 == 0 ? values[random() % std::size(values)] : v;
            }
        }
        const auto start = static_cast<int32_t>(random() % 16);
        uint8_t row[kWidth];
        for (int32_t x = 0; x < kWidth; ++x) {
            // Gives 100 to 176, different in every column, so a skipped pixel shows whether its
            // own old value was kept.
            row[x] = static_cast<uint8_t>(100 + x);
        }
        BlitPixels(row + start, kWidth, source + start, kWidth, kWidth - start, 1, c254, c253);
        for (int32_t x = 0; x < kWidth; ++x) {
            const auto before = static_cast<uint8_t>(100 + x);
            // Pixels before start lie outside the copy and must be untouched.
            ASSERT_EQ(row[x], x < start ? before : rule(before, source[x])) << "round " << round << ", pixel " << x;
        }
    }
}

}  // namespace
}  // namespace qp
