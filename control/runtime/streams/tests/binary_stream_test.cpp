/*
 * Pins the byte layout and the failure rules of the stream read and write functions, mostly over a
 * MemoryStream. Fill lays out input bytes by hand and Written returns what the writers produced,
 * so a reader and a writer with the same mistake cannot hide each other's. The compact forms are
 * checked for the value and for the bytes consumed. Later tests cover short reads, values that
 * straddle the chunks of a ChunkedStream, counts compared with the remaining bytes, and what
 * attaching a buffer does to the two positions.
 */
#include "control/runtime/streams/binary_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace qp {
namespace binary_stream_tests {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Written(MemoryStream& s) {
    return Bytes(s.Buffer(), s.Buffer() + s.WritePosition());
}

// A memory stream holding exactly these bytes for reading.
void Fill(MemoryStream& s, const Bytes& bytes) {
    // The length is narrowed to uint16_t, so inputs must stay below 65,536 bytes. The capacity
    // becomes exactly this length, which lets a test provoke a short read.
    s.Reserve(static_cast<uint16_t>(bytes.size()));
    // data() of an empty vector may be null, and memcpy must not get a null pointer even for zero
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(s.Buffer(), bytes.data(), bytes.size());
    }
    // memcpy bypasses the stream, so the write position has to be moved by hand.
    s.SetWritePosition(static_cast<int32_t>(bytes.size()));
}

// As 16 bits -2 is 0xFFFE, so FE FF; 1.0 is 0x3FF0000000000000, so six zero bytes and then F0 3F.
// The 16-bit enumeration writer keeps the low half: 0x12345 gives 45 23.
TEST(BinaryStream, WritersPutLittleEndianBytes) {
    MemoryStream s;
    StreamWriteU8(s, 0xFF);
    StreamWriteU16(s, 0xBEEF);
    StreamWriteU16(s, static_cast<uint16_t>(-2));
    StreamWriteU32(s, 0x12345678);
    StreamWrite64(s, 1.0);
    WriteEnumU16(s, -1);
    WriteEnumU16(s, 0x12345);
    WriteU16Pair(s, {1, 2});
    WriteU32Pair(s, {3, 4});
    WriteU16Quad(s, {5, 6, 7, 8});
    EXPECT_EQ(Written(s), (Bytes{0xFF, 0xEF, 0xBE, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0,
                                 0,    0xF0, 0x3F, 0xFF, 0xFF, 0x45, 0x23, 1,    0,    2, 0, 3, 0, 0,
                                 0,    4,    0,    0,    0,    5,    0,    6,    0,    7, 0, 8, 0}));
    EXPECT_FALSE(s.Failed());
}

TEST(BinaryStream, ReadersTakeLittleEndianBytes) {
    MemoryStream s;
    Fill(s, {0x80, 0x02, 0xEF, 0xBE, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x34, 0x80, 0xFF,
             0xFF, 1,    0,    2,    0,    1,    0,    0,    0,    2,    0, 0, 0, 1, 0, 2, 0,    3,    0,    4,    0});
    int8_t i8 = 0;
    bool flag = false;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    double d = 0;
    int32_t e1 = 0;
    uint32_t e2 = 0;
    U16Pair pair;
    U32Pair pair32;
    U16Quad quad;
    StreamReadU8(s, i8);
    // The byte is 0x02, so a flag counts as true for a value other than 1 too.
    StreamReadBool(s, flag);
    StreamReadU16(s, u16);
    StreamReadU16(s, i16);
    StreamReadU32(s, u32);
    StreamRead64(s, d);
    ReadEnumU16(s, e1);
    ReadEnumU16(s, e2);
    ReadU16Pair(s, pair);
    ReadU32Pair(s, pair32);
    ReadU16Quad(s, quad);
    EXPECT_EQ(i8, -128);
    EXPECT_TRUE(flag);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(d, 1.0);
    // 0x8034 has its top bit set, so it reads as 0x8034 - 0x10000 = -32716.
    EXPECT_EQ(e1, -32716);
    EXPECT_EQ(e2, 0xFFFFFFFFu) << "sign-extended";
    EXPECT_EQ(pair.first, 1);
    EXPECT_EQ(pair.second, 2);
    EXPECT_EQ(pair32.first, 1u);
    EXPECT_EQ(pair32.second, 2u);
    EXPECT_EQ(quad.a, 1);
    EXPECT_EQ(quad.d, 4);
    EXPECT_FALSE(s.Failed());
    // The reads add up to the 42 bytes supplied; a reader of the wrong width would miss this end.
    EXPECT_EQ(s.ReadPosition(), s.Capacity());
}

