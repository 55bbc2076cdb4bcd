// The byte forms of the data store's message fields. Every field of the message
// catalogue (ds_catalogue.h) names a kind: the C++ type that a message holds,
// how it is written and read, how a client's output takes it over, and the
// value that output gets when a call fails. A kind travels as a message field
// through DSWire, which the writer and the reader of message_fields.h find by
// argument-dependent lookup.
#pragma once

#include <cstdint>
#include <utility>

#include "control/datastore/ds_database.h"
#include "control/datastore/ds_entries.h"
#include "control/datastore/ds_records.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {

// What every kind shares: the output takes the reply's value over.
template <typename T>
struct DSKindOf {
    using type = T;
    static void Take(T& out, T& from) { out = std::move(from); }
    static void Give(T& into, const T& from) { into = from; }
    static void Empty(T& v) { v = T{}; }
};

struct DSU8 : DSKindOf<uint8_t> {
    static void Write(BinaryStream& s, uint8_t v) { StreamWriteU8(s, v); }
    static void Read(BinaryStream& s, uint8_t& v) { StreamReadU8(s, v); }
};

// A flag that any non-zero byte sets.
struct DSBool : DSU8 {
    static void Read(BinaryStream& s, uint8_t& v);
};

struct DSU16 : DSKindOf<uint16_t> {
    static void Write(BinaryStream& s, uint16_t v) { StreamWriteU16(s, v); }
    static void Read(BinaryStream& s, uint16_t& v) { StreamReadU16(s, v); }
};

// A waypoint, route or trail number, an index, a leg or a point count: signed
// 16 bits, as the database takes them.
struct DSI16 : DSKindOf<int16_t> {
    static void Write(BinaryStream& s, int16_t v) { StreamWriteU16(s, static_cast<uint16_t>(v)); }
    static void Read(BinaryStream& s, int16_t& v);
};

// A mode, group or option id, a selector or a language: a 32-bit enumeration
// that travels as its low 16 bits and is read back widened with its sign.
struct DSEnum : DSKindOf<int32_t> {
    static void Write(BinaryStream& s, int32_t v) { WriteEnumU16(s, v); }
    static void Read(BinaryStream& s, int32_t& v) { ReadEnumU16(s, v); }
};

// An option id as the index query answers it.
struct DSOptionID : DSKindOf<uint32_t> {
    static void Write(BinaryStream& s, uint32_t v) { StreamWriteU16(s, static_cast<uint16_t>(v)); }
    static void Read(BinaryStream& s, uint32_t& v) { ReadEnumU16(s, v); }
};

struct DSU32 : DSKindOf<uint32_t> {
    static void Write(BinaryStream& s, uint32_t v) { StreamWriteU32(s, v); }
    static void Read(BinaryStream& s, uint32_t& v) { StreamReadU32(s, v); }
};

// IEEE-754 single precision in 4 bytes.
struct DSFloat : DSKindOf<float> {
    static void Write(BinaryStream& s, float v);
    static void Read(BinaryStream& s, float& v);
};

struct DSText : DSKindOf<CellString> {
    static void Write(BinaryStream& s, const CellString& v) { WriteCellString(s, v); }
    static void Read(BinaryStream& s, CellString& v) { ReadCellString(s, v); }
};

struct DSWaypointField : DSKindOf<DSWaypoint> {
    static void Write(BinaryStream& s, const DSWaypoint& v) { WriteWaypoint(s, v); }
    static void Read(BinaryStream& s, DSWaypoint& v) { ReadWaypoint(s, v); }
};

struct DSIconField : DSKindOf<DSIcon> {
    static void Write(BinaryStream& s, const DSIcon& v) { WriteIcon(s, v); }
    static void Read(BinaryStream& s, DSIcon& v) { ReadIcon(s, v); }
};

// A reply's section hands its point arrays over to the caller's.
struct DSSectionField : DSKindOf<DSTrailSection> {
    static void Write(BinaryStream& s, const DSTrailSection& v) { WriteTrailSection(s, v); }
    static void Read(BinaryStream& s, DSTrailSection& v) { ReadTrailSection(s, v); }
};

struct DSWindowField : DSKindOf<DSWindow> {
    static void Write(BinaryStream& s, const DSWindow& v) { WriteWindow(s, v); }
    static void Read(BinaryStream& s, DSWindow& v) { ReadWindow(s, v); }
};

// Drawn, present and searchable as u8 each.
struct DSFlagsField : DSKindOf<DSCategoryFlags> {
    static void Write(BinaryStream& s, const DSCategoryFlags& v);
    static void Read(BinaryStream& s, DSCategoryFlags& v);
};

// An option item's bytes: u16 count n and the n bytes (a memory stream block).
// The bytes held are those before the stream's write position.
struct DSBlock {
    using type = MemoryStream;
    static void Write(BinaryStream& s, const MemoryStream& v);
    static void Read(BinaryStream& s, MemoryStream& v);
    static void Take(MemoryStream& out, MemoryStream& from) { Give(out, from); }
    static void Give(MemoryStream& into, const MemoryStream& from);
    static void Empty(MemoryStream& v);
};

// The waypoint number of a route leg; a failed call answers none (65535).
struct DSLegWaypoint : DSU16 {
    static void Empty(uint16_t& v) { v = DSDatabase::kNoLeg; }
};

// A result that a failed exchange leaves as the caller had it; the database's
// own answer on the direct path stands.
template <typename K>
struct DSKept : K {
    static void Empty(typename K::type&) {}
};

// A field of kind K as message_fields.h walks it; T is the member's type, const
// while the message is written.
template <typename K, typename T>
struct DSWire {
    T& value;
};
template <typename K, typename T>
[[nodiscard]] DSWire<K, T> DSAs(T& value) {
    return {value};
}
template <typename K, typename T>
void WriteField(BinaryStream& s, const DSWire<K, T>& field) {
    K::Write(s, field.value);
}
template <typename K, typename T>
void ReadField(BinaryStream& s, const DSWire<K, T>& field) {
    K::Read(s, field.value);
}

}  // namespace qp
