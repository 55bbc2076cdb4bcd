// A writer of map library files, master libraries and preset lists. A library
// is described by the plain structures below and written byte for byte in the
// form that the control's reader takes. Tests make their fixtures with it and
// the demo map data is made with it.
//
// Positions are Mercator units (latitude, longitude). Geometry is written in
// the units of its category's geometry scale: a position is stored as the
// Mercator value divided by the scale; successive vertices as differences that
// must fit a compact 16-bit value (the writer refuses them otherwise).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace maplib {

struct Position {
    int32_t lat = 0;
    int32_t lon = 0;
};

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Little-endian bytes and the value forms of the format.
class Bytes {
public:
    void U8(uint32_t v);
    void U16(uint32_t v);
    void U24(uint32_t v);
    void U32(uint32_t v);
    void CompactU16(uint32_t v);
    void CompactU32(uint32_t v);
    void CompactI32(int32_t v);
    void CompactI16(int32_t v);
    // Compact u16 length and the 8-bit text (escaped form). `what()` says
    // what the text is (a feature's name and its category, a map's text...),
    // for the error when it is too long for a library.
    template <typename What>
    void Text(const std::string& text, const What& what) {
        if (text.size() >= kTextLimit) {
            TextTooLong(text, what());
        }
        PutText(text);
    }
    // MLon, then MLat.
    void Point(Position p);
    void Fixed24x8(double v);
    void Fixed24(double v);
    void CompactFixed(double v);
    void Value40(double v);
    void Append(const Bytes& other);
    void Append(const std::vector<uint8_t>& other);

    [[nodiscard]] uint32_t Size() const { return static_cast<uint32_t>(data.size()); }
    std::vector<uint8_t> data;

private:
    // A library's texts are shorter than this.
    static constexpr size_t kTextLimit = 1000;
    [[noreturn]] static void TextTooLong(const std::string& text, const std::string& what);
    void PutText(const std::string& text);
};

struct Segment {
    uint8_t kind = 0;
    uint8_t span = 0;
    std::array<int32_t, 2> first{};
    std::array<int32_t, 4> second{};
};

// The geometry template of a category: `mask` names the per-vertex fields of
// its features (0x01 position, 0x02 value, 0x04 byte A, 0x08 byte B, 0x10
// scale, 0x20 segment); `fields` the fields the template record itself carries.
struct GeometryTemplate {
    uint16_t mask = 0x01;
    uint16_t fields = 0x10;
    uint16_t scale = 1;
    Position position;
    double value = 0.0;
    uint8_t byte_a = 0;
    uint8_t byte_b = 0;
    Segment segment;
};

// Vertices in Mercator units; the per-vertex arrays that the mask names.
struct Vertices {
    std::vector<Position> positions;
    std::vector<double> values;
    std::vector<int8_t> bytes_a;
    std::vector<uint8_t> bytes_b;
    // Per-vertex scales of ring vertices (mask 0x10), in order.
    std::vector<uint16_t> scales;
    // The segment records in the order the countdown asks for them.
    std::vector<Segment> segments;
};

struct DrawStyle {
    uint16_t fields = 0x13;
    uint8_t width_mode = 0;
    uint16_t width = 1;
    uint16_t minimum_width = 0;
    uint16_t reduction = 0;
    uint8_t color = 0;
    uint32_t pattern = 0;
    uint8_t pattern_length = 0;
    uint8_t tick_mode = 0;
};

struct PointSymbol {
    uint16_t fields = 0x100;
    uint8_t minimum_level = 0;
    uint16_t font_size = 0;
    uint8_t unknown_4 = 0;
    uint8_t label_flags = 0;
    uint8_t text_color = 0;
    uint8_t text_background = 0;
    std::array<int16_t, 2> symbol_offset{};
    std::array<int16_t, 2> label_offset{};
    uint16_t symbol = 65535;
    uint8_t unknown_200 = 0;
    Position symbol_offset_map;
    Position label_offset_map;
};

struct AreaFill {
    uint16_t fields = 0x1;
    uint8_t fill_color = 255;
    DrawStyle outline;
    uint32_t pattern = 0;
};

