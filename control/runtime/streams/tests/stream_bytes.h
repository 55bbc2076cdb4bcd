// Memory streams filled with and read back as byte strings in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "control/runtime/streams/memory_stream.h"

namespace qp::testing {

using Bytes = std::vector<uint8_t>;

// Bytes 0 to write position - 1.
inline Bytes Content(const BinaryStream& s) {
    return Bytes(s.Buffer(), s.Buffer() + s.WritePosition());
}

// Writes the bytes after what the stream holds, for reading from its start.
inline void Fill(MemoryStream& s, const Bytes& bytes) {
    for (uint8_t b : bytes) {
        StreamWriteU8(s, b);
    }
}

}  // namespace qp::testing
