// The data store's own field kinds: its records and its option items. The
// numbers, flags, texts and the failure wrappers of its catalogue
// (ds_catalogue.h) are the shared kinds of field_kinds.h.
#pragma once

#include <cstdint>

#include "control/datastore/ds_database.h"
#include "control/datastore/ds_entries.h"
#include "control/datastore/ds_records.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/streams/memory_stream.h"

namespace qp {

using DSWaypointField = StreamKind<DSWaypoint, &WriteWaypoint, &ReadWaypoint>;
using DSIconField = StreamKind<DSIcon, &WriteIcon, &ReadIcon>;
// A reply's section hands its point arrays over to the caller's.
using DSSectionField = StreamKind<DSTrailSection, &WriteTrailSection, &ReadTrailSection>;
using DSWindowField = StreamKind<DSWindow, &WriteWindow, &ReadWindow>;

// Drawn, present and searchable as u8 each.
struct DSFlagsField : RecordKind<DSCategoryFlags, DSFlagsField> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU8>(v.DrawCategory));
        f(FieldAs<WireU8>(v.CategoryPresent));
        f(FieldAs<WireU8>(v.CategorySearchable));
    }
};

// An option id as the index query answers it: 32 bits unsigned, sent as u16.
using DSOptionID = WireEnum16Of<uint32_t>;

// The waypoint number of a route leg; a failed call answers none (65535).
using DSLegWaypoint = FailsAs<WireU16, DSDatabase::kNoLeg>;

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

}  // namespace qp
