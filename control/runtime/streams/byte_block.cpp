// Byte blocks and their stream form.
#include "control/runtime/streams/byte_block.h"

#include <cstring>
#include <utility>

namespace qp {

// Gives a sized byte buffer value semantics and a stream form. Copies allocate their own buffer,
// while moves hand the buffer over and leave the source with size 0. ByteBlockFromData and
// ReadByteBlock fill a local buffer first and then set size and data together, so the two change
// as a unit.
ByteBlock::ByteBlock(const ByteBlock& other) : size(other.size) {
    if (other.data) {
        data = CountedArrayNew<uint8_t>(other.size);
        std::memcpy(data.Get(), other.data.Get(), other.size);
    }
}

ByteBlock& ByteBlock::operator=(const ByteBlock& other) {
    if (this != &other) {
        // The copy is complete before this block's own size and buffer are replaced.
        ByteBlock copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ByteBlock::ByteBlock(ByteBlock&& other) noexcept : size(std::exchange(other.size, 0)), data(std::move(other.data)) {}

ByteBlock& ByteBlock::operator=(ByteBlock&& other) noexcept {
    size = std::exchange(other.size, 0);
    data = std::move(other.data);
    return *this;
}

void ByteBlockClear(ByteBlock& block) {
    block.size = 0;
    block.data = nullptr;
}

bool ByteBlockFromData(ByteBlock& block, const void* data, uint32_t size) {
    CountedPtr<uint8_t> bytes = CountedArrayTryNew<uint8_t>(size);
    if (!bytes) {
        ByteBlockClear(block);
        return false;
    }
    // With size 0 the source is not touched, so data may then be null.
    if (size > 0) {
        std::memcpy(bytes.Get(), data, size);
    }
    block.size = size;
    block.data = std::move(bytes);
    return true;
}

ByteBlock ByteBlockCopy(const ByteBlock& block) {
    return ByteBlock(block);
}

bool ByteBlockEqual(const ByteBlock& a, const ByteBlock& b) {
    if (a.size != b.size) {
        return false;
    }
    // Empty blocks may have no buffer, so memcmp is skipped for them.
    return a.size == 0 || std::memcmp(a.data.Get(), b.data.Get(), a.size) == 0;
}

bool ByteBlockNotEqual(const ByteBlock& a, const ByteBlock& b) {
    return !ByteBlockEqual(a, b);
}

BinaryStream& WriteByteBlock(BinaryStream& s, const ByteBlock& block) {
    StreamWriteU32(s, block.size);
    for (uint32_t i = 0; i < block.size; ++i) {
        StreamWriteU8(s, block[i]);
    }
    return s;
}

BinaryStream& ReadByteBlock(BinaryStream& s, ByteBlock& block) {
    uint32_t size = 0;
    if (!StreamReadCount(s, size)) {
        return s;
    }
    // Checked before allocating, so a size of 0xFFFFFFFF in a short stream is refused without
    // asking the heap for memory.
    if (!StreamCheckCount(s, size, 1)) {
        ByteBlockClear(block);
        return s;
    }
    CountedPtr<uint8_t> bytes = CountedArrayTryNew<uint8_t>(size);
    if (!bytes) {
        ByteBlockClear(block);
        s.SetFailed();
        return s;
    }
    StreamReadBytes(s, bytes.Get(), static_cast<int32_t>(size));
    block.size = size;
    block.data = std::move(bytes);
    return s;
}

}  // namespace qp
