// Variants: coercion between the automation types, copies, references and
// one-dimensional safe arrays with their bounds.
#include "platform/automation/variant.h"

#include <gtest/gtest.h>

#include "platform/automation/tests/variant_probe.h"

namespace platform {
namespace {

TEST(Variant, CoercionToShort) {
    struct Case {
        Variant v;
        bool ok;
        int16_t value;
        bool overflow;
    };
    // The integers sit at the edges of the 16-bit range, -32768 to 32767. A failure comes in two
    // kinds: "99999" is a number that does not fit and reports overflow, while "12x" and the empty
    // variant are not numbers and leave the flag false.
    const Case cases[] = {
        {Variant::I2(-5), true, -5, false},     {Variant::I4(32767), true, 32767, false},
        {Variant::I4(32768), false, 0, true},   {Variant::I4(-32769), false, 0, true},
        {Variant::R8(2.5), true, 2, false},  // half to even
        {Variant::R8(3.5), true, 4, false},     {Variant::R8(1e300), false, 0, true},
        {Variant::Str("123"), true, 123, false},
        {Variant::Str("12x"), false, 0, false}, {Variant::Str("99999"), false, 0, true},
        {Variant(), false, 0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        int16_t out = 0;
        bool overflow = false;
        EXPECT_EQ(cases[i].v.ToI2(out, &overflow), cases[i].ok) << i;
        EXPECT_EQ(overflow, cases[i].overflow) << i;
        // The output is compared only after a success; these cases demand nothing of it after a
        // failure.
        if (cases[i].ok) {
            EXPECT_EQ(out, cases[i].value) << i;
        }
    }
}

TEST(Variant, CoercionToLongDoubleAndText) {
    int32_t l = 0;
    EXPECT_TRUE(Variant::I2(-2).ToI4(l));
    EXPECT_EQ(l, -2);
    // 3e9 is above the largest 32-bit value, 2147483647.
    EXPECT_FALSE(Variant::R8(3e9).ToI4(l));
    double d = 0;
    EXPECT_TRUE(Variant::I4(7).ToR8(d));
    EXPECT_EQ(d, 7.0);
    EXPECT_TRUE(Variant::Str("1.25").ToR8(d));
    EXPECT_EQ(d, 1.25);
    BString s;
    EXPECT_TRUE(Variant::I4(-40).ToStr(s));
    EXPECT_EQ(s, "-40");
    EXPECT_FALSE(Variant::RefI2(nullptr).ToStr(s));
}

TEST(Variant, CopyIsDeepAndClearEmpties) {
    std::unique_ptr<SafeArray> a = SafeArray::Create(VT_I4, 0, 3);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->Put<int32_t>(2, 77));
    // The move hands the array to the variant, so from here it is reached through GetArray.
    Variant v = Variant::Array(std::move(a));
    EXPECT_EQ(v.Type(), VT_ARRAY | VT_I4);
    Variant copy;
    copy = v;
    // Writes to the copy alone: had the two variants shared one array, the original would read 5
    // below instead of 77.
    ASSERT_TRUE(copy.GetArray()->Put<int32_t>(2, 5));
    int32_t x = 0;
    ASSERT_TRUE(v.GetArray()->Get(2, x));
    EXPECT_EQ(x, 77);
    v = Variant();
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetArray(), nullptr);
}

TEST(Variant, ReferencesNameTheirTypeOnly) {
    int16_t s = 1;
    BString text;
    const Variant r = Variant::RefI2(&s);
    EXPECT_EQ(r.Type(), VT_BYREF | VT_I2);
    EXPECT_EQ(r.RefI2Ptr(), &s);
    // The accessor for another type gives null, so a caller can tell which reference it holds.
    EXPECT_EQ(r.RefI4Ptr(), nullptr);
    EXPECT_EQ(VariantProbe::RefStr(&text).RefStrPtr(), &text);
    int16_t out = 0;
    // The short referred to holds 1, which would fit, yet the conversion fails: ToI2 does not read
    // through a reference.
    EXPECT_FALSE(r.ToI2(out));
}

TEST(SafeArray, BoundsAndWidthsAreChecked) {
    // Lower bound 1 and count 4 give the indices 1 to 4, and 4 elements of 2 bytes make the 8
    // bytes expected below.
    std::unique_ptr<SafeArray> a = SafeArray::Create(VT_I2, 1, 4);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->LowerBound(), 1);
    EXPECT_EQ(a->UpperBound(), 4);
    EXPECT_EQ(a->ElementSize(), 2);
    EXPECT_EQ(a->ByteSize(), 8u);
    EXPECT_TRUE(a->Put<int16_t>(1, -3));
    EXPECT_TRUE(a->Put<int16_t>(4, 9));
    // 0 and 5 are the nearest indices outside the bounds.
    EXPECT_FALSE(a->Put<int16_t>(0, 1));
    EXPECT_FALSE(a->Put<int16_t>(5, 1));
    // Index 2 is within the bounds, but an int32_t is 4 bytes wide and the elements are 2.
    EXPECT_FALSE(a->Put<int32_t>(2, 1));
    int16_t v = 0;
    EXPECT_TRUE(a->Get(1, v));
    EXPECT_EQ(v, -3);
    // Little-endian bytes, lowest index first.
    EXPECT_EQ(a->Data()[0], 0xFD);
    // -3 as a 16-bit value is 0xFFFD, so the low byte FD comes first and FF second.
    EXPECT_EQ(a->Data()[1], 0xFF);
    // Index 4 starts at byte (4 - 1) * 2 = 6.
    EXPECT_EQ(a->Data()[6], 9);

    EXPECT_FALSE(SafeArray::Create(VT_BSTR, 0, 1));
    EXPECT_FALSE(SafeArray::Create(VT_UI1, 0, -1));
    EXPECT_FALSE(SafeArray::Create(VT_UI1, 0, SafeArray::kMaxElements + 1));
    // The upper bound would be INT32_MAX + 2 - 1, one more than an int32_t can hold.
    EXPECT_FALSE(SafeArray::Create(VT_UI1, INT32_MAX, 2));
    std::unique_ptr<SafeArray> empty = SafeArray::Create(VT_BOOL, 0, 0);
    ASSERT_TRUE(empty);
    // An empty array is valid: its upper bound is 0 + 0 - 1 = -1, below its lower bound, so no
    // index lies within it.
    EXPECT_EQ(empty->UpperBound(), -1);
    EXPECT_FALSE(empty->Contains(0));
}

}  // namespace
}  // namespace platform
