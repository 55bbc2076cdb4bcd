/*
 * Checks the byte and word sums, the rounding to integers and the temperature conversions against
 * values worked out by hand or by a plain loop. The sums are tried on empty and negative lengths,
 * on odd lengths and on totals beyond 16 bits, and their second entry points must give the same
 * results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/runtime/streams/checksum.h"
#include "control/runtime/streams/numeric.h"

namespace qp {
namespace {

TEST(Checksum, ByteAndWordSums) {
    const uint8_t bytes[] = {0xFF, 0x01, 0x00};
    EXPECT_EQ(ByteSum32(bytes, 3), 256u);
    EXPECT_EQ(ByteSum32(bytes, 0), 0u);
    EXPECT_EQ(ByteSum32(bytes, -4), 0u);
    // Words are little-endian, so the first is 0x0201. The odd fifth byte, 0x77, is left out of
    // the word sum.
    const uint8_t words[] = {0x01, 0x02, 0xFF, 0xFF, 0x77};
    EXPECT_EQ(WordSum32(words, 5), 0x0201u + 0xFFFFu);
    EXPECT_EQ(WordSum32(words, 1), 0u);
    EXPECT_EQ(WordSum32(words, 0), 0u);
    // The word total, 35000 * 65535 = 2293725000, is above the int32_t range but still fits
    // uint32_t.
    std::vector<uint8_t> many(70000, 0xFF);
    EXPECT_EQ(ByteSum32(many.data(), 70000), 70000u * 255u);
    EXPECT_EQ(WordSum32(many.data(), 70000), 35000u * 65535u);
}

TEST(Checksum, ByteSumEqualsAPlainSumAtEveryLengthAndAlignment) {
    std::vector<uint8_t> data(2100);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 151 + 7);
    }
    std::vector<uint8_t> full(2100, 0xFF);  // the largest lane sums
    for (const std::vector<uint8_t>* bytes : {&data, &full}) {
        for (int32_t start : {0, 1, 3, 7}) {
            // Lengths sit on and next to multiples of 8, 16 and 1024, where a sum done in blocks
            // hands over to its remainder. The furthest byte needed is 7 + 2049 = 2056, within the
            // 2100 available.
            for (int32_t n : {1, 7, 8, 9, 15, 16, 17, 1023, 1024, 1025, 2040, 2048, 2049}) {
                uint32_t plain = 0;
                for (int32_t i = 0; i < n; ++i) {
                    plain += (*bytes)[static_cast<size_t>(start + i)];
                }
                EXPECT_EQ(ByteSum32(bytes->data() + start, n), plain) << start << " + " << n;
            }
        }
    }
}

TEST(Checksum, TheSecondEntryPointsAgree) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 513; ++i) {
        data.push_back(static_cast<uint8_t>(i * 37 + 11));
    }
    for (int32_t n : {-1, 0, 1, 2, 3, 255, 512, 513}) {
        EXPECT_EQ(ByteSum32Alt(data.data(), n), ByteSum32(data.data(), n)) << n;
        EXPECT_EQ(WordSum32Alt(data.data(), n), WordSum32(data.data(), n)) << n;
    }
}

TEST(Rounding, HalvesGoAwayFromZero) {
    const struct {
        double value;
        int64_t rounded;
    } cases[] = {{0.5, 1},
                 {-0.5, -1},
                 {2.5, 3},
                 {-2.5, -3},
                 {-1.4999, -1},
                 {1.4999, 1},
                 {0.0, 0},
                 {-0.0, 0},
                 {4294967296.4, 4294967296},
                 {-2147483648.6, -2147483649}};
    for (const auto& c : cases) {
        EXPECT_EQ(RoundDoubleToInt(c.value), c.rounded) << c.value;
    }
    EXPECT_EQ(RoundFloatToInt(0.49f), 0);
    EXPECT_EQ(RoundFloatToInt(-0.5f), -1);
    // In single precision adding 0.5 would round up to 1.0 and give 1.
    EXPECT_EQ(RoundFloatToInt(0.49999997f), 0) << "the addition is done in double precision";
    // A value too large for int64_t gives INT64_MIN, even though it is positive.
    EXPECT_EQ(RoundDoubleToInt(1e300), INT64_MIN);
}

TEST(Temperature, Conversions) {
    EXPECT_NEAR(FahrenheitToCelsius(212.0), 100.0, 1e-12);
    EXPECT_DOUBLE_EQ(CelsiusToFahrenheit(-40.0), -40.0);
    EXPECT_DOUBLE_EQ(CelsiusToFahrenheit(100.0), 212.0);
    // Near zero a comparison in units of the last place allows almost nothing, so an absolute
    // tolerance is used.
    EXPECT_NEAR(FahrenheitToCelsius(32.0), 0.0, 1e-12);
}

}  // namespace
}  // namespace qp
