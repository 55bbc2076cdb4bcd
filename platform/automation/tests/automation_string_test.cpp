// The code page table and the conversions to and from UTF-8.
#include "platform/automation/automation_string.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AutomationString, CodePageBytesAndTheirCodePoints) {
    struct Case {
        unsigned char byte;
        char32_t code_point;
    };
    const Case cases[] = {
        {0x41, U'A'},      {0x80, U'\u20AC'}, {0x8A, U'\u0160'}, {0x92, U'\u2019'}, {0x99, U'\u2122'},
        {0x9F, U'\u0178'}, {0xA0, U'\u00A0'}, {0xE9, U'\u00E9'}, {0xFF, U'\u00FF'}, {0x81, 0xFFFD},
        {0x8D, 0xFFFD},    {0x8F, 0xFFFD},    {0x90, 0xFFFD},    {0x9D, 0xFFFD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToCodePoint(c.byte), c.code_point) << int(c.byte);
        if (c.code_point != 0xFFFD) {
            EXPECT_EQ(CodePointToCp1252(c.code_point), c.byte) << int(c.byte);
        }
    }
    EXPECT_EQ(CodePointToCp1252(0xFFFD), '?');
    EXPECT_EQ(CodePointToCp1252(U'\u0100'), '?');
    EXPECT_EQ(CodePointToCp1252(0x85), '?');  // a C1 control that the code page replaced
}

TEST(AutomationString, EveryDefinedByteRoundTripsThroughUtf8) {
    for (int b = 0; b < 256; ++b) {
        if (Cp1252ToCodePoint(static_cast<unsigned char>(b)) == 0xFFFD) {
            continue;
        }
        const BString one(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
    }
}

TEST(AutomationString, Utf8Conversions) {
    EXPECT_EQ(Cp1252ToUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(Utf8ToCp1252("Caf\xC3\xA9 \xE2\x82\xAC"), "Caf\xE9 \x80");
    // Malformed: a lone continuation byte, a truncated sequence, an overlong form
    // and a surrogate each give '?', one per byte that cannot start a code point.
    EXPECT_EQ(Utf8ToCp1252("a\x80z"), "a?z");
    EXPECT_EQ(Utf8ToCp1252("a\xE2\x82"), "a??");
    EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");
    EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80"), "???");
    EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80"), "?");
    // The field separators of the firmware's escape form pass unchanged.
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8("|1|abc|0|")), "|1|abc|0|");
}

}  // namespace
}  // namespace platform
