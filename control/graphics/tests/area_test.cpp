// The area styles as golden rasters, their minimum sizes, and the state they
// give back.
#include <gtest/gtest.h>

#include <cstring>

#include "control/graphics/canvas.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp {
namespace {

using AreaTest = test::CanvasTest;

// Colour slot n holds colour n for the slots the areas use, so that each
// pixel shows which slot painted it.
CountedPtr<GRCanvas> AreaCanvas(int width, int height) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(width, height);
    // None of these colours is 0, so a painted pixel differs from an untouched one.
    for (int32_t slot : {5, 6, 7, 8, 9, 11, 13}) {
        canvas->SetColor(slot, slot);
    }
    return canvas;
}

// Styles 12 and 23 are not in the table: the first needs a pattern and the second more room, so
// each has a test of its own.
TEST_F(AreaTest, EachStyleOnASixByFiveRectangle) {
    // Raised: the outer ring is 9 at the top and left and 6 at the bottom and right, the inner
    // ring 7 and 8, around a fill of 5.
    const char* raised = "999996\n977786\n975586\n988886\n666666\n";
    // Sunken: the outer ring is 8 at the top and left and 9 at the bottom and right, the inner
    // ring 6 and 7.
    const char* sunken = "888889\n866679\n865579\n877779\n999999\n";
    const struct {
        int32_t style;
        const char* picture;
    } cases[] = {
        {0, "555555\n555555\n555555\n555555\n555555\n"},
        {1, "bbbbbb\nbbbbbb\nbbbbbb\nbbbbbb\nbbbbbb\n"},
        {2, "dddddd\ndddddd\ndddddd\ndddddd\ndddddd\n"},
        {3, raised},
        {4, "999996\n977786\n97bb86\n988886\n666666\n"},
        {5, "999996\n977786\n97dd86\n988886\n666666\n"},
        {6, sunken},
        {7, "888889\n866679\n86bb79\n877779\n999999\n"},
        {8, "888889\n866679\n86dd79\n877779\n999999\n"},
        {9, "888889\n866679\n86..79\n877779\n999999\n"},
        {10, "999996\n977786\n97..86\n988886\n666666\n"},
        {11, "88888.\n877787\n87..87\n888887\n.77777\n"},
        {13, "111111\n1....1\n1....1\n1....1\n111111\n"},
        {14, "777776\n755556\n755556\n755556\n666666\n"},
        {15, "777776\n7bbbb6\n7bbbb6\n7bbbb6\n666666\n"},
        {16, "777776\n7dddd6\n7dddd6\n7dddd6\n666666\n"},
        {17, "888887\n855557\n855557\n855557\n777777\n"},
        {18, "888887\n8bbbb7\n8bbbb7\n8bbbb7\n777777\n"},
        {19, "888887\n8dddd7\n8dddd7\n8dddd7\n777777\n"},
        {20, "111111\n155551\n155551\n155551\n111111\n"},
        {21, ".8888.\n866668\n799997\n777777\n.7777.\n"},
        {22, ".8877.\n886977\n886977\n886977\n.8877.\n"},
        {24, "777777\n766667\n765567\n766667\n777777\n"},
        {25, "......\n......\n......\n......\n......\n"},
        {26, "555555\n555555\n555555\n555555\n555555\n"},
        {-1, "555555\n555555\n555555\n555555\n555555\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        // A new canvas for each style, so that a style which leaves pixels unpainted shows them as
        // dots and not as the previous style's colours.
        CountedPtr<GRCanvas> canvas = AreaCanvas(6, 5);
        // Both corners belong to the area, so 0, 0 to 5, 4 covers six columns and five rows.
        canvas->DrawArea(0, 0, 5, 4, c.style);
        EXPECT_CANVAS(*canvas, c.picture);
    }
}

// Eight rows split into four of the upper shape and four of the lower. With the five rows of the
// table above, the upper part gets two and the lower three.
TEST_F(AreaTest, HorizontalBarSplitsItsRowsAroundTheMiddle) {
    CountedPtr<GRCanvas> canvas = AreaCanvas(10, 8);
    canvas->DrawArea(0, 0, 9, 7, 21);
    EXPECT_CANVAS(*canvas, R"(
        .88888888.
        8888888888
        8888888888
        8666666668
        7999999997
        7777777777
        7777777777
        .77777777.
    )");
}

// From the outside the rings are 9 and 6, 7 and 8, 9 all round, 8 and 7, then 6 and 9. Five rings
// take ten pixels from each dimension, so 12 x 11 leaves a fill of 2 x 1.
TEST_F(AreaTest, PanelHasFiveBevelledRingsAroundItsFill) {
    CountedPtr<GRCanvas> canvas = AreaCanvas(12, 11);
    canvas->DrawArea(0, 0, 11, 10, 23);
    EXPECT_CANVAS(*canvas, R"(
        999999999996
        977777777786
        979999999986
        979888887986
        979866697986
        979865597986
        979869997986
        979877777986
        979999999986
        988888888886
        666666666666
    )");
}

TEST_F(AreaTest, PatternTilesFromTheCornerAndCopiesTransparentPixelsToo) {
    CountedPtr<GRCanvas> canvas = AreaCanvas(6, 5);
    canvas->DrawArea(1, 1, 4, 3, 12);  // no pattern: nothing
    canvas->state.fill_pattern = CountedNew<GRBitmap>();
    ASSERT_TRUE(GRBitmapSetSize(*canvas->state.fill_pattern, {2, 2}));
    // The rows are 3, 4 and 5, 255. The area's corner at 1, 1 takes the 3, and its third row
    // starts the pattern over. The 255 must land on the canvas as a value, shown as ~, and not
    // leave the pixel alone.
    const uint8_t pattern[4] = {3, 4, 5, 255};
    std::memcpy(canvas->state.fill_pattern->pixels.Get(), pattern, 4);
    canvas->DrawArea(1, 1, 4, 3, 12);
    EXPECT_CANVAS(*canvas, R"(
        ......
        .3434.
        .5~5~.
        .3434.
        ......
    )");
}

TEST_F(AreaTest, StylesBelowTheirMinimumSizeDrawNothing) {
    // The cases mostly sit on either side of a limit: style 3 draws nothing at 3 rows and draws at
    // 4. Style 22 has a limit in both directions, 4 columns and 2 rows.
    const struct {
        int32_t style, width, height;
        bool draws;
    } cases[] = {
        {3, 6, 3, false},  {3, 6, 4, true},   {9, 6, 3, false},  {11, 6, 3, false},  {11, 6, 4, true},
        {14, 6, 1, false}, {14, 6, 2, true},  {19, 6, 1, false}, {21, 6, 3, false},  {21, 6, 4, true},
        {22, 3, 5, false}, {22, 4, 1, false}, {22, 4, 2, true},  {23, 12, 9, false}, {23, 12, 10, true},
        {24, 6, 3, false}, {24, 6, 4, true},  {13, 1, 1, true},
    };
    for (const auto& c : cases) {
        CountedPtr<GRCanvas> canvas = AreaCanvas(12, 10);
        // The far corner is inclusive, hence the 1 taken off: a height of 4 ends at row 3.
        canvas->DrawArea(0, 0, static_cast<int16_t>(c.width - 1), static_cast<int16_t>(c.height - 1), c.style);
        bool painted = false;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 12; ++x) {
                painted |= canvas->bitmap.Row(y)[x] != 0;
            }
        }
        EXPECT_EQ(painted, c.draws) << "style " << c.style << " " << c.width << "x" << c.height;
    }
    // At the smallest height both rings fit and no row is left for the fill.
    CountedPtr<GRCanvas> bevel = AreaCanvas(6, 4);
    bevel->DrawArea(0, 0, 5, 3, 3);
    EXPECT_CANVAS(*bevel, "999996\n977786\n988886\n666666\n");
}

