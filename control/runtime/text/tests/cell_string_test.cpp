/*
 * Checks cell strings from escaped text through editing, searching and case changes to their
 * stream form. Most tests build strings with S, run one operation and turn the result back with
 * Text, so a wrong set shows up as well as a wrong code. Capacities and buffer pointers are
 * checked where growth, reuse or release matters. The tests share a fixture that compares heap
 * usage before and after, so a buffer that is not released fails the test that took it.
 */
#include "control/runtime/text/cell_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/text/tests/cell_text.h"

namespace qp {
namespace {

using testing::S;
using testing::Text;

using Bytes = std::vector<uint8_t>;

std::vector<CharCell> CellsOf(const CellString& s) {
    return std::vector<CharCell>(s.cells.Get(), s.cells.Get() + s.length);
}

// TearDown runs after the test body has returned, so the strings local to a test have already
// released their buffers when usage is compared.
class CellStringTest : public ::testing::Test {
protected:
    void SetUp() override { usage_ = HeapUsage(); }
    void TearDown() override { EXPECT_EQ(HeapUsage(), usage_) << "cell buffers leaked"; }
    int32_t usage_ = 0;
};

// A digit between two bars selects the set for the cells that follow. A bar that does not open
// such a group stays text, as in "A|1", while "|7|x" and "|x|y" lose the group and stay in set 0.
TEST_F(CellStringTest, EscapedTextBecomesCellsAndBack) {
    const struct {
        const char* text;
        std::vector<CharCell> cells;
        const char* back;
    } cases[] = {
        {"AB|1|CD|0|E", {{0, 'A'}, {0, 'B'}, {1, 'C'}, {1, 'D'}, {0, 'E'}}, "AB|1|CD|0|E"},
        {"A|", {{0, 'A'}, {0, '|'}}, "A|"},
        {"A|1", {{0, 'A'}, {0, '|'}, {0, '1'}}, "A|1"},
        {"|7|x", {{0, 'x'}}, "x"},
        {"|2|ab", {{2, 'a'}, {2, 'b'}}, "|2|ab"},
        {"|x|y", {{0, 'y'}}, "y"},
        {"|1|x|", {{1, 'x'}, {1, '|'}}, "|1|x|"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        const CellString s = S(c.text);
        EXPECT_EQ(CellsOf(s), c.cells) << c.text;
        EXPECT_EQ(Text(s), c.back) << c.text;
    }
    // A null text with count -1 gives an empty string.
    EXPECT_EQ(CellStringFromText(nullptr, -1).length, 0);
}

// The capacity follows the count given, 8, though only 5 cells remain. A count of -1 reads up to
// the terminating zero instead.
TEST_F(CellStringTest, ACountedTextDropsTrailingZeroCodes) {
    const char text[8] = {'a', 'b', 'c', 'd', 'e', 0, 0, 0};
    const CellString s = CellStringFromText(text, 8);
    EXPECT_EQ(s.length, 5);
    EXPECT_EQ(s.capacity, 8);
    const CellString whole = CellStringFromText("abc", -1);
    EXPECT_EQ(whole.capacity, 3);
    EXPECT_EQ(CellStringFromText("abc", 0).length, 0);
}

TEST_F(CellStringTest, CopiesAssignmentsAndConcatenationsNeverShare) {
    CellString a = S("hello");
    CellString b = a;
    EXPECT_NE(a.cells.Get(), b.cells.Get());
    EXPECT_TRUE(CellStringEqual(a, b));
    CellString big = S("a much longer text");
    CharCell* before = big.cells.Get();
    CellStringAssign(big, a);
    EXPECT_EQ(big.cells.Get(), before) << "the buffer is kept when it is large enough";
    EXPECT_EQ(big.capacity, 18);
    EXPECT_EQ(Text(big), "hello");
    CellString small = S("hi");
    small = big;
    // The copy takes room for the 5 cells in use, not the 18 the source holds.
    EXPECT_EQ(small.capacity, 5);
    // Assigning an empty string releases the buffer rather than keeping it.
    CellStringAssign(small, CellString());
    EXPECT_FALSE(small.cells);
    EXPECT_EQ(small.capacity, 0);
    CellStringAssign(a, a);
    EXPECT_EQ(Text(a), "hello");
    const CellString c = CellStringConcat(S("ab"), S("|1|cd"));
    EXPECT_EQ(c.capacity, 4);
    EXPECT_EQ(Text(c), "ab|1|cd");
}

TEST_F(CellStringTest, SearchAndCompare) {
    const CellString hello = S("hello");
    EXPECT_EQ(CellStringFind(hello, S("lo"), 0), 3);
    EXPECT_EQ(CellStringFind(hello, S("lo"), 4), -1);
    // An empty text is found at the place where the search starts.
    EXPECT_EQ(CellStringFind(hello, CellString(), 2), 2);
    EXPECT_EQ(CellStringFindCell(hello, {0, 'l'}), 2);
    EXPECT_EQ(CellStringFindCell(hello, {1, 'l'}), -1);
    EXPECT_TRUE(CellStringEqual(CellString(), S("")));
    EXPECT_TRUE(CellStringNotEqual(S("a"), S("|1|a")));
    EXPECT_TRUE(CellStringLess(S("ab"), S("abc")));
    // The order here is by set first and then by code, so 'B' comes before 'a'. It is not the
    // collating order, where case does not count.
    EXPECT_TRUE(CellStringLess(S("z"), S("|1|a")));
    EXPECT_TRUE(CellStringLess(S("B"), S("a")));
    EXPECT_FALSE(CellStringLess(S("ab"), S("ab")));
    // Both arguments are positions and the last one is included; a last position before the first
    // gives an empty string.
    EXPECT_EQ(Text(CellStringSub(hello, 1, 3)), "ell");
    EXPECT_EQ(CellStringSub(hello, 3, 1).length, 0);
}

// Words count from 1. Blanks and periods separate them, but a quoted part stays one word with its
// quotes, blanks and periods.
TEST_F(CellStringTest, Words) {
    const CellString s = S("  one two..\"three. four\" five");
    EXPECT_EQ(Text(CellStringWord(s, 1)), "one");
    EXPECT_EQ(Text(CellStringWord(s, 2)), "two");
    EXPECT_EQ(Text(CellStringWord(s, 3)), "\"three. four\"");
    EXPECT_EQ(Text(CellStringWord(s, 4)), "five");
    EXPECT_EQ(CellStringWord(s, 5).length, 0);
    EXPECT_EQ(CellStringWord(S("   "), 1).length, 0);
}

TEST_F(CellStringTest, EditingKeepsOrder) {
    CellString s = S("ace");
    CellStringInsertCell(s, 1, {0, 'b'});
    CellStringInsert(s, 3, S("d"));
    CellStringAppendChar(s, 'f');
    CellStringAppendCell(s, {1, 'g'});
    EXPECT_EQ(Text(s), "abcdef|1|g");
    EXPECT_EQ(s.capacity, s.length) << "growth takes exactly the new length";
    CellStringInsertRun(s, 0, 2, {0, '-'});
    EXPECT_EQ(Text(s), "--abcdef|1|g");
    // Positions 0 to 1 are the two dashes. The next call has its last position before its first
    // and removes nothing.
    CellStringErase(s, 0, 1);
    CellStringErase(s, 3, 2);
    EXPECT_EQ(Text(s), "abcdef|1|g");
    // Inserting a string into itself must use its old content: "ab", then the whole old text, then
    // the rest from 'c' on.
    CellStringInsert(s, 2, s);
    EXPECT_EQ(Text(s), "ababcdef|1|g|0|cdef|1|g");
    CellStringReplaceCell(s, {0, 'a'}, {0, 'A'});
    EXPECT_EQ(Text(s), "AbAbcdef|1|g|0|cdef|1|g");
    // Reserving less than the length cuts the text, and reserving 0 releases the buffer; clearing,
    // further down, keeps it.
    CellStringReserve(s, 3);
    EXPECT_EQ(Text(s), "AbA");
    CellStringReserve(s, 0);
    EXPECT_FALSE(s.cells);
    CellStringAppend(s, S("x"));
    CellStringClear(s);
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.capacity, 1);
}

// A text that is too long loses cells at its right end, so the first five remain.
TEST_F(CellStringTest, PadLeftPadsOrCuts) {
    CellString a = S("42");
    CellStringPadLeft(a, 5, {0, '0'});
    EXPECT_EQ(Text(a), "00042");
    CellString b = S("123456");
    CellStringPadLeft(b, 5, {0, '0'});
    EXPECT_EQ(Text(b), "12345");
}

// Code 0xF7 has no partner and stays as it is in both directions, while 0xE0 and 0xFD change by
// 32. Set 2 has pairs for only some letters, among them 'c' and 'z'.
TEST_F(CellStringTest, CaseTables) {
    CellString s = S("hello wORLD \xE0\xF7\xFD|1|ab|2|cz");
    CellString upper = s;
    CellStringToUpper(upper);
    EXPECT_EQ(Text(upper), "HELLO WORLD \xC0\xF7\xDD|1|AB|2|CZ");
    CellStringToLower(upper);
    EXPECT_EQ(Text(upper), "hello world \xE0\xF7\xFD|1|ab|2|cz");
    CellString title = S("hello wORLD");
    CellStringTitleCase(title);
    EXPECT_EQ(Text(title), "Hello World");
    // A letter after anything that is not a letter starts a new word, the apostrophe and the digit
    // included.
    CellString irish = S("o'neil 2nd");
    CellStringTitleCase(irish);
    EXPECT_EQ(Text(irish), "O'Neil 2Nd");
    EXPECT_EQ(CharCellToUpper({2, 'a'}), (CharCell{2, 'a'})) << "set 2 has no small a";
}

TEST_F(CellStringTest, StreamFormIsTheEscapedTextWithItsLength) {
    MemoryStream s;
    WriteCellString(s, S("Ab|1|c"));
    // The count 6 is four bytes, lowest first, and covers the escape marks too; no terminating
    // zero follows the text.
    EXPECT_EQ(Bytes(s.Buffer(), s.Buffer() + s.WritePosition()), (Bytes{6, 0, 0, 0, 'A', 'b', '|', '1', '|', 'c'}));
    CellString back = S("old");
    ReadCellString(s, back);
    EXPECT_EQ(Text(back), "Ab|1|c");
    EXPECT_FALSE(s.Failed());
}

TEST_F(CellStringTest, TheStreamFormCarriesAtMost1024Bytes) {
    CellString alternating;
    // The set changes with every cell, so each one costs four bytes such as "|1|x". That makes
    // 1200 bytes for 300 cells, and the 1024 bytes written hold 256 of them.
    for (int i = 0; i < 300; ++i) {
        CellStringAppendCell(alternating, {static_cast<uint8_t>((i + 1) % 2), 'x'});
    }
    EXPECT_EQ(std::strlen(CellStringToText(alternating).Get()), 1200u);
    MemoryStream s;
    WriteCellString(s, alternating);
    EXPECT_EQ(s.WritePosition(), 4 + 1024);
    CellString back;
    ReadCellString(s, back);
    EXPECT_EQ(back.length, 256);
}

// A count no writer makes gives the empty string, reads nothing after it and
// fails the stream, whose reader then stops instead of reading on out of
// step; every count a writer makes, 1024 the greatest, reads with no failure.
TEST_F(CellStringTest, ABadStreamCountGivesTheEmptyStringAndFailsTheStream) {
    // 1025 is the first count over the limit, and the last two values would be negative if taken
    // as signed.
    for (uint32_t count : {1025u, 40000u, 0xFFFFFFFFu, 0x80000000u}) {
        MemoryStream s;
        StreamWriteU32(s, count);
        // Gives the stream four more bytes, so a reader that went on past the count would move the
        // read position beyond 4.
        StreamWriteU32(s, 0x41414141);
        CellString back = S("old");
        ReadCellString(s, back);
        EXPECT_EQ(back.length, 0) << count;
        EXPECT_FALSE(back.cells);
        EXPECT_EQ(s.ReadPosition(), 4) << "nothing after the count is read";
        EXPECT_TRUE(s.Failed()) << count;
    }
    for (uint32_t count : {0u, 1u, 1024u}) {
        MemoryStream s;
        StreamWriteU32(s, count);
        for (uint32_t i = 0; i < count; ++i) {
            StreamWriteU8(s, 'z');
        }
        CellString back;
        ReadCellString(s, back);
        EXPECT_EQ(back.length, static_cast<int32_t>(count));
        EXPECT_FALSE(s.Failed()) << count;
    }
    MemoryStream short_text;
    StreamWriteU32(short_text, 10);
    StreamWriteU8(short_text, 'a');
    // Brings the buffer down to the five bytes written, so the text ends after one of the ten
    // bytes announced. What was read is kept and the stream fails.
    short_text.Reserve(static_cast<uint16_t>(short_text.WritePosition()));
    CellString back;
    ReadCellString(short_text, back);
    EXPECT_EQ(Text(back), "a");
    EXPECT_TRUE(short_text.Failed());
    // Here not even the count can be read, and the target keeps its old text.
    MemoryStream empty;
    empty.Reserve(0);
    CellString kept = S("kept");
    ReadCellString(empty, kept);
    EXPECT_EQ(Text(kept), "kept");
}

}  // namespace
}  // namespace qp
