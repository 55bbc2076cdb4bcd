/*
 * These tests fix the text that numbers become and the numbers that text becomes. The formatting
 * side covers integers, rounded decimals, padded fields, bearings, byte sizes and depth or
 * temperature fields; the parsing side covers integers and doubles with separators, signs and
 * trailing characters. Results are compared as plain text, and several cases also check the
 * capacity of the string.
 */
#include "control/runtime/text/number_text.h"

#include <gtest/gtest.h>

#include <string>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/text/tests/cell_text.h"

namespace qp {
namespace {

using testing::S;
using testing::Text;

TEST(NumberText, Integers) {
    // The lowest int32_t is written as a subtraction because 2147483648 does not fit an int, so
    // negating it would not give an int constant.
    const struct {
        int32_t value;
        bool thousands;
        const char* text;
    } cases[] = {{0, false, "0"},
                 {-7, true, "-7"},
                 {999, true, "999"},
                 {1000, true, "1,000"},
                 {-1234567, true, "-1,234,567"},
                 {-2147483647 - 1, true, "-2,147,483,648"},
                 {2147483647, false, "2147483647"}};
    for (const auto& c : cases) {
        const CellString s = CellStringFromInt(c.value, c.thousands);
        EXPECT_EQ(Text(s), c.text);
        // Fourteen cells hold the longest result, "-2,147,483,648", and each value gets that
        // capacity whatever its length.
        EXPECT_EQ(s.capacity, 14);
    }
    const CellString i16 = CellStringFromInt16(12345, true);
    EXPECT_EQ(Text(i16), "12,345");
    // Seven cells are the length of "-32,768", the longest 16-bit result.
    EXPECT_EQ(i16.capacity, 7);
    EXPECT_EQ(Text(CellStringFromInt16(-32768, true)), "-32,768");
    EXPECT_EQ(Text(CellStringFromInt16(-32768, false)), "-32768");
}

TEST(NumberText, Decimals) {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The values 1.25 and 12.375 are
    // exact in binary, so they are true halves. A negative value that rounds to zero keeps its
    // sign, and 5e9 shows that the whole part may pass the 32-bit range.
    const struct {
        double value;
        int32_t decimals;
        const char* text;
    } cases[] = {{1.25, 1, "1.3"},
                 {2.5, 0, "3"},
                 {-0.5, 0, "-1"},
                 {-2.5, 0, "-3"},
                 {-0.001, 2, "-0.00"},
                 {0.0, 2, "0.00"},
                 {12.375, 2, "12.38"},
                 {0.07, 3, "0.070"},
                 {-123.4, 1, "-123.4"},
                 {5e9, 1, "5000000000.0"},
                 {1.5, 12, "1.500000000000"}};
    for (const auto& c : cases) {
        const CellString s = CellStringFromDouble(c.value, c.decimals);
        EXPECT_EQ(Text(s), c.text) << c.value;
        EXPECT_GE(s.capacity, c.decimals + 15);
    }
    // The float nearest to 0.05 lies slightly above it, so it rounds up to 0.1.
    EXPECT_EQ(Text(CellStringFromFloat(0.05f, 1)), "0.1");
}

TEST(NumberText, PaddedFields) {
    CellString s = S("x");
    // The sign takes one cell of the width and stands before the zeros: -5 in 4 cells is "-005".
    CellStringAppendIntPadded(s, -5, 4, '0');
    EXPECT_EQ(Text(s), "x-005");
    // A number too long for its field keeps its leading digits: 12345 in 3 cells leaves 123.
    CellStringAppendIntPadded(s, 12345, 3, ' ');
    EXPECT_EQ(Text(s), "x-005123");
    CellStringAppendIntPadded(s, 7, 0, ' ');
    EXPECT_EQ(Text(s), "x-005123");
    CellString t;
    CellStringAppendInt(t, -42);
    EXPECT_EQ(Text(t), "-42");
    EXPECT_EQ(t.capacity, 14);
    EXPECT_EQ(Text(CellStringFromIntPadded(42, 5, '0')), "00042");
    EXPECT_EQ(Text(FormatIntPadded(123456, 5, '0')), "12345");
    EXPECT_EQ(CellStringFromIntPadded(1, 2, ' ').capacity, 14);
    // The width does not count the point: a space, 3, 1 and 4 fill the 4 cells, and the text is
    // five long.
    EXPECT_EQ(Text(CellStringFromDoublePadded(3.14159, 4, 2, ' ')), " 3.14");
    EXPECT_EQ(Text(CellStringFromDoublePadded(7.0, 3, 0, '0')), "007");
}

TEST(NumberText, ParsingIntegers) {
    // Commas are skipped, and the first other character that is no digit ends the number. The two
    // inputs beyond the 32-bit range give their last nine digits: 12345678901234 becomes
    // 678901234.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"1,234", 1234},   {"12a3", 12},
                 {"-7", -7},        {" +15", 15},
                 {"", 0},           {"abc", 0},
                 {"1 2", 1},        {"2147483647", 2147483647},
                 {"3000000001", 1}, {"12345678901234", 678901234},
                 {"5|1|6", 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(CellStringToInt(S(c.text)), c.value) << c.text;
    }
    // A digit from set 1 is no digit to the parser, so nothing is read before the stop.
    EXPECT_EQ(CellStringToInt(S("|1|5")), 0);
}

TEST(NumberText, ParsingDoubles) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"3.25", 3.25},      {".5", 0.5},    {"1.2.3", 1.2}, {"-0.75", -0.75},
                 {"1,000.5", 1000.5}, {"2.5,1", 2.5}, {"x", 0.0},     {"7", 7.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CellStringToDouble(S(c.text)), c.value) << c.text;
    }
}

