// JSON descriptions of the writer's structures.
#include "tools/maplib/description.h"

#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

namespace maplib {

// The descriptions are only read; the writers complete the serialiser pairs
// that the field tables need.
void to_json(nlohmann::json& j, const Position& p) {
    // The braces hold key and value pairs, which the JSON library turns into an object. A position
    // is written in map units, never in the degrees form that from_json also takes.
    j = {{"lat", p.lat}, {"lon", p.lon}};
}

template <typename Part>
void to_json(nlohmann::json& j, const Rule<Part>& rule);
// Regions and cell entries hold each other, so writing one calls the writer of the other. Declared
// here so that it is known before the entry's writer needs it.
void to_json(nlohmann::json& j, const Region& region);

// Takes two forms: {"deg": [a, b]}, or "lat" and "lon" in map units. With "deg" present the other
// two keys are not looked at.
void from_json(const nlohmann::json& j, Position& p) {
    if (j.contains("deg")) {
        // A "deg" list with fewer than two numbers throws here, and Parse reports it with the
        // source's name; further elements are ignored.
        p = PositionFromDegrees(j.at("deg").at(0).get<double>(), j.at("deg").at(1).get<double>());
        return;
    }
    p.lat = j.value("lat", 0);
    p.lon = j.value("lon", 0);
}

// Each macro uses the member names as the JSON keys, so renaming a member changes the format. On
// reading, a key that is absent takes the member's value from a default-made object, and an
// unknown key is ignored: a misspelt key raises no error.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Segment, kind, span, first, second)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(GeometryTemplate, mask, fields, scale, position, value, byte_a, byte_b,
                                                segment)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Vertices, positions, values, bytes_a, bytes_b, scales, segments)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DrawStyle, fields, width_mode, width, minimum_width, reduction, color,
                                                pattern, pattern_length, tick_mode)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PointSymbol, fields, minimum_level, font_size, unknown_4, label_flags,
                                                text_color, text_background, symbol_offset, label_offset, symbol,
                                                unknown_200, symbol_offset_map, label_offset_map)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(AreaFill, fields, fill_color, outline, pattern)

template <typename Part>
void to_json(nlohmann::json& j, const Rule<Part>& rule) {
    // These keys are spelt out by hand here and again in from_json below; a field added to one has
    // to be added to the other.
    j = {{"fields", rule.fields},
         {"upper_scale", rule.upper_scale},
         {"lower_scale", rule.lower_scale},
         {"level", rule.level},
         {"part", rule.part}};
}

template <typename Part>
void from_json(const nlohmann::json& j, Rule<Part>& rule) {
    const Rule<Part> defaults;
    rule.fields = j.value("fields", defaults.fields);
    rule.upper_scale = j.value("upper_scale", defaults.upper_scale);
    rule.lower_scale = j.value("lower_scale", defaults.lower_scale);
    rule.level = j.value("level", defaults.level);
    // Without "part" the rule keeps the part it came with. A rule that the JSON library makes
    // itself while reading a list is default-made, so there it is the default part.
    if (j.contains("part")) rule.part = j.at("part").get<Part>();
}

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ExitEntry, first, kind, value, second, symbol)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Label, text1, text2, value1, value2, exits)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Details, value1, value40, value2, value3, value4)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Feature, name, symbol, point_rules, line_rules, area_rules, vertices,
                                                single, rings, label_number, value, details, label, text_indexes,
                                                road_name, road_names, measure, value_pair)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Category, table_name, klass, major, minor, upper_scale, lower_scale,
                                                layer, second_layer, levels, flags, feature_mask, prototype_fields,
                                                prototype, geometry, profile_pairs)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(FillPattern, name, kind, width, height, centre_x, centre_y, pixels,
                                                profile_pairs)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(DisplayProfile, width, height, kind, colors)

void from_json(const nlohmann::json& j, Region& region);

void to_json(nlohmann::json& j, const CellEntry& entry) {
    j = {{"category", entry.category}, {"features", entry.features}};
    // The key is left out when there is no nested region: the pointer is then null and must not be
    // followed, and the reader takes an absent key to mean none.
    if (entry.nested) j["nested"] = *entry.nested;
}

void from_json(const nlohmann::json& j, CellEntry& entry) {
    entry.category = j.value("category", uint16_t{0});
    entry.features = j.value("features", std::vector<Feature>{});
    if (j.contains("nested")) {
        // Reading recurses here, from entry to region to its cells and their entries, which is why
        // Parse bounds the depth first. An empty object still makes a region, one with default
        // values; only an absent key leaves the pointer alone.
        entry.nested = std::make_shared<Region>(j.at("nested").get<Region>());
    }
}

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Cell, entries)

void to_json(nlohmann::json& j, const Region& region) {
    j = {{"origin", region.origin},
         {"cell_size", region.cell_size},
         {"columns", region.columns},
         {"rows", region.rows},
         {"cells", region.cells}};
}

void from_json(const nlohmann::json& j, Region& region) {
    const Region defaults;
    region.origin = j.value("origin", defaults.origin);
    region.cell_size = j.value("cell_size", defaults.cell_size);
    region.columns = j.value("columns", defaults.columns);
    region.rows = j.value("rows", defaults.rows);
    region.cells = j.value("cells", std::vector<Cell>{});
}

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(MapLayer, code, levels)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(MapProfile, extended_max_scale, normal_max_scale, normal_min_scale,
                                                extended_min_scale, layers)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Map, type, source, overlay, south_west, north_east, resolution, text,
                                                profiles, outline, root)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RoadName, first, second, prefix, suffix)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NamedList, major, minor, categories, record_count, records)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(FourText, texts, value)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LabelIndexEntry, label_text, four_text)

