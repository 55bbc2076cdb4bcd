// Map records and their loading protocol.
#include "control/mapdb/features/map_feature.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "control/mapdb/library/map_data_stream.h"

namespace qp {
namespace {

// Loads map points, lines and areas from a stream whose records carry only the fields named by a
// bit mask. ReadMapFeature reads a category with a prototype record; ReadFeatureOfCategory then
// copies that prototype and reads the feature's own fields over it, using the mask the prototype
// left behind. SkimPointRecord walks the same bytes as PointFeature::Read without building a
// feature, so the two must change together. Failures are kept in the stream, which callers have to
// check. Names given as text indexes are composed later through text_lookup, which all features
// share, under a read budget.
std::atomic<MapTextLookupFunction> text_lookup{nullptr};

// A counted array of n elements for a count read from the stream; null and the
// stream failed when the heap cannot hold it.
template <typename T>
[[nodiscard]] bool NewArrayFor(BinaryStream& s, CountedPtr<T>& array, uint32_t n) {
    array = nullptr;
    if (n == 0) {
        return true;
    }
    array = CountedArrayTryNew<T>(n);
    if (!array) {
        MapStreamOutOfMemory(s);
        return false;
    }
    return true;
}

// A compact count of items that take at least `item_bytes` each.
[[nodiscard]] bool ReadItemCount(BinaryStream& s, uint32_t& count, uint32_t item_bytes) {
    count = 0;
    ReadCompactU32(s, count);
    if (MapStreamBad(s) || !StreamCheckCount(s, count, item_bytes)) {
        count = 0;
        s.SetFailed();
        return false;
    }
    return true;
}

BinaryStream& ReadU32List(BinaryStream& s, U32List& list) {
    uint32_t count = 0;
    list = {};
    if (!ReadItemCount(s, count, 1) || !NewArrayFor(s, list.values, count)) {
        return s;
    }
    for (uint32_t i = 0; i < count && !MapStreamBad(s); ++i) {
        ReadCompactU32(s, list.values[static_cast<int32_t>(i)]);
    }
    // Set last, so the early returns above leave an empty list. A stream that fails halfway still
    // gets the full count, matching the array's size.
    list.count = count;
    return s;
}

// One text index (the count becomes 1).
BinaryStream& ReadOneTextIndex(BinaryStream& s, U32List& list) {
    list = {};
    if (!NewArrayFor(s, list.values, 1)) {
        return s;
    }
    list.values[0] = 0;
    ReadCompactU32(s, list.values[0]);
    list.count = 1;
    return s;
}

// A list of rules, each a record with its own header (at least 8 bytes).
template <typename Rule, typename Count>
BinaryStream& ReadRules(BinaryStream& s, Count& count, CountedPtr<Rule>& rules) {
    uint32_t n = 0;
    count = 0;
    rules = nullptr;
    // Eight bytes are the two u32 mask words that LoadMapRecord reads first. The count must also
    // fit the feature's own count type: were that a uint8_t, 256 rules would be stored as 0.
    if (!ReadItemCount(s, n, 8) || n > static_cast<uint32_t>(std::numeric_limits<Count>::max()) ||
        !NewArrayFor(s, rules, n)) {
        s.SetFailed();
        return s;
    }
    for (uint32_t i = 0; i < n && !MapStreamBad(s); ++i) {
        LoadMapRecord(s, rules[static_cast<int32_t>(i)]);
    }
    count = static_cast<Count>(n);
    return s;
}

// Reads the geometry template of a prototype: only its mask and scale stay.
void ReadGeometryTemplateInto(BinaryStream& s, FeatureParts& parts) {
    GeometryTemplate scratch;
    LoadMapRecord(s, scratch);
    parts.scale = scratch.scale;
    // field_mask comes back with kMaskKnown set when the template's header could be read. That bit
    // is what makes the next ReadGeometry or ReadSingleVertex read vertices instead of another
    // template.
    parts.mask = scratch.field_mask;
}

// The vertex fields of mask m for n vertices, each handed to `out` by index:
// the first position whole, the later ones as their stored steps.
template <typename Out>
void ReadVertexFields(BinaryStream& s, uint16_t m, uint32_t n, Out& out) {
    const bool fieldless = FurtherVertexBytes(m) == 0;
    uint32_t countdown = 0;
    float value = 0.0f;
    SegmentRecord segment;
    for (uint32_t i = 0; i < n && !MapStreamBad(s); ++i) {
        // Vertices without fields read only the segment records their
        // countdown asks for: once none is due, the rest read nothing and
        // keep their defaults.
        if (i > 0 && fieldless && countdown == 0) {
            break;
        }
        if (i == 0) {
            if (m & kGeometryPosition) {
                MPosition first;
                ReadMapPoint(s, first);
                out.Position(i, first);
            }
            if (m & kGeometryValue) {
                value = 0.0f;
                ReadFixed24x8(s, value);
                out.Value(i, value);
            }
        } else {
            if (m & kGeometryPosition) {
                int16_t dlon = 0;
                int16_t dlat = 0;
                // Steps are stored longitude first, while MPosition takes latitude first. They are
                // neither summed nor multiplied by the scale here.
                ReadCompactI16(s, dlon);
                ReadCompactI16(s, dlat);
                out.Position(i, {dlat, dlon});
            }
            if (m & kGeometryValue) {
                float d = 0.0f;
                ReadCompactFixed(s, d);
                // Unlike positions, values are summed: a first value of 10.5 followed by
                // differences of -0.5 and 2.0 is handed on as 10.5, 10.0 and 12.0.
                value = value + d;
                out.Value(i, value);
            }
        }
        if (m & kGeometryByteA) {
            int8_t a = 0;
            StreamReadU8(s, a);
            out.ByteA(i, a);
        }
        if (m & kGeometryByteB) {
            uint8_t b = 0;
            StreamReadU8(s, b);
            out.ByteB(i, b);
        }
        if (m & kGeometrySegment) {
            segment = {};
            if (i == 0) {
                ReadSegmentRecord(s, segment);
                countdown = segment.span;
            } else if (i + 2 < n && countdown > 0) {
                // The span counts down vertices to the next record. With n = 6 and a first span of
                // 2, vertex 1 brings the countdown to 1 and vertex 2 to 0, where the next record
                // is read; vertices 4 and 5 are too near the end to read one. After a span of 0 no
                // further record is read.
                if (--countdown == 0) {
                    ReadSegmentRecord(s, segment);
                    countdown = segment.span;
                }
            }
            out.Segment(i, segment);
        }
    }
}

// Keeps the vertex fields in the parts' arrays.
struct PartsOut {
    FeatureParts& parts;
    void Position(uint32_t i, const MPosition& p) { parts.positions[static_cast<int32_t>(i)] = p; }
    void Value(uint32_t i, float v) { parts.values[static_cast<int32_t>(i)] = v; }
    void ByteA(uint32_t i, int8_t v) { parts.bytes_a[static_cast<int32_t>(i)] = v; }
    void ByteB(uint32_t i, uint8_t v) { parts.bytes_b[static_cast<int32_t>(i)] = v; }
    void Segment(uint32_t i, const SegmentRecord& v) { parts.segments[static_cast<int32_t>(i)] = v; }
};

// Keeps only the positions and level bytes, in the skim's own arrays.
struct SkimOut {
    // Dropped fields are still read by ReadVertexFields, which keeps the stream in step. Indexes
    // are not checked here; SkimVertices turns down counts above kLimit before it uses this sink.
    PointPositions& out;
    void Position(uint32_t i, const MPosition& p) { out.positions[i] = p; }
    void Value(uint32_t /*i*/, float /*v*/) {}
    void ByteA(uint32_t i, int8_t v) { out.bytes_a[i] = v; }
    void ByteB(uint32_t i, uint8_t v) { out.bytes_b[i] = v; }
    void Segment(uint32_t /*i*/, const SegmentRecord& /*v*/) {}
};

// Reads n vertices into new arrays, one for each field in the mask; the other arrays stay null.
// The count is cleared first and set last, so giving up on a failed check or allocation leaves
// vertex_count 0 even if some arrays were already made.
void ReadVertices(BinaryStream& s, FeatureParts& parts, uint32_t n) {
    const uint16_t m = parts.mask & static_cast<uint16_t>(~kMaskKnown);
    parts.vertex_count = 0;
    parts.positions = nullptr;
    parts.values = nullptr;
    parts.bytes_a = nullptr;
    parts.bytes_b = nullptr;
    parts.segments = nullptr;
    if (n == 0 || m == 0) {
        parts.vertex_count = n;
        return;
    }
    if (!FurtherVerticesFit(s, n, FurtherVertexBytes(m))) {
        return;
    }
    if (((m & kGeometryPosition) && !NewArrayFor(s, parts.positions, n)) ||
        ((m & kGeometryValue) && !NewArrayFor(s, parts.values, n)) ||
        ((m & kGeometryByteA) && !NewArrayFor(s, parts.bytes_a, n)) ||
        ((m & kGeometryByteB) && !NewArrayFor(s, parts.bytes_b, n)) ||
        ((m & kGeometrySegment) && !NewArrayFor(s, parts.segments, n))) {
        return;
    }
    PartsOut out{parts};
    ReadVertexFields(s, m, n, out);
    parts.vertex_count = n;
}

// As ReadVertices, into the skim; false when it holds too few vertices.
bool SkimVertices(BinaryStream& s, uint16_t parts_mask, uint32_t n, PointPositions& out) {
    const uint16_t m = parts_mask & static_cast<uint16_t>(~kMaskKnown);
    out.vertex_count = 0;
    out.mask = m;
    if (n == 0 || m == 0) {
        out.vertex_count = n;
        return true;
    }
    if (!FurtherVerticesFit(s, n, FurtherVertexBytes(m))) {
        return true;
    }
    if (n > PointPositions::kLimit) {
        return false;
    }
    SkimOut sink{out};
    ReadVertexFields(s, m, n, sink);
    out.vertex_count = n;
    return true;
}

}  // namespace

// A record whose mask is not yet known starts with two u32 words: the first is kept as the mask
// for later reads, the second says which fields follow right now. With words 0x3 and 0x1, field
// 0x1 is read here, and a copy of the record later reads fields 0x1 and 0x2 with no header. If the
// words cannot be read, the record stays as it was.
BinaryStream& LoadMapRecord(BinaryStream& s, MapFeature& record) {
    if (record.MaskKnown()) {
        record.Read(s, record.field_mask);
        return s;
    }
    uint32_t a = 0;
    uint32_t b = 0;
    StreamReadU32(s, a);
    StreamReadU32(s, b);
    if (MapStreamBad(s)) {
        return s;
    }
    record.field_mask = static_cast<uint16_t>(a);
    record.Read(s, b);
    // Added only after Read, because the Read methods use MaskKnown() to tell a record with a
    // header from one read by its stored mask.
    record.field_mask |= kMaskKnown;
    return s;
}

// The first byte holds the kind in its upper four bits and the span in its lower four; a span of
// 15 means that the real one is in the next byte. 0x23 gives kind 2, span 3; 0x4F followed by 0x20
// gives kind 4, span 32. The kind also decides which numbers follow; kinds 0 and 9 to 15 have
// none.
BinaryStream& ReadSegmentRecord(BinaryStream& s, SegmentRecord& segment) {
    uint8_t b = 0;
    StreamReadU8(s, b);
    segment.kind = static_cast<uint8_t>(b >> 4);
    segment.span = static_cast<uint8_t>(b & 15);
    if (segment.span == 15) {
        StreamReadU8(s, segment.span);
    }
    switch (segment.kind) {
        case 1:
        case 2:
        case 3:
        case 8:
            for (int32_t& v : segment.second) {
                ReadCompactI32(s, v);
            }
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            for (int32_t& v : segment.first) {
                ReadCompactI32(s, v);
            }
            break;
        default:
            break;
    }
    return s;
}

void GeometryTemplate::Read(BinaryStream& s, uint32_t mask) {
    if (mask & kGeometryPosition) {
        ReadMapPoint(s, position);
    }
    if (mask & kGeometryValue) {
        ReadFixed24x8(s, value);
        if (value == 0.0f) {
            value = kMapNoValue;
        }
    }
    if (mask & kGeometryByteA) {
        StreamReadU8(s, byte_a);
    }
    if (mask & kGeometryByteB) {
        StreamReadU8(s, byte_b);
    }
    if (mask & kGeometryScale) {
        StreamReadU16(s, scale);
    }
    if (mask & kGeometrySegment) {
        ReadSegmentRecord(s, segment);
    }
}

// Works in two stages. For a prototype, whose parts have no known mask, it reads the geometry
// template; for a feature copied from that prototype it reads a compact vertex count and the
// vertices themselves.
BinaryStream& ReadGeometry(BinaryStream& s, FeatureParts& parts) {
    if (!(parts.mask & kMaskKnown)) {
        ReadGeometryTemplateInto(s, parts);
        return s;
    }
    uint32_t n = 0;
    ReadCompactU32(s, n);
    if (!MapStreamBad(s)) {
        ReadVertices(s, parts, n);
    }
    return s;
}

BinaryStream& ReadSingleVertex(BinaryStream& s, FeatureParts& parts) {
    if (!(parts.mask & kMaskKnown)) {
        ReadGeometryTemplateInto(s, parts);
        return s;
    }
    ReadVertices(s, parts, 1);
    return s;
}

// Steps along a polyline one vertex at a time without keeping arrays. The countdown must start at
// the span of the first vertex's segment record and be carried from call to call. Only steps and
// due segment records are read, so a mask with values or level bytes would put the stream out of
// step.
BinaryStream& ReadPolylineDelta(BinaryStream& s, uint16_t mask, int16_t& dlon, int16_t& dlat, uint32_t& countdown,
                                bool more_follow) {
    ReadCompactI16(s, dlon);
    ReadCompactI16(s, dlat);
    if (more_follow && (mask & kGeometrySegment) && countdown > 0) {
        if (--countdown == 0) {
            SegmentRecord scratch;
            ReadSegmentRecord(s, scratch);
            countdown = scratch.span;
        }
    }
    return s;
}

// The values are null when the mask has no value field, and vertex_count is 0 when ReadVertices
// gave up early, so both are tested. A running sum of exactly 0 also comes out as kMapNoValue.
float FeatureFloatValueAt(const FeatureParts& parts, uint32_t i) {
    if (!parts.values || i >= parts.vertex_count) {
        return kMapNoValue;
    }
    const float v = parts.values[static_cast<int32_t>(i)];
    return v == 0.0f ? kMapNoValue : v;
}

int16_t FeatureByteValueAt(const FeatureParts& parts, uint32_t i) {
    if (!parts.bytes_a || i >= parts.vertex_count) {
        return 0;
    }
    return parts.bytes_a[static_cast<int32_t>(i)];
}

// The least bytes one vertex after the first can take; a position is two compact numbers of at
// least one byte each. Position and byte A make 3, so 101 vertices need at least 300 bytes for the
// later ones. Segment records are left out because only some vertices carry one.
uint32_t FurtherVertexBytes(uint16_t m) {
    uint32_t bytes = 0;
    bytes += (m & kGeometryPosition) ? 2 : 0;
    bytes += (m & kGeometryValue) ? 1 : 0;
    bytes += (m & kGeometryByteA) ? 1 : 0;
    bytes += (m & kGeometryByteB) ? 1 : 0;
    return bytes;
}

bool FurtherVerticesFit(BinaryStream& s, uint32_t n, uint32_t each) {
    // The test for n == 0 must come first, or n - 1 would wrap to 4294967295. Vertices that may
    // take no bytes fit in any number.
    return n == 0 || each == 0 || StreamCheckCount(s, n - 1, each);
}

// With a scale field, each further ring vertex carries a fixed u16 of its own, which
// ReadVertexFields does not read; hence the extra two bytes.
uint32_t FurtherRingVertexBytes(uint16_t m) {
    return FurtherVertexBytes(m) + ((m & kGeometryScale) ? 2 : 0);
}

// Reads one ring vertex and gives back its step; values and level bytes are read only to pass over
// them. A scale read here replaces the caller's, and so applies to this vertex's own step; without
// a scale field the last one stays in force.
void ReadFurtherRingVertex(BinaryStream& s, uint16_t m, bool more_follow, uint16_t& scale, uint32_t& countdown,
                           int16_t& dlat, int16_t& dlon) {
    dlat = 0;
    dlon = 0;
    if (m & kGeometryPosition) {
        ReadCompactI16(s, dlon);
        ReadCompactI16(s, dlat);
    }
    if (m & kGeometryValue) {
        float d = 0.0f;
        ReadCompactFixed(s, d);
    }
    uint8_t dropped = 0;
    if (m & kGeometryByteA) {
        StreamReadU8(s, dropped);
    }
    if (m & kGeometryByteB) {
        StreamReadU8(s, dropped);
    }
    if (m & kGeometryScale) {
        StreamReadU16(s, scale);
    }
    if ((m & kGeometrySegment) && more_follow && countdown > 0 && --countdown == 0) {
        SegmentRecord scratch;
        ReadSegmentRecord(s, scratch);
        countdown = scratch.span;
    }
}

// Reads an area's rings without keeping their vertices: only the centre and the bounding box stay.
// x follows latitude and y longitude, both multiplied by the scale. A ring length that cannot fit
// the bytes left ends the work with the centre untouched and no box.
BinaryStream& ReadAreaGeometry(BinaryStream& s, AreaGeometry& area) {
    FeatureParts& parts = area.parts;
    area.has_box = false;
    if (!(parts.mask & kMaskKnown)) {
        return ReadGeometry(s, parts);
    }
    const uint16_t m = parts.mask & static_cast<uint16_t>(~kMaskKnown);
    const uint32_t vertex_bytes = FurtherRingVertexBytes(m);
    uint32_t rings = 0;
    if (!ReadItemCount(s, rings, 1)) {
        return s;
    }
    int64_t min_x = INT32_MAX;
    int64_t max_x = INT32_MIN;
    int64_t min_y = INT32_MAX;
    int64_t max_y = INT32_MIN;
    // The centre is worked out from the vertices after each ring's first;
    // the box takes the first ones as well.
    int64_t first_min_x = INT64_MAX;
    int64_t first_max_x = INT64_MIN;
    int64_t first_min_y = INT64_MAX;
    int64_t first_max_y = INT64_MIN;
    for (uint32_t r = 0; r < rings && !MapStreamBad(s); ++r) {
        uint32_t n = 0;
        ReadCompactU32(s, n);
        if (n == 0 || MapStreamBad(s)) {
            continue;
        }
        GeometryTemplate first;
        // With the prototype's known mask, LoadMapRecord reads the first vertex without a header.
        // The prototype's scale is set beforehand for masks that have no scale field.
        first.field_mask = parts.mask;
        first.scale = parts.scale;
        LoadMapRecord(s, first);
        if (!FurtherVerticesFit(s, n, vertex_bytes)) {
            return s;
        }
        uint16_t scale = first.scale;
        int64_t x = int64_t{scale} * first.position.MLat;
        int64_t y = int64_t{scale} * first.position.MLon;
        first_min_x = std::min(first_min_x, x);
        first_max_x = std::max(first_max_x, x);
        first_min_y = std::min(first_min_y, y);
        first_max_y = std::max(first_max_y, y);
        uint32_t countdown = (m & kGeometrySegment) ? first.segment.span : 0;
        for (uint32_t i = 1; i < n && !MapStreamBad(s); ++i) {
            int16_t dlon = 0;
            int16_t dlat = 0;
            ReadFurtherRingVertex(s, m, i + 1 < n, scale, countdown, dlat, dlon);
            // With scale 10, a first latitude of 500 puts x at 5000 and a step of 3 moves it to
            // 5030. If the vertex carries a scale, it is already in use here.
            x += int64_t{scale} * dlat;
            y += int64_t{scale} * dlon;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
            // Without fields and with no segment record due, the vertices
            // left read nothing and stay where this one is.
            if (vertex_bytes == 0 && countdown == 0) {
                break;
            }
        }
    }
    // The halves are taken before adding, each cut toward zero: 7 and 5 give 3 + 2 = 5. If no ring
    // has a second vertex, the starting limits give 1073741823 - 1073741824 = -1 for both
    // coordinates.
    area.centre.MLat = static_cast<int32_t>(max_x / 2 + min_x / 2);
    area.centre.MLon = static_cast<int32_t>(max_y / 2 + min_y / 2);
    // The first-vertex limits still cross when no ring had a vertex, and without a position field
    // the coordinates would be defaults; neither gives a box. Clamping is needed because scaled
    // coordinates can pass 32 bits.
    if (first_min_x <= first_max_x && (m & kGeometryPosition) != 0 && !MapStreamBad(s)) {
        const auto clamp = [](int64_t v) {
            return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
        };
        area.box = {clamp(std::min(min_x, first_min_x)), clamp(std::min(min_y, first_min_y)),
                    clamp(std::max(max_x, first_max_x)), clamp(std::max(max_y, first_max_y))};
        area.has_box = true;
    }
    return s;
}

void DrawStyle::Read(BinaryStream& s, uint32_t mask) {
    // read_mask notes which fields a record with a header gave, before LoadMapRecord marks its
    // mask as known. A later read by the stored mask leaves it alone.
    if (!MaskKnown()) {
        read_mask = static_cast<uint8_t>(mask);
    }
    if (mask & 0x01) StreamReadU8(s, width_mode);
    if (mask & 0x02) StreamReadU16(s, width);
    if (mask & 0x04) StreamReadU16(s, minimum_width);
    if (mask & 0x08) StreamReadU16(s, reduction);
    if (mask & 0x10) StreamReadU8(s, color);
    if (mask & 0x20) StreamReadU32(s, pattern);
    if (mask & 0x40) StreamReadU8(s, pattern_length);
    if (mask & 0x80) StreamReadU8(s, tick_mode);
}

void PointSymbolPart::Read(BinaryStream& s, uint32_t mask) {
    if (!MaskKnown()) {
        read_mask = static_cast<uint16_t>(mask);
    }
    if (mask & 0x001) StreamReadU8(s, minimum_level);
    if (mask & 0x002) StreamReadU16(s, font_size);
    if (mask & 0x004) StreamReadU8(s, unknown_4);
    if (mask & 0x008) StreamReadU8(s, label_flags);
    if (mask & 0x010) StreamReadU8(s, text_color);
    if (mask & 0x020) StreamReadU8(s, text_background);
    if (mask & 0x040) {
        StreamReadU16(s, symbol_offset_x);
        StreamReadU16(s, symbol_offset_y);
    }
    if (mask & 0x080) {
        StreamReadU16(s, label_offset_x);
        StreamReadU16(s, label_offset_y);
    }
    if (mask & 0x100) {
        StreamReadU16(s, symbol);
        // A symbol read by a stored mask is marked with kMaskKnown, so the number kept can differ
        // from the one in the stream by that bit. PointFeature and the exit entries mark their
        // symbols, and AreaFillPart its pattern, in the same way.
        if (MaskKnown()) {
            symbol |= kMaskKnown;
        }
    }
    if (mask & 0x200) StreamReadU8(s, unknown_200);
    if (mask & 0x400) ReadMapPoint(s, symbol_offset_map);
    if (mask & 0x800) ReadMapPoint(s, label_offset_map);
}

void AreaFillPart::Read(BinaryStream& s, uint32_t mask) {
    if (mask & 0x1) StreamReadU8(s, fill_color);
    if (mask & 0x2) LoadMapRecord(s, outline);
    if (mask & 0x4) {
        uint32_t pattern = 0;
        ReadCompactU32(s, pattern);
        if (MaskKnown()) {
            pattern |= kMaskKnown;
        }
        fill_pattern = static_cast<int32_t>(pattern);
    }
}

template <typename Part>
void DrawRule<Part>::Read(BinaryStream& s, uint32_t mask) {
    if (mask & 0x1) ReadFixed24x8(s, upper_scale);
    if (mask & 0x2) ReadFixed24x8(s, lower_scale);
    if (mask & 0x4) StreamReadU8(s, level);
    if (mask & 0x8) LoadMapRecord(s, part);
}
// DrawRule's Read is defined in this source file, so each part type needs its instantiation here;
// without it, other sources that use the method would not link.
template class DrawRule<PointSymbolPart>;
template class DrawRule<DrawStyle>;
template class DrawRule<AreaFillPart>;

namespace {

// An exit entry has no mask of its own, so the point passes down whether it was read by a stored
// mask. The two lists, the byte and the two numbers take at least one byte each, which gives the
// five bytes the caller checks for.
BinaryStream& ReadExitEntry(BinaryStream& s, ExitEntry& exit, bool known) {
    U32List first;
    ReadU32List(s, first);
    exit.first_count = first.count;
    exit.first = first.values;
    StreamReadU8(s, exit.kind);
    ReadCompactU32(s, exit.value);
    U32List second;
    ReadU32List(s, second);
    exit.second_count = second.count;
    exit.second = second.values;
    ReadCompactU32(s, exit.symbol);
    if (known) {
        exit.symbol |= kMaskKnown;
    }
    return s;
}

BinaryStream& ReadFeatureLabel(BinaryStream& s, FeatureLabel& label, bool known) {
    ReadMapText(s, label.text1);
    ReadMapText(s, label.text2);
    ReadCompactU32(s, label.value1);
    ReadCompactU32(s, label.value2);
    uint32_t count = 0;
    label.exit_count = 0;
    label.exits = nullptr;
    // An exit entry takes at least five bytes.
    if (!ReadItemCount(s, count, 5) || !NewArrayFor(s, label.exits, count)) {
        return s;
    }
    for (uint32_t i = 0; i < count && !MapStreamBad(s); ++i) {
        ReadExitEntry(s, label.exits[static_cast<int32_t>(i)], known);
    }
    label.exit_count = count;
    return s;
}

BinaryStream& ReadPointDetails(BinaryStream& s, PointDetails& details) {
    ReadCompactU32(s, details.value1);
    ReadValue40(s, details.value40);
    ReadCompactU32(s, details.value2);
    ReadCompactI32(s, details.value3);
    return ReadCompactU32(s, details.value4);
}

void ReadMeasure(BinaryStream& s, float& measure) {
    ReadFixed24(s, measure);
    if (measure == 0.0f) {
        measure = kMapNoValue;
    }
}

}  // namespace

// Fields come in the order of these tests, lowest bit first, so the lines cannot be rearranged.
// Bits 0x008 and 0x010 are two forms of the same geometry, with and without a count. If both 0x200
// and 0x400 are set, the list replaces the single index.
void PointFeature::Read(BinaryStream& s, uint32_t mask) {
    const bool known = MaskKnown();
    if (mask & 0x001) ReadMapText(s, name);
    if (mask & 0x002) {
        ReadCompactU32(s, symbol);
        if (known) {
            symbol |= kMaskKnown;
        }
    }
    if (mask & 0x004) ReadRules(s, rule_count, rules);
    if (mask & 0x008) ReadGeometry(s, parts);
    if (mask & 0x010) ReadSingleVertex(s, parts);
    if (mask & 0x020) ReadCompactU32(s, label_number);
    if (mask & 0x040) ReadCompactU32(s, value);
    if (mask & 0x080) ReadPointDetails(s, details);
    if (mask & 0x100) ReadFeatureLabel(s, label, known);
    if (mask & 0x200) ReadOneTextIndex(s, text_indexes);
    if (mask & 0x400) ReadU32List(s, text_indexes);
}

void LineFeature::Read(BinaryStream& s, uint32_t mask) {
    if (mask & 0x001) ReadMapText(s, name);
    if (mask & 0x002) ReadCompactU32(s, road_name);
    if (mask & 0x004) ReadU32List(s, road_names);
    if (mask & 0x008) ReadMeasure(s, measure);
    if (mask & 0x010) ReadRules(s, rule_count, rules);
    if (mask & 0x020) ReadGeometry(s, parts);
    // The pair takes precedence: with both 0x080 and 0x040 set, only the pair is read and `value`
    // keeps what it had.
    if (mask & 0x080) {
        ReadCompactPair(s, value_pair[0], value_pair[1]);
    } else if (mask & 0x040) {
        ReadCompactU32(s, value);
    }
    if (mask & 0x100) ReadOneTextIndex(s, text_indexes);
    if (mask & 0x200) ReadU32List(s, text_indexes);
}

void AreaFeature::Read(BinaryStream& s, uint32_t mask) {
    if (!MaskKnown()) {
        read_mask = static_cast<uint8_t>(mask);
    }
    if (mask & 0x01) ReadMapText(s, name);
    if (mask & 0x02) ReadRules(s, rule_count, rules);
    if (mask & 0x04) ReadAreaGeometry(s, geometry);
    if (mask & 0x08) ReadMeasure(s, measure);
    if (mask & 0x10) ReadCompactU32(s, value);
}

BinaryStream& ReadMapFeature(BinaryStream& s, CategoryTemplate& category) {
    StreamReadU16(s, category.klass);
    ReadMapText(s, category.major_name);
    ReadMapText(s, category.minor_name);
    ReadFixed24x8(s, category.upper_scale);
    ReadFixed24x8(s, category.lower_scale);
    StreamReadU16(s, category.layer_code);
    StreamReadU16(s, category.second_layer_code);
    uint16_t dropped = 0;
    StreamReadU16(s, dropped);
    StreamReadU8(s, category.level_count);
    StreamReadU8(s, category.flags);
    // Cleared before the checks, so a failed stream or an unknown class leaves a category without
    // a prototype. NewFeatureOfCategory then answers null for it.
    category.prototype = nullptr;
    if (MapStreamBad(s)) {
        return s;
    }
    CountedPtr<MapFeature> prototype;
    switch (category.klass) {
        case kCategoryPoint:
            prototype = CountedNew<PointFeature>();
            break;
        case kCategoryLine:
            prototype = CountedNew<LineFeature>();
            break;
        case kCategoryArea:
            prototype = CountedNew<AreaFeature>();
            break;
        default:
            return s;
    }
    LoadMapRecord(s, *prototype);
    category.prototype = prototype;
    return s;
}

// The copy brings the prototype's defaults and its known mask, which is why LoadMapRecord reads no
// header for a feature. The casts rely on klass and the prototype's type agreeing, as
// ReadMapFeature sets them.
CountedPtr<MapFeature> NewFeatureOfCategory(const CategoryTemplate& category, uint16_t library_index) {
    if (!category.prototype) {
        return nullptr;
    }
    switch (category.klass) {
        case kCategoryPoint: {
            CountedPtr<PointFeature> point =
                CountedNew<PointFeature>(static_cast<const PointFeature&>(*category.prototype));
            point->library_index = library_index;
            return point;
        }
        case kCategoryLine: {
            CountedPtr<LineFeature> line = CountedNew<LineFeature>(static_cast<const LineFeature&>(*category.prototype));
            line->library_index = library_index;
            return line;
        }
        case kCategoryArea:
            return CountedNew<AreaFeature>(static_cast<const AreaFeature&>(*category.prototype));
        default:
            return nullptr;
    }
}

CountedPtr<MapFeature> ReadFeatureOfCategory(BinaryStream& s, const CategoryTemplate& category,
                                             uint16_t library_index) {
    // Null means that the category cannot make features, and nothing is then read. A feature is
    // returned even when its record broke off, so the stream has to be checked as well.
    CountedPtr<MapFeature> feature = NewFeatureOfCategory(category, library_index);
    if (feature) {
        LoadMapRecord(s, *feature);
    }
    return feature;
}

// Takes positions, level bytes and, when asked, texts straight from a point record. False means
// that the record needs a whole read. The first checks fail before anything is read, but too many
// vertices or indexes are found partway, so the stream may then stand inside the record. True says
// nothing about the stream, which may have failed.
bool SkimPointRecord(BinaryStream& s, const CategoryTemplate& category, PointPositions& out,
                     PointRecordTexts* texts) {
    if (category.klass != kCategoryPoint || !category.prototype) {
        return false;
    }
    const auto& prototype = static_cast<const PointFeature&>(*category.prototype);
    const uint16_t mask = prototype.field_mask;
    // Rules and labels hold records and lists of their own: read whole.
    if (!prototype.MaskKnown() || (mask & (0x004 | 0x100)) != 0) {
        return false;
    }
    out = PointPositions();
    out.scale = prototype.parts.scale;
    out.mask = prototype.parts.mask & static_cast<uint16_t>(~kMaskKnown);
    // Without a known geometry mask the record would hold a geometry template instead of vertices,
    // which this walk does not read.
    if ((mask & (0x008 | 0x010)) != 0 && (prototype.parts.mask & kMaskKnown) == 0) {
        return false;
    }
    if (texts != nullptr) {
        texts->has_name = (mask & 0x001) != 0;
        texts->has_indexes = (mask & (0x200 | 0x400)) != 0;
        texts->name_length = 0;
        texts->index_count = 0;
    }
    if (mask & 0x001) {
        char text[kMapTextLimit];
        uint16_t length = 0;
        ReadMapTextBytes(s, texts != nullptr ? texts->name : text, texts != nullptr ? texts->name_length : length);
    }
    uint32_t scratch = 0;
    if (mask & 0x002) {
        ReadCompactU32(s, scratch);
        if (texts != nullptr) {
            // As a whole read of a known record keeps it.
            texts->symbol = scratch | kMaskKnown;
        }
    }
    if (mask & 0x008) {
        uint32_t n = 0;
        ReadCompactU32(s, n);
        if (!MapStreamBad(s) && !SkimVertices(s, prototype.parts.mask, n, out)) {
            return false;
        }
    }
    if ((mask & 0x010) && !SkimVertices(s, prototype.parts.mask, 1, out)) {
        return false;
    }
    if (mask & 0x020) ReadCompactU32(s, scratch);
    if (mask & 0x040) ReadCompactU32(s, scratch);
    if (mask & 0x080) {
        PointDetails details;
        ReadPointDetails(s, details);
    }
    if (mask & 0x200) {
        scratch = 0;
        ReadCompactU32(s, scratch);
        if (texts != nullptr) {
            texts->indexes[0] = scratch;
            texts->index_count = 1;
        }
    }
    if (mask & 0x400) {
        uint32_t count = 0;
        if (texts != nullptr) {
            texts->index_count = 0;
        }
        if (ReadItemCount(s, count, 1)) {
            if (texts != nullptr && count > PointRecordTexts::kIndexLimit) {
                return false;
            }
            for (uint32_t i = 0; i < count && !MapStreamBad(s); ++i) {
                scratch = 0;
                ReadCompactU32(s, scratch);
                if (texts != nullptr) {
                    texts->indexes[i] = scratch;
                }
            }
            if (texts != nullptr) {
                texts->index_count = count;
            }
        }
    }
    return true;
}

// The function can be replaced at any time; ComposeMapName loads it once, so one name is composed
// with one function throughout.
void SetMapTextLookup(MapTextLookupFunction lookup) {
    text_lookup.store(lookup);
}

bool MapNameBuilder::Append(const CellString& part) {
    if (!Open()) {
        return false;
    }
    // Room may move the name to a new array, so name_.cells must be taken only after this call. It
    // answers how many cells of the part fit: with 3 cells left under kMapNameLimit, a part of 10
    // is cut to 3.
    const int32_t cells = Room(part.length);
    if (cells < 0) {
        return false;
    }
    if (cells > 0) {
        std::copy_n(part.cells.Get(), cells, name_.cells.Get() + name_.length);
        name_.length += cells;
    }
    return Open();
}

bool MapNameBuilder::AppendCell(CharCell cell) {
    if (!Open() || Room(1) < 1) {
        return false;
    }
    name_.cells[name_.length++] = cell;
    return Open();
}

// Makes room for up to `cells` more cells and answers how many fit, or -1 when the budget or
// memory runs out. Each call is charged kMapNamePartCost even for an empty part, so long index
// lists with empty texts use up the budget too.
int32_t MapNameBuilder::Room(int32_t cells) {
    const int32_t fit = std::min(std::max(cells, 0), kMapNameLimit - name_.length);
    if (!meter_.Spend(kMapNamePartCost + static_cast<uint64_t>(fit))) {
        return -1;
    }
    const int32_t wanted = name_.length + fit;
    if (wanted > name_.capacity) {
        // Growing by half saves copying on repeated appends: from a capacity of 20, a need of 21
        // gives 30, while a need of 45 gives 45, both within kMapNameLimit.
        const int32_t grown = std::min(std::max(wanted, name_.capacity + name_.capacity / 2), kMapNameLimit);
        CountedPtr<CharCell> cells = CountedArrayTryNew<CharCell>(static_cast<uint32_t>(grown));
        if (!cells) {
            meter_.OutOfMemory();
            return -1;
        }
        if (name_.length > 0) {
            std::copy_n(name_.cells.Get(), name_.length, cells.Get());
        }
        name_.cells = std::move(cells);
        name_.capacity = grown;
    }
    return fit;
}

namespace {

CellString ComposeName(CellString& name, const U32List& indexes, uint16_t library_index, MapReadBudget& meter) {
    // The text is written to the feature's own name, so once it is filled, later calls return it
    // without a lookup.
    ComposeMapName(name, indexes.values.Get(), indexes.values ? indexes.count : 0, library_index, meter);
    return name;
}

}  // namespace

void ComposeMapName(CellString& name, const uint32_t* indexes, uint32_t count, uint16_t library_index,
                    MapReadBudget& meter) {
    if (CellStringLength(name) != 0 || count == 0 || indexes == nullptr) {
        return;
    }
    const MapTextLookupFunction lookup = text_lookup.load();
    MapNameBuilder builder(name, meter);
    for (uint32_t i = 0; i < count; ++i) {
        // A space goes before each part but the first: texts A and B give "A B", and an empty text
        // between them leaves two spaces.
        if (i > 0 && !builder.AppendCell({0, 0x20})) {
            return;
        }
        if (lookup != nullptr && !builder.Append(lookup(library_index, indexes[i], meter))) {
            return;
        }
    }
}

CellString PointFeatureNameText(PointFeature& point, MapReadBudget& meter) {
    return ComposeName(point.name, point.text_indexes, point.library_index, meter);
}

CellString LineFeatureNameText(LineFeature& line, MapReadBudget& meter) {
    return ComposeName(line.name, line.text_indexes, line.library_index, meter);
}

}  // namespace qp
