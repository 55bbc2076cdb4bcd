// Field kinds: what a module's message catalogue (message_catalogue.h) says
// about each field. A kind is a small struct of static members:
//
//     using type = ...;                        the C++ type the message holds
//     Write(BinaryStream&, const type&)        its wire form
//     Read(BinaryStream&, type&)               read back; a short stream leaves
//                                              what the reader could not fill
//     Give(type& into, const type& from)       a client's parameter into the
//                                              message (a copy)
//     Take(type& out, type& from)              a reply's result into the
//                                              client's output (a move)
//     Empty(type&)                             what the output becomes when the
//                                              call fails
//
// The kinds every module shares are here, with the failure value 0 (or empty).
// Two wrappers change only the failure value:
//     FailsAs<WireU32, kNoFileId>     the output becomes that value
//     KeptOnFailure<WireText>         the output keeps what the caller had
// A module adds its own kinds (its records, its bounded packets) beside its
// catalogue: derive from FieldKind<T> and give Write and Read, or use
// StreamKind for a type that already has a stream writer and reader, or
// RecordKind for a record whose fields are walked one by one.
//
// A field of kind K travels through KindField, which the FieldWriter and
// FieldReader of message_fields.h find by argument-dependent lookup:
//     f(FieldAs<WireU16>(m.Count));
#pragma once

#include <cstdint>
#include <utility>

#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/message_fields.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/streams/byte_block.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// What every kind shares unless it says otherwise.
template <typename T>
struct FieldKind {
    using type = T;
    static void Give(T& into, const T& from) { into = from; }
    static void Take(T& out, T& from) { out = std::move(from); }
    static void Empty(T& v) { v = T{}; }
};

// A type with a stream writer and reader of its own.
template <typename T, BinaryStream& (*WriteFn)(BinaryStream&, const T&), BinaryStream& (*ReadFn)(BinaryStream&, T&)>
struct StreamKind : FieldKind<T> {
    static void Write(BinaryStream& s, const T& v) { WriteFn(s, v); }
    static void Read(BinaryStream& s, T& v) { ReadFn(s, v); }
};

// A record whose fields are walked in wire order by Record::Walk(f, v), the
// same walk for the writer and the reader:
//     struct XXPositionRecord : RecordKind<XXPosition, XXPositionRecord> {
//         static void Walk(auto& f, auto& v) { f(FieldAs<WireU32>(v.Lat)); ... }
//     };
template <typename T, typename Record>
struct RecordKind : FieldKind<T> {
    static void Write(BinaryStream& s, const T& v) {
        FieldWriter writer(s);
        Record::Walk(writer, v);
    }
    static void Read(BinaryStream& s, T& v) {
        FieldReader reader(s);
        Record::Walk(reader, v);
    }
};

struct WireU8 : FieldKind<uint8_t> {
    static void Write(BinaryStream& s, uint8_t v) { StreamWriteU8(s, v); }
    static void Read(BinaryStream& s, uint8_t& v) { StreamReadU8(s, v); }
};

// A flag held as a byte: written 0 or as held, read back 1 for any non-zero
// byte.
struct WireBool : WireU8 {
    static void Read(BinaryStream& s, uint8_t& v);
};

struct WireU16 : FieldKind<uint16_t> {
    static void Write(BinaryStream& s, uint16_t v) { StreamWriteU16(s, v); }
    static void Read(BinaryStream& s, uint16_t& v) { StreamReadU16(s, v); }
};

// A signed 16-bit number, index or count.
struct WireI16 : FieldKind<int16_t> {
    static void Write(BinaryStream& s, int16_t v) { StreamWriteU16(s, static_cast<uint16_t>(v)); }
    static void Read(BinaryStream& s, int16_t& v);
};

struct WireU32 : FieldKind<uint32_t> {
    static void Write(BinaryStream& s, uint32_t v) { StreamWriteU32(s, v); }
    static void Read(BinaryStream& s, uint32_t& v) { StreamReadU32(s, v); }
};

// An enumeration or id held in 32 bits that travels as its low 16 bits and is
// read back widened with its sign (0xFFFF reads as -1).
template <typename T>
struct WireEnum16Of : FieldKind<T> {
    static_assert(sizeof(T) == 4);
    static void Write(BinaryStream& s, T v) { StreamWriteU16(s, static_cast<uint16_t>(v)); }
    static void Read(BinaryStream& s, T& v) { ReadEnumU16(s, v); }
};
using WireEnum16 = WireEnum16Of<int32_t>;

// IEEE-754 single precision, the stored bit pattern in 4 bytes.
struct WireF32 : FieldKind<float> {
    static void Write(BinaryStream& s, float v);
    static void Read(BinaryStream& s, float& v);
};

// A cell string in its stream form (u32 byte length and the escaped text).
struct WireText : FieldKind<CellString> {
    static void Write(BinaryStream& s, const CellString& v) { WriteCellString(s, v); }
    static void Read(BinaryStream& s, CellString& v) { ReadCellString(s, v); }
};

// A byte block in its own stream form; it fails as an empty block.
struct WireBytes : FieldKind<ByteBlock> {
    static void Write(BinaryStream& s, const ByteBlock& v) { WriteByteBlock(s, v); }
    static void Read(BinaryStream& s, ByteBlock& v) { ReadByteBlock(s, v); }
    static void Empty(ByteBlock& v) { ByteBlockClear(v); }
};

// A subscriber's, a reply's or a progress report's address; it fails as the
// null address.
struct WireAddress : FieldKind<MessageAddress> {
    static void Write(BinaryStream& s, const MessageAddress& v) { WriteMessageAddress(s, v); }
    static void Read(BinaryStream& s, MessageAddress& v) { ReadMessageAddress(s, v); }
    static void Empty(MessageAddress& v) { v = kNullMessageAddress; }
};

// Kind K whose output becomes Value when the call fails.
template <typename K, auto Value>
struct FailsAs : K {
    static void Empty(typename K::type& v) { v = static_cast<typename K::type>(Value); }
};

// Kind K whose output keeps what the caller had when the call fails.
template <typename K>
struct KeptOnFailure : K {
    static void Empty(typename K::type&) {}
};

// A field of kind K as message_fields.h walks it; T is the member's type, const
// while the message is written.
template <typename K, typename T>
struct KindField {
    T& value;
};
template <typename K, typename T>
[[nodiscard]] KindField<K, T> FieldAs(T& value) {
    return {value};
}
template <typename K, typename T>
void WriteField(BinaryStream& s, const KindField<K, T>& field) {
    K::Write(s, field.value);
}
template <typename K, typename T>
void ReadField(BinaryStream& s, const KindField<K, T>& field) {
    K::Read(s, field.value);
}

}  // namespace qp
