// A MemoryStream's content carried inside another stream as a byte block: u16
// length n, then the n bytes. Option items travel and are stored this way.
#pragma once

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {

// Writes bytes 0 to write position - 1 of the block; its read position plays
// no part.
BinaryStream& WriteMemoryStreamBlock(BinaryStream& s, const MemoryStream& block);
// Makes the block hold the n bytes that follow, with write position n and its
// read position where it was. A length of 0 or with its top bit set empties the
// block (capacity 0, no buffer) and nothing more is read; so does a length the
// stream cannot supply, which also marks the stream failed.
BinaryStream& ReadMemoryStreamBlock(BinaryStream& s, MemoryStream& block);

}  // namespace qp
