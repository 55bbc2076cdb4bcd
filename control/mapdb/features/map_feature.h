// Map records: the template-based records in which a map library stores its
// features. Every record carries a 16-bit field mask; bit 15 says that the mask
// is known (the record was loaded, or copied from a loaded prototype). A
// category's prototype is loaded with a header naming its fields; every feature
// of the category is read over a copy of the prototype and carries only the
// fields of the category's feature mask.
//
// The readers take their counts from the file: a count larger than the bytes
// left in the stream marks the stream failed before anything is allocated.
#pragma once

#include <cstdint>

#include "control/mapdb/library/map_format.h"
#include "control/mapdb/library/map_read_budget.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/memory/counted_ptr.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

inline constexpr uint16_t kMaskKnown = 0x8000;
inline constexpr uint16_t kNoLibraryIndex = 65535;
inline constexpr uint32_t kNoSymbol = 65535;

// The classes of a category template.
inline constexpr uint16_t kCategoryPoint = 1;
inline constexpr uint16_t kCategoryLine = 2;
inline constexpr uint16_t kCategoryArea = 3;
inline constexpr uint16_t kCategoryRegion = 4;

class MapFeature {
public:
    MapFeature() = default;
    MapFeature(const MapFeature&) = default;
    MapFeature& operator=(const MapFeature&) = default;
    virtual ~MapFeature() = default;
    // Reads the fields named by the bits of `mask`, in bit order.
    virtual void Read(BinaryStream& s, uint32_t mask) = 0;

    [[nodiscard]] bool MaskKnown() const { return (field_mask & kMaskKnown) != 0; }

    uint16_t field_mask = 0;
};

// With the mask known, reads the fields of the mask; otherwise reads the header
// {u32 feature mask, u32 fields present}, the fields present, and marks the
// mask known.
BinaryStream& LoadMapRecord(BinaryStream& s, MapFeature& record);

// A run of one segment of a line's vertices: kind, span and its values.
struct SegmentRecord {
    uint8_t kind = 0;
    uint8_t span = 0;
    int32_t first[2] = {};
    int32_t second[4] = {};
};
BinaryStream& ReadSegmentRecord(BinaryStream& s, SegmentRecord& segment);

// The fewest bytes a vertex after the first takes, for the per-vertex fields
// of mask `m`: what a count read from a file is checked against. 0 when the
// vertices carry none of those fields: they then read no bytes of their own,
// only the segment records their countdown asks for.
[[nodiscard]] uint32_t FurtherVertexBytes(uint16_t m);
// Whether the n - 1 vertices after the first, `each` bytes at least, fit in
// what is left of the stream (which fails when not). Vertices that take no
// bytes always fit: their count says nothing about the stream.
[[nodiscard]] bool FurtherVerticesFit(BinaryStream& s, uint32_t n, uint32_t each);
// The fewest bytes a ring's vertex after its first takes: a line's, and the
// scale each carries with mask bit 0x10.
[[nodiscard]] uint32_t FurtherRingVertexBytes(uint16_t m);

// One vertex of an area's ring after its first: the position step (0, 0
// without positions), the fields read past, a new scale, and the segment
// record that ends a span while `more_follow`. `countdown` carries the span
// from vertex to vertex.
void ReadFurtherRingVertex(BinaryStream& s, uint16_t m, bool more_follow, uint16_t& scale, uint32_t& countdown,
                           int16_t& dlat, int16_t& dlon);

// The geometry template of a category: which per-vertex fields its features
// carry and the multiplier of their position units. Read as a record; its
// fields are also the form of a ring's first vertex.
inline constexpr uint16_t kGeometryPosition = 0x01;
inline constexpr uint16_t kGeometryValue = 0x02;
inline constexpr uint16_t kGeometryByteA = 0x04;
// A point's per-position angles are its vertices' first byte.
inline constexpr uint16_t kPerPositionAngles = kGeometryByteA;
inline constexpr uint16_t kGeometryByteB = 0x08;
inline constexpr uint16_t kGeometryScale = 0x10;
inline constexpr uint16_t kGeometrySegment = 0x20;

