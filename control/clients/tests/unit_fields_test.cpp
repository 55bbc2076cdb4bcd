// The shared message pieces of the unit modules as bytes: the typed fields and
// the two shared settings records.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "control/clients/unit_fields.h"
#include "control/runtime/directory/tests/directory_test_support.h"
#include "control/runtime/directory/tests/loopback_link.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace qp::testing {
namespace {

// T is deduced from the value alone and converts when write is called, so plain literals can be
// passed for the module's own identifier types.
template <typename T, typename Write>
Bytes WrittenBy(Write write, const T& value) {
    GrowingStream s;
    write(s, value);
    return s.Written();
}

// 40000 is 0x9C40, written as 40 9c. Its top bit is set, so it is read back as 40000 - 65536 =
// -25536. Only values from -32768 to 32767 survive the trip unchanged.
TEST(UnitFields, SixteenBitEnumerationsComeBackWithTheirSign) {
    struct Case {
        int32_t value;
        const char* wire;
        int32_t back;
    };
    for (const Case& c : {Case{-1, "ffff", -1}, Case{40000, "409c", -25536}, Case{70000, "7011", 4464},
                          Case{32767, "ff7f", 32767}, Case{-32768, "0080", -32768}}) {
        SCOPED_TRACE(c.value);
        // The list compiles only while the three functions have the same signature. They share one
        // wire form as well, so each case holds for all of them.
        for (auto write : {&WritePLEnum16, &WriteModeID, &WriteGroupID}) {
            EXPECT_EQ(WrittenBy(write, c.value), Hex(c.wire));
        }
        for (auto read : {&ReadPLEnum16, &ReadModeID, &ReadGroupID}) {
            ChunkedStream s(Hex(c.wire), 5);
            int32_t v = 0;
            read(s, v);
            EXPECT_EQ(v, c.back);
        }
    }
    // A stream cut short leaves the identifier as it was.
    ChunkedStream s(Hex("ff"), 5);
    int32_t mode = 12;
    ReadModeID(s, mode);
    EXPECT_EQ(mode, 12);
}

// Nothing is narrowed here, unlike the 16-bit enumerations: all four bytes are written, low byte
// first, and -2 keeps its sign.
TEST(UnitFields, ThirtyTwoBitFieldsTravelUnchanged) {
    EXPECT_EQ(WrittenBy(&WriteSymbolID, 0xFFFFFFFFu), Hex("ffffffff"));
    EXPECT_EQ(WrittenBy(&WriteDBEnum32, 0x01020304u), Hex("04030201"));
    EXPECT_EQ(WrittenBy(&WriteCode32, 0x80000000u), Hex("00000080"));
    EXPECT_EQ(WrittenBy(&WriteRedrawPriority, -2), Hex("feffffff"));
    // Both values come from one stream, so the second is right only if the first read takes
    // exactly four bytes.
    ChunkedStream s(Hex("ffffffff feffffff"), 5);
    SymbolID symbol = 0;
    RedrawPriority priority = 0;
    ReadSymbolID(s, symbol);
    ReadRedrawPriority(s, priority);
    EXPECT_EQ(symbol, 0xFFFFFFFFu);
    EXPECT_EQ(priority, -2);
}

TEST(UnitFields, DoublesKeepTheirBitPattern) {
    // The exponent bits are all set and the top fraction bit is clear, which makes this a
    // signalling NaN. Arithmetic or a conversion may change such a pattern, and a NaN never equals
    // itself, so the test compares bits and not doubles.
    const uint64_t nan = 0x7FF4000000000123ull;
    const Bytes bytes = WrittenBy(&WriteF64, std::bit_cast<double>(nan));
    EXPECT_EQ(bytes, Hex("230100000000f47f"));
    ChunkedStream s(bytes, 5);
    double v = 0;
    ReadF64(s, v);
    EXPECT_EQ(std::bit_cast<uint64_t>(v), nan);

    // Seven of the eight bytes are present.
    ChunkedStream cut(Hex("23010000000000"), 5);
    double kept = 2.5;
    ReadF64(cut, kept);
    EXPECT_EQ(kept, 2.5) << "a value cut short is not read";
}

// The flag bytes are written as they are but read as 0 or 1, so a 7 goes out as 07 and comes back
// as 1. The alarm style 70000 keeps its low 16 bits and returns as 4464.
TEST(UnitFields, SoundOptionsAreSixBytesWithTheAlarmStyleIn16Bits) {
    struct Case {
        SoundOptions options;
        const char* wire;
        SoundOptions back;
    };
    const Case cases[] = {
        {SoundOptions{}, "01 01 0004 0000", SoundOptions{}},
        {{1, 0, 7, -2}, "01 00 0700 feff", {1, 0, 7, -2}},
        {{0, 1, 0xFFFF, 70000}, "00 01 ffff 7011", {0, 1, 0xFFFF, 4464}},
        {{7, 0, 1, 0}, "07 00 0100 0000", {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = WrittenBy(&WriteSoundOptions, c.options);
        EXPECT_EQ(bytes, Hex(c.wire));
        ChunkedStream s(bytes, 5);
        SoundOptions v{0, 0, 0, 0};
        ReadSoundOptions(s, v);
        EXPECT_EQ(v, c.back);
    }
}

// The sizes are 2 + 2 + 4 + 4 + 4 + 4 = 20 bytes. The second value is also 16 bits wide: 1000 is
// e8 03, and 400 follows as the first of the four 32-bit values.
TEST(UnitFields, TheGPSOption81RecordIs20BytesWithItsFirstValueIn16Bits) {
    const GPOption81Setting defaults;
    EXPECT_EQ(defaults, (GPOption81Setting{0, 1000, 400, 30000, 120000, 10}));
    EXPECT_EQ(WrittenBy(&WriteGPOption81Setting, defaults), Hex("0000 e803 90010000 30750000 c0d40100 0a000000"));
    GPOption81Setting record = defaults;
    record.Value1 = 40000;
    const Bytes bytes = WrittenBy(&WriteGPOption81Setting, record);
    // Only the first value was changed. 40000 is 0x9C40, and since the field is signed when read,
    // it returns as -25536.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), Hex("409c"));
    ChunkedStream s(bytes, 5);
    GPOption81Setting back{};
    ReadGPOption81Setting(s, back);
    EXPECT_EQ(back.Value1, -25536);
    EXPECT_EQ(back.Value6, 10u);
}

TEST(UnitFields, AWindowAddressIsItsOwnersAddressThenItsNumber) {
    const WindowAddress empty;
    // An empty address is not all zeros: the first half of its mailbox part is ffff. The window
    // number takes the last four of the 14 bytes.
    EXPECT_EQ(WrittenBy(&WriteWindowAddress, empty), Hex("0000 00000000 ffff 0000 00000000"));
    const WindowAddress address{{{0x0102, 0x03040506}, {7, 8}}, 0x11223344};
    const Bytes bytes = WrittenBy(&WriteWindowAddress, address);
    EXPECT_EQ(bytes, Hex("0201 06050403 0700 0800 44332211"));
    ChunkedStream s(bytes, 5);
    WindowAddress back;
    ReadWindowAddress(s, back);
    EXPECT_EQ(back, address);
}

TEST(UnitFields, PositionsAndFixedArraysTravelElementByElement) {
    GrowingStream out;
    WireRPosition::Write(out, RPosition{1.0, -2.0});
    // A fixed array writes no element count, so its three values take six bytes directly after the
    // position's 16. Reader and writer must therefore agree on the length 3 through the type.
    WireFixedArray<WireEnum16, 3>::Write(out, {-1, 2, 70000});
    const Bytes bytes = out.Written();
    EXPECT_EQ(bytes, Hex("000000000000f03f 00000000000000c0 ffff 0200 7011"));
    ChunkedStream in(bytes, 5);
    RPosition position;
    std::array<int32_t, 3> values{};
    WireRPosition::Read(in, position);
    WireFixedArray<WireEnum16, 3>::Read(in, values);
    EXPECT_EQ(position.RLat, 1.0);
    EXPECT_EQ(position.RLon, -2.0);
    EXPECT_EQ(values, (std::array<int32_t, 3>{-1, 2, 4464}));
}

}  // namespace
}  // namespace qp::testing
