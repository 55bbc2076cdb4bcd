/*
 * Checks the text helpers for picking words out of a line, fitting text to a width, splitting a
 * path, and tidying names and tip text. Inputs go in as literals or small tables, and the helpers
 * with reference parameters are checked through the variables they change.
 */
#include "program/data/text_functions.h"

#include <gtest/gtest.h>

#include <string>

namespace ktv {
namespace {

TEST(NextWord, FindsBlankSeparatedWords) {
    // Words count from 1, and runs of blanks before or between them make no empty words. Numbers
    // below 1 give the first word, and numbers past the last give an empty string.
    const std::string line = "  MidX   1200 300";
    EXPECT_EQ(NextWord(line, 1), "MidX");
    EXPECT_EQ(NextWord(line, 2), "1200");
    EXPECT_EQ(NextWord(line, 3), "300");
    EXPECT_EQ(NextWord(line, 4), "");
    EXPECT_EQ(NextWord(line, 0), "MidX");
    EXPECT_EQ(NextWord(line, -7), "MidX");
    EXPECT_EQ(NextWord("a b  ", 3), "");  // trailing blanks make no word
    EXPECT_EQ(NextWord("", 1), "");
    EXPECT_EQ(NextWord("a\tb c", 2), "c");  // only blanks separate
}

TEST(PadRight, CutsOrPadsToTheWidth) {
    EXPECT_EQ(PadRight("abc", 5), "abc  ");
    EXPECT_EQ(PadRight("abcdef", 5), "abcde");
    EXPECT_EQ(PadRight("abc", 0), "");
    EXPECT_EQ(PadRight("abc", -1), "");
    std::string text = "1";
    FixedWidth(text, 3);
    EXPECT_EQ(text, "1  ");
    FixedWidth(text, 2);
    EXPECT_EQ(text, "1 ");
}

TEST(JoinPath, SplitsAfterTheLastSeparator) {
    struct Case {
        std::string path;
        std::string folder;
        std::string name;
    };
    const Case cases[] = {
        {"C:\\Maps\\east.qmp", "C:\\Maps\\", "east.qmp"},
        {"/home/user/maps/east.qmp", "/home/user/maps/", "east.qmp"},
        {"east.qmp", "", "east.qmp"},
        {"maps/", "maps/", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start with old text, so a case expecting an empty folder or name fails if
        // JoinPath leaves that output alone.
        std::string folder = "old";
        std::string name = "old";
        JoinPath(c.path, folder, name);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(UnitNameFilter, ProperCasesNames) {
    struct Case {
        std::string name;
        std::string filtered;
    };
    // Outer blanks go but inner runs stay. A hyphen starts a new word while an apostrophe or
    // backquote does not. A carriage return becomes a blank, whereas other control characters and
    // the bytes of an accented letter are dropped.
    const Case cases[] = {
        {"NORTH PIER 2", "North Pier 2"},
        {"O'NEIL'S", "O'neil's"},
        {"4TH AVE", "4th Ave"},
        {"2ND", "2Nd"},  // only st, rd and th stay lower case
        {"1st 3rd", "1st 3rd"},
        {"a`b-c", "A`b-C"},
        {"  lake   shore  ", "Lake   Shore"},
        {"line\rtwo", "Line Two"},
        {"tab\there", "Tabhere"},  // dropped, so "h" goes on the word
        {"caf\xC3\xA9 bar", "Caf Bar"},
        {"\x01\x7F", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnitNameFilter(c.name), c.filtered) << c.name;
    }
}

TEST(CleanDisplayText, MakesLineEndsForATip) {
    EXPECT_EQ(CleanDisplayText("a\nb\rc"), "a\r\nb c");
    // Each character is converted on its own: the CR becomes a blank and the LF becomes CR LF, so
    // an existing CR LF gains a blank in front.
    EXPECT_EQ(CleanDisplayText("x\r\ny"), "x \r\ny");
    EXPECT_EQ(CleanDisplayText("plain"), "plain");
}

}  // namespace
}  // namespace ktv
