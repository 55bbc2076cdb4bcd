/*
 * Checks through trim.h that only blanks at the ends go, while inner blanks and tabs stay.
 */
#include "platform/conversions/trim.h"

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

}  // namespace
}  // namespace platform
