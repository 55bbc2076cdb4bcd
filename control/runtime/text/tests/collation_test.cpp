/*
 * These tests pin the collation order of cell strings from single weights up to whole comparisons.
 * The first test fixes the weight of chosen cells, and the later ones lean on those numbers:
 * comparisons with and without a length limit, the comparison that reads digit runs as numbers,
 * and the steps to the next or previous cell by weight. Strings come from plain text, where a mark
 * such as |1| switches the character set of the cells after it.
 */
#include "control/runtime/text/collation.h"

#include <gtest/gtest.h>

#include "control/runtime/text/tests/cell_text.h"

namespace qp {
namespace {

using testing::S;

TEST(Collation, WeightsOfTheTable) {
    const struct {
        CharCell cell;
        uint16_t weight;
    } cases[] = {{{0, 0}, 0},       {{0, 1}, 32766},  {{0, 6}, 5},      {{0, ' '}, 10},   {{0, '!'}, 20},
                 {{0, '0'}, 370},   {{0, '9'}, 460},  {{0, ':'}, 170},  {{0, 'A'}, 470},  {{0, 'N'}, 600},
                 {{0, 'O'}, 620},   {{0, 'Z'}, 730},  {{0, 'z'}, 730},  {{0, '['}, 240},  {{0, '~'}, 330},
                 {{0, 209}, 610},   {{0, 241}, 610},  {{0, 198}, 740},  {{0, 216}, 750},  {{0, 197}, 760},
                 {{0, 247}, 32767}, {{0, 7}, 32767},  {{1, 'A'}, 1470}, {{1, 'Z'}, 1730}, {{1, 'q'}, 1640},
                 {{1, '7'}, 1800},  {{1, '&'}, 1800}, {{2, 'C'}, 499},  {{2, 'c'}, 499},  {{2, 'z'}, 739},
                 {{2, 'A'}, 32767}, {{2, 1}, 32766},  {{3, 'A'}, 32767}};
    for (const auto& c : cases) {
        // The casts print set and code as numbers, since many of the codes have no readable
        // character.
        EXPECT_EQ(CollateWeight(c.cell), c.weight) << int(c.cell.set) << "/" << int(c.cell.code);
    }
}

TEST(Collation, OrderFacts) {
    EXPECT_EQ(CellStringCompare(S("a"), S("A"), kCollateWhole), 0);
    // These codes weigh 740, 750 and 760, above the 730 of Z.
    for (uint8_t after_z : {198, 216, 197}) {
        EXPECT_EQ(CellStringCompare(CellStringFromChar(after_z), S("Z"), kCollateWhole), 1) << int(after_z);
    }
    // Code 209 weighs 610, between N at 600 and O at 620, so it sorts as a letter of its own.
    EXPECT_EQ(CellStringCompare(CellStringFromChar(209), S("N"), kCollateWhole), 1);
    EXPECT_EQ(CellStringCompare(CellStringFromChar(209), S("O"), kCollateWhole), -1);
    // A limit of 2 ends the comparison before the cells that differ; a limit of 3 reaches them.
    EXPECT_EQ(CellStringCompare(S("abc"), S("abd"), 2), 0);
    EXPECT_EQ(CellStringCompare(S("abc"), S("abd"), 3), -1);
    EXPECT_EQ(CellStringCompare(S("ab"), S("abc"), kCollateWhole), -1);
    EXPECT_EQ(CellStringCompare(S("abc"), S("ab"), kCollateWhole), 1);
    EXPECT_EQ(CellStringCompare(S("ab"), S("abc"), 2), 0);
    // Z weighs 730 and the A of set 1 weighs 1470, so the set decides before the letters do.
    EXPECT_EQ(CellStringCompare(S("Zed"), S("|1|Abc"), kCollateWhole), -1);
    EXPECT_EQ(CellStringCompare(S("x\x07"), S("x|1|&"), kCollateWhole), 1) << "no weight sorts after all";
}

// A digit run counts as one number, so leading zeros make no difference. A number also sorts after
// a letter here, although by plain weight '9' at 460 comes before 'A' at 470.
TEST(Collation, NaturalOrderComparesNumbersByValue) {
    const struct {
        const char* a;
        const char* b;
        int32_t result;
    } cases[] = {{"x9", "x10", -1},  {"x007", "x7", 0}, {"x0", "x000", 0}, {"x10", "x9", 1},
                 {"a2b", "a2c", -1}, {"A1", "a1", 0},   {"1", "a", 1},     {"abc", "ab", 1},
                 {"ab", "ab1", -1},  {"", "", 0},       {"12", "012", 0},  {"x19y", "x19z", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(CellStringCompareNatural(S(c.a), S(c.b)), c.result) << c.a << " / " << c.b;
    }
}

TEST(Collation, SteppingThroughTheOrder) {
    // The step skips cells of equal weight: 'A' collates equal to 'a' and is not the answer.
    EXPECT_EQ(NextCollatingChar({0, 'a'}), (CharCell{0, 192}));
    EXPECT_EQ(PrevCollatingChar({0, 'a'}), (CharCell{0, '9'}));
    EXPECT_EQ(NextCollatingChar({1, '&'}), (CharCell{0, 1})) << "after the highest ordinary weight comes code 1";
    EXPECT_EQ(NextCollatingChar({0, 1}), (CharCell{0, 7})) << "then the first cell without weight";
    EXPECT_EQ(PrevCollatingChar({0, 0}), (CharCell{1, '&'})) << "before weight 0 the highest ordinary weight";
    EXPECT_EQ(PrevCollatingChar({0, 7}), (CharCell{0, 1}));
    EXPECT_EQ(NextCollatingChar({0, 'N'}), (CharCell{2, 'N'})) << "609 lies between N and code 209";
    EXPECT_EQ(NextCollatingChar({2, 'N'}), (CharCell{0, 209}));
    EXPECT_EQ(NextCollatingChar({0, 209}), (CharCell{0, 'O'}));
    EXPECT_EQ(PrevCollatingChar({0, 'O'}), (CharCell{0, 209}));
}

}  // namespace
}  // namespace qp