// The input is in radians and the result is brought into one turn: 7.0 is about 401 degrees and
// shows as 41, and -0.01 is about -0.6 degrees and shows as 359.
TEST(NumberText, Bearings) {
    const std::string degree = "\xB0";
    EXPECT_EQ(Text(FormatBearingDegrees(7.0)), "41" + degree);
    EXPECT_EQ(Text(FormatBearingDegrees(-0.01)), "359" + degree);
    EXPECT_EQ(Text(FormatBearingDegrees(0.0)), "0" + degree);
    EXPECT_EQ(Text(FormatBearingDegrees(-20.0)), "294" + degree);  // -1146 degrees
}

// A unit is used only above its own size, so 1024 stays in bytes and 1536 becomes 1.5 KB. Decimals
// shrink as the number grows, and trailing zeros go: 1100 gives 1.07, 11366 gives 11.1 and 2048
// gives 2.
TEST(NumberText, ByteSizes) {
    const CellString mb = S(" MB");
    const CellString kb = S(" KB");
    const CellString b = S(" B");
    const struct {
        int32_t bytes;
        const char* text;
    } cases[] = {{1024, "1,024 B"}, {1536, "1.5 KB"},    {10485760, "10 MB"},  {0, "0 B"},
                 {2048, "2 KB"},    {11264, "11 KB"},    {11366, "11.1 KB"},   {1100, "1.07 KB"},
                 {1048577, "1 MB"}, {1258291, "1.2 MB"}, {104857600, "100 MB"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text(FormatByteSize(c.bytes, mb, kb, b)), c.text) << c.bytes;
    }
}

TEST(NumberText, DepthAndTemperatureFields) {
    const struct {
        double value;
        int16_t kind, decimals;
        const char* text;
    } cases[] = {{1234.5, 3, 1, "999"},  {5.678, 3, 2, "5.68"},   {12.34, 3, 2, "12.3"},   {-150, 3, 1, "-99"},
                 {-5.5, 3, 2, "-5.5"},   {-0.5, 3, 2, "-0.50"},   {99.95, 3, 1, "100"},    {12.34, 3, 0, "12"},
                 {1234.5, 4, 1, "1235"}, {123.45, 4, 2, "123.5"}, {12.375, 5, 2, "12.38"}, {1234.5, 9, 2, "1234.50"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Text(FormatDepthOrTemperature(c.value, c.kind, c.decimals)), c.text) << c.value << " " << c.kind;
    }
}

}  // namespace
}  // namespace qp
