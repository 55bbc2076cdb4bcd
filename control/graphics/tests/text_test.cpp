// Measuring, wrapping and drawing text in the built-in fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/graphics/font_table.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/graphics/text_layout.h"
#include "control/runtime/text/cell_string.h"

namespace qp {
namespace {

// Passes the length of the string instead of relying on a terminator, so control codes and bytes
// above 127 go into the cells like letters.
CellString Text(const std::string& s) {
    return CellStringFromText(s.c_str(), static_cast<int32_t>(s.size()));
}

// Keeps the code of each cell and drops its character set, so comparisons made with it don't
// notice a change of set.
std::string Plain(const CellString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length; ++i) {
        out += static_cast<char>(s.cells[i].code);
    }
    return out;
}

// Dereferences the entry without a check. The id must name a filled slot, since an empty one gives
// a null pointer.
const GRFont& Font(int32_t id) {
    return *FontTableEntry(id);
}

// The sum of the cells' advances (glyph width + spacing), as a line of the
// text takes it up before its last spacing is dropped.
int32_t Advances(const GRFont& font, const std::string& s) {
    int32_t sum = 0;
    for (const char c : s) {
        // The cast to uint8_t comes first because char may be signed: a code above 127 would
        // otherwise be negative.
        sum += font.Glyph({0, static_cast<uint8_t>(c)}).width + font.spacing;
    }
    return sum;
}

TEST(MeasureTextTest, WidthsAndHeightsOfLinesAndMissingGlyphs) {
    EXPECT_EQ(Font(5).Glyph({0, 'A'}).width, 7);
    // Font 5 has spacing 1 and a line advance of 11: "AA" is 7 + 1 + 7 = 15 wide, and "\n\n" is 11
    // + 11 + 13 = 35 high, an empty last line counting in full. A code without a glyph adds the
    // spacing less one, which is 0 in font 5 and 1 in font 8. The literals are split after \x1f
    // and \x81 because a hex escape would take the following A as another digit.
    const struct {
        int32_t font;
        std::string text;
        TextExtent extent;
    } cases[] = {
        {5, "A", {7, 13}},
        {5, "AA", {15, 13}},
        {5, "A\nA", {7, 24}},
        {5, "", {0, 13}},
        {5, "\n\n", {0, 35}},
        {5,
         "A\x1f"
         "A",
         {15, 13}},
        {5,
         "A\x81"
         "A",
         {15, 13}},
        {8,
         "A\x1f"
         "A",
         {2 * Advances(Font(8), "A") + 1 - 2, 16}},
        {14, "AB\nA", {Advances(Font(14), "AB") - 2, 23 + 21}},
        {18, "12.5\x1f", {4 * 16 - 2, 22}},
        {19, "-7", {2 * 22 - 3, 29}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeasureText(Font(c.font), Text(c.text)), c.extent) << "font " << c.font << " \"" << c.text << "\"";
    }
}

TEST(MeasureTextTest, MeasuringByFontIdRefusesEmptySlots) {
    TextExtent extent{9, 9};
    EXPECT_EQ(GetStringInfo(5, Text("A"), extent), 0);
    EXPECT_EQ(extent, (TextExtent{7, 13}));
    // Slots 7 and 20 are refused just like the ids -1 and 28. The status is 1 and the extent is
    // set to zero, so a caller that ignores the status doesn't go on with old numbers.
    for (const int32_t id : {-1, 7, 20, 28}) {
        extent = {9, 9};
        EXPECT_EQ(GetStringInfo(id, Text("A"), extent), 1) << id;
        EXPECT_EQ(extent, (TextExtent{0, 0})) << id;
    }
    HighlightExtent highlight;
    highlight.width = 9;
    EXPECT_EQ(MeasureHighlight(4, Text("AB"), 0, 1, highlight), 1);
    EXPECT_EQ(highlight.width, 0);
    // Starts with old text to show that a refused font empties the result as well as the extent.
    CellString wrapped = Text("old");
    extent = {9, 9};
    EXPECT_EQ(WrapText(3, Text("a b"), 100, wrapped, extent), 1);
    EXPECT_EQ(wrapped.length, 0);
    EXPECT_EQ(extent, (TextExtent{0, 0}));
    EXPECT_EQ(WrapText(14, Text("a b"), 1000, wrapped, extent), 0);
    EXPECT_EQ(Plain(wrapped), "a b");
}

TEST(MeasureTextTest, TheHighlightedRangeTakesASpacingOnEachSide) {
    const GRFont& font = Font(8);
    // The range 1 to 2 includes both ends, so it covers B and C. One extra spacing goes in front
    // of the range and one behind it; the box takes the front one and the spacing after C, and the
    // whole text grows by both, less the last spacing of the line.
    const HighlightExtent h = MeasureHighlight(font, 1, 2, Text("ABCD"));
    EXPECT_EQ(h.offset, Advances(font, "A"));
    EXPECT_EQ(h.width, font.spacing + Advances(font, "BC"));
    EXPECT_EQ(h.text.width, Advances(font, "ABCD") + 2 * font.spacing - font.spacing);
    EXPECT_EQ(h.text.height, 16);
    // A range past the end of the text highlights nothing, and the text then measures as it would
    // without a highlight.
    const HighlightExtent none = MeasureHighlight(font, 9, 9, Text("AB"));
    EXPECT_EQ(none.text, MeasureText(font, Text("AB")));
    EXPECT_EQ(none.width, 0);
}

TEST(WrapTextTest, BreaksAtSpacesAfterHyphensAndAtNewlinesAndCutsLongWords) {
    const GRFont& font = Font(kToolTipFont);
    // A line is held against the limit with its last spacing included, so "nnn nnn" fits in
    // exactly its advances and breaks at one less. After a hyphen the next part needs room for a
    // space as well, although none is written: "well-known" stays whole at the advances of "well-
    // known" but breaks at its own. A word too long for a line starts on a new one and is then cut
    // wherever the limit falls.
    const struct {
        std::string text;
        int32_t max_width;
        std::string wrapped;
    } cases[] = {
        {"one two three", 1000, "one two three"},
        {"nnn nnn nnn", Advances(font, "nnn nnn"), "nnn nnn\nnnn"},
        {"nnn nnn nnn", Advances(font, "nnn nnn") - 1, "nnn\nnnn\nnnn"},
        {"well-known fact", Advances(font, "well- known"), "well-known\nfact"},
        {"well-known fact", Advances(font, "well-known"), "well-\nknown\nfact"},
        {"ab\ncd ef", 1000, "ab\ncd ef"},
        {"abcdefgh", Advances(font, "abc"), "abc\ndef\ngh"},
        {"x abcdefgh", Advances(font, "abc"), "x\nabc\ndef\ngh"},
        {"", 100, ""},
    };
    for (const auto& c : cases) {
        CellString wrapped;
        const TextExtent extent = WrapText(font, Text(c.text), c.max_width, wrapped);
        EXPECT_EQ(Plain(wrapped), c.wrapped) << "\"" << c.text << "\" in " << c.max_width;
        // The wrapped text measures as WrapText says it does.
        EXPECT_EQ(extent, MeasureText(font, wrapped)) << "\"" << c.text << "\"";
    }
}

// Gives each test a canvas where the digit in a picture names the slot that drew it: 1 is the
// text, 2 the halo, and 3 and 4 the text and shadow of shadowed text.
class TextDrawTest : public test::CanvasTest {
protected:
    // Background 0; slots 1 to 4 hold colours 1 to 4; font 5.
    static CountedPtr<GRCanvas> Make(int width, int height) {
        CountedPtr<GRCanvas> canvas = test::MakeCanvas(width, height);
        for (int32_t slot = 1; slot <= 4; ++slot) {
            canvas->SetColor(slot, slot);
        }
        // Text drawing does nothing until a font is selected, so the tests that need a canvas
        // without one call MakeCanvas directly.
        canvas->SetFont(5);
        return canvas;
    }
};

TEST_F(TextDrawTest, UprightTextItsHaloPassAndItsShadow) {
    CountedPtr<GRCanvas> canvas = Make(13, 14);
    // The glyph box starts at row 0, but the letter starts at row 3, below the font's top margin
    // of 3, and fills the 8 rows of the cap height.
    canvas->DrawText(3, 0, 0, 0, Text("A"));
    EXPECT_CANVAS(*canvas, R"(
        .............
        .............
        .............
        .....111.....
        .....111.....
        ....11.11....
        ....11.11....
        ....11.11....
        ...1111111...
        ...11...11...
        ...11...11...
        .............
        .............
        .............
    )");
    canvas = Make(13, 14);
    // The halo reaches two pixels beyond the letter: A covers columns 3 to 9 and the halo columns
    // 1 to 11. It is drawn around and inside the letter without covering it.
    canvas->DrawText(3, 0, kTextHalo, 0, Text("A"));
    EXPECT_CANVAS(*canvas, R"(
        .............
        ....22222....
        ...2222222...
        ...2211122...
        ..222111222..
        ..221121122..
        ..221121122..
        .22211211222.
        .22111111122.
        .22112221122.
        .22112221122.
        .22222222222.
        ..2222.2222..
        .............
    )");
    canvas = Make(13, 14);
    // The shadow is the same letter one pixel right and one down, in slot 4. The text in slot 3
    // lies over it, so the shadow shows only where the letter doesn't reach.
    canvas->DrawText(3, 0, kTextShadowOrColor14, 0, Text("A"));
    EXPECT_CANVAS(*canvas, R"(
        .............
        .............
        .............
        .....333.....
        .....3334....
        ....33433....
        ....334334...
        ....334334...
        ...3333333...
        ...33444334..
        ...334..334..
        ....44...44..
        .............
        .............
    )");
}

TEST_F(TextDrawTest, ShadowedTextWithAHaloDrawsBothPassesAsHaloPasses) {
    // 0x420: the shadow and the text pass both keep the halo flag, so each is
    // a halo pass in slot 2: the haloed glyph once moved and once in place.
    CountedPtr<GRCanvas> canvas = Make(14, 15);
    // The canvas is one pixel wider and higher than for a plain halo, because the moved pass
    // reaches that much further.
    canvas->DrawText(3, 0, kTextShadowOrColor14 | kTextHalo, 0, Text("A"));
    EXPECT_CANVAS(*canvas, R"(
        ..............
        ....22222.....
        ...2222222....
        ...22222222...
        ..222222222...
        ..2222222222..
        ..2222222222..
        .22222222222..
        .222222222222.
        .222222222222.
        .222222222222.
        .222222222222.
        ..22222222222.
        ...2222.2222..
        ..............
    )");
    // Without a halo colour neither pass draws anything.
    canvas = Make(14, 15);
    // With the halo flag alone a transparent halo falls back to plain text, as the next test
    // shows. Here both passes depend on slot 2, so the canvas stays empty.
    canvas->SetColor(2, 255);
    canvas->DrawText(3, 0, kTextShadowOrColor14 | kTextHalo, 0, Text("A"));
    EXPECT_EQ(test::Picture(*canvas), test::Picture(*Make(14, 15)));
}

TEST_F(TextDrawTest, AHaloThatIsTransparentIsNotDrawnAndAlternateColoursReplaceTheText) {
    CountedPtr<GRCanvas> plain = Make(13, 14);
    plain->DrawText(3, 0, 0, 0, Text("A"));
    CountedPtr<GRCanvas> canvas = Make(13, 14);
    canvas->SetColor(2, 255);
    canvas->DrawText(3, 0, kTextHalo, 0, Text("A"));
    EXPECT_EQ(test::Picture(*canvas), test::Picture(*plain));
    // Bit 0x04 replaces the text colour, and bits 0x10 and 0x20 then choose among slots 10, 12, 14
    // and 15. In 0x24 the bit 0x20 selects slot 14 and brings no shadow: the picture must match
    // plain text except for its colour.
    const struct {
        uint16_t style;
        int32_t slot;
    } alternates[] = {{0x04, 10}, {0x14, 12}, {0x24, 14}, {0x34, 15}};
    for (const auto& a : alternates) {
        canvas = Make(13, 14);
        canvas->SetColor(a.slot, 9);
        canvas->DrawText(3, 0, a.style, 0, Text("A"));
        std::string expected = test::Picture(*plain);
        for (char& c : expected) {
            c = c == '1' ? '9' : c;
        }
        EXPECT_EQ(test::Picture(*canvas), expected) << "style " << a.style;
    }
}

TEST_F(TextDrawTest, AlignmentFlagsMoveTheStartPoint) {
    // "A" in font 5 is 7 x 13; cap height 8, top margin 3.
    const struct {
        uint16_t style;
        int32_t dx, dy;
    } cases[] = {
        {kTextCentreX, -3, 0},        {kTextCentreY, 0, -6},
        {kTextRightEnd, -6, 0},       {kTextBottom, 0, -12},
        {kTextBaseline, 0, -10},      {kTextCentreCapitals, 0, -7},
        {kTextAboveTopMargin, 0, -3}, {kTextCentreX | kTextBottom, -3, -12},
    };
    for (const auto& c : cases) {
        CountedPtr<GRCanvas> aligned = Make(40, 40);
        aligned->DrawText(20, 20, c.style, 0, Text("A"));
        CountedPtr<GRCanvas> moved = Make(40, 40);
        moved->DrawText(20 + c.dx, 20 + c.dy, 0, 0, Text("A"));
        EXPECT_EQ(test::Picture(*aligned), test::Picture(*moved)) << "style " << c.style;
    }
}

TEST_F(TextDrawTest, MissingGlyphsAdvanceBySpacingLessOneAndNewlinesStartTheNextLine) {
    // The two fonts differ in what a missing glyph adds: nothing in font 5, one pixel in font 8.
    // Font 5 alone couldn't tell the rule from skipping the cell.
    for (const int32_t id : {5, 8}) {
        CountedPtr<GRCanvas> missing = Make(40, 30);
        missing->SetFont(id);
        missing->DrawText(2, 0, 0, 0,
                          Text("A\x1f"
                               "A\nA"));
        CountedPtr<GRCanvas> apart = Make(40, 30);
        apart->SetFont(id);
        const GRFont& font = *apart->state.font;
        apart->DrawText(2, 0, 0, 0, Text("A"));
        // Advances already holds the spacing after the first A, so only the missing glyph's own
        // step, spacing - 1, is added.
        apart->DrawText(2 + Advances(font, "A") + font.spacing - 1, 0, 0, 0, Text("A"));
        // The newline takes the text back to the start column 2, one line advance lower.
        apart->DrawText(2, font.LineAdvance(), 0, 0, Text("A"));
        EXPECT_EQ(test::Picture(*missing), test::Picture(*apart)) << "font " << id;
    }
}

TEST_F(TextDrawTest, TextIsCutToTheClipRectangleAndNothingIsDrawnWithoutAFont) {
    CountedPtr<GRCanvas> canvas = Make(13, 14);
    canvas->SetClipRegion(0, 0, 5, 13);
    canvas->DrawText(3, 0, 0, 0, Text("A"));
    CountedPtr<GRCanvas> whole = Make(13, 14);
    whole->DrawText(3, 0, 0, 0, Text("A"));
    // The clip includes its right edge, column 5, so the uncut drawing is erased from column 6 on
    // to match it.
    whole->FillRect(6, 0, 12, 13, 0);
    EXPECT_EQ(test::Picture(*canvas), test::Picture(*whole));
    // A fresh canvas has no font, and each of the four ways to draw text must leave it untouched.
    // The last call has a font but an empty string.
    canvas = test::MakeCanvas(13, 14);
    canvas->DrawText(3, 0, 0, 0, Text("A"));
    canvas->DrawText(3, 0, 0, 45, Text("A"));
    canvas->DrawHighlightText(Text("A"), 3, 0, 0, 0, 0, 0, 0);
    canvas->DrawWrappedText(3, 0, Text("A"));
    canvas->SetFont(5);
    canvas->DrawText(3, 0, 0, 0, Text(""));
    EXPECT_EQ(test::Picture(*canvas), test::Picture(*test::MakeCanvas(13, 14)));
}

TEST_F(TextDrawTest, AngledTextInItsFiveSectors) {
    CountedPtr<GRCanvas> canvas = Make(22, 17);
    // The diagonal pictures need font 6: font 5, which Make selects, draws nothing at 45 degrees.
    canvas->SetFont(6);
    canvas->DrawText(2, 5, 0, 45, Text("AB"));
    EXPECT_CANVAS(*canvas, R"(
        ..........11..111.....
        .........111.11111....
        ..........1111..11....
        ...........111...1....
        .......11...11111.....
        ......11111..111......
        ......11.1111.1.......
        .......11.1111........
        .......11111.1........
        ........111...........
        ........11............
        ........111...........
        .........1............
        ......................
        ......................
        ......................
        ......................
    )");
    canvas = Make(22, 20);
    canvas->SetFont(6);
    // At -45 degrees the text runs down to the right. Its start point lies above the canvas, and
    // the pixels that reach row 0 and below are still drawn.
    canvas->DrawText(10, -5, 0, -45, Text("AB"));
    EXPECT_CANVAS(*canvas, R"(
        .......11111..........
        ....11111.11..........
        ...11111.11...1.......
        ....1.11111..111......
        .......111..11111.....
        ........11.111..11....
        .......11.11111.11....
        .........111..1111....
        ..........11..11......
        ...........1.111......
        ............111.......
        ......................
        ......................
        ......................
        ......................
        ......................
        ......................
        ......................
        ......................
        ......................
    )");
    canvas = Make(12, 19);
    // At 90 degrees the text reads upwards, so it starts in the bottom left corner and B stands
    // above A.
    canvas->DrawText(0, 18, 0, 90, Text("AB"));
    EXPECT_CANVAS(*canvas, R"(
        ............
        ............
        ............
        ............
        ............
        ....11.111..
        ...11111111.
        ...1..1...1.
        ...1..1...1.
        ...11111111.
        ...11111111.
        ............
        ........111.
        .....111111.
        ...111111...
        ...11...1...
        ...111111...
        .....111111.
        ........111.
    )");
    canvas = Make(12, 19);
    // At -90 degrees the text reads downwards from the top right corner, with B below A.
    canvas->DrawText(11, 0, 0, -90, Text("AB"));
    EXPECT_CANVAS(*canvas, R"(
        .111........
        .111111.....
        ...111111...
        ...1...11...
        ...111111...
        .111111.....
        .111........
        ............
        .11111111...
        .11111111...
        .1...1..1...
        .1...1..1...
        .11111111...
        ..111.11....
        ............
        ............
        ............
        ............
        ............
    )");
    canvas = Make(21, 13);
    // Angles don't turn the text freely: 10 degrees falls in the upright sector and gives ordinary
    // horizontal letters.
    canvas->DrawText(1, 0, 0, 10, Text("AB"));
    EXPECT_CANVAS(*canvas, R"(
        .....................
        .....................
        .........11111.......
        ...111...11..11......
        ...111...11..11......
        ..11.11..11111.......
        ..11.11..11..11......
        ..11.11..11..11......
        .1111111.11..11......
        .11...11.11111.......
        .11...11.............
        .....................
        .....................
    )");
}

TEST_F(TextDrawTest, FontsWithoutDiagonalGlyphsDrawNothingAtFortyFiveDegrees) {
    CountedPtr<GRCanvas> canvas = Make(22, 17);
    canvas->DrawText(2, 5, 0, 45, Text("AB"));
    // 24 and 66 degrees belong to the diagonal sector like 45. Were they taken as upright or
    // vertical, font 5 would have glyphs for them and the canvas would not stay empty.
    canvas->DrawText(2, 5, 0, 24, Text("AB"));
    canvas->DrawText(2, 5, 0, 66, Text("AB"));
    EXPECT_EQ(test::Picture(*canvas), test::Picture(*Make(22, 17)));
}

TEST_F(TextDrawTest, HighlightedTextWithItsBox) {
    CountedPtr<GRCanvas> canvas = Make(28, 14);
    canvas->SetColor(11, 7);
    canvas->SetColor(10, 9);
    // The range 1 to 1 is the B alone, drawn in slot 10 on a box in slot 11. The box is 8 columns
    // wide, the spacing in front plus B with its own spacing, and C moves one column further
    // right. The last two arguments widen the box above and below; the extra row above would be
    // row -1 here and is cut off.
    canvas->DrawHighlightText(Text("ABC"), 1, 0, 0, 1, 1, 1, 0);
    EXPECT_CANVAS(*canvas, R"(
        .........77777777...........
        .........77777777...........
        .........77777777...........
        ...111...79999977...1111....
        ...111...79977997..11..11...
        ..11.11..79977997.11....1...
        ..11.11..79999977.11........
        ..11.11..79977997.11........
        .1111111.79977997.11....1...
        .11...11.79977997..11..11...
        .11...11.79999977...1111....
        .........77777777...........
        .........77777777...........
        ............................
    )");
}

TEST_F(TextDrawTest, HighlightedTextBreaksItsLinesAtNewlines) {
    CountedPtr<GRCanvas> canvas = Make(28, 26);
    canvas->SetColor(11, 7);
    canvas->SetColor(10, 9);
    // "B" highlighted on the first line; the second line starts again at
    // the left, one line advance lower.
    canvas->DrawHighlightText(Text("AB\nCA"), 1, 0, 0, 1, 1, 1, 0);
    EXPECT_CANVAS(*canvas, R"(
        .........77777777...........
        .........77777777...........
        .........77777777...........
        ...111...79999977...........
        ...111...79977997...........
        ..11.11..79977997...........
        ..11.11..79999977...........
        ..11.11..79977997...........
        .1111111.79977997...........
        .11...11.79977997...........
        .11...11.79999977...........
        .........77777777...........
        .........77777777...........
        ............................
        ...1111....111..............
        ..11..11...111..............
        .11....1..11.11.............
        .11.......11.11.............
        .11.......11.11.............
        .11....1.1111111............
        ..11..11.11...11............
        ...1111..11...11............
        ............................
        ............................
        ............................
        ............................
    )");
}

TEST_F(TextDrawTest, HighlightedLinesCutAtTheClipEdgeLeaveTheNextLinesDrawn) {
    // The first line runs past the clip's right edge where its highlight
    // starts; the second line is drawn all the same, highlighted.
    const auto make = [] {
        CountedPtr<GRCanvas> canvas = Make(20, 26);
        canvas->SetColor(10, 9);
        // Slot 11 gets the background colour, so the box leaves no trace and the pictures compare
        // the letters alone.
        canvas->SetColor(11, 0);
        canvas->SetClipRegion(0, 0, 9, 25);
        return canvas;
    };
    CountedPtr<GRCanvas> canvas = make();
    // The newline is cell 3, so the range 2 to 4 takes in the third A, the newline and the A of
    // the second line.
    canvas->DrawHighlightText(Text("AAA\nA"), 1, 0, 0, 2, 4, 0, 0);
    CountedPtr<GRCanvas> expected = make();
    // A range of -1 to -1 highlights nothing, which leaves the first two letters in the ordinary
    // colour.
    expected->DrawHighlightText(Text("AA"), 1, 0, 0, -1, -1, 0, 0);
    expected->SetColor(1, 9);
    // The second line starts at column 1 without an extra spacing in front, because its highlight
    // began on the line before. Slot 1 was changed only after the first line was drawn, so this
    // letter alone gets colour 9.
    expected->DrawText(1, Font(5).LineAdvance(), 0, 0, Text("A"));
    EXPECT_EQ(test::Picture(*canvas), test::Picture(*expected));
}

TEST_F(TextDrawTest, TextAnywhereIn32BitsDrawsWhatReachesTheCanvas) {
    // Borders of any size: the box stops at the clip rectangle's edges.
    const auto highlight = [](int32_t above, int32_t below, uint16_t style) {
        CountedPtr<GRCanvas> canvas = Make(28, 14);
        canvas->SetColor(11, 7);
        canvas->DrawHighlightText(Text("ABC"), 1, 0, style, 1, 1, above, below);
        return test::Picture(*canvas);
    };
    for (const uint16_t style : {uint16_t{0}, kTextAboveTopMargin}) {
        // The canvas is 14 rows high, so a border of 100 already reaches past both edges. The
        // largest values must give the same box; a sum that wrapped around would move or lose it.
        EXPECT_EQ(highlight(INT32_MAX, INT32_MAX, style), highlight(100, 100, style)) << style;
        EXPECT_EQ(highlight(INT32_MIN, INT32_MIN, style), highlight(-100, -100, style)) << style;
    }
    // Start points at the ends of the range draw nothing, at any angle and
    // with every alignment, shadow and halo.
    CountedPtr<GRCanvas> canvas = Make(28, 14);
    for (const int32_t x : {INT32_MIN, INT32_MAX}) {
        for (const int16_t angle : {0, 45, 90, -30, -90}) {
            canvas->DrawText(x, 5, 0xffff & ~kTextAlternateColor, angle, Text("AB\nC"));
            canvas->DrawText(5, x, 0x0fe3, angle, Text("AB\nC"));
        }
        canvas->DrawHighlightText(Text("AB\nC"), x, x, 0x0ff3, 0, 1, 2, 3);
        // Wrapped text has no position off the canvas: its start is taken modulo the canvas size,
        // so this is the one call in the loop that leaves pixels.
        canvas->DrawWrappedText(x, x, Text("AB"));
    }
    CountedPtr<GRCanvas> wrapped = Make(28, 14);
    for (const int32_t x : {INT32_MIN, INT32_MAX}) {
        // In C++ the remainder takes the sign of the dividend, so the size is added and the
        // remainder taken again to land inside the canvas. INT32_MIN % 28 is -16 and becomes
        // column 12; INT32_MAX gives column 15. The rows work out to 12 and 1 in the same way.
        wrapped->DrawWrappedText(static_cast<int32_t>(((int64_t{x} % 28) + 28) % 28),
                                 static_cast<int32_t>(((int64_t{x} % 14) + 14) % 14), Text("AB"));
    }
    EXPECT_EQ(test::Picture(*canvas), test::Picture(*wrapped)) << "only the wrapped text shows";
}

TEST_F(TextDrawTest, WrappedTextContinuesAcrossTheCanvasEdge) {
    CountedPtr<GRCanvas> canvas = Make(12, 14);
    // A is 7 wide, so from column 8 it fills 8 to 11 and continues in 0 to 2. B would start at 16,
    // which is column 4. Wrapped text gets its halo in slot 2 without a style flag, and the halo
    // of one letter doesn't cover the other.
    canvas->DrawWrappedText(8, 0, Text("AB"));
    EXPECT_CANVAS(*canvas, R"(
        ............
        22.222222222
        222222222222
        122211111211
        122211221111
        112211221112
        112211111112
        112211221112
        111211221111
        211211221122
        211211111122
        222222222222
        22222222222.
        ............
    )");
}

// A copy of a built-in font whose glyphs have neither runs nor row bits, so
// that it draws them pixel by pixel.
struct PlainFont {
    // The glyph arrays carry no length, so the number of records to copy comes from the largest
    // glyph index that the character map uses, plus one.
    explicit PlainFont(const GRFont& built) : font(built), tables(kCharacterSetCount) {
        for (int32_t s = 0; s < kCharacterSetCount; ++s) {
            size_t count = 0;
            for (const uint8_t glyph : built.maps[s]) {
                count = std::max<size_t>(count, size_t{glyph} + 1);
            }
            tables[s].assign(built.glyphs[s], built.glyphs[s] + count);
            for (GlyphRecord& g : tables[s]) {
                // Both flags must be read before the pointers below are cleared. They gather over
                // all character sets of the font.
                any_runs = any_runs || g.runs != nullptr;
                any_masks = any_masks || g.row_bytes != nullptr;
                g.runs = nullptr;
                g.diagonal_runs = nullptr;
                g.row_bytes = nullptr;
            }
            // The copied font still points at the built-in records until this line. Afterwards it
            // points into this object's own tables, so a copy of a PlainFont would refer to the
            // tables of the first one: pass it by reference.
            font.glyphs[s] = tables[s].data();
        }
    }
    GRFont font;
    // Owns the records behind font.glyphs, so it must outlive every use of the font and not be
    // resized.
    std::vector<std::vector<GlyphRecord>> tables;
    // Tells whether the built-in font had any runs to remove. Without them a comparison would draw
    // both fonts the same way and prove nothing.
    bool any_runs = false;
    bool any_masks = false;
};

// Every code of character set 0, in lines of 32.
CellString EveryCode() {
    CellString every;
    // The counter is wider than a cell code on purpose: a uint8_t would wrap from 255 to 0 and the
    // loop wouldn't end.
    for (int32_t code = 32; code < 256; ++code) {
        CellStringAppendCell(every, {0, static_cast<uint8_t>(code)});
        // Breaks after codes 63, 95 and so on up to 255, which gives seven lines and a newline at
        // the very end.
        if (code % 32 == 31) {
            CellStringAppendCell(every, {0, kNewlineCode});
        }
    }
    return every;
}

// Calls `check` with every built-in font and its plain copy.
template <typename Check>
void ForEachFontAndPlainCopy(Check&& check) {
    for (int32_t id = 0; id < kFontTableSize; ++id) {
        const GRFont* built = FontTableEntry(id);
        // The table has empty slots, and the copy below needs a real font.
        if (built == nullptr) {
            continue;
        }
        SCOPED_TRACE("font " + std::to_string(id));
        // The copy lives for one round of the loop, so the check must not keep a pointer to it.
        const PlainFont plain(*built);
        check(*built, plain);
    }
}

// The built-in fonts draw their glyphs a run at a time; a copy of a font
// whose glyphs have no runs draws them pixel by pixel. Both must give the
// same pixels in every font, pass and angle, cut by the clip or not.
TEST_F(TextDrawTest, GlyphRunsDrawTheSamePixelsAsThePixelBlocks) {
    const CellString text = Text("Quay 42, Port-Wen\nAbc xyz {}|~");
    const CellString every = EveryCode();
    ForEachFontAndPlainCopy([&](const GRFont& font, const PlainFont& plain) {
        const GRFont* built = &font;
        EXPECT_TRUE(plain.any_runs);
        const auto draw = [&](const GRFont& font, const CellString& cells, int32_t x, int32_t y, uint16_t style,
                              int16_t angle) {
            CountedPtr<GRCanvas> canvas = Make(200, 120);
            // Replaces the font 5 that Make selected. It is set directly because the plain copy
            // isn't in the font table and has no id to select it by.
            canvas->state.font = &font;
            canvas->SetColor(10, 9);
            canvas->SetColor(11, 8);
            canvas->DrawText(x, y, style, angle, cells);
            canvas->DrawHighlightText(cells, x + 3, y + 40, style, 2, 5, 1, 1);
            return test::Picture(*canvas);
        };
        for (const CellString* cells : std::initializer_list<const CellString*>{&every, &text}) {
            for (const int16_t angle : {0, 45, -45}) {
                for (const uint16_t style : {uint16_t{0}, kTextHalo, kTextShadowOrColor14, kTextAlternateColor}) {
                    // The three start points put the text inside the canvas, across its top left
                    // edges and across its right and bottom edges, so that runs are also cut at
                    // either end.
                    for (const auto& [x, y] : {std::pair{2, 3}, std::pair{-7, -5}, std::pair{150, 100}}) {
                        EXPECT_EQ(draw(*built, *cells, x, y, style, angle), draw(plain.font, *cells, x, y, style, angle))
                            << "angle " << angle << " style " << style << " at " << x << "," << y;
                    }
                }
            }
        }
    });
}

// Glyph rows written sixteen pixels at a time through byte masks leave the
// pixels beside the glyph as they are. Over a patterned canvas, with either
// colour transparent, cut by clip rectangles on every side and with glyphs
// over each other, haloed text gives the pixels of the pixel blocks.
TEST_F(TextDrawTest, GlyphRowMasksLeaveThePixelsBesideTheGlyphs) {
    const CellString text = Text("Quay 42, Port-Wen\nAbc xyz {}|~ WWW");
    CellString crowded = Text("Mill");
    // Adds cells of code 8 between further letters to the word, as a second text beside the
    // ordinary one.
    for (const CharCell cell : {CharCell{0, 8}, CharCell{0, 'i'}, CharCell{0, 8}, CharCell{0, 'l'}}) {
        CellStringAppendCell(crowded, cell);
    }
    struct Colours {
        int32_t text;
        int32_t halo;
    };
    // The four pairs cover each combination of a visible and a transparent colour for text and
    // halo, down to both being transparent.
    const Colours colours[] = {{1, 2}, {1, kPixelTransparent}, {kPixelTransparent, 2}, {kPixelTransparent,
                                                                                        kPixelTransparent}};
    struct Clip {
        int16_t left, top, right, bottom;
    };
    // The first clip is the whole canvas, the second cuts on all four sides, and the third is only
    // 3 columns wide, much narrower than the sixteen pixels of one masked write.
    const Clip clips[] = {{0, 0, 199, 119}, {13, 7, 61, 30}, {150, 60, 152, 119}};
    ForEachFontAndPlainCopy([&](const GRFont& font, const PlainFont& plain) {
        const GRFont* built = &font;
        EXPECT_TRUE(plain.any_masks);
        const auto draw = [&](const GRFont& font, const CellString& cells, int32_t x, int32_t y, uint16_t style,
                              const Colours& c, const Clip& clip) {
            CountedPtr<GRCanvas> canvas = Make(200, 120);
            for (int32_t row = 0; row < 120; ++row) {
                for (int32_t column = 0; column < 200; ++column) {
                    // Gives values from 10 to 49, none of which is a text or halo colour used
                    // here. Neighbouring pixels differ, so a pixel overwritten with another's
                    // value shows: row 2, column 3 holds 10 + (21 + 6) % 40 = 37.
                    canvas->bitmap.Row(row)[column] = static_cast<uint8_t>(10 + (column * 7 + row * 3) % 40);
                }
            }
            canvas->state.font = &font;
            canvas->SetColor(1, c.text);
            canvas->SetColor(2, c.halo);
            // The first style below takes its text colour from slot 10, so its letters still draw
            // in the cases where slot 1 is transparent.
            canvas->SetColor(10, 9);
            canvas->SetClipRegion(clip.left, clip.top, clip.right, clip.bottom);
            canvas->DrawText(x, y, style, 0, cells);
            // Draws the text again a little to the right and below, so the second halo and letters
            // fall over pixels of the first and not only over the pattern.
            canvas->DrawText(x + 5, y + 2, style, 0, cells);
            std::vector<uint8_t> pixels;
            for (int32_t row = 0; row < 120; ++row) {
                // Collects the raw bytes of all 120 rows, which keeps the pattern values above 9
                // exact for the comparison.
                pixels.insert(pixels.end(), canvas->bitmap.Row(row), canvas->bitmap.Row(row) + 200);
            }
            return pixels;
        };
        for (const CellString* cells : std::initializer_list<const CellString*>{&text, &crowded}) {
            for (const uint16_t style : {uint16_t{kTextHalo | kTextAlternateColor},
                                         uint16_t{kTextHalo | kTextCentreX | kTextCentreY}}) {
                for (const Colours& c : colours) {
                    for (const Clip& clip : clips) {
                        for (const auto& [x, y] : {std::pair{-7, -5}, std::pair{150, 100}, std::pair{40, 20}}) {
                            // The vectors are compared inside EXPECT_TRUE, so a failure reports
                            // the case named below and not the pixels.
                            EXPECT_TRUE(draw(*built, *cells, x, y, style, c, clip) ==
                                        draw(plain.font, *cells, x, y, style, c, clip))
                                << "style " << style << " colours " << c.text << "," << c.halo << " clip "
                                << clip.left << "," << clip.top << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    });
}

}  // namespace
}  // namespace qp
