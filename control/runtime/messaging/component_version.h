// The version of a component as its provider registers it: three u16 revisions,
// in this order on a stream.
#pragma once

#include <cstdint>

#include "control/runtime/streams/binary_stream.h"

namespace qp {

struct ComponentVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t internal = 0;
    friend bool operator==(const ComponentVersion&, const ComponentVersion&) = default;
};

inline BinaryStream& WriteComponentVersion(BinaryStream& s, const ComponentVersion& v) {
    StreamWriteU16(s, v.major);
    StreamWriteU16(s, v.minor);
    return StreamWriteU16(s, v.internal);
}

inline BinaryStream& ReadComponentVersion(BinaryStream& s, ComponentVersion& v) {
    StreamReadU16(s, v.major);
    StreamReadU16(s, v.minor);
    return StreamReadU16(s, v.internal);
}

// As a message field.
inline void WriteField(BinaryStream& s, const ComponentVersion& v) {
    WriteComponentVersion(s, v);
}
inline void ReadField(BinaryStream& s, ComponentVersion& v) {
    ReadComponentVersion(s, v);
}

}  // namespace qp