class GeometryTemplate : public MapFeature {
public:
    void Read(BinaryStream& s, uint32_t mask) override;

    MPosition position;
    float value = kMapNoValue;
    int8_t byte_a = 0;
    uint8_t byte_b = 0;
    uint16_t scale = 1;
    SegmentRecord segment;
};

// The vertices of a feature. The mask and scale come from the category's
// geometry template; arrays exist for the mask's bits.
struct FeatureParts {
    uint32_t vertex_count = 0;
    CountedPtr<MPosition> positions;
    CountedPtr<float> values;
    CountedPtr<int8_t> bytes_a;
    CountedPtr<uint8_t> bytes_b;
    CountedPtr<SegmentRecord> segments;
    uint16_t scale = 1;
    uint16_t mask = 0;
};

// A field with a vertex count: for a prototype (mask not known) the geometry
// template; otherwise a compact count and the vertices.
BinaryStream& ReadGeometry(BinaryStream& s, FeatureParts& parts);
// The point's single position: the template for a prototype, else one vertex.
BinaryStream& ReadSingleVertex(BinaryStream& s, FeatureParts& parts);
// One further vertex straight from a file: the compact i16 pair (longitude
// difference first) and, when more follow and the mask has segments, the
// countdown step with a scratch segment.
BinaryStream& ReadPolylineDelta(BinaryStream& s, uint16_t mask, int16_t& dlon, int16_t& dlat, uint32_t& countdown,
                                bool more_follow);

[[nodiscard]] float FeatureFloatValueAt(const FeatureParts& parts, uint32_t i);
[[nodiscard]] int16_t FeatureByteValueAt(const FeatureParts& parts, uint32_t i);

// An area keeps the centre of its rings and the box of all their vertices;
// the rings stay in the file.
struct AreaGeometry {
    MPosition centre;
    // Set when the rings were read whole and have positions.
    bool has_box = false;
    MRect box;
    FeatureParts parts;
};
BinaryStream& ReadAreaGeometry(BinaryStream& s, AreaGeometry& area);

// The style parts of draw rules.
class DrawStyle : public MapFeature {
public:
    void Read(BinaryStream& s, uint32_t mask) override;

    uint8_t width_mode = 0;
    uint16_t width = 0;
    uint16_t minimum_width = 0;
    uint16_t reduction = 0;
    uint8_t color = 0;
    uint32_t pattern = 0;
    uint8_t pattern_length = 0;
    uint8_t tick_mode = 0;
    // The fields that the prototype carried; 0x20 marks a patterned line.
    uint8_t read_mask = 0;
};

class PointSymbolPart : public MapFeature {
public:
    void Read(BinaryStream& s, uint32_t mask) override;

    uint8_t minimum_level = 0;
    uint16_t font_size = 0;
    uint8_t unknown_4 = 0;
    uint8_t label_flags = 0;
    uint8_t text_color = 0;
    uint8_t text_background = 0;
    int16_t symbol_offset_x = 0;
    int16_t symbol_offset_y = 0;
    int16_t label_offset_x = 0;
    int16_t label_offset_y = 0;
    uint16_t symbol = static_cast<uint16_t>(kNoSymbol);
    uint8_t unknown_200 = 0;
    MPosition symbol_offset_map;
    MPosition label_offset_map;
    // The offset flags of the prototype: 0x40, 0x80, 0x400, 0x800.
    uint16_t read_mask = 0;
};

class AreaFillPart : public MapFeature {
public:
    void Read(BinaryStream& s, uint32_t mask) override;

    uint8_t fill_color = 255;
    DrawStyle outline;
    int32_t fill_pattern = -1;
};

// A draw rule: scale range, level and its part.
template <typename Part>
class DrawRule : public MapFeature {
public:
    void Read(BinaryStream& s, uint32_t mask) override;

