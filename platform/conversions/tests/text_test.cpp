/*
 * Checks that trimming touches blanks only and that case changes stay within ASCII letters.
 */
#include "platform/conversions/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Trim, RemovesBlanksOnly) {
    EXPECT_EQ(Trim("  a b  "), "a b");
    EXPECT_EQ(Trim("\ta\t"), "\ta\t");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(LTrim("  a  "), "a  ");
    EXPECT_EQ(LTrim("   "), "");
}

TEST(Case, ChangesAsciiLettersOnly) {
    // The signs @ [ ` { sit directly beside the letter ranges, so an off-by-one bound shows here.
    EXPECT_EQ(UCase("abz AZ 09 @[`{ caf\xC3\xA9"), "ABZ AZ 09 @[`{ CAF\xC3\xA9");
    EXPECT_EQ(LCase("ABZ az 09 @[`{ CAF\xC3\x89"), "abz az 09 @[`{ caf\xC3\x89");
}

}  // namespace
}  // namespace platform
