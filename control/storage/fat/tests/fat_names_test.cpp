// Short names, aliases, checksums and matching, as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/storage/fat/fat_names.h"

namespace qp {
namespace {

// Checks the short-name and long-name rules against tables of inputs and expected results, without
// a volume or a card. Short names are compared in their on-disk form of eleven bytes, eight for
// the name and three for the extension, blank-padded and without a dot. Short patterns and aliases
// pass through FatToShortName before they are matched or numbered, so a fault in the conversion
// can show up in those tests too.
std::string Eleven(const FatShortName& n) {
    return std::string(n.name, 8) + std::string(n.extension, 3);
}

const uint8_t* Raw(const char* eleven) {
    return reinterpret_cast<const uint8_t*>(eleven);
}

struct ShortNameCase {
    const char* component;
    bool valid;
    const char* eleven;  // name and extension, blank-padded
    bool is_long;
};

TEST(FatNames, ShortNameConversion) {
    // A name that needs shortening loses its blanks, keeps up to six characters and gets ~1: Long
    // file name.txt becomes LONGFI~1 and TXT. The last dot splits off the extension, so a.b.c
    // gives A~1 and C. Nothing after a star in the same field is kept, and a wildcard name without
    // a dot gets * as its extension.
    const ShortNameCase cases[] = {
        {"readme.txt", true, "README  TXT", false},
        {"README.TXT", true, "README  TXT", false},
        {"a", true, "A          ", false},
        {"abc.", true, "ABC        ", false},
        {".", true, ".          ", false},
        {"..", true, "..         ", false},
        {"Long file name.txt", true, "LONGFI~1TXT", true},
        {"abcdefghi", true, "ABCDEF~1   ", true},
        {"abc.text", true, "ABC~1   TEX", true},
        {"a.b.c", true, "A~1     C  ", true},
        {"my file", true, "MYFILE~1   ", true},
        {"abcdefg h", true, "ABCDEF~1   ", true},
        {"trailing ", true, "TRAILING   ", false},
        {"_^$~!#%&-{}@'`.TX", true, "_^$~!#~1TX ", true},
        {"_^$~!#%&.-{}", true, "_^$~!#%&-{}", false},
        {"*.*", true, "*       *  ", false},
        {"*", true, "*       *  ", false},
        {"ab*xyz.t?t", true, "AB*     T?T", false},
        {"re?d", true, "RE?D    *  ", false},
        {"a+b.txt", false, "", false},
        {"a,b", false, "", false},
        {"a[1]", false, "", false},
        {"caf\xe9", false, "", false},
        {" lead", false, "", false},
        {".hidden", false, "", false},
        {"", false, "", false},
    };
    for (const auto& c : cases) {
        FatShortName n;
        ASSERT_EQ(FatToShortName(c.component, n), c.valid) << c.component;
        if (c.valid) {
            EXPECT_EQ(Eleven(n), c.eleven) << c.component;
            EXPECT_EQ(n.is_long, c.is_long) << c.component;
        }
    }
    // Characters past the short name's eight are not looked at.
    FatShortName n;
    EXPECT_TRUE(FatToShortName("abcdefghij+k.txt", n));
    EXPECT_TRUE(n.is_long);
    EXPECT_FALSE(FatToShortName(std::string(256, 'a'), n));
    EXPECT_TRUE(FatToShortName(std::string(255, 'a'), n));
}

TEST(FatNames, LegalCharacters) {
    std::string legal;
    // Starts at 1 because 0 ends a string. Values from 128 up arrive as negative numbers where
    // char is signed, and the expected list has none of them.
    for (int c = 1; c < 256; ++c) {
        if (FatIsNameCharacter(static_cast<char>(c))) {
            legal += static_cast<char>(c);
        }
    }
    EXPECT_EQ(legal, "!#$%&'-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`abcdefghijklmnopqrstuvwxyz{}~");
}

TEST(FatNames, ChecksumOfShortNames) {
    // Values that long-name entries written by other systems carry.
    EXPECT_EQ(FatShortNameChecksum(Raw("LONGFI~1TXT")), 0xD4);
    EXPECT_EQ(FatShortNameChecksum(Raw("README  TXT")), 0x73);
    // The checksum rotates the sum right by one bit and adds the next byte, dropping the carry.
    // Eleven blanks run 20, 30, 38, 3C, 3E, 3F, BF, FF, 1F, AF, F7 in hex.
    EXPECT_EQ(FatShortNameChecksum(Raw("           ")), 0xF7);
}

TEST(FatNames, ShortNameMatching) {
    struct Case {
        const char* pattern;
        const char* entry;
        bool match;
    } cases[] = {
        {"readme.txt", "README  TXT", true}, {"README.TXT", "README  TXT", true}, {"readme.tx", "README  TXT", false},
        {"*.*", "ANYTHINGEXT", true},        {"*.txt", "README  TXT", true},      {"*.txt", "README  DOC", false},
        {"r?adme.*", "README  BIN", true},   {"r?adme.*", "RXADMEX    ", false},  {"re*", "README     ", true},
        {"re*", "README  TXT", true},        {"?x", "\x05X         ", true},
    };
    for (const auto& c : cases) {
        FatShortName pattern;
        // The conversion turns re* into RE* with the extension *, which is why it matches README
        // both with and without TXT.
        ASSERT_TRUE(FatToShortName(c.pattern, pattern)) << c.pattern;
        EXPECT_EQ(FatMatchShortName(pattern, Raw(c.entry)), c.match) << c.pattern << " ~ " << c.entry;
    }
    // A stored first byte 0x05 stands for 0xE5.
    FatShortName pattern;
    ASSERT_TRUE(FatToShortName("AB", pattern));
    // Written straight into the field, because 0xE5 is not among the legal name characters. On
    // disk a first byte of 0xE5 marks a deleted entry, so a real one has to be stored differently.
    std::memcpy(pattern.name, "\xe5X      ", 8);
    EXPECT_TRUE(FatMatchShortName(pattern, Raw("\x05X         ")));
}

TEST(FatNames, LongNameMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"Long file name.txt", "long FILE name.TXT", true},
        {"Long file name.txt", "Long file name.txt.bak", false},
        {"Long file name.txt", "Long file name.tx", false},
        {"Long*.txt", "Long file name.txt", true},
        {"Long*.txt", "Long file name.doc", false},
        {"*.txt", "Long file name.txt", true},
        {"Long*", "Long file name.txt", true},
        {"L?ng file name.txt", "Lung file name.txt", true},
        {"Long*name.txt", "Long file name.txt", true},
    };
    // The pattern must cover the whole name, letter case aside, and a star also runs across blanks
    // and dots.
    for (const auto& c : cases) {
        EXPECT_EQ(FatMatchLongName(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
    }
}

TEST(FatNames, AliasNumbers) {
    FatShortName alias;
    ASSERT_TRUE(FatToShortName("Long file name.txt", alias));
    EXPECT_EQ(FatAliasNumber(alias, Raw("LONGFI~1TXT")), 1u);
    EXPECT_EQ(FatAliasNumber(alias, Raw("LONGFI~7TXT")), 7u);
    EXPECT_EQ(FatAliasNumber(alias, Raw("LONGF~12TXT")), 12u);
    // Zero means that the entry is no numbered alias of this name: another extension, a tilde
    // without digits, no tail, or digits followed by a blank.
    EXPECT_EQ(FatAliasNumber(alias, Raw("LONGFI~7DOC")), 0u);
    EXPECT_EQ(FatAliasNumber(alias, Raw("LONGFIL~TXT")), 0u);
    EXPECT_EQ(FatAliasNumber(alias, Raw("LONGFILETXT")), 0u);
    EXPECT_EQ(FatAliasNumber(alias, Raw("LONGF~1 TXT")), 0u);

    struct Tail {
        const char* component;
        uint32_t number;
        const char* eleven;
    } tails[] = {
        {"Long file name.txt", 3, "LONGFI~3TXT"},  {"Long file name.txt", 9, "LONGFI~9TXT"},
        {"Long file name.txt", 10, "LONGF~10TXT"}, {"Long file name.txt", 123456, "L~123456TXT"},
        {"abc.text", 10, "AB~10   TEX"},
    };
    for (const auto& t : tails) {
        FatShortName n;
        ASSERT_TRUE(FatToShortName(t.component, n));
        // The tail eats into the base while the name keeps its length: LONGFI~1 becomes LONGF~10,
        // and ABC~1 becomes AB~10, not ABC~10.
        ASSERT_TRUE(FatSetAliasTail(n, t.number)) << t.number;
        EXPECT_EQ(Eleven(n), t.eleven);
        EXPECT_EQ(FatAliasNumber(n, Raw(t.eleven)), t.number);
    }
    FatShortName n;
    ASSERT_TRUE(FatToShortName("abc.text", n));
    // ~100000 takes seven characters, more than the five of ABC~1.
    EXPECT_FALSE(FatSetAliasTail(n, 100000));
    ASSERT_TRUE(FatToShortName("short.txt", n));
    // SHORT fits as it is and has no tail to renumber.
    EXPECT_FALSE(FatSetAliasTail(n, 2));
}

}  // namespace
}  // namespace qp
