/*
 * Checks that a byte block owns its bytes and that its stream form, a 32-bit size followed by the
 * bytes, is read defensively. Block builds a value from a list and Fill prepares raw stream input,
 * so damaged sizes can be written by hand. The failure tests separate two outcomes: a missing size
 * leaves the target as it was, while a size the stream cannot satisfy empties it.
 */
#include "control/runtime/streams/byte_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {
namespace byte_block_tests {
namespace {

using Bytes = std::vector<uint8_t>;

void Fill(MemoryStream& s, const Bytes& bytes) {
    // Reserving first makes the capacity the exact input length; otherwise the first write would
    // bring 256 bytes and the input would not end where the test needs it to.
    s.Reserve(static_cast<uint16_t>(bytes.size()));
    for (uint8_t b : bytes) {
        StreamWriteU8(s, b);
    }
}

ByteBlock Block(const Bytes& bytes) {
    ByteBlock b;
    EXPECT_TRUE(ByteBlockFromData(b, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return b;
}

TEST(ByteBlock, CopiesNeverShareTheBuffer) {
    ByteBlock a = Block({1, 2, 3});
    ByteBlock b = ByteBlockCopy(a);
    EXPECT_NE(a.data.Get(), b.data.Get());
    EXPECT_TRUE(ByteBlockEqual(a, b));
    b[1] = 9;
    EXPECT_TRUE(ByteBlockNotEqual(a, b));
    EXPECT_EQ(a[1], 2);
    ByteBlock c;
    c = a;
    EXPECT_NE(c.data.Get(), a.data.Get());
    EXPECT_TRUE(ByteBlockEqual(c, a));
}

TEST(ByteBlock, EqualityByteByByte) {
    // A default block and one built from zero bytes must compare equal, whatever their data
    // pointers are.
    ByteBlock empty1;
    ByteBlock empty2 = Block({});
    EXPECT_TRUE(ByteBlockEqual(empty1, empty2));
    EXPECT_FALSE(ByteBlockEqual(Block({1, 2}), Block({1, 2, 3})));
    EXPECT_FALSE(ByteBlockEqual(Block({1, 2}), Block({1, 3})));
    ByteBlock cleared = Block({4});
    ByteBlockClear(cleared);
    EXPECT_EQ(cleared.size, 0u);
    EXPECT_FALSE(cleared.data);
}

TEST(ByteBlock, StreamFormIsTheSizeThenTheBytes) {
    MemoryStream s;
    WriteByteBlock(s, Block({0xAA, 0xBB}));
    EXPECT_EQ(Bytes(s.Buffer(), s.Buffer() + s.WritePosition()), (Bytes{2, 0, 0, 0, 0xAA, 0xBB}));
    ByteBlock back;
    ReadByteBlock(s, back);
    EXPECT_TRUE(ByteBlockEqual(back, Block({0xAA, 0xBB})));
    EXPECT_FALSE(s.Failed());
}

TEST(ByteBlock, ASizeBeyondTheStreamIsRefusedBeforeAllocating) {
    const int32_t before = HeapUsage();
    MemoryStream s;
    // The size reads as 0x7FFFFFFF with three bytes behind it.
    Fill(s, {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
    ByteBlock block = Block({9});
    // Taken after the stream has its buffer, so the later drop in usage can come from the block's
    // old byte alone.
    const int32_t with_block = HeapUsage();
    EXPECT_GT(with_block, before);
    ReadByteBlock(s, block);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(block.size, 0u);
    EXPECT_FALSE(block.data);
    EXPECT_LT(HeapUsage(), with_block);

    MemoryStream exact;
    // One byte short: the size says 4 and 3 follow.
    Fill(exact, {4, 0, 0, 0, 1, 2, 3});
    ReadByteBlock(exact, block);
    EXPECT_TRUE(exact.Failed());
    EXPECT_EQ(block.size, 0u);
}

TEST(ByteBlock, AMissingSizeLeavesTheBlock) {
    MemoryStream s;
    // Two of the four size bytes are present. The zero size further down is a complete one, so
    // that read succeeds and empties the block.
    Fill(s, {1, 0});
    ByteBlock block = Block({5, 6});
    ReadByteBlock(s, block);
    EXPECT_TRUE(s.Failed());
    EXPECT_TRUE(ByteBlockEqual(block, Block({5, 6})));

    MemoryStream zero;
    Fill(zero, {0, 0, 0, 0});
    ReadByteBlock(zero, block);
    EXPECT_FALSE(zero.Failed());
    EXPECT_EQ(block.size, 0u);
}

}  // namespace
}  // namespace byte_block_tests
}  // namespace qp