enum class Colour : uint32_t { Red = 7, Blue = 0x10009 };

// Blue needs 17 bits. The 32-bit form brings it back whole, while the 16-bit form drops 0x10000
// and leaves 9, which is no named enumerator.
TEST(BinaryStream, EnumerationsTravelAsTheirWidth) {
    MemoryStream s;
    StreamWriteU32(s, Colour::Blue);
    WriteEnumU16(s, Colour::Blue);
    Colour wide = Colour::Red;
    Colour narrow = Colour::Red;
    StreamReadU32(s, wide);
    ReadEnumU16(s, narrow);
    EXPECT_EQ(wide, Colour::Blue);
    EXPECT_EQ(static_cast<uint32_t>(narrow), 9u);
}

TEST(BinaryStream, CompactIntegers) {
    // One signed byte holds -127 to 127. The byte 0x80 is the marker for a full 16-bit value in
    // the next two bytes, so -128 has no one-byte form. The zero padding gives each case the three
    // bytes of the longest form.
    const struct {
        Bytes bytes;
        int32_t value;
        int32_t length;
    } i16[] = {{{0x7F, 0, 0}, 127, 1},
               {{0x81, 0, 0}, -127, 1},
               {{0x80, 0x34, 0x12}, 0x1234, 3},
               {{0x80, 0x00, 0x80}, -32768, 3},
               {{0x00, 0, 0}, 0, 1}};
    for (const auto& c : i16) {
        MemoryStream s;
        Fill(s, c.bytes);
        int16_t v = 99;
        ReadCompactI16(s, v);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(s.ReadPosition(), c.length);
    }
    // Here 0xFF is the marker, so one byte reaches 254.
    const struct {
        Bytes bytes;
        uint32_t value;
        int32_t length;
    } u16[] = {{{0xFE, 0, 0}, 254, 1}, {{0xFF, 0x00, 0x01}, 256, 3}, {{0xFF, 0xFF, 0xFF}, 0xFFFF, 3}};
    for (const auto& c : u16) {
        MemoryStream s;
        Fill(s, c.bytes);
        uint16_t v = 99;
        ReadCompactU16(s, v);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(s.ReadPosition(), c.length);
    }
    // The lowest set bit of the first byte gives the length: xxx1 is one byte, xx10 two, x100
    // three and x000 four. The little-endian value is then shifted right by 1, 2, 3 or 3 bits. For
    // 02 80 that is 0x8002 >> 2: 0x2000 unsigned, -8192 signed. The four-byte form is
    // sign-extended by the unsigned reader too, so 0x80000000 gives 0xF0000000.
    const struct {
        Bytes bytes;
        uint32_t u;
        int32_t i;
        int32_t length;
    } c32[] = {
        {{0x03, 0, 0, 0}, 1, 1, 1},
        {{0xFF, 0, 0, 0}, 127, -1, 1},
        {{0x02, 0x01, 0, 0}, 64, 64, 2},
        {{0x02, 0x80, 0, 0}, 0x2000, -8192, 2},
        {{0x04, 0x00, 0x01, 0}, 0x2000, 0x2000, 3},
        {{0x0C, 0x00, 0x80, 0}, 0x100001, -0xFFFFF, 3},
        {{0x00, 0x00, 0x00, 0x80}, 0xF0000000u, static_cast<int32_t>(0xF0000000u), 4},
        {{0x08, 0x00, 0x00, 0x01}, 0x200001, 0x200001, 4},
    };
    for (const auto& c : c32) {
        MemoryStream s;
        Fill(s, c.bytes);
        uint32_t u = 99;
        ReadCompactU32(s, u);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(s.ReadPosition(), c.length);
        // The same bytes are decoded again as signed; the length must not depend on the sign.
        s.SetReadPosition(0);
        int32_t i = 99;
        ReadCompactI32(s, i);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(s.ReadPosition(), c.length);
    }
    MemoryStream pair;
    // The values take one and three bytes. The two trailing zeros are never consumed but fill the
    // room for two longest forms, six bytes.
    Fill(pair, {0x05, 0x80, 0xFF, 0x7F, 0, 0});
    int16_t x = 0;
    int16_t y = 0;
    ReadCompactI16Pair(pair, x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 0x7FFF);
    EXPECT_EQ(pair.ReadPosition(), 4);
}

