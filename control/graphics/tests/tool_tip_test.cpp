// Where the tool-tip box goes, and its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "control/graphics/canvas.h"
#include "control/graphics/font_table.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/graphics/text_layout.h"
#include "control/graphics/tool_tip.h"

namespace qp {
namespace {

using ToolTipTest = test::GraphicsManagerTest;

// Each test fills a canvas with colour 9, calls DrawToolTipBox and reads the pixels back, so the
// box's place is judged by what reached the bitmap. Drawn reduces the changed pixels to their
// bounding rectangle with inclusive edges, and the defaulted comparison checks it against the
// expected Box. The default Box, with its right edge left of its left edge, stands for a canvas on
// which nothing changed.
struct Box {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    friend bool operator==(const Box&, const Box&) = default;
};

// The rectangle of pixels that are no longer the background colour 9.
Box Drawn(const GRCanvas& canvas) {
    // Starts inside out, so the first changed pixel sets all four edges through the min and max
    // calls.
    Box box{canvas.bitmap.width, canvas.bitmap.height, -1, -1};
    for (int32_t y = 0; y < canvas.bitmap.height; ++y) {
        for (int32_t x = 0; x < canvas.bitmap.width; ++x) {
            if (canvas.bitmap.Row(y)[x] != 9) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            }
        }
    }
    // An untouched canvas still has right at -1; returning the default Box makes the result
    // independent of the canvas size.
    return box.right < 0 ? Box{} : box;
}

TEST_F(ToolTipTest, TheBoxSitsRightOfAndAboveTheObjectAndStaysOnTheCanvas) {
    const CellString text = CellStringFromText("one two three", -1);
    const TextExtent size = MeasureText(*FontTableEntry(kToolTipFont), text);
    // The 6 is kToolTipMargin on both sides.
    const int32_t w = size.width + 6;
    const int32_t h = size.height + 6;
    // Keeps the text far below the wrapping width of 314, and lets a box starting at x 61 end
    // before the edge of a 300-pixel canvas.
    ASSERT_LT(w, 200);
    // With x2 = 290 the box would start at 291 and pass the edge, so it moves to 300 - w and ends
    // at 299. With y1 = 5 the top would be negative, so it goes to y2 + 1 = 21.
    const struct {
        const char* name;
        int canvas_width, canvas_height;
        int32_t x1, y1, x2, y2;
        Box box;
        int32_t answer;
    } cases[] = {
        {"room right and above", 300, 100, 40, 50, 60, 70, {61, 50 - h, 60 + w, 49}, 1},
        {"moved left to the edge", 300, 100, 280, 50, 290, 70, {300 - w, 50 - h, 299, 49}, 1},
        {"below when no room above", 300, 100, 40, 5, 60, 20, {61, 21, 60 + w, 20 + h}, 1},
        {"no room left of the edge", w - 1, 100, 0, 50, 5, 70, {}, 0},
        {"no room below either", 300, 40, 40, 5, 60, 20, {}, 0},
        {"above, with the object below the canvas", 300, 100, 40, 100 + h + 1, 60, 100 + h + 9, {}, 0},
        // Objects anywhere in 32 bits.
        {"far right: moved left to the edge", 300, 100, 0, 50, INT32_MAX, 70, {300 - w, 50 - h, 299, 49}, 1},
        // Left of the canvas nothing moves the box: it is drawn where no
        // pixel of it lands.
        {"far left: off the canvas", 300, 100, 0, 50, INT32_MIN, 70, {}, 1},
        {"left edge just on the canvas", 300, 100, 0, 50, -w, 70, {0, 50 - h, 0, 49}, 1},
        {"far below: off the canvas", 300, 100, 40, INT32_MAX, 60, INT32_MAX, {}, 0},
        {"far above: below it, off the canvas", 300, 100, 40, INT32_MIN, 60, INT32_MAX, {}, 0},
        {"far above: below it, on the canvas", 300, 100, 40, INT32_MIN, 60, 20, {61, 21, 60 + w, 20 + h}, 1},
    };
    for (const auto& c : cases) {
        // A new canvas for each case keeps earlier pixels and the clip rectangle out of the
        // result.
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(c.canvas_width, c.canvas_height);
        canvas->FillRect(0, 0, c.canvas_width - 1, c.canvas_height - 1, 9);
        EXPECT_EQ(DrawToolTipBox(*canvas, text, c.x1, c.y1, c.x2, c.y2), c.answer) << c.name;
        // Checked apart from the answer, since a box wholly left of the canvas answers 1 yet
        // changes no pixel.
        EXPECT_EQ(Drawn(*canvas), c.box) << c.name;
    }
}

TEST_F(ToolTipTest, AnEmptyTextDrawsNothingAndTheBoxIsFramedWithItsTextInside) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(300, 100);
    canvas->FillRect(0, 0, 299, 99, 9);
    EXPECT_EQ(DrawToolTipBox(*canvas, CellString{}, 40, 50, 60, 70), 1);
    EXPECT_EQ(Drawn(*canvas), Box{});
    const CellString text = CellStringFromText("one two three", -1);
    // The pixel reads below need a drawn box, so a failure stops the test here.
    ASSERT_EQ(DrawToolTipBox(*canvas, text, 40, 50, 60, 70), 1);
    const Box box = Drawn(*canvas);
    // Frame in scheme colour 12 (black), inside in 11 (yellow), text black.
    EXPECT_EQ(canvas->bitmap.Row(box.top)[box.left + 5], 0);
    EXPECT_EQ(canvas->bitmap.Row(box.top + 1)[box.left + 1], 14);
    EXPECT_EQ(canvas->state.colors[1], GetColorValue(7));
    EXPECT_EQ(canvas->state.colors[kColorFill], GetColorValue(6));
    int32_t text_pixels = 0;
    // Skips the 3-pixel margin on each side, because the frame has pixel value 0 too and would be
    // counted as text. The end pointer is exclusive, so the last column counted is box.right - 3.
    for (int32_t y = box.top + 3; y <= box.bottom - 3; ++y) {
        text_pixels += static_cast<int32_t>(
            std::count(canvas->bitmap.Row(y) + box.left + 3, canvas->bitmap.Row(y) + box.right - 2, uint8_t{0}));
    }
    EXPECT_GT(text_pixels, 40);
}

}  // namespace
}  // namespace qp