TEST_F(AreaTest, EveryStyleGivesTheDrawingStateBack) {
    // The range runs one past each end of the numbered styles, so numbers without a style of their
    // own are covered too.
    for (int32_t style = -1; style <= 27; ++style) {
        CountedPtr<GRCanvas> canvas = AreaCanvas(12, 11);
        canvas->state.fill_pattern = CountedNew<GRBitmap>();
        ASSERT_TRUE(GRBitmapSetSize(*canvas->state.fill_pattern, {1, 1}));
        // With a pattern set, style 12 really draws instead of returning without effect.
        canvas->state.fill_pattern->pixels.Get()[0] = 3;
        // The clip region is smaller than the area drawn, so a style that widened it and did not
        // put it back would be noticed.
        canvas->SetClipRegion(1, 1, 9, 9);
        canvas->SetLinePattern(0x1234, 16);
        // Copied after all the settings are made, so that the comparison is with the values set
        // here.
        const DrawingState before = canvas->state;
        canvas->DrawArea(0, 0, 11, 10, style);
        EXPECT_EQ(canvas->state.colors, before.colors) << style;
        EXPECT_EQ(canvas->state.fill_pattern, before.fill_pattern) << style;
        EXPECT_EQ(canvas->state.clip_right, before.clip_right) << style;
        EXPECT_EQ(canvas->state.line_pattern, before.line_pattern) << style;
    }
}

}  // namespace
}  // namespace qp
