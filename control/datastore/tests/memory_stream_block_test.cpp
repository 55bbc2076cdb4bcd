/*
 * Checks the block format both ways over in-memory streams: a 16-bit length, low byte first, then
 * that many bytes. Writing must take the block's whole content wherever its read position stands,
 * and reading must size the block to the stored length, or empty it when the length is zero,
 * negative or more than the source holds.
 */
#include "control/datastore/memory_stream_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/datastore/tests/record_streams.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {
namespace {

using testing::Bytes;
using testing::Content;
using testing::Fill;

// Multiples of 7 modulo 256: no value comes twice within 256 bytes, so a shifted or dropped byte
// shows.
Bytes Counting(int32_t n) {
    Bytes bytes(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    }
    return bytes;
}

TEST(MemoryStreamBlock, IsWrittenAsItsLengthAndItsBytes) {
    struct Case {
        Bytes content;
        Bytes expected;
    };
    // 300 is 0x012C, stored low byte first.
    Bytes three_hundred = {0x2C, 0x01};
    const Bytes counting = Counting(300);
    three_hundred.insert(three_hundred.end(), counting.begin(), counting.end());
    const Case cases[] = {
        {{}, {0x00, 0x00}},
        {{0xAB}, {0x01, 0x00, 0xAB}},
        {{1, 2, 3}, {0x03, 0x00, 1, 2, 3}},
        {counting, three_hundred},
    };
    for (const Case& c : cases) {
        MemoryStream block;
        Fill(block, c.content);
        // Where there is content, this moves the read position off the start; the expected bytes
        // still begin with the first one.
        uint8_t ignored = 0;
        StreamReadU8(block, ignored);
        MemoryStream out;
        WriteMemoryStreamBlock(out, block);
        EXPECT_EQ(Content(out), c.expected);
    }
}

TEST(MemoryStreamBlock, ReadsIntoABlockOfExactlyItsLength) {
    MemoryStream source;
    Fill(source, {0x2C, 0x01});
    Fill(source, Counting(300));
    // One byte past the block; the source's read position of 302, 2 + 300, shows that it was left
    // alone.
    StreamWriteU8(source, 0xEE);

    MemoryStream block;
    ReadMemoryStreamBlock(source, block);
    EXPECT_EQ(block.Capacity(), 300);
    EXPECT_EQ(block.WritePosition(), 300);
    EXPECT_EQ(block.ReadPosition(), 0);
    EXPECT_FALSE(block.Failed());
    EXPECT_EQ(Content(block), Counting(300));
    EXPECT_EQ(source.ReadPosition(), 302);

    // A shorter block read into it keeps its buffer and takes the new bytes.
    MemoryStream again;
    Fill(again, {0x02, 0x00, 9, 8});
    ReadMemoryStreamBlock(again, block);
    EXPECT_EQ(block.Capacity(), 2);
    EXPECT_EQ(Content(block), (Bytes{9, 8}));
}

TEST(MemoryStreamBlock, AnEmptyOrNegativeLengthEmptiesTheBlockAndReadsNothingMore) {
    // As signed 16-bit numbers these are 0, -32768 and -1.
    for (const uint16_t length : {0x0000, 0x8000, 0xFFFF}) {
        SCOPED_TRACE(length);
        MemoryStream source;
        StreamWriteU16(source, length);
        Fill(source, {1, 2, 3});
        MemoryStream block;
        Fill(block, {5, 6, 7});
        // A failure left from earlier use must be cleared by the read.
        block.SetFailed();
        ReadMemoryStreamBlock(source, block);
        EXPECT_EQ(block.Capacity(), 0);
        EXPECT_EQ(block.Buffer(), nullptr);
        EXPECT_EQ(block.WritePosition(), 0);
        EXPECT_FALSE(block.Failed());
        EXPECT_EQ(source.ReadPosition(), 2);
        // The next write grows it afresh.
        StreamWriteU8(block, 4);
        EXPECT_EQ(block.Capacity(), 256);
        EXPECT_EQ(Content(block), Bytes{4});
    }
}

TEST(MemoryStreamBlock, ALengthBeyondTheSourceIsRefused) {
    MemoryStream source;
    Fill(source, {0x05, 0x00, 1, 2, 3});
    // Five bytes in all, so the length of 5 meets only three.
    source.Reserve(5);
    MemoryStream block;
    Fill(block, {5, 6, 7});
    ReadMemoryStreamBlock(source, block);
    EXPECT_TRUE(source.Failed());
    EXPECT_EQ(block.Capacity(), 0);
    EXPECT_EQ(block.WritePosition(), 0);
}

}  // namespace
}  // namespace qp
