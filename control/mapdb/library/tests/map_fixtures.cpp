// Sample libraries for the map library tests.
#include "control/mapdb/library/tests/map_fixtures.h"

#include <memory>
#include <utility>

#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_format.h"

namespace qp::testing {

// A failed conversion is reported through EXPECT_TRUE, which lets the function go on and return
// whatever `out` holds. ASSERT_TRUE could not stand here, since it returns without a value.
MapBytes BytesOf(const std::vector<uint8_t>& bytes) {
    MapBytes out;
    EXPECT_TRUE(MapBytesFromData(out, bytes.data(), static_cast<uint32_t>(bytes.size())));
    return out;
}

CellString Cells(const char* text) {
    return CellStringFromText(text, -1);
}

std::string Text(const CellString& s) {
    std::string out;
    for (int32_t i = 0; i < CellStringLength(s); ++i) {
        // Only the code of each cell is kept, cut to a char. A code that needs more than eight
        // bits loses its upper part: 0x141 would come back as 0x41, the letter A.
        out.push_back(static_cast<char>(CellStringCellAt(s, i)->code));
    }
    return out;
}

std::vector<maplib::Category> SampleCategories() {
    // The vector gets its full size first, so the references taken below stay valid while the
    // entries are filled. The order is part of the fixture: cell entries name a category by its
    // position here, 0 for PLACE, 1 for ROAD, 2 for LAKE and 3 for GRID, so a new category belongs
    // at the end.
    std::vector<maplib::Category> categories(4);
    maplib::Category& place = categories[0];
    place.table_name = "PLACE";
    place.klass = maplib::kPoint;
    place.major = "Places";
    place.minor = "Towns";
    place.upper_scale = 5000.0;
    place.layer = 420;
    place.second_layer = 420;
    place.levels = 2;
    place.flags = 3;
    place.feature_mask = 0x011 | 0x002;
    place.prototype_fields = 0x004;
    // SamplePoint rounds its positions to multiples of this scale; change the two together.
    place.geometry = {.mask = 0x01, .fields = 0x10, .scale = 4};
    maplib::Rule<maplib::PointSymbol> rule;
    rule.upper_scale = 5000.0;
    rule.lower_scale = 0.5;
    rule.level = 255;
    rule.part.fields = 0x1FF;
    rule.part.font_size = 13;
    rule.part.label_flags = 1;
    rule.part.text_color = 7;
    rule.part.symbol_offset[0] = -3;
    rule.part.label_offset[1] = 9;
    rule.part.symbol = 2;
    place.prototype.point_rules = {rule};

    maplib::Category& road = categories[1];
    road.table_name = "ROAD";
    road.klass = maplib::kLine;
    road.major = "Roads";
    road.upper_scale = 2000.0;
    road.layer = 300;
    road.second_layer = 300;
    road.feature_mask = 0x001 | 0x002 | 0x008 | 0x020 | 0x080 | 0x200;
    road.prototype_fields = 0x010;
    road.geometry = {.mask = 0x21, .fields = 0x10, .scale = 2};
    maplib::Rule<maplib::DrawStyle> line_rule;
    line_rule.part.fields = 0xFF;
    line_rule.part.width = 3;
    line_rule.part.color = 12;
    // The length of 32 takes in the whole pattern: four bits set and four clear, four times over.
    line_rule.part.pattern = 0xF0F0F0F0;
    line_rule.part.pattern_length = 32;
    line_rule.part.tick_mode = 2;
    road.prototype.line_rules = {line_rule};

    maplib::Category& lake = categories[2];
    lake.table_name = "LAKE";
    lake.klass = maplib::kArea;
    lake.major = "Water";
    lake.minor = "Lakes";
    lake.upper_scale = 100000.0;
    lake.layer = 100;
    lake.second_layer = 100;
    lake.feature_mask = 0x01 | 0x04 | 0x08 | 0x10;
    lake.prototype_fields = 0x02;
    lake.geometry = {.mask = 0x01, .fields = 0x10, .scale = 10};
    maplib::Rule<maplib::AreaFill> fill;
    fill.part.fields = 0x7;
    fill.part.fill_color = 33;
    fill.part.outline.fields = 0x13;
    fill.part.outline.color = 5;
    fill.part.pattern = 1;
    lake.prototype.area_rules = {fill};

    // The region category has no geometry or prototype of its own. In SampleLibrary the entry that
    // names it carries a nested grid in place of features.
    maplib::Category& grid = categories[3];
    grid.table_name = "GRID";
    grid.klass = maplib::kRegion;
    grid.major = "Grid";
    return categories;
}

// The position is rounded before it is stored, so a test that looks for the point should compare
// with the position in the returned feature, not with a fresh conversion of the same degrees.
maplib::Feature SamplePoint(const char* name, double lat, double lon) {
    maplib::Feature f;
    f.name = name;
    f.symbol = 1;
    maplib::Position p = maplib::PositionFromDegrees(lat, lon);
    // Positions are stored in units of the geometry scale (4).
    p.lat -= p.lat % 4;
    // The remainder takes the sign of the value, so rounding goes toward zero on both sides: 10
    // becomes 8, and -10, whose remainder is -2, becomes -8.
    p.lon -= p.lon % 4;
    f.single.positions = {p};
    return f;
}

maplib::Feature SampleLine() {
    maplib::Feature f;
    f.name = "Main Street";
    f.road_name = 1;
    f.measure = 12.5;
    f.value_pair[0] = 70000;
    f.value_pair[1] = 3;
    f.text_indexes = {4, 9};
    // Every coordinate is a multiple of 2, the geometry scale of the ROAD category this line is
    // filed under. A new vertex should keep to that.
    f.vertices.positions = {{1000, 2000}, {1010, 2004}, {1020, 2000}, {1030, 2010}, {1040, 2000}};
    f.vertices.segments = {{.kind = 1, .span = 2, .second = {1, -2, 300, -40000}}, {.kind = 4, .span = 7, .first = {5, 6}}};
    return f;
}

maplib::Feature SampleArea() {
    maplib::Feature f;
    f.name = "Long Lake";
    f.measure = 3.0;
    f.value = 77;
    f.rings.resize(2);
    // The coordinates of both rings are multiples of 10, the geometry scale of the LAKE category.
    f.rings[0].positions = {{0, 0}, {100, 50}, {-40, 200}};
    f.rings[1].positions = {{1000, 1000}, {1030, 990}, {1010, 1100}};
    return f;
}

// Builds one map whose root grid has a western cell with features of three categories and an
// eastern cell that holds only a nested grid. Tests that walk it therefore meet both kinds of cell
// entry, and ManyLayersLibrary starts from the same content.
maplib::Library SampleLibrary() {
    maplib::Library library;
    library.name = "Sample";
    library.text2 = "second";
    library.text3 = "third";
    library.south_west = maplib::PositionFromDegrees(40.0, -10.0);
    library.north_east = maplib::PositionFromDegrees(50.0, 10.0);
    library.categories = SampleCategories();
    library.patterns.resize(2);
    // The pixel list has width times height values: 2 by 2 gives four here, 3 by 1 gives three in
    // the next pattern.
    library.patterns[0] = {.name = "DOTS", .kind = 128, .width = 2, .height = 2, .centre_x = 1, .centre_y = 1,
                           .pixels = {1, 2, 3, 4}};
    library.patterns[1] = {.name = "STRIPES", .kind = 128, .width = 3, .height = 1, .pixels = {9, 9, 0}};

    maplib::Map map;
    map.south_west = library.south_west;
    map.north_east = library.north_east;
    map.resolution = 4;
    map.text = "map";
    // The layer codes 100, 300 and 420 are those of LAKE, ROAD and PLACE in SampleCategories. A
    // changed code there has to be changed here too.
    map.profiles[0] = {.extended_max_scale = 20000, .normal_max_scale = 5000, .normal_min_scale = 10,
                       .extended_min_scale = 1, .layers = {{100, 1}, {300, 1}, {420, 2}}};
    map.outline = {map.south_west, map.north_east};
    map.root.origin = map.south_west;
    // One row takes the full height and two columns share the width: the map spans 10 degrees by
    // 20, so each cell is 10 by 10, and the columns meet at longitude 0.
    map.root.cell_size = {map.north_east.lat - map.south_west.lat, (map.north_east.lon - map.south_west.lon) / 2};
    map.root.columns = 2;
    map.root.rows = 1;
    map.root.cells.resize(2);
    // Westtown, at longitude -5, falls in this western cell, which runs from -10 to 0.
    map.root.cells[0].entries = {{.category = 2, .features = {SampleArea()}},
                                 {.category = 1, .features = {SampleLine(), SampleLine()}},
                                 {.category = 0, .features = {SamplePoint("Westtown", 45.0, -5.0)}}};
    // The nested grid covers exactly the eastern root cell: its origin lies one column east of the
    // map's corner, and its two rows are 5 degrees high each.
    auto nested = std::make_shared<maplib::Region>();
    nested->origin = {map.south_west.lat, map.south_west.lon + map.root.cell_size.lon};
    nested->cell_size = {map.root.cell_size.lat / 2, map.root.cell_size.lon};
    nested->columns = 1;
    nested->rows = 2;
    nested->cells.resize(2);
    // Row 1 runs from latitude 45 to 50, which takes in both points at 48 and 47. Row 0 stays
    // empty.
    nested->cells[1].entries = {
        {.category = 0, .features = {SamplePoint("Northeast", 48.0, 5.0), SamplePoint("Easton", 47.0, 6.0)}}};
    map.root.cells[1].entries = {{.category = 3, .nested = nested}};
    // The map is copied into the library here, so changes to `map` after this line would not reach
    // it.
    library.maps = {map};

    library.road_names = {{"Main", "Street", 1, 2}, {"Harbour", "Road", 0, 3}};
    library.named_lists = {{.major = "x", .minor = "y", .categories = {0, 2}, .record_count = 2,
                            .records = {1, 2, 3}}};
    library.four_texts = {{{"", "a", "b", "c"}, 1}, {{"", "d", "", ""}, 2}, {{"Alpha", "", "", ""}, 3},
                          {{"Beta", "x", "y", "z"}, 0xABCDEF}};
    library.label_index = {{1, 2}, {0, 3}};
    library.label_texts = {"label zero", "label one"};
    // Most entries are named for their position. Those at 4 and 9, the numbers SampleLine puts in
    // text_indexes, read Main and Street, so inserting an entry earlier would shift them.
    library.texts = {"zero", "one", "two", "three", "Main", "five", "six", "seven", "eight", "Street"};
    library.sorted_table = {5, 6, 7};
    library.sorted_data = {0xAA, 0xBB};
    return library;
}

// Adds one layer for each code from 428 to last_code, both included, to the three of the sample:
// 455 adds 28 and makes 31. A last_code under 428 adds none, but the two Lights categories are
// added all the same.
maplib::Library ManyLayersLibrary(uint16_t last_code) {
    maplib::Library library = SampleLibrary();
    std::vector<maplib::MapLayer>& layers = library.maps[0].profiles[0].layers;
    for (uint16_t code = 428; code <= last_code; ++code) {
        layers.push_back({code, 1});
    }
    for (const auto& [minor, code] : {std::pair{"Red", 454}, std::pair{"Green", 455}}) {
        // A copy, not a reference, because push_back may move the vector's elements. The new
        // categories land at positions 4 and 5, so the category numbers in the sample's cells
        // still hold.
        maplib::Category light = library.categories[0];
        light.major = "Lights";
        light.minor = minor;
        light.layer = static_cast<uint16_t>(code);
        light.second_layer = static_cast<uint16_t>(code);
        library.categories.push_back(light);
    }
    return library;
}

// A map of one row of n cells, each of whose cells names one shared grid of
// one row of n cells nested in it, the nested grid spanning the whole map as
// the map's own does. The writer writes the nested grid once, into the first
// cell's list; the cell table is then made to name that list from every cell,
// as a crafted file can: a file of about 4n bytes.
std::vector<uint8_t> SharedNestedGridLibrary(uint16_t n) {
    constexpr int32_t kCell = 1000;
    maplib::Category grid;
    grid.table_name = "GRID";
    grid.klass = maplib::kRegion;
    grid.major = "Grid";
    maplib::Library lib;
    lib.name = "Shared";
    lib.categories = {grid};
    maplib::Map map;
    map.profiles[0] = {.extended_max_scale = 1e6, .normal_max_scale = 1e6, .layers = {{100, 1}}};
    map.south_west = {0, 0};
    // For n = 3 the corner is {1000, 3000}: one row of three square cells.
    map.north_east = {kCell, n * kCell};
    auto nested = std::make_shared<maplib::Region>();
    nested->origin = map.south_west;
    nested->cell_size = {kCell, kCell};
    nested->columns = n;
    nested->rows = 1;
    nested->cells.resize(n);
    // The root is copied while all cells are still empty, and the entry below goes into the root's
    // copy alone. The nested grid thus keeps n empty cells and does not name itself. n must be at
    // least 1, as cell 0 is filled.
    map.root = *nested;
    map.root.cells[0].entries = {{.category = 0, .nested = nested}};
    lib.south_west = map.south_west;
    lib.north_east = map.north_east;
    lib.maps = {map};
    lib.texts = {"zero"};
    std::vector<uint8_t> bytes = maplib::WriteLibrary(lib);

    // The cell table ends where the map's grid record ends: the first cell's
    // entry {offset 0, size} (one byte each), then {0, 0} for every other.
    CountedPtr<MapLibraryFile> written = MapLoaderOpenLibraryBytes(BytesOf(bytes), 3, 1, Cells("SHARED.qm7"));
    EXPECT_TRUE(written);
    // EXPECT_TRUE does not leave the function, so this return keeps a null pointer from being used
    // below. The caller then gets an empty vector.
    if (!written) {
        return {};
    }
    MapDataStream s(BytesOf(bytes));
    s.Seek(written->maps[0].root_position);
    RegionNode node;
    ReadMapRegionRecord(s, node);
    EXPECT_FALSE(s.Bad());
    EXPECT_EQ(node.cell_count, n);
    const size_t others = 2 * (static_cast<size_t>(n) - 1);
    // Counts back from the end of the table at two bytes a cell. With n = 4, `others` is 6 and
    // `first` lies 8 bytes before the end; with n = 1 the loop below has nothing to patch.
    const size_t first = s.Position() - others - 2;
    EXPECT_EQ(bytes[first], 0x01) << "offset 0";
    EXPECT_EQ(bytes[first + 1] & 1, 1) << "a size of one byte";
    for (size_t at = first + 2; at < first + 2 + others; at += 2) {
        EXPECT_EQ(bytes[at], 0x01);
        EXPECT_EQ(bytes[at + 1], 0x01);
        // Offset 0 is already in place, so copying the size byte makes the cell name the first
        // cell's list. One byte replaces one byte, so nothing else in the file moves. With n =
        // 1000, about 4000 bytes now lead to 1000 times 1000 nested cells if each naming is
        // followed, against a frame budget of about 25,000 reads (4000 * 6 + 1024).
        bytes[at + 1] = bytes[first + 1];
    }
    MapLoaderBeginScan();
    return bytes;
}

}  // namespace qp::testing
