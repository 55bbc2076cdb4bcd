// ByteBlock: a size and a counted byte buffer; its byte form is the u32 size and
// then the bytes. Copies never share the buffer.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

struct ByteBlock {
    ByteBlock() = default;
    // ByteBlockCopy: a new buffer with a copy.
    ByteBlock(const ByteBlock& other);
    ByteBlock& operator=(const ByteBlock& other);
    ByteBlock(ByteBlock&& other) noexcept;
    ByteBlock& operator=(ByteBlock&& other) noexcept;
    ~ByteBlock() = default;

    uint8_t& operator[](uint32_t i) { return data[static_cast<int32_t>(i)]; }
    const uint8_t& operator[](uint32_t i) const { return data[static_cast<int32_t>(i)]; }

    uint32_t size = 0;
    CountedPtr<uint8_t> data;
};

// Size 0, no buffer.
void ByteBlockClear(ByteBlock& block);
// A new buffer holding a copy of the bytes; false (block cleared) when the heap
// cannot hold them.
[[nodiscard]] bool ByteBlockFromData(ByteBlock& block, const void* data, uint32_t size);
[[nodiscard]] ByteBlock ByteBlockCopy(const ByteBlock& block);
// Same size and the same bytes; two empty blocks are equal.
[[nodiscard]] bool ByteBlockEqual(const ByteBlock& a, const ByteBlock& b);
[[nodiscard]] bool ByteBlockNotEqual(const ByteBlock& a, const ByteBlock& b);

BinaryStream& WriteByteBlock(BinaryStream& s, const ByteBlock& block);
// A size beyond what the stream still holds, or beyond what the heap can give,
// clears the block and marks the stream failed; a missing size leaves the
// block as it was.
BinaryStream& ReadByteBlock(BinaryStream& s, ByteBlock& block);

}  // namespace qp
