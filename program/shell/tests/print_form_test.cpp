/*
 * Pins down the text form of numbers and of key lines that the settings and border files are made
 * of. The print tests fix the exact characters, blanks included. The reading tests set two readers
 * side by side: a strict one that throws SettingsValueError on a malformed word, and a lenient one
 * that takes the number leading the word and gives 0 when there is none. The conversions after
 * them bring a read double into a narrower type or throw.
 */
#include "program/shell/print_form.h"

#include <gtest/gtest.h>

namespace ktv {
namespace {

// PrintSingle keeps seven significant digits and PrintDouble fifteen, so 12345678 comes out as
// 1.234568E+07, and 1E+15, which would need sixteen digits, takes an exponent.
TEST(PrintForm, NumbersCarryASignPositionAndATrailingBlank) {
    const struct {
        std::string printed;
        std::string expected;
    } cases[] = {
        {PrintNumber(8160), " 8160 "},
        {PrintNumber(0), " 0 "},
        {PrintNumber(-3), "-3 "},
        {PrintSingle(0.5F), " .5 "},
        {PrintSingle(-0.25F), "-.25 "},
        {PrintSingle(12.5F), " 12.5 "},
        {PrintSingle(8160.0F), " 8160 "},
        {PrintSingle(0.1F), " .1 "},
        {PrintSingle(1234567.0F), " 1234567 "},
        {PrintSingle(12345678.0F), " 1.234568E+07 "},
        {PrintSingle(1e20F), " 1E+20 "},
        {PrintSingle(0.00001F), " 1E-05 "},
        {PrintDouble(10000), " 10000 "},
        {PrintDouble(0.1), " .1 "},
        {PrintDouble(1.0 / 3.0), " .333333333333333 "},
        {PrintDouble(123456789012345.0), " 123456789012345 "},
        {PrintDouble(1e15), " 1E+15 "},
        {PrintDouble(-2.5e-7), "-2.5E-07 "},
        {PrintBoolean(true), "True"},
        {PrintBoolean(false), "False"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.printed, c.expected);
    }
}

// In the last case "-1234567890123 " is 15 characters and starts at column 28, counted from 0. It
// runs past 42, so the next item starts at 56.
TEST(PrintForm, ZonesStartEveryFourteenColumns) {
    EXPECT_EQ(PrintZones({"Polygon ", " 0 ", "True", " 5 "}),
              "Polygon        0            True           5 ");
    EXPECT_EQ(PrintZones({"Point ", " 12 ", "-5547312 ", " 3491803 "}),
              "Point          12           -5547312       3491803 ");
    // An item that fills its zone pushes the next one a whole zone on.
    EXPECT_EQ(PrintZones({"Point ", " 1 ", "-1234567890123 ", " 1 "}),
              "Point          1            -1234567890123               1 ");
}

TEST(PrintForm, KeysAndTheRestOfTheLine) {
    EXPECT_EQ(KeyOf("GPSDataPath /home/a b/c"), "GPSDataPath");
    EXPECT_EQ(RestOfLine("GPSDataPath /home/a b/c"), "/home/a b/c");
    EXPECT_EQ(KeyOf("Version"), "Version");
    EXPECT_EQ(RestOfLine("Version"), "");
    EXPECT_EQ(KeyOf(" FormState 2"), "");
    // Only the first blank divides key from value; the second one belongs to the value.
    EXPECT_EQ(RestOfLine("FindText  two blanks "), " two blanks ");
}

TEST(PrintForm, StrictReadingTakesOnlyWholeNumbers) {
    EXPECT_EQ(StrictNumber("8160"), 8160);
    EXPECT_EQ(StrictNumber("-300"), -300);
    EXPECT_EQ(StrictNumber(".5"), 0.5);
    EXPECT_EQ(StrictNumber("1.5E+3"), 1500);
    EXPECT_EQ(StrictNumber("&HFF"), 255);
    for (const char* bad : {"", "-", ".", "12,5", "12abc", "1E", "&H", "True", "1.2.3", "&HFFFFFFFFF", "1E999"}) {
        EXPECT_THROW((void)StrictNumber(bad), SettingsValueError) << bad;
    }
}

// Four hex digits are read as a signed 16-bit number, so &HFFFF is -1, while &H10000 is 65536.
TEST(PrintForm, LenientReadingTakesTheLeadingNumber) {
    const struct {
        const char* word;
        double value;
    } cases[] = {
        {"12.5", 12.5}, {"12,5", 12},    {"abc", 0},      {"", 0},       {"-7x", -7},       {"&HFF", 255},
        {"&hff", 255},  {"&HFFFF", -1},  {"&H10000", 65536}, {"&O17", 15}, {"1E3", 1000},   {"  42", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LenientNumber(c.word), c.value) << c.word;
    }
}

TEST(PrintForm, WholeNumbersRoundHalvesToEvenAndCheckTheirRange) {
    EXPECT_EQ(ToInteger(2.5), 2);
    EXPECT_EQ(ToInteger(3.5), 4);
    EXPECT_EQ(ToLong(-2.5), -2);
    // 32768 is one past the largest signed 16-bit value.
    EXPECT_THROW((void)ToInteger(32768), SettingsValueError);
    EXPECT_THROW((void)ToLong(3e9), SettingsValueError);
    EXPECT_THROW((void)ToSingle(1e300), SettingsValueError);
    EXPECT_TRUE(Flag("TRUE"));
    EXPECT_TRUE(Flag("true"));
    EXPECT_FALSE(Flag("-1"));
    EXPECT_FALSE(Flag(""));
}

}  // namespace
}  // namespace ktv
