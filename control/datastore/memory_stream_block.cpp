// Byte blocks of memory streams.
#include "control/datastore/memory_stream_block.h"

#include <cstdint>

namespace qp {

BinaryStream& WriteMemoryStreamBlock(BinaryStream& s, const MemoryStream& block) {
    const int16_t n = static_cast<int16_t>(block.WritePosition());
    StreamWriteU16(s, static_cast<uint16_t>(n));
    for (int16_t i = 0; i < n; ++i) {
        StreamWriteU8(s, block.Buffer()[i]);
    }
    return s;
}

BinaryStream& ReadMemoryStreamBlock(BinaryStream& s, MemoryStream& block) {
    uint16_t raw = 0;
    StreamReadU16(s, raw);
    const int16_t n = static_cast<int16_t>(raw);
    // Bytes the source cannot supply would leave the new buffer's old heap
    // contents in the block: such a block is refused whole.
    if (n > 0 && StreamCheckCount(s, static_cast<uint64_t>(n), 1)) {
        block.Reserve(static_cast<uint16_t>(n));
        for (int16_t i = 0; i < n; ++i) {
            StreamReadU8(s, block.Buffer()[i]);
        }
        block.SetWritePosition(n);
    } else {
        block.StreamAttach(nullptr, 0);
    }
    block.ClearFailed();
    return s;
}

}  // namespace qp
