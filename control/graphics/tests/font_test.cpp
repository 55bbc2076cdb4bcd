// The built-in fonts: the table's slots, headers and glyph counts, the glyph
// pixel blocks, and a picture of every font's character sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/graphics/canvas.h"
#include "control/graphics/font.h"
#include "control/graphics/font_table.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/graphics/text_layout.h"
#include "control/runtime/text/cell_string.h"

namespace qp {
namespace {

using FontTest = test::CanvasTest;

// One expected font. The header bytes stand in the order that HeaderBytes returns, and glyphs has
// one count for each character set, with glyph 0 included because GlyphCount returns the highest
// index plus one.
struct FontRow {
    int32_t id;
    std::array<uint8_t, 10> header;
    std::array<int32_t, 3> glyphs;
};

// Every test below except the one for capitals and digits walks this table and looks its ids up,
// so an id without a font would fail the ASSERT_NE in the first test and be dereferenced as null
// in the others.
const FontRow kFontRows[] = {
    {5, {13, 1, 1, 3, 8, 2, 0, 0, 0, 0}, {159, 68, 19}},    {6, {13, 1, 1, 3, 8, 2, 9, 1, 1, 6}, {159, 68, 17}},
    {8, {16, 2, 2, 3, 10, 2, 0, 0, 0, 0}, {159, 68, 19}},   {9, {16, 2, 1, 3, 10, 2, 12, 1, 2, 7}, {159, 68, 19}},
    {10, {16, 2, 1, 3, 10, 2, 0, 0, 0, 0}, {70, 35, 10}},   {11, {18, 2, 2, 3, 12, 2, 0, 0, 0, 0}, {159, 68, 19}},
    {12, {18, 2, 2, 3, 12, 2, 13, 2, 2, 8}, {159, 68, 19}}, {13, {18, 2, 2, 3, 12, 2, 0, 0, 0, 0}, {69, 35, 10}},
    {14, {23, 2, 2, 4, 15, 2, 0, 0, 0, 0}, {159, 68, 19}},  {15, {23, 2, 2, 4, 15, 2, 16, 2, 2, 11}, {159, 68, 19}},
    {16, {23, 2, 2, 4, 15, 2, 0, 0, 0, 0}, {69, 35, 10}},   {17, {23, 2, 2, 4, 15, 2, 0, 0, 0, 0}, {69, 35, 10}},
    {18, {22, 2, 2, 0, 22, 2, 0, 0, 0, 0}, {15, 1, 1}},     {19, {29, 2, 3, 0, 29, 2, 0, 0, 0, 0}, {15, 1, 1}},
};

// Puts the header into the column order of kFontRows. Font 5 reads as line height 13, gap 1,
// spacing 1, top margin 3, capital height 8, halo 2 and four zero diagonal bytes.
std::array<uint8_t, 10> HeaderBytes(const GRFont& f) {
    return {f.line_height, f.line_gap,    f.spacing,     f.top_margin,  f.cap_height,
            f.halo,        f.diagonal[0], f.diagonal[1], f.diagonal[2], f.diagonal[3]};
}

// Glyphs that some code of the set maps to, and the highest index.
int32_t GlyphCount(const GRFont& font, int32_t set) {
    // Starting at 0 counts glyph 0 even for a set that maps nothing, which gives 1, as in the last
    // two sets of fonts 18 and 19. An index skipped below the highest is still counted.
    int32_t highest = 0;
    for (const uint8_t glyph : font.maps[set]) {
        highest = std::max<int32_t>(highest, glyph);
    }
    return highest + 1;
}

TEST_F(FontTest, TheTableHoldsTheFourteenFontsWithTheirHeadersAndGlyphCounts) {
    int32_t filled = 0;
    // Both ends step outside the table, to -1 and to kFontTableSize, so the lookup has to answer
    // null there. Fourteen hits, together with the fourteen ids found below, leave no room for a
    // further font.
    for (int32_t id = -1; id <= kFontTableSize; ++id) {
        filled += FontTableEntry(id) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(filled, 14);
    for (const int32_t empty : {0, 1, 2, 3, 4, 7, 20, 27}) {
        EXPECT_EQ(FontTableEntry(empty), nullptr) << empty;
    }
    for (const FontRow& row : kFontRows) {
        SCOPED_TRACE("font " + std::to_string(row.id));
        const GRFont* font = FontTableEntry(row.id);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(HeaderBytes(*font), row.header);
        for (int32_t set = 0; set < kCharacterSetCount; ++set) {
            EXPECT_EQ(GlyphCount(*font, set), row.glyphs[set]) << "set " << set;
            // Control codes map to glyph 0, the record that stands for a missing glyph.
            for (int32_t code = 0; code < 32; ++code) {
                EXPECT_EQ(font->maps[set][code], 0) << "set " << set << " code " << code;
            }
        }
        // Glyph 0 has a negative width and no pixels. For fonts 18 and 19 the width is their
        // spacing byte negated, -2 and -3; the others have -1 whatever their spacing.
        const int8_t missing = row.id == 18 ? -2 : row.id == 19 ? -3 : -1;
        EXPECT_EQ(font->glyphs[0][0].width, missing);
        EXPECT_EQ(font->glyphs[0][0].height, 0);
        EXPECT_EQ(font->glyphs[0][0].pixels, nullptr);
    }
}

TEST_F(FontTest, GlyphBlocksHoldStrokesInsideTheirHaloWithinTheMargin) {
    for (const FontRow& row : kFontRows) {
        const GRFont& font = *FontTableEntry(row.id);
        const int32_t m = font.halo;
        for (int32_t set = 0; set < kCharacterSetCount; ++set) {
            // Glyph 0 is left out because its negative width would fail the checks on real glyphs.
            for (int32_t g = 1; g < GlyphCount(font, set); ++g) {
                const GlyphRecord& glyph = font.glyphs[set][g];
                SCOPED_TRACE("font " + std::to_string(row.id) + " set " + std::to_string(set) + " glyph " +
                             std::to_string(g));
                ASSERT_GE(glyph.width, 0);
                // A block carries a margin as wide as the halo on each side, so with halo 2 a
                // glyph 6 wide has rows of 10 bytes.
                EXPECT_EQ(glyph.stride, glyph.width + 2 * m);
                EXPECT_LE(glyph.top + glyph.height, font.line_height + font.line_gap);
                EXPECT_EQ(glyph.height == 0, glyph.pixels == nullptr);
                EXPECT_EQ(font.HasDiagonalGlyphs() && glyph.height != 0, glyph.diagonal_pixels != nullptr);
                // A blank glyph may have a width but has no pixel block to walk.
                if (glyph.height == 0) {
                    continue;
                }
                for (int32_t y = 0; y < glyph.height + 2 * m; ++y) {
                    for (int32_t x = 0; x < glyph.stride; ++x) {
                        const uint8_t p = glyph.pixels[y * glyph.stride + x];
                        ASSERT_GE(p, 253);
                        // With height 8 and halo 2 the block has 12 rows, of which 0, 1, 10 and 11
                        // are margin.
                        const bool margin = x < m || y < m || x >= glyph.stride - m || y >= glyph.height + m;
                        if (margin) {
                            ASSERT_NE(p, 254) << "a stroke in the margin at " << x << "," << y;
                        }
                        if (p == 254) {
                            // Every stroke pixel has halo or stroke all round.
                            for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                                // The reads stay inside the block because the margin check above
                                // has already returned for a stroke at the edge.
                                ASSERT_NE(glyph.pixels[(y + dy) * glyph.stride + x + dx], 255);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(FontTest, CapitalFontsShowCapitalsForSmallLettersAndDigitFontsOnlyTheirSigns) {
    for (const int32_t id : {10, 13, 16, 17}) {
        const GRFont& font = *FontTableEntry(id);
        for (char c = 'a'; c <= 'z'; ++c) {
            // The addresses are compared, so both letters must lead to the same glyph record and
            // not just to equal ones.
            EXPECT_EQ(&font.Glyph({0, static_cast<uint8_t>(c)}), &font.Glyph({0, static_cast<uint8_t>(c - 32)}));
        }
        const int32_t fixed = id == 10 ? 6 : id == 13 ? 8 : 10;
        EXPECT_EQ(font.Glyph({0, 'M'}).width, fixed);
        EXPECT_EQ(font.Glyph({0, '.'}).width, fixed);
    }
    const GRFont& digits = *FontTableEntry(18);
    // The thirteen signs and 0xB0 make fourteen, which with glyph 0 gives the count of 15 in the
    // row of font 18. The cast keeps 0xB0 at 176 where char is signed.
    for (const char* signs : {" -.0123456789", "\xB0"}) {
        for (const char* c = signs; *c != '\0'; ++c) {
            EXPECT_EQ(digits.Glyph({0, static_cast<uint8_t>(*c)}).width, 14) << *c;
        }
    }
    EXPECT_EQ(digits.Glyph({0, 'A'}).width, -2);
    EXPECT_EQ(FontTableEntry(19)->Glyph({0, '7'}).width, 19);
}

// Each font's character sets, 32 codes to a line, on a white page: the
// picture to look at after the font generator has run.
TEST_F(FontTest, EveryFontsCharacterSetsArePictured) {
    struct Line {
        int32_t font_id;
        CellString text;
    };
    // The lines are gathered before anything is drawn because the canvas needs its full height
    // when it is made. The 4 to start with leaves two rows above the first line and two below the
    // last.
    std::vector<Line> lines;
    int32_t height = 4;
    for (const FontRow& row : kFontRows) {
        const GRFont& font = *FontTableEntry(row.id);
        for (uint8_t set = 0; set < kCharacterSetCount; ++set) {
            for (int32_t first = 0; first < 256; first += 32) {
                const std::string label =
                    "F" + std::to_string(row.id) + "/" + std::to_string(set) + "/" + std::to_string(first) + " ";
                Line line{row.id, CellStringFromText(label.c_str(), -1)};
                const int32_t labelled = line.text.length;
                for (int32_t code = first; code < first + 32; ++code) {
                    if (font.maps[set][code] != 0) {
                        CellStringAppendCell(line.text, CharCell{set, static_cast<uint8_t>(code)});
                    }
                }
                // A line with nothing after its label is dropped, as happens for the first 32
                // codes of every set.
                if (line.text.length > labelled) {
                    height += font.LineAdvance();
                    lines.push_back(std::move(line));
                }
            }
        }
    }
    CountedPtr<GRCanvas> canvas = test::MakeCanvas(640, height);
    canvas->FillRect(0, 0, 639, height - 1, 15);
    canvas->SetColor(1, 0);
    canvas->SetColor(2, 16);
    int32_t y = 2;
    for (const Line& line : lines) {
        // The font has to be set before LineAdvance is read from the state, so that y moves by the
        // same amount that was added to the height for this line.
        canvas->SetFont(line.font_id);
        canvas->DrawText(4, y, kTextHalo, 0, line.text);
        y += canvas->state.font->LineAdvance();
    }
    // The environment variable chooses where the picture goes; without it the file lands in the
    // working directory. Only the writing is checked, the look of the glyphs is left to the
    // reader.
    const char* out = std::getenv("QP_FONT_PNG");
    const std::string path = out != nullptr ? out : "builtin_fonts.png";
    ASSERT_TRUE(test::WriteCanvasPng(*canvas, path));
    std::printf("the built-in fonts: %s\n", path.c_str());
}

}  // namespace
}  // namespace qp