    float upper_scale = 0.0f;
    float lower_scale = 0.0f;
    uint8_t level = 255;
    Part part;
};
using PointDrawRule = DrawRule<PointSymbolPart>;
using LineDrawRule = DrawRule<DrawStyle>;
using AreaDrawRule = DrawRule<AreaFillPart>;

struct ExitEntry {
    uint32_t first_count = 0;
    CountedPtr<uint32_t> first;
    uint8_t kind = 0;
    uint32_t value = 0;
    uint32_t second_count = 0;
    CountedPtr<uint32_t> second;
    uint32_t symbol = 0;
};

struct FeatureLabel {
    CellString text1;
    CellString text2;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t exit_count = 0;
    CountedPtr<ExitEntry> exits;
};

struct PointDetails {
    uint32_t value1 = 0;
    double value40 = 0.0;
    uint32_t value2 = 0;
    int32_t value3 = 0;
    uint32_t value4 = 0;
};

// A list of u32 values (text indexes, road-name numbers).
struct U32List {
    uint32_t count = 0;
    CountedPtr<uint32_t> values;
};

class PointFeature : public MapFeature {
public:
    void Read(BinaryStream& s, uint32_t mask) override;

    CellString name;
    uint32_t symbol = 0;
    int16_t rule_count = 0;
    CountedPtr<PointDrawRule> rules;
    FeatureParts parts;
    uint32_t label_number = 0;
    uint32_t value = 0;
    PointDetails details;
    FeatureLabel label;
    U32List text_indexes;
    uint16_t library_index = kNoLibraryIndex;
};

class LineFeature : public MapFeature {
public:
    void Read(BinaryStream& s, uint32_t mask) override;

    CellString name;
    uint32_t road_name = 0;
    U32List road_names;
    float measure = kMapNoValue;
    uint32_t rule_count = 0;
    CountedPtr<LineDrawRule> rules;
    FeatureParts parts;
    uint32_t value = 0;
    uint32_t value_pair[2] = {};
    U32List text_indexes;
    uint16_t library_index = kNoLibraryIndex;
};

class AreaFeature : public MapFeature {
public:
    void Read(BinaryStream& s, uint32_t mask) override;

    CellString name;
    uint32_t rule_count = 0;
    CountedPtr<AreaDrawRule> rules;
    AreaGeometry geometry;
    float measure = kMapNoValue;
    uint32_t value = 0;
    uint8_t read_mask = 0;
};

// The start of every category block: names, scale range, layer, levels and
// flags, and the prototype of its class.
inline constexpr uint8_t kCategorySearchable = 1;
inline constexpr uint8_t kCategoryHitTest = 2;
inline constexpr uint8_t kCategoryNearestLine = 4;

struct CategoryTemplate {
    // The category's index in its library: its own symbol table is named by it.
    int32_t index = 0;
    uint16_t klass = 0;
    CellString major_name;
    CellString minor_name;
    float upper_scale = 0.0f;
    float lower_scale = 0.0f;
    uint16_t layer_code = 0;
    uint16_t second_layer_code = 0;
    uint8_t level_count = 0;
    uint8_t flags = 0;
    CountedPtr<MapFeature> prototype;
};

// Reads a template and, for classes 1 to 3, its prototype.
BinaryStream& ReadMapFeature(BinaryStream& s, CategoryTemplate& category);

// A new record of the template's class with the prototype's fields (counted
// members shared) and its mask; null for a template without a prototype.
[[nodiscard]] CountedPtr<MapFeature> NewFeatureOfCategory(const CategoryTemplate& category, uint16_t library_index);
// Reads one feature of the category: a copy of the prototype loaded from the
// stream. Null for a template without a prototype.
[[nodiscard]] CountedPtr<MapFeature> ReadFeatureOfCategory(BinaryStream& s, const CategoryTemplate& category,
                                                           uint16_t library_index);

