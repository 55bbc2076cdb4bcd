/*
 * Checks how a memory stream obtains, grows and releases its buffer. Writes grow it in two steps
 * up to a fixed limit, and Reserve sets an exact capacity instead. A write or read that does not
 * fit is dropped whole and marks the stream, without moving its position.
 */
#include "control/runtime/streams/memory_stream.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/memory/tests/counted_heap_probe.h"

namespace qp {
namespace {

TEST(MemoryStream, GrowsTo256AndThenOnceTo4096) {
    MemoryStream s;
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.Buffer(), nullptr);
    StreamWriteU8(s, 0);
    EXPECT_EQ(s.Capacity(), 256);
    // Fills the 256 bytes to the last one; the capacity must not change until a byte no longer
    // fits.
    for (int i = 1; i < 256; ++i) {
        StreamWriteU8(s, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(s.Capacity(), 256);
    StreamWriteU8(s, 0xAB);
    EXPECT_EQ(s.Capacity(), 4096);
    EXPECT_EQ(s.WritePosition(), 257);
    EXPECT_EQ(s.Buffer()[255], 255);
    EXPECT_EQ(s.Buffer()[256], 0xAB);
    EXPECT_FALSE(s.Failed());
}

TEST(MemoryStream, AWritePast4096BytesIsDroppedAndMarksTheStream) {
    MemoryStream s;
    // 1023 * 4 + 2 = 4094 bytes, which leaves room for two. The next four-byte write is refused as
    // a whole, and the two-byte write after it still fits, ending exactly at 4096.
    for (int i = 0; i < 1023; ++i) {
        StreamWriteU32(s, 0x01020304);
    }
    StreamWriteU16(s, 0xFFFF);
    EXPECT_EQ(s.WritePosition(), 4094);
    EXPECT_FALSE(s.Failed());
    StreamWriteU32(s, 0xAAAAAAAA);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.WritePosition(), 4094);
    EXPECT_EQ(s.Capacity(), 4096);
    StreamWriteU16(s, 0x0605);
    EXPECT_EQ(s.WritePosition(), 4096);
}

TEST(MemoryStream, ReadingPastTheReservedDataFails) {
    MemoryStream s;
    // The capacity is 3, so a four-byte read lacks one byte.
    s.Reserve(3);
    StreamWriteU8(s, 1);
    StreamWriteU8(s, 2);
    StreamWriteU8(s, 3);
    uint32_t v = 77;
    StreamReadU32(s, v);
    EXPECT_EQ(v, 77u);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.ReadPosition(), 0);
    EXPECT_EQ(s.ReadableBytes(), 3);
}

TEST(MemoryStream, ReserveKeepsPositionsAndTheOldCapacitysBytes) {
    MemoryStream s;
    s.Reserve(4);
    EXPECT_EQ(s.Capacity(), 4);
    StreamWriteU16(s, 0x0201);
    uint8_t first = 0;
    StreamReadU8(s, first);
    // Growing from 4 to 10 has to carry over the written bytes and both positions, which differ
    // here so that a mix-up would show.
    s.Reserve(10);
    EXPECT_EQ(s.Capacity(), 10);
    EXPECT_EQ(s.WritePosition(), 2);
    EXPECT_EQ(s.ReadPosition(), 1);
    EXPECT_EQ(s.Buffer()[1], 2);
    uint8_t* buffer = s.Buffer();
    s.Reserve(6);
    EXPECT_EQ(s.Capacity(), 6);
    EXPECT_EQ(s.Buffer(), buffer) << "a smaller reservation keeps the buffer";
    s.Reserve(0);
    EXPECT_EQ(s.Capacity(), 0);
}

TEST(MemoryStream, TheBufferIsACountedBlockReleasedWithTheStream) {
    const int32_t before = HeapUsage();
    {
        // The inner scope ends the stream before the last check, so usage must be back at its
        // starting figure.
        MemoryStream s;
        StreamWriteU8(s, 1);
        EXPECT_GT(HeapUsage(), before);
        EXPECT_EQ(CountedHeapProbe::CountWord(s.Buffer()), -2);
    }
    EXPECT_EQ(HeapUsage(), before);
}

}  // namespace
}  // namespace qp
