// The records that the data search's map searches carry: the place of one
// entry in a named list, a feature found near a position, and a name of a
// selection window, with the counted lists of the last two. Counts come from
// peers and are checked against the bytes present before anything is sized.
#pragma once

#include <cstdint>
#include <vector>

#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

// Entry EntryIndex of named list ListIndex of the open library LibraryIndex.
struct DRNamedListPosition {
    uint16_t LibraryIndex = 0;
    uint16_t ListIndex = 0;
    uint32_t EntryIndex = 0;
    friend bool operator==(const DRNamedListPosition&, const DRNamedListPosition&) = default;
};
// u16 library, u16 list, u32 entry.
struct DRNamedListPositionField : RecordKind<DRNamedListPosition, DRNamedListPositionField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU16>(v.LibraryIndex));
        f(FieldAs<WireU16>(v.ListIndex));
        f(FieldAs<WireU32>(v.EntryIndex));
    }
};

// A feature that a map feature search found.
struct DRMapFeatureHit {
    // Carriage returns and line feeds as blanks.
    CellString Name;
    // Empty when the resource registry had no free slot.
    ResourceHandle Feature;
    // Great-circle distance from the reference position, nautical miles.
    float Distance = 0.0f;
    // Initial bearing from the reference position, radians in [0, 2π).
    float Bearing = 0.0f;
};
// Nearest first.
struct DRMapFeatureHitList {
    std::vector<DRMapFeatureHit> hits;
};
// i16 count, then per hit its name, handle, distance and bearing.
BinaryStream& WriteDRMapFeatureHitList(BinaryStream& s, const DRMapFeatureHitList& list);
// A count of 0 or less gives none; a count beyond the bytes present fails the
// stream with the list empty.
BinaryStream& ReadDRMapFeatureHitList(BinaryStream& s, DRMapFeatureHitList& list);
using DRMapFeatureHitListField = StreamKind<DRMapFeatureHitList, &WriteDRMapFeatureHitList, &ReadDRMapFeatureHitList>;

// One distinct name of a selection window.
struct DRNamedListHit {
    CellString Name;
    // The first record of the name that the walk met.
    DRNamedListPosition Position;
    // That record's feature; empty when the registry had no free slot.
    ResourceHandle Feature;
    // Records that carry the name over all lists walked.
    uint32_t Count = 0;
    // 1 when all of them lie within 2 units of the first.
    uint8_t SamePlace = 0;
};
// In ascending name order.
struct DRNamedListHitList {
    std::vector<DRNamedListHit> entries;
};
// i16 count, then per entry its name, position, handle, u32 count, u8 flag.
BinaryStream& WriteDRNamedListHitList(BinaryStream& s, const DRNamedListHitList& list);
// As the hit list: a count of 0 or less gives none; a count beyond the bytes
// present fails the stream with the list empty.
BinaryStream& ReadDRNamedListHitList(BinaryStream& s, DRNamedListHitList& list);
using DRNamedListHitListField = StreamKind<DRNamedListHitList, &WriteDRNamedListHitList, &ReadDRNamedListHitList>;

}  // namespace qp