// The positions of one point record, read past without keeping the record:
// the drawing and the list searches read the whole record only when one of
// its positions is wanted, as most points of a cell lie outside the view.
struct PointPositions {
    static constexpr uint32_t kLimit = 16;
    uint32_t vertex_count = 0;
    // The geometry mask without the known bit: which arrays below hold values.
    uint16_t mask = 0;
    uint16_t scale = 1;
    // As stored: the first position whole, the later ones as steps.
    MPosition positions[kLimit];
    int8_t bytes_a[kLimit] = {};
    uint8_t bytes_b[kLimit] = {};
};

// What the drawing takes of a point record besides its positions, each only
// when the record carries it (otherwise the prototype's holds): its name as
// stored, its symbol as a whole read keeps it (kMaskKnown set; left as it
// was when the record carries none), and its text indexes.
struct PointRecordTexts {
    static constexpr uint32_t kIndexLimit = 8;
    bool has_name = false;
    bool has_indexes = false;
    uint16_t name_length = 0;
    uint32_t symbol = 0;
    uint32_t index_count = 0;
    uint32_t indexes[kIndexLimit] = {};
    char name[kMapTextLimit];
};

// Reads past one point record of the category exactly as
// ReadFeatureOfCategory reads it, keeping only its positions (and, with
// `texts`, its name, symbol and text indexes). False when the record has
// fields that this reader does not follow or more vertices or text indexes
// than it keeps: then read the record whole from where it starts. A record
// that breaks the stream leaves it failed, as the whole read would.
[[nodiscard]] bool SkimPointRecord(BinaryStream& s, const CategoryTemplate& category, PointPositions& out,
                                   PointRecordTexts* texts = nullptr);

// The text of a library's text table by number, read for the piece of work
// whose meter is given and charged to it; the data search supplies the lookup
// (through its cache). Without one, text indexes compose nothing.
using MapTextLookupFunction = CellString (*)(uint16_t library_index, uint32_t text_number, MapReadBudget& meter);
void SetMapTextLookup(MapTextLookupFunction lookup);

// Names composed of parts (the texts of text indexes, road names) are cut at
// this many cells: no message carries a longer one, and no screen of a unit
// shows one.
inline constexpr int32_t kMapNameLimit = kCellStringStreamLimit;
// What composing a name charges the meter of its work for each part, besides
// a read for each cell the name takes.
inline constexpr uint64_t kMapNamePartCost = 4;

// Builds a name part after part for a piece of work: its buffer grows by
// half again at least (so that a name of n cells costs the copies of O(n)),
// to kMapNameLimit cells at most, where the name is cut. Each part is paid
// for from the work's meter before it is appended; a part the meter cannot
// pay for ends the work with its budget spent, and one the counted heap
// cannot hold ends it out of memory.
class MapNameBuilder {
public:
    // Appends to `name` as it stands.
    MapNameBuilder(CellString& name, MapReadBudget& meter) : name_(name), meter_(meter) {}
    // False when nothing more is to be appended: the name is full, or the
    // work has ended.
    bool Append(const CellString& part);
    bool AppendCell(CharCell cell);
    [[nodiscard]] bool Open() const { return name_.length < kMapNameLimit && !meter_.Ended(); }

private:
    // Room for `cells` more, as many as the limit leaves; the cells that fit.
    int32_t Room(int32_t cells);

    CellString& name_;
    MapReadBudget& meter_;
};

// The feature's name, composed once from its text indexes when it has none,
// for the work whose meter is given.
[[nodiscard]] CellString PointFeatureNameText(PointFeature& point, MapReadBudget& meter);
// Composes an empty name in place from the texts of its `count` indexes,
// separated by blanks (see MapNameBuilder); a name that has cells, or no
// index, stays as it is.
void ComposeMapName(CellString& name, const uint32_t* indexes, uint32_t count, uint16_t library_index,
                    MapReadBudget& meter);
[[nodiscard]] CellString LineFeatureNameText(LineFeature& line, MapReadBudget& meter);

}  // namespace qp