template <typename Part>
struct Rule {
    uint16_t fields = 0xF;
    double upper_scale = 0.0;
    double lower_scale = 0.0;
    uint8_t level = 255;
    Part part;
};

struct ExitEntry {
    std::vector<uint32_t> first;
    uint8_t kind = 0;
    uint32_t value = 0;
    std::vector<uint32_t> second;
    uint32_t symbol = 0;
};

struct Label {
    std::string text1;
    std::string text2;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::vector<ExitEntry> exits;
};

struct Details {
    uint32_t value1 = 0;
    double value40 = 0.0;
    uint32_t value2 = 0;
    int32_t value3 = 0;
    uint32_t value4 = 0;
};

// A feature or prototype of any class; each class writes the fields of its
// mask bits.
struct Feature {
    std::string name;
    uint32_t symbol = 0;
    std::vector<Rule<PointSymbol>> point_rules;
    std::vector<Rule<DrawStyle>> line_rules;
    std::vector<Rule<AreaFill>> area_rules;
    // Point 0x008 and line geometry.
    Vertices vertices;
    // Point 0x010.
    Vertices single;
    // Area rings.
    std::vector<Vertices> rings;
    uint32_t label_number = 0;
    uint32_t value = 0;
    Details details;
    Label label;
    std::vector<uint32_t> text_indexes;
    uint32_t road_name = 0;
    std::vector<uint32_t> road_names;
    double measure = 0.0;
    std::array<uint32_t, 2> value_pair{};
    // A record taken whole from another library of the same category: when
    // not empty, written as it stands in place of the fields above.
    std::vector<uint8_t> raw;
};

inline constexpr uint16_t kPoint = 1;
inline constexpr uint16_t kLine = 2;
inline constexpr uint16_t kArea = 3;
inline constexpr uint16_t kRegion = 4;

struct Category {
    std::string table_name;
    uint16_t klass = kPoint;
    std::string major;
    std::string minor;
    double upper_scale = 1e6;
    double lower_scale = 0.0;
    uint16_t layer = 0;
    uint16_t second_layer = 0;
    uint8_t levels = 1;
    uint8_t flags = 0;
    // A: the fields every feature carries; B: those the prototype carries.
    uint16_t feature_mask = 0;
    uint16_t prototype_fields = 0;
    Feature prototype;
    GeometryTemplate geometry;
    // Profile data pairs written for this entry; -1: one per display profile.
    int32_t profile_pairs = -1;
    // A category block (template and prototype) taken whole from another
    // library: when not empty, written as it stands in place of the fields
    // above, whose features are then raw records too.
    std::vector<uint8_t> raw_block;
};

struct FillPattern {
    std::string name;
    uint8_t kind = 128;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t centre_x = 0;
    uint16_t centre_y = 0;
    std::vector<uint8_t> pixels;
    int32_t profile_pairs = -1;
};

struct DisplayProfile {
    uint16_t width = 640;
    uint16_t height = 480;
    uint8_t kind = 1;
    uint16_t colors = 64;
};

struct Region;
struct CellEntry {
    uint16_t category = 0;
    std::vector<Feature> features;
    // For a category of class 4.
    std::shared_ptr<Region> nested;
};
struct Cell {
    std::vector<CellEntry> entries;
};
struct Region {
    Position origin;
    Position cell_size;
    uint16_t columns = 1;
    uint16_t rows = 1;
    // columns x rows cells, row after row from the origin.
    std::vector<Cell> cells;
};

struct MapLayer {
    uint16_t code = 0;
    uint8_t levels = 1;
};
struct MapProfile {
    double extended_max_scale = 0.0;
    double normal_max_scale = 0.0;
    double normal_min_scale = 0.0;
    double extended_min_scale = 0.0;
    std::vector<MapLayer> layers;
};
struct Map {
    uint8_t type = 1;
    uint8_t source = 0;
    uint8_t overlay = 0;
    Position south_west;
    Position north_east;
    uint16_t resolution = 1;
    std::string text;
    // One per display profile that has data; the first serves the others.
    std::vector<MapProfile> profiles = {MapProfile{}};
    std::vector<Position> outline;
    Region root;
};

