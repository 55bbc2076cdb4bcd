// Making canvases, their accounting, and the drawing-state setters.
#include <gtest/gtest.h>

#include "control/graphics/canvas.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tests/canvas_picture.h"

namespace qp {
namespace {

using CanvasStateTest = test::CanvasTest;

// Checks how canvases are made and counted in the graphics manager's total, and how the setters
// treat values out of range. Clip gathers the four clip edges so that a case compares them in one
// step. FillPatternTest puts a small symbol library into the shared graphics manager for each of
// its tests and takes it out again before the leak check. The last test saves and restores whole
// drawing states through the canvas's stack.
struct Clip {
    int16_t left, top, right, bottom;
    friend bool operator==(const Clip&, const Clip&) = default;
};

Clip ClipOf(const GRCanvas& canvas) {
    return {canvas.state.clip_left, canvas.state.clip_top, canvas.state.clip_right, canvas.state.clip_bottom};
}

TEST_F(CanvasStateTest, ANewCanvasClipsToItselfAndAccountsItsPixelsAndPlane) {
    {
        CountedPtr<GRCanvas> canvas = GRCanvas::Create({1, 1}, 0, 0);
        // The edges are inclusive, so a canvas of one pixel clips to 0 on every side.
        EXPECT_EQ(ClipOf(*canvas), (Clip{0, 0, 0, 0}));
        EXPECT_EQ(canvas->stack_depth, 0);
        EXPECT_EQ(canvas->state.font, nullptr);
        EXPECT_EQ(canvas->state.line_width, 0);
        EXPECT_EQ(canvas->pixel_address, canvas->bitmap.pixels.Get());
    }
    EXPECT_EQ(GRCanvas::AccountedSize({640, 480}, 0), 640u * 480u);
    // The plane adds (640 + 31) * 480 / 32 = 322080 / 32 = 10065. The division comes last:
    // rounding each row to 20 first would give 9600.
    EXPECT_EQ(GRCanvas::AccountedSize({640, 480}, 1), 640u * 480u + 671u * 480u / 32u);
    {
        CountedPtr<GRCanvas> plain = GRCanvas::Create({640, 480}, 0, 0);
        CountedPtr<GRCanvas> polygons = GRCanvas::Create({640, 480}, 1, 1);
        EXPECT_EQ(plain->accounted_size, 307200u);
        EXPECT_EQ(polygons->accounted_size, 307200u + 10065u);
        EXPECT_EQ(TheGraphicsManager().total, 2 * 307200u + 10065u);
        EXPECT_EQ(polygons->plane.words_per_row, 20u);
        EXPECT_TRUE(polygons->plane.words);
        EXPECT_FALSE(plain->plane.words);
    }
    // Both canvases went at the end of the block and must have taken their sizes off the total.
    EXPECT_EQ(TheGraphicsManager().total, 0u);
}

TEST_F(CanvasStateTest, ACanvasThatCannotBeAllocatedIsMadeWithoutAccounting) {
    // Asks for 3,600,000,000 pixels. Create still returns a canvas, so callers have to look at the
    // bitmap's pixels to see that there are none.
    CountedPtr<GRCanvas> canvas = GRCanvas::Create({60000, 60000}, 0, 0);
    EXPECT_EQ(canvas->accounted_size, 0u);
    EXPECT_FALSE(canvas->bitmap.pixels);
    EXPECT_EQ(TheGraphicsManager().total, 0u);
    // Nothing it is asked to draw reaches memory.
    canvas->FillRect(0, 0, 100, 100, 3);
    canvas->DrawLine(0, 0, 50, 50, kLineStyleDouble, false);
}

TEST_F(CanvasStateTest, SetColorMapsThroughThePaletteAndIgnoresUnknownSlots) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    // Only the low byte of a colour counts: 0x1FE becomes 254 and -3 becomes 253. The values 253
    // to 255 pass through, while 100, which is no palette colour, becomes 0.
    const struct {
        int32_t type, color;
        int slot;
        uint8_t expected;
    } cases[] = {
        {3, 100, 3, 0}, {3, 255, 3, 255}, {3, 63, 3, 63}, {3, 0x1FE, 3, 254}, {16, 7, 16, 7}, {0, -3, 0, 253},
    };
    for (const auto& c : cases) {
        canvas->SetColor(c.type, c.color);
        EXPECT_EQ(canvas->state.colors[c.slot], c.expected) << c.type << " " << c.color;
    }
    const auto before = canvas->state.colors;
    // Slot 16 is the last one. Comparing all the colours also shows that no neighbouring slot was
    // written.
    canvas->SetColor(17, 5);
    canvas->SetColor(-1, 5);
    EXPECT_EQ(canvas->state.colors, before);
}

TEST_F(CanvasStateTest, SetSchemeColorTakesTheCurrentSchemeAndZeroOutsideIt) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    // Arguments are the slot and an index into the current scheme, not a colour.
    canvas->SetSchemeColor(1, 12);  // scheme 0: colour 12 is 0
    EXPECT_EQ(canvas->state.colors[1], 0);
    canvas->SetSchemeColor(1, 11);
    EXPECT_EQ(canvas->state.colors[1], 14);
    canvas->SetSchemeColor(2, 0);  // transparent in every scheme
    EXPECT_EQ(canvas->state.colors[2], 255);
    canvas->SetSchemeColor(1, 99);
    EXPECT_EQ(canvas->state.colors[1], 0);
    canvas->SetSchemeColor(1, -1);
    EXPECT_EQ(canvas->state.colors[1], 0);

