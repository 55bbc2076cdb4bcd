// The fields of a message as one list from which its writer and its reader both
// come. A message class lists its payload once, in wire order:
//
//     static void Fields(auto& f, auto& m) { f(AsU16(m.component)); f(m.address); }
//
// FieldWriter and FieldReader walk that list; each field type travels through
// its WriteField / ReadField pair (found by argument-dependent lookup, so a type
// of another file brings its own pair).
#pragma once

#include <cstdint>
#include <type_traits>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/messaging/message_address.h"

namespace qp {

// A 32-bit id or enumeration that travels as u16 and is read back sign-extended.
template <typename T>
requires(sizeof(std::remove_const_t<T>) == 4) struct U16Field {
    T& value;
};
template <typename T>
[[nodiscard]] U16Field<T> AsU16(T& value) {
    return {value};
}

inline void WriteField(BinaryStream& s, uint8_t v) {
    StreamWriteU8(s, v);
}
inline void ReadField(BinaryStream& s, uint8_t& v) {
    StreamReadU8(s, v);
}
inline void WriteField(BinaryStream& s, uint16_t v) {
    StreamWriteU16(s, v);
}
inline void ReadField(BinaryStream& s, uint16_t& v) {
    StreamReadU16(s, v);
}
inline void WriteField(BinaryStream& s, uint32_t v) {
    StreamWriteU32(s, v);
}
inline void ReadField(BinaryStream& s, uint32_t& v) {
    StreamReadU32(s, v);
}
inline void WriteField(BinaryStream& s, int32_t v) {
    StreamWriteU32(s, static_cast<uint32_t>(v));
}
inline void ReadField(BinaryStream& s, int32_t& v) {
    StreamReadU32(s, v);
}
template <typename T>
void WriteField(BinaryStream& s, const U16Field<T>& v) {
    WriteEnumU16(s, static_cast<int32_t>(v.value));
}
template <typename T>
void ReadField(BinaryStream& s, const U16Field<T>& v) {
    ReadEnumU16(s, v.value);
}
inline void WriteField(BinaryStream& s, const HostAddress& v) {
    WriteHostAddress(s, v);
}
inline void ReadField(BinaryStream& s, HostAddress& v) {
    ReadHostAddress(s, v);
}
inline void WriteField(BinaryStream& s, const MessageAddress& v) {
    WriteMessageAddress(s, v);
}
inline void ReadField(BinaryStream& s, MessageAddress& v) {
    ReadMessageAddress(s, v);
}

class FieldWriter {
public:
    explicit FieldWriter(BinaryStream& s) : s_(s) {}
    template <typename T>
    void operator()(const T& field) {
        WriteField(s_, field);
    }

private:
    BinaryStream& s_;
};

class FieldReader {
public:
    explicit FieldReader(BinaryStream& s) : s_(s) {}
    template <typename T>
    void operator()(T&& field) {
        ReadField(s_, field);
    }

private:
    BinaryStream& s_;
};

}  // namespace qp