// 0x10 alone would be a complete one-byte value, yet the read is refused, because room for three
// bytes is required before the first one is looked at.
TEST(BinaryStream, CompactReadsNeedRoomForTheirLongestForm) {
    MemoryStream s;
    Fill(s, {0x10, 0x20});
    uint16_t v = 7;
    ReadCompactU16(s, v);
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.ReadPosition(), 0);
    uint32_t w = 7;
    ReadCompactU32(s, w);
    EXPECT_EQ(w, 7u);
    int16_t x = 1;
    int16_t y = 2;
    // Five bytes are one short of two three-byte forms, so neither value of the pair is changed.
    Fill(s, {1, 2, 3, 4, 5});
    ReadCompactI16Pair(s, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
}

// The failed read consumes nothing, so once the mark is cleared a narrower read still starts at
// the first byte and gets 0x0201.
TEST(BinaryStream, AShortReadLeavesTheValueAndMarksTheStream) {
    MemoryStream s;
    Fill(s, {1, 2, 3});
    uint32_t v = 0xDEAD;
    StreamReadU32(s, v);
    EXPECT_EQ(v, 0xDEADu);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.ReadPosition(), 0);
    s.ClearFailed();
    uint16_t h = 0;
    StreamReadU16(s, h);
    EXPECT_EQ(h, 0x0201);
    EXPECT_FALSE(s.Failed());
}

TEST(BinaryStream, ValuesAreNeverJoinedFromTwoChunksButBytesAre) {
    Bytes data;
    for (int i = 0; i < 40; ++i) {
        data.push_back(static_cast<uint8_t>(i));
    }
    // Chunks of 7 do not divide by 4: after the first value 3 bytes are left, and Refill presents
    // them again in front of the next chunk. The tenth value is bytes 36 to 39, 0x27262524.
    ChunkedStream s(data, 7);
    uint32_t v = 0;
    for (int i = 0; i < 10; ++i) {
        StreamReadU32(s, v);
    }
    EXPECT_EQ(v, 0x27262524u);
    EXPECT_FALSE(s.Failed());

    ChunkedStream bytes(data, 3);
    // Five more bytes are requested than exist. The 40 available ones are still delivered, and the
    // filler 0xAA shows that the rest of the output is untouched.
    Bytes out(45, 0xAA);
    StreamReadBytes(bytes, out.data(), 45);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(out[40], 0xAA);
    EXPECT_TRUE(bytes.Failed());
}

TEST(BinaryStream, CountsAreCheckedAgainstWhatTheStreamHolds) {
    MemoryStream s;
    Fill(s, Bytes(12, 0));
    EXPECT_TRUE(StreamCheckCount(s, 3, 4));
    EXPECT_TRUE(StreamCheckCount(s, 12, 0));
    EXPECT_FALSE(s.Failed());
    EXPECT_FALSE(StreamCheckCount(s, 4, 4));
    EXPECT_TRUE(s.Failed());
    // The product exceeds 64 bits; wrapped and taken as signed it would be negative and look
    // smaller than the 12 bytes held.
    EXPECT_FALSE(StreamCheckCount(s, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFu));
    ChunkedStream chunked(Bytes(100, 0), 10);
    // No chunk has been fetched yet, so the check has to count the bytes still to come: 25 * 4 is
    // exactly 100.
    EXPECT_TRUE(StreamCheckCount(chunked, 25, 4));
    EXPECT_FALSE(StreamCheckCount(chunked, 26, 4));
}

TEST(BinaryStream, AttachAndReattach) {
    MemoryStream s;
    uint8_t a[8] = {};
    uint8_t b[16] = {};
    s.StreamReattach(a, 8);  // no capacity yet: attaches
    EXPECT_EQ(s.Buffer(), a);
    StreamWriteU16(s, 1);
    s.SetReadPosition(1);
    // Moving to a new buffer keeps both positions, unlike the StreamAttach below, which sets them
    // to 0.
    s.StreamReattach(b, 16);
    EXPECT_EQ(s.Buffer(), b);
    EXPECT_EQ(s.WritePosition(), 2);
    EXPECT_EQ(s.ReadPosition(), 1);
    s.StreamAttach(a, 8);
    EXPECT_EQ(s.WritePosition(), 0);
    EXPECT_EQ(s.ReadPosition(), 0);
    // Each 32-bit half is cut to its low 16 bits.
    EXPECT_EQ(CopyU16Pair({0x12345678, 0x9ABCDEF0}).first, 0x5678);
    EXPECT_EQ(CopyU16Pair({0x12345678, 0x9ABCDEF0}).second, 0xDEF0);
}

}  // namespace
}  // namespace binary_stream_tests
}  // namespace qp