    GraphicsManager& manager = TheGraphicsManager();
    // Set directly in the shared manager, so it affects every later lookup until it is changed
    // back.
    manager.color_scheme = 2;
    canvas->SetSchemeColor(5, 5);
    EXPECT_EQ(canvas->state.colors[5], 0);
    canvas->SetSchemeColor(5, 75);
    EXPECT_EQ(canvas->state.colors[5], 11);
    manager.color_scheme = 1;
    EXPECT_EQ(GetColorValue(37), 15);
    // This fixture does not reset the manager, so the scheme has to be 0 again before the test
    // ends.
    manager.color_scheme = 0;
    EXPECT_EQ(GetColorValue(37), 7);
    EXPECT_EQ(GetColorValue(98), 4);
}

TEST_F(CanvasStateTest, SetClipRegionOrdersTheCornersAndCutsToTheCanvas) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    // The corners are ordered first. Then left and top are raised to at least 0, and right and
    // bottom lowered to at most 3. A right edge of -5 therefore stays, which leaves an empty
    // rectangle with left 0 beyond right -5.
    const struct {
        int16_t x1, y1, x2, y2;
        Clip expected;
    } cases[] = {
        {5, 5, 2, 2, {2, 2, 3, 3}},
        {-10, -10, -5, -5, {0, 0, -5, -5}},
        {1, 3, 2, 0, {1, 0, 2, 3}},
        {-1, -1, 10, 10, {0, 0, 3, 3}},
    };
    for (const auto& c : cases) {
        canvas->SetClipRegion(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(ClipOf(*canvas), c.expected) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    }
    // Nothing clipped is drawn inside an empty clip rectangle.
    canvas->SetClipRegion(-10, -10, -5, -5);
    canvas->PlotClipped(0, 0);
    canvas->DrawHLineClipped(0, 0, 3);
    canvas->DrawLine(0, 0, 3, 3, kLineStyleThin, true);
    canvas->DrawCircle(1, 1, 1, kCircleFilledOutlined);
    EXPECT_CANVAS(*canvas, "....\n....\n....\n....\n");
}

TEST_F(CanvasStateTest, LinePatternMaskMarksThePatternsLastBit) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    // The mask is bit (length - 1) modulo 32: length 16 gives bit 15, 33 gives bit 0, and both 0
    // and 32 give bit 31.
    const struct {
        uint32_t pattern;
        int32_t length;
        uint32_t mask;
    } cases[] = {{0x5555, 16, 0x8000}, {0x5, 0, 0x80000000}, {0xA, 4, 0x8}, {1, 33, 1}, {1, 32, 0x80000000}};
    for (const auto& c : cases) {
        canvas->SetLinePattern(c.pattern, c.length);
        EXPECT_EQ(canvas->state.line_pattern, c.pattern);
        EXPECT_EQ(canvas->state.line_pattern_mask, c.mask) << c.length;
    }
}

TEST_F(CanvasStateTest, TickCounterCountsInQuartersAndWidthIsKept) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    canvas->SetTickCounter(3);
    EXPECT_EQ(canvas->state.tick_countdown, 12);
    // 0x4001 * 4 = 0x10004, of which only the low 16 bits are kept, leaving 4.
    canvas->SetTickCounter(0x4001);
    EXPECT_EQ(canvas->state.tick_countdown, 4);
    canvas->SetLineWidth(9);
    EXPECT_EQ(canvas->state.line_width, 9);
}

TEST_F(CanvasStateTest, FontsAndLibrariesOutsideTheirTablesAreIgnored) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    // None of these ids selects a font, so the null pointer of a new canvas stays.
    for (int32_t id : {-1, 0, 28, 1000}) {
        canvas->SetFont(id);
        EXPECT_EQ(canvas->state.font, nullptr) << id;
    }
    // The last slot of the table. It can be selected whatever it holds, because the canvas only
    // points to it.
    canvas->SetSymbolLibrary(999);
    EXPECT_EQ(canvas->state.symbol_library, &TheGraphicsManager().libraries[999]);
    // One past the table and one before it: the earlier choice stays.
    canvas->SetSymbolLibrary(1000);
    canvas->SetSymbolLibrary(-1);
    EXPECT_EQ(canvas->state.symbol_library, &TheGraphicsManager().libraries[999]);
}

