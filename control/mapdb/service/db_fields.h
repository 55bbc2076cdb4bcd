// The map database's own field kinds: the records, handles, views and
// positions that its messages carry (db_catalogue.h). Numbers, texts and
// addresses are the shared kinds of field_kinds.h.
#pragma once

#include <cstdint>

#include "control/mapdb/features/feature_stream_forms.h"
#include "control/mapdb/positions/map_view.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/field_kinds.h"

namespace qp {

// A canvas or map feature: 16 bytes; writing one for another host makes that
// host a holder of the resource.
using DBHandle = StreamKind<ResourceHandle, &WriteResourceHandle, &ReadResourceHandle>;

// u32 MLat, then u32 MLon.
using DBPosition = StreamKind<MPosition, &WriteMPosition, &ReadMPosition>;

// The view in its 78-byte form.
using DBMapViewField = StreamKind<MapView, &WriteMapView, &ReadMapView>;

// Eight bytes: the double's bit pattern, little-endian. Read as two 32-bit
// halves, so that a stream which hands out its bytes in small pieces still
// yields it.
struct DBDouble : FieldKind<double> {
    static void Write(BinaryStream& s, double v);
    static void Read(BinaryStream& s, double& v);
};

// A found point's record. A failed call empties the name, the position, the
// type word and the first four attribute texts and sets no symbol
// (0xFFFFFFFF); the other fields keep what the caller had.
struct DBPointFeatureField : StreamKind<PointFeatureInfo, &WritePointFeatureInfo, &ReadPointFeatureInfo> {
    static void Empty(PointFeatureInfo& v);
};

// u16 count, then the handles.
using DBMarkedFeaturesField = StreamKind<MarkedFeatureList, &WriteMarkedFeatureList, &ReadMarkedFeatureList>;

using DBMapNameField = StreamKind<MapNameRecord, &WriteMapNameRecord, &ReadMapNameRecord>;

}  // namespace qp