void from_json(const nlohmann::json& j, Library& l) {
    // A default library supplies the value for each absent key, so {} reads as a default library.
    // A field added to Library is read only once it has a line of its own here.
    const Library d;
    l.version = j.value("version", d.version);
    l.name = j.value("name", d.name);
    l.text2 = j.value("text2", d.text2);
    l.text3 = j.value("text3", d.text3);
    l.south_west = j.value("south_west", d.south_west);
    l.north_east = j.value("north_east", d.north_east);
    l.profiles = j.value("profiles", d.profiles);
    l.categories = j.value("categories", d.categories);
    l.patterns = j.value("patterns", d.patterns);
    l.maps = j.value("maps", d.maps);
    l.road_names = j.value("road_names", d.road_names);
    l.named_lists = j.value("named_lists", d.named_lists);
    l.four_texts = j.value("four_texts", d.four_texts);
    l.label_index = j.value("label_index", d.label_index);
    l.label_texts = j.value("label_texts", d.label_texts);
    l.texts = j.value("texts", d.texts);
    l.sorted_table = j.value("sorted_table", d.sorted_table);
    l.sorted_data = j.value("sorted_data", d.sorted_data);
    l.without_text_tables = j.value("without_text_tables", d.without_text_tables);
}

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(MasterLibrary, profiles, categories, patterns)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Preset, name, text, value, categories, patterns)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PresetList, text1, text2, value, presets)

namespace {

// A description nests this many lists and objects deep at most: a region
// nested in a cell takes six levels, so some thirty regions one inside the
// other, more than a library's reader walks. Reading a deeper one would run
// the reader's stack (and the writer's) out.
constexpr size_t kDescriptionDepthLimit = 200;

// The place (a path of keys and indexes) of the first value nested deeper
// than the limit, at most `shown` characters of it; empty when there is none.
// The walk keeps a stack of its own.
std::string TooDeep(const nlohmann::json& root, size_t shown) {
    // One list or object on the path from the root to the place being looked at. The pointers lead
    // into the root's own tree, which stays unchanged during the walk.
    struct Level {
        const nlohmann::json* value;
        nlohmann::json::const_iterator next;
    };
    std::vector<Level> levels{{&root, root.cbegin()}};
    while (!levels.empty()) {
        Level& top = levels.back();
        // A root that is a plain value is dropped here at once, and a list or object whose
        // children are all done gives way to its parent.
        if (!top.value->is_structured() || top.next == top.value->cend()) {
            levels.pop_back();
            continue;
        }
        const nlohmann::json& child = *top.next;
        // Stepped before going down: the walk then resumes at the next sibling, and push_back
        // below may move the levels and leave `top` dangling. The path below also relies on it,
        // taking the child to be the one before `next`.
        ++top.next;
        if (!child.is_structured()) {
            continue;
        }
        // The size counts the lists and objects on the path, the root included. With 200 of them
        // open, a plain value inside the last still passes, but a list or object there would be
        // the 201st and is reported.
        if (levels.size() < kDescriptionDepthLimit) {
            levels.push_back({&child, child.cbegin()});
            continue;
        }
        std::string place;
        for (const Level& level : levels) {
            // Safe to step back, as each level on the stack has moved past at least one child: the
            // one that leads to the next level or, in the last, the one too deep.
            const nlohmann::json::const_iterator at = std::prev(level.next);
            // Gives paths such as /maps/0/root. Only list iterators can be subtracted for an
            // index; the library throws for those of an object, which have a key instead.
            place += "/" + (level.value->is_object() ? at.key() : std::to_string(at - level.value->cbegin()));
            if (place.size() > shown) {
                return place.substr(0, shown) + "...";
            }
        }
        // Never empty, since each level adds at least its slash, so the caller can take an empty
        // result to mean that nothing is too deep.
        return place;
    }
    return {};
}

template <typename T>
T Parse(const std::string& text, const std::string& source) {
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        // Has to come between the parsing and get below, because get descends into nested regions
        // by recursion.
        const std::string deep = TooDeep(json, 120);
        if (!deep.empty()) {
            throw WriteError("broken description " + source + ": nested more than " +
                             std::to_string(kDescriptionDepthLimit) + " levels deep at " + deep);
        }
        // Values of the wrong kind show up only here, as the from_json functions run; their
        // exceptions leave as a WriteError that names the source.
        return json.get<T>();
    } catch (const nlohmann::json::exception& e) {
        // The exception names the place: the line and column of a text
        // that is not JSON, the path of a value of the wrong kind.
        throw WriteError("broken description " + source + ": " + e.what());
    }
}

}  // namespace

// The source serves only to name the text in error messages. A text whose outermost value is a
// list, such as [], is refused, since the fields are looked up by key.
Library LibraryFromJson(const std::string& text, const std::string& source) {
    return Parse<Library>(text, source);
}
MasterLibrary MasterFromJson(const std::string& text, const std::string& source) {
    return Parse<MasterLibrary>(text, source);
}
PresetList PresetsFromJson(const std::string& text, const std::string& source) {
    return Parse<PresetList>(text, source);
}

}  // namespace maplib