// A library of four symbols whose bitmaps are 1 x 1 of colour i + 1, in slot 7.
class FillPatternTest : public test::CanvasTest {
protected:
    // Fills the slot by hand, so the tests need no library file. Each symbol has its own colour,
    // which tells the tests which one was selected.
    void SetUp() override {
        SymbolLibrary& library = TheGraphicsManager().libraries[7];
        library.symbol_count = 4;
        library.symbols = CountedArrayNew<SymbolEntry>(4);
        for (int i = 0; i < 4; ++i) {
            CountedPtr<GRBitmap> bitmap = CountedNew<GRBitmap>();
            ASSERT_TRUE(GRBitmapSetSize(*bitmap, {1, 1}));
            bitmap->pixels.Get()[0] = static_cast<uint8_t>(i + 1);
            library.symbols[i].bitmap = bitmap;
        }
    }
    void TearDown() override {
        // Gives back the symbols and their bitmaps before the base class compares the heap with
        // its starting value.
        TheGraphicsManager().libraries[7] = SymbolLibrary{};
        test::CanvasTest::TearDown();
    }
    // 0 means that no pattern is set, which is unambiguous because the symbols' colours start at
    // 1.
    static uint8_t PatternColor(const GRCanvas& canvas) {
        return canvas.state.fill_pattern ? canvas.state.fill_pattern->pixels.Get()[0] : 0;
    }
};

TEST_F(FillPatternTest, SymbolIdsBeyondTheLibrarySelectSymbolZero) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    canvas->SetFillPatternSymbol(2);
    EXPECT_EQ(PatternColor(*canvas), 0) << "no library selected";
    canvas->SetSymbolLibrary(7);
    canvas->SetFillPatternSymbol(2);
    EXPECT_EQ(PatternColor(*canvas), 3);
    // With four symbols, ids 4 and -1 leave the earlier pattern in place, while 7 selects symbol
    // 0.
    canvas->SetFillPatternSymbol(4);
    EXPECT_EQ(PatternColor(*canvas), 3);
    canvas->SetFillPatternSymbol(-1);
    EXPECT_EQ(PatternColor(*canvas), 3);
    canvas->SetFillPatternSymbol(7);
    EXPECT_EQ(PatternColor(*canvas), 1);
    // The pattern is the library's own bitmap, shared.
    EXPECT_EQ(canvas->state.fill_pattern.Get(), TheGraphicsManager().libraries[7].symbols[0].bitmap.Get());
}

TEST_F(FillPatternTest, AnEmptyLibraryHasNoSymbolZeroToFallBackOn) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    canvas->SetSymbolLibrary(8);
    // Slot 8 holds no symbols, so there is no bitmap to take and the pattern stays null.
    canvas->SetFillPatternSymbol(5);
    EXPECT_FALSE(canvas->state.fill_pattern);
}

TEST_F(FillPatternTest, TheStackKeepsTenStatesAndPopsThemInReverse) {
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(4, 4);
    canvas->SetSymbolLibrary(7);
    canvas->PopState();
    EXPECT_EQ(canvas->state.colors[kColorPen], 1) << "popping an empty stack changes nothing";
    // Eleven pushes for ten places: the last one, with pen colour 10, is dropped and the ten older
    // states are kept.
    for (int i = 0; i < 11; ++i) {
        canvas->SetColor(kColorPen, i);
        canvas->SetFillPatternSymbol(i % 4);
        canvas->PushState();
    }
    EXPECT_EQ(canvas->stack_depth, 10);
    // A colour that no saved state has, so the first pop must visibly replace it.
    canvas->SetColor(kColorPen, 40);
    for (int i = 9; i >= 0; --i) {
        canvas->PopState();
        EXPECT_EQ(canvas->state.colors[kColorPen], i);
        // The pattern comes back with its state: for i = 9 it is symbol 9 % 4 = 1, whose colour is
        // 2.
        EXPECT_EQ(PatternColor(*canvas), i % 4 + 1);
    }
    EXPECT_EQ(canvas->stack_depth, 0);
    // Popped slots must be empty again, so that they do not hold on to saved states.
    for (const auto& slot : canvas->stack) {
        EXPECT_FALSE(slot);
    }
    canvas->PushState();
    canvas->PushState();
    // Saved states never popped go with the canvas (the fixture checks the heap).
}

}  // namespace
}  // namespace qp
