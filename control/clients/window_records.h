// The records that the window messages of every module carry: the owner part
// of a window descriptor, the corner and size pairs of a window, the list of
// waypoint symbols in use, and the field kinds that catalogue rows name them
// by. A window type id and a whole descriptor are in unit_fields.h.
#pragma once

#include <cstdint>

#include "control/clients/unit_fields.h"
#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// The owner's mailbox and the owner's number for a window: the part of a
// descriptor that travels without a resource.
using WindowOwner = WindowAddress;
inline BinaryStream& WriteWindowOwner(BinaryStream& s, const WindowOwner& v) {
    return WriteWindowAddress(s, v);
}
inline BinaryStream& ReadWindowOwner(BinaryStream& s, WindowOwner& v) {
    return ReadWindowAddress(s, v);
}

// A corner or a size in pixels of the displaying canvas: x then y, 2 bytes
// each.
struct WindowPair {
    int16_t x = 0;
    int16_t y = 0;
    friend bool operator==(const WindowPair&, const WindowPair&) = default;
};
struct WireWindowPair : RecordKind<WindowPair, WireWindowPair> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireI16>(v.x));
        f(FieldAs<WireI16>(v.y));
    }
};

// The waypoint symbols a unit has in use. Copies share the array. NumSymbols
// below 1 means no array.
struct SymbolList {
    int16_t NumSymbols = 0;
    CountedPtr<SymbolID> Symbols;
};
// The u16 count, then each symbol as 4 bytes.
BinaryStream& WriteSymbolList(BinaryStream& s, const SymbolList& v);
// A count below 1 gives the empty list; a count that the bytes left cannot
// hold fails the stream and gives the empty list, so that a peer's count never
// sizes an allocation by itself.
BinaryStream& ReadSymbolList(BinaryStream& s, SymbolList& v);
// The symbol at index n; 0 outside the list.
[[nodiscard]] SymbolID SymbolListAt(const SymbolList& v, int32_t n);

struct WireSymbolList : StreamKind<SymbolList, &WriteSymbolList, &ReadSymbolList> {};

// A window resource handle as a message field (a canvas to create on).
struct WireResourceHandle : FieldKind<ResourceHandle> {
    static void Write(BinaryStream& s, const ResourceHandle& v) { WriteResourceHandle(s, v); }
    static void Read(BinaryStream& s, ResourceHandle& v) { ReadResourceHandle(s, v); }
};

}  // namespace qp