// A line feature that carries a street name: written into the trailing area
// ahead of the road-name records, which name it by category and offset.
struct RoadNamePart {
    uint16_t category = 0;
    Feature feature;
    uint32_t third = 0;
};
struct RoadName {
    std::string first;
    std::string second;
    uint8_t prefix = 0;
    uint8_t suffix = 0;
    std::vector<RoadNamePart> parts;
};
// A feature that a named list points at: its record is written into the
// trailing text area and the list's index entry names its category and offset.
struct NamedListRecord {
    uint16_t category = 0;
    Feature feature;
};
struct NamedList {
    std::string major;
    std::string minor;
    std::vector<uint16_t> categories;
    uint32_t record_count = 0;
    std::vector<uint8_t> records;
    // When not empty, these (in the order given, which the caller sorts by
    // name) replace record_count and records: one index entry each of {u16
    // category, u32 record offset}, two bytes longer below version 4.
    std::vector<NamedListRecord> entries;
};
struct FourText {
    std::array<std::string, 4> texts;
    uint32_t value = 0;
};
struct LabelIndexEntry {
    uint32_t label_text = 0;
    uint32_t four_text = 0;
};

// An entry of the address index: the street name index slot that it names
// (street entry slot - 1) and its address points, in the order of their order
// value (label value 2). The points are written into the trailing area.
struct AddressPoint {
    uint16_t category = 0;
    Feature feature;
};
struct AddressEntry {
    uint32_t street_slot = 0;
    std::vector<AddressPoint> points;
};

struct Library {
    uint16_t version = 4;
    std::string name;
    std::string text2;
    std::string text3;
    Position south_west;
    Position north_east;
    std::vector<DisplayProfile> profiles = {DisplayProfile{}};
    std::vector<Category> categories;
    std::vector<FillPattern> patterns;
    std::vector<Map> maps;
    std::vector<RoadName> road_names;
    std::vector<NamedList> named_lists;
    std::vector<FourText> four_texts;
    std::vector<LabelIndexEntry> label_index;
    std::vector<std::string> label_texts;
    std::vector<std::string> texts;
    std::vector<uint32_t> sorted_table;
    std::vector<uint8_t> sorted_data;
    // When not empty, the address index written in place of sorted_table and
    // sorted_data.
    std::vector<AddressEntry> address_index;
    // Write the extents of sections 11 and 12 as 0 (no table).
    bool without_text_tables = false;
    // Categories of features in cells are looked up here when the library is
    // bound to a master by a preset.
    const std::vector<Category>* feature_categories = nullptr;
};

struct MasterLibrary {
    std::vector<DisplayProfile> profiles = {DisplayProfile{}};
    std::vector<Category> categories;
    std::vector<FillPattern> patterns;
};

struct Preset {
    std::string name;
    std::string text;
    uint32_t value = 0;
    std::vector<uint32_t> categories;
    std::vector<uint32_t> patterns;
};
struct PresetList {
    std::string text1;
    std::string text2;
    uint32_t value = 0;
    std::vector<Preset> presets;
};

// A category block: template and prototype.
[[nodiscard]] Bytes WriteCategoryBlock(const Category& category);
// One feature of a category, as it lies in a cell entry.
[[nodiscard]] Bytes WriteFeature(const Category& category, const Feature& feature);
[[nodiscard]] Bytes WriteRegion(const Region& region, const std::vector<Category>& categories);
// A map record: its head, outline and a display block for each profile, then
// `region`, the record of its grid. `text_name` names the map's text in the
// error of a text too long.
[[nodiscard]] Bytes WriteMapRecord(const Map& map, const Bytes& region, const std::function<std::string()>& text_name);
[[nodiscard]] std::vector<uint8_t> WriteLibrary(const Library& library);
[[nodiscard]] std::vector<uint8_t> WriteMasterLibrary(const MasterLibrary& master);
[[nodiscard]] std::vector<uint8_t> WritePresetList(const PresetList& list);

// Helpers for describing libraries.
// Mercator units of a latitude and longitude in degrees.
[[nodiscard]] Position PositionFromDegrees(double lat, double lon);
// An 8-bit text of character set 0 from UTF-8; characters outside it become '?'.
[[nodiscard]] std::string TextFromUtf8(const std::string& utf8);

// Writes bytes to a file; throws WriteError when it cannot.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace maplib
