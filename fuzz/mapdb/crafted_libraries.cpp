// Writes the crafted map libraries: the map library writer writes a library
// whose tables and grids have the shape wanted, and the bytes are then changed
// as a crafted file can change them (cells naming one list, a count raised,
// map entries naming one record, a category block cut short, category entries
// naming one block). The changes are made on the file's own layout, read here
// from the bytes: nothing of the reader's model is taken for them.
#include "fuzz/mapdb/crafted_libraries.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_format.h"
#include "tools/maplib/map_library_writer.h"

namespace qp::fuzzing {
namespace {

constexpr int32_t kCell = 100;
constexpr uint32_t kHeaderSize = 26;
constexpr uint32_t kSectionTableBytes = 8 * 12;

void Require(bool condition, const char* what) {
    if (!condition) {
        throw std::logic_error(std::string("crafted library: ") + what);
    }
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    Require(at + 4 <= bytes.size(), "a value inside the file");
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    Require(at + 4 <= bytes.size(), "a value inside the file");
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// A stream over a copy of the bytes, at `at`.
struct Reader {
    Reader(const std::vector<uint8_t>& bytes, uint64_t at) {
        Require(MapBytesFromData(copy, bytes.data(), static_cast<uint32_t>(bytes.size())), "bytes");
        s.Attach(copy);
        s.Seek(at);
    }
    MapBytes copy;
    MapDataStream s;
};

// Where the header's section sizes and the descriptor's section table lie.
constexpr size_t kMainSizeAt = 8;
constexpr size_t kDescriptorSizeAt = 20;
size_t SectionTable(const std::vector<uint8_t>& bytes) {
    return kHeaderSize + U32At(bytes, kDescriptorSizeAt) - kSectionTableBytes;
}
// Sections are numbered from 1, in file order.
uint64_t SectionStart(const std::vector<uint8_t>& bytes, int section) {
    return kHeaderSize + uint64_t{U32At(bytes, kDescriptorSizeAt)} +
           U32At(bytes, SectionTable(bytes) + 8 * static_cast<size_t>(section - 1));
}

// The section replaced by other bytes: the sections after it move, and the
// header's size of the main part follows.
std::vector<uint8_t> WithSection(const std::vector<uint8_t>& bytes, int section,
                                 const std::vector<uint8_t>& replacement) {
    const size_t table = SectionTable(bytes);
    const size_t start = SectionStart(bytes, section);
    const size_t end = section < 12 ? SectionStart(bytes, section + 1) : kHeaderSize + U32At(bytes, kMainSizeAt);
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
    out.insert(out.end(), replacement.begin(), replacement.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
    const int64_t delta = static_cast<int64_t>(replacement.size()) - static_cast<int64_t>(end - start);
    PutU32(out, kMainSizeAt, static_cast<uint32_t>(U32At(out, kMainSizeAt) + delta));
    const size_t extent_at = table + 8 * static_cast<size_t>(section - 1) + 4;
    PutU32(out, extent_at, static_cast<uint32_t>(replacement.size()));
    for (int later = section + 1; later <= 12; ++later) {
        const size_t at = table + 8 * static_cast<size_t>(later - 1);
        PutU32(out, at, static_cast<uint32_t>(U32At(out, at) + delta));
    }
    return out;
}

// The entries of the category table (section 2): where each one's block
// lies (from the table's end) and where its pair's offset and size are.
struct TableEntry {
    uint32_t offset = 0;
    uint32_t size = 0;
    size_t offset_at = 0;
};
std::vector<TableEntry> CategoryTable(const std::vector<uint8_t>& bytes) {
    Reader r(bytes, SectionStart(bytes, 2));
    uint8_t unused = 0;
    uint32_t count = 0;
    StreamReadU8(r.s, unused);
    StreamReadU32(r.s, count);
    std::vector<TableEntry> entries(count);
    for (TableEntry& entry : entries) {
        CellString name;
        ReadMapText(r.s, name);
        uint32_t pairs = 0;
        StreamReadU32(r.s, pairs);
        Require(pairs == 1, "one display profile");
        entry.offset_at = r.s.Position();
        StreamReadU32(r.s, entry.offset);
        StreamReadU32(r.s, entry.size);
    }
    Require(!r.s.Bad(), "the category table reads");
    return entries;
}

// The file offset of map k's grid record.
uint64_t RootOfMap(const std::vector<uint8_t>& bytes, uint32_t k) {
    Reader r(bytes, SectionStart(bytes, 4));
    uint32_t count = 0;
    ReadCompactU32(r.s, count);
    Require(k < count, "the map exists");
    std::vector<uint32_t> offsets(count);
    for (uint32_t& offset : offsets) {
        uint32_t unused = 0;
        ReadCompactPair(r.s, offset, unused);
    }
    r.s.Seek(uint64_t{r.s.Position()} + offsets[k]);
    uint8_t byte = 0;
    MPosition point;
    uint16_t resolution = 0;
    for (int i = 0; i < 3; ++i) {
        StreamReadU8(r.s, byte);
    }
    ReadMapPoint(r.s, point);
    ReadMapPoint(r.s, point);
    StreamReadU16(r.s, resolution);
    CellString text;
    ReadMapText(r.s, text);
    uint32_t profiles = 0;
    ReadCompactU32(r.s, profiles);
    for (uint32_t p = 0; p < profiles; ++p) {
        uint32_t value = 0;
        StreamReadU32(r.s, value);
        StreamReadU32(r.s, value);
    }
    uint32_t root = 0;
    uint32_t unused = 0;
    ReadCompactPair(r.s, root, unused);
    uint32_t outline = 0;
    ReadCompactU32(r.s, outline);
    for (uint32_t i = 0; i < outline; ++i) {
        ReadMapPoint(r.s, point);
    }
    Require(!r.s.Bad(), "the map record reads");
    return uint64_t{r.s.Position()} + root;
}

maplib::Map MapOver(maplib::Position south_west, maplib::Position north_east) {
    maplib::Map map;
    map.resolution = 1;
    map.text = "map";
    map.profiles[0] = {.extended_max_scale = 1e6,
                       .normal_max_scale = 1e6,
                       .normal_min_scale = 0,
                       .extended_min_scale = 0,
                       .layers = {{100, 1}}};
    map.south_west = south_west;
    map.north_east = north_east;
    return map;
}

maplib::Category GridCategory() {
    maplib::Category grid;
    grid.table_name = "GRID";
    grid.klass = maplib::kRegion;
    grid.major = "Grid";
    return grid;
}

// A point category drawn in layer 100: with `drawn`, its features carry a
// name and a position and its prototype a rule that draws them.
maplib::Category PointCategory(const std::string& table_name, bool drawn) {
    maplib::Category point;
    point.table_name = table_name;
    point.klass = maplib::kPoint;
    point.major = "Point";
    point.minor = table_name;
    point.layer = 100;
    point.second_layer = 100;
    point.flags = 3;
    if (drawn) {
        point.feature_mask = 0x009;
        point.prototype_fields = 0x004;
        point.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
        maplib::Rule<maplib::PointSymbol> rule;
        rule.upper_scale = 1e6;
        rule.lower_scale = 0;
        rule.part.fields = 0x1FF;
        rule.part.font_size = 10;
        rule.part.label_flags = 1;
        rule.part.symbol = 0;
        point.prototype.point_rules = {rule};
    }
    return point;
}

// The library of the categories and maps; `more` adds what else it holds
// (texts, road names, labels).
std::vector<uint8_t> Write(std::vector<maplib::Category> categories, std::vector<maplib::Map> maps,
                           const std::function<void(maplib::Library&)>& more = {}) {
    maplib::Library lib;
    lib.name = "Crafted";
    // The symbol that the places are drawn with: a dot of 3 x 3 pixels.
    lib.patterns = {{.name = "DOT",
                     .kind = 128,
                     .width = 3,
                     .height = 3,
                     .centre_x = 1,
                     .centre_y = 1,
                     .pixels = std::vector<uint8_t>(9, 7)}};
    lib.categories = std::move(categories);
    lib.south_west = maps[0].south_west;
    lib.north_east = maps[0].north_east;
    lib.maps = std::move(maps);
    lib.texts = {"zero"};
    if (more) {
        more(lib);
    }
    return maplib::WriteLibrary(lib);
}

// A library of two categories (a grid, and a point drawn in layer 100) and
// the maps.
std::vector<uint8_t> Write(std::vector<maplib::Map> maps) {
    return Write({GridCategory(), PointCategory("PNT", false)}, std::move(maps));
}

// Where the region record at `position` has its cell count, and where its
// table ends.
struct RecordPlaces {
    uint32_t count_at = 0;
    uint32_t count_end = 0;
    uint32_t table_end = 0;
};
RecordPlaces PlacesOf(const std::vector<uint8_t>& bytes, uint64_t position) {
    Reader r(bytes, position);
    RegionNode node;
    ReadMapPoint(r.s, node.origin);
    ReadMapPoint(r.s, node.cell_size);
    ReadMapU16Pair(r.s, node.columns, node.rows);
    RecordPlaces places;
    places.count_at = r.s.Position();
    uint32_t count = 0;
    ReadCompactU32(r.s, count);
    places.count_end = r.s.Position();
    r.s.Seek(position);
    ReadMapRegionRecord(r.s, node);
    Require(!r.s.Bad(), "the region record reads");
    places.table_end = r.s.Position();
    return places;
}

// The map's grid of n cells has the first cell's list at offset 0 (one byte
// each for its offset and size) and {0, 0} for every other: every cell is
// made to name the first one's list.
void NameTheFirstListFromEveryCell(std::vector<uint8_t>& bytes, uint32_t n) {
    const RecordPlaces places = PlacesOf(bytes, RootOfMap(bytes, 0));
    const size_t others = 2 * (static_cast<size_t>(n) - 1);
    const size_t first = places.table_end - others - 2;
    Require(bytes[first] == 0x01 && (bytes[first + 1] & 1) == 1, "the first cell's entry is one byte each");
    for (size_t at = first + 2; at < first + 2 + others; at += 2) {
        Require(bytes[at] == 0x01 && bytes[at + 1] == 0x01, "the other cells are empty");
        bytes[at + 1] = bytes[first + 1];
    }
}

// The offset in the file of the grid nested in the map's first cell.
uint64_t NestedGridOfFirstCell(const std::vector<uint8_t>& bytes) {
    const RecordPlaces places = PlacesOf(bytes, RootOfMap(bytes, 0));
    uint32_t offset = 0;
    uint32_t size = 0;
    Reader table(bytes, places.count_end);
    ReadCompactPair(table.s, offset, size);
    const uint64_t list = places.table_end + offset;
    Reader r(bytes, list);
    uint32_t count = 0;
    ReadCompactU32(r.s, count);
    CategoryEntry entry;
    ReadCategoryEntry(r.s, entry);
    Require(!r.s.Bad() && count == 1, "the first cell's list");
    return list + size + entry.data_offset;
}

// A map of one row of n cells over a nested grid named by every cell; the
// nested grid is `nested_columns` x `nested_rows` cells of `nested_cell`.
std::vector<uint8_t> SharedGridLibrary(uint32_t n, maplib::Position root_cell, uint16_t nested_columns,
                                       uint16_t nested_rows, maplib::Position nested_cell) {
    maplib::Map map = MapOver({0, 0}, {root_cell.lat, static_cast<int32_t>(n) * root_cell.lon});
    auto nested = std::make_shared<maplib::Region>();
    nested->origin = map.south_west;
    nested->cell_size = nested_cell;
    nested->columns = nested_columns;
    nested->rows = nested_rows;
    nested->cells.resize(static_cast<size_t>(nested_columns) * nested_rows);
    map.root.origin = map.south_west;
    map.root.cell_size = root_cell;
    map.root.columns = static_cast<uint16_t>(n);
    map.root.rows = 1;
    map.root.cells.resize(n);
    map.root.cells[0].entries = {{.category = 0, .nested = nested}};
    std::vector<uint8_t> bytes = Write({map});
    NameTheFirstListFromEveryCell(bytes, n);
    return bytes;
}

// Cells of grids of this shape take about four bytes each (two in the map's
// grid, two in the nested one).
uint32_t CellsFor(size_t bytes, size_t per_cell) {
    const size_t overhead = 400;
    return static_cast<uint32_t>(std::clamp<size_t>((std::max(bytes, overhead) - overhead) / per_cell, 2, UINT16_MAX));
}

// The side of the largest square of cells of `per_cell` bytes each that
// `bytes` hold.
uint32_t SquareSide(size_t bytes, size_t per_cell, size_t overhead) {
    const size_t cells = (std::max(bytes, overhead + per_cell) - overhead) / per_cell;
    uint32_t side = 1;
    while (static_cast<size_t>(side + 1) * (side + 1) <= cells && side + 1 < 256) {
        ++side;
    }
    return side;
}

// A map of a square of side x side cells of kCell units.
maplib::Map SquareMap(uint32_t side) {
    const int32_t extent = static_cast<int32_t>(side) * kCell;
    maplib::Map map = MapOver({0, 0}, {extent, extent});
    map.root.origin = map.south_west;
    map.root.cell_size = {kCell, kCell};
    map.root.columns = static_cast<uint16_t>(side);
    map.root.rows = static_cast<uint16_t>(side);
    map.root.cells.resize(static_cast<size_t>(side) * side);
    return map;
}

// The map with a grid of one empty cell over the whole of it.
maplib::Map OneEmptyCell(maplib::Map map) {
    map.root = maplib::Region{};
    map.root.origin = map.south_west;
    map.root.cell_size = {map.north_east.lat - map.south_west.lat, map.north_east.lon - map.south_west.lon};
    map.root.cells.resize(1);
    return map;
}

std::vector<uint8_t> UnreadableSharedGrid(size_t size) {
    const uint32_t n = CellsFor(size, 4);
    std::vector<uint8_t> bytes = SharedGridLibrary(n, {kCell, kCell}, static_cast<uint16_t>(n), 1, {kCell, kCell});
    const uint64_t nested = NestedGridOfFirstCell(bytes);
    const RecordPlaces places = PlacesOf(bytes, nested);
    // The count keeps its width; it passes the reader's check against the
    // bytes left (two a cell) and the table then runs off the file's end.
    const uint32_t width = places.count_end - places.count_at;
    const uint32_t left = static_cast<uint32_t>(bytes.size()) - places.count_end;
    const uint32_t widest = width == 1 ? (1u << 7) - 1 : width == 2 ? (1u << 14) - 1 : (1u << 21) - 1;
    for (uint32_t count = std::min(left / 2, widest); count > n; --count) {
        std::vector<uint8_t> raised = bytes;
        const uint32_t raw = width == 1 ? count << 1 | 1 : width == 2 ? count << 2 | 2 : count << 3 | 4;
        for (uint32_t i = 0; i < width; ++i) {
            raised[places.count_at + i] = static_cast<uint8_t>(raw >> (8 * i));
        }
        Reader record(raised, nested);
        RegionNode node;
        ReadMapRegionRecord(record.s, node);
        if (record.s.Bad() && node.cell_count == count) {
            return raised;
        }
    }
    Require(false, "a count whose table runs off the end");
    return {};
}

// Every entry of the map directory (section 4) made to name the first
// record: each offset becomes zero in the width it has.
void NameTheFirstMapRecordFromEveryEntry(std::vector<uint8_t>& bytes) {
    const uint64_t first_root = RootOfMap(bytes, 0);
    Reader r(bytes, SectionStart(bytes, 4));
    uint32_t count = 0;
    ReadCompactU32(r.s, count);
    for (uint32_t k = 0; k < count; ++k) {
        const size_t at = r.s.Position();
        uint32_t offset = 0;
        uint32_t unused = 0;
        ReadCompactPair(r.s, offset, unused);
        const uint8_t head = bytes[at];
        if ((head & 1) != 0) {
            bytes[at] = 0x01;
        } else if ((head & 2) != 0) {
            bytes[at] = 0x02;
            bytes[at + 1] = 0;
        } else if ((head & 4) != 0) {
            bytes[at] = 0x04;
            bytes[at + 1] = 0;
            bytes[at + 2] = 0;
        } else {
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, uint8_t{0});
        }
    }
    Require(!r.s.Bad(), "the map directory reads");
    for (uint32_t k = 0; k < count; ++k) {
        Require(RootOfMap(bytes, k) == first_root, "every entry names the first record");
    }
}

std::vector<uint8_t> ManyEntriesOneMap(size_t size) {
    // A quarter of the file for the shared record's grid, whose cells hold a
    // list of one entry (about eight bytes each); the rest for map entries
    // and their small records, which no entry names once the table is
    // changed.
    const uint32_t n = CellsFor(size / 4, 8);
    maplib::Map shared = MapOver({0, 0}, {kCell, static_cast<int32_t>(n) * kCell});
    shared.root.origin = shared.south_west;
    shared.root.cell_size = {kCell, kCell};
    shared.root.columns = static_cast<uint16_t>(n);
    shared.root.rows = 1;
    shared.root.cells.resize(n);
    for (maplib::Cell& cell : shared.root.cells) {
        cell.entries = {{.category = 1}};
    }
    maplib::Map small = MapOver(shared.south_west, shared.north_east);
    small.root.origin = small.south_west;
    small.root.cell_size = {kCell, kCell};
    small.root.columns = 1;
    small.root.rows = 1;
    small.root.cells.resize(1);
    std::vector<maplib::Map> maps = {shared};
    const size_t without = Write(maps).size();
    maps.push_back(small);
    const size_t per_map = std::max<size_t>(Write(maps).size() - without, 1);
    const size_t count = std::clamp<size_t>(size > without ? (size - without) / per_map : 1, 1, 60000);
    maps.resize(count + 1, small);
    std::vector<uint8_t> bytes = Write(maps);
    NameTheFirstMapRecordFromEveryEntry(bytes);
    return bytes;
}

// A map record as the writer writes one (the first profile's block only),
// with the grid record given as bytes.
maplib::Bytes MapRecord(const maplib::Map& map, const maplib::Bytes& region) {
    maplib::Map first = map;
    first.profiles.resize(1);
    return maplib::WriteMapRecord(first, region, [] { return std::string("the map's text"); });
}

// The map directory of `entries` entries all naming the one record.
std::vector<uint8_t> DirectoryNamingOneRecord(uint32_t entries, const maplib::Bytes& record) {
    maplib::Bytes section;
    section.CompactU32(entries);
    for (uint32_t k = 0; k < entries; ++k) {
        section.CompactU32(0);
        section.CompactU32(0);
    }
    section.Append(record);
    return section.data;
}

// A grid record of n cells in one row of kCell cells from the origin, every
// cell naming the one category list that follows the table (and the data of
// its entries after it).
maplib::Bytes GridNamingOneList(uint32_t n, const maplib::Bytes& list, const maplib::Bytes& data = {}) {
    maplib::Bytes b;
    b.Point({0, 0});
    b.Point({kCell, kCell});
    b.U16(n);
    b.U16(1);
    b.CompactU32(n);
    for (uint32_t c = 0; c < n; ++c) {
        b.CompactU32(0);
        b.CompactU32(list.Size());
    }
    b.Append(list);
    b.Append(data);
    return b;
}

std::vector<uint8_t> WellFormedPlaces(size_t size, uint8_t levels = 1) {
    // A cell's list of one entry and a named place, about 22 bytes.
    const uint32_t side = SquareSide(size, 22, 420);
    maplib::Map map = SquareMap(side);
    map.profiles[0].layers = {{100, levels}};
    for (uint32_t row = 0; row < side; ++row) {
        for (uint32_t column = 0; column < side; ++column) {
            maplib::Feature place;
            place.name = "P" + std::to_string(row * side + column);
            place.vertices.positions = {
                {static_cast<int32_t>(row) * kCell + kCell / 2, static_cast<int32_t>(column) * kCell + kCell / 2}};
            map.root.cells[row * side + column].entries = {{.category = 1, .features = {place}}};
        }
    }
    maplib::Category place = PointCategory("PLACE", true);
    place.levels = levels;
    return Write({GridCategory(), place}, {map});
}

std::vector<uint8_t> WellFormedTables(size_t size) {
    // Half the file for categories of their own, as small as a category can
    // be (about forty bytes each), half for maps of their own records (about
    // 150 bytes each, with an outline of eight points).
    const size_t categories = std::max<size_t>((size / 2) / 40, 1);
    const size_t maps = std::max<size_t>((size / 2) / 150, 1);
    std::vector<maplib::Category> all = {GridCategory()};
    for (size_t c = 0; c < categories; ++c) {
        maplib::Category category = PointCategory("C" + std::to_string(c), false);
        category.major = "M";
        category.minor = std::to_string(c);
        all.push_back(category);
    }
    std::vector<maplib::Map> all_maps;
    for (size_t m = 0; m < maps; ++m) {
        maplib::Map map = SquareMap(1);
        map.text = "map " + std::to_string(m);
        for (int32_t k = 0; k < 8; ++k) {
            map.outline.push_back({k * 10, static_cast<int32_t>(m) + k});
        }
        all_maps.push_back(map);
    }
    return Write(all, all_maps);
}

std::vector<uint8_t> UnreadableTemplate(size_t size) {
    // A point category whose names make its template long, named by four
    // entries of every cell's list (about fifteen bytes a cell).
    maplib::Category point = PointCategory("PNT", false);
    point.major = std::string(400, 'M');
    point.minor = std::string(400, 'N');
    const uint32_t side = SquareSide(size, 15, 1300);
    maplib::Map map = SquareMap(side);
    for (maplib::Cell& cell : map.root.cells) {
        cell.entries.assign(4, maplib::CellEntry{.category = 1});
    }
    std::vector<uint8_t> bytes = Write({GridCategory(), point}, {map});
    // The block ends one byte before the template does.
    const TableEntry entry = CategoryTable(bytes)[1];
    PutU32(bytes, entry.offset_at + 4, entry.size - 1);
    return bytes;
}

std::vector<uint8_t> PassedOverEntries(size_t size) {
    // Categories: the grid, a point of named places, and seventeen points
    // whose templates are cut short; the list's first entry names a block of
    // places, the others name the cut ones in turn, and category 120, which
    // does not exist.
    constexpr uint32_t kUnreadable = 17;
    constexpr uint32_t kMissing = 120;
    std::vector<maplib::Category> categories = {GridCategory(), PointCategory("PNT", true)};
    for (uint32_t u = 0; u < kUnreadable; ++u) {
        categories.push_back(PointCategory("U" + std::to_string(u), false));
    }
    // Half the file for the list (three bytes an entry), a quarter for the
    // cells naming it (about four bytes each).
    // The categories take about 1,200 bytes.
    const size_t left = size > 1200 ? size - 1200 : 0;
    const uint32_t entries = static_cast<uint32_t>(std::max<size_t>(left / 6, 18));
    const uint32_t cells = std::clamp<uint32_t>(static_cast<uint32_t>(std::max<size_t>(left, 256) / 16), 2, UINT16_MAX);
    maplib::Bytes places;
    for (int32_t k = 0; k < 8; ++k) {
        maplib::Feature place;
        place.name = "P" + std::to_string(k);
        place.vertices.positions = {{10 + 10 * k, 10 + 10 * k}};
        places.Append(maplib::WriteFeature(categories[1], place));
    }
    maplib::Bytes list;
    list.CompactU32(entries + 1);
    list.CompactU32(1);
    list.CompactU32(0);
    list.CompactU32(places.Size());
    for (uint32_t e = 0; e < entries; ++e) {
        const uint32_t k = e % (kUnreadable + 1);
        list.CompactU32(k < kUnreadable ? 2 + k : kMissing);
        list.CompactU32(0);
        list.CompactU32(0);
    }
    const maplib::Map map = MapOver({0, 0}, {kCell, static_cast<int32_t>(cells) * kCell});
    std::vector<uint8_t> bytes = Write(categories, {OneEmptyCell(map)});
    bytes = WithSection(bytes, 4, DirectoryNamingOneRecord(1, MapRecord(map, GridNamingOneList(cells, list, places))));
    const std::vector<TableEntry> table = CategoryTable(bytes);
    for (uint32_t u = 0; u < kUnreadable; ++u) {
        PutU32(bytes, table[2 + u].offset_at + 4, table[2 + u].size - 1);
    }
    return bytes;
}

std::vector<uint8_t> OverlappingLists(size_t size) {
    // An entry of three compact numbers and a place of about thirteen bytes
    // each, and a cell of about five bytes in the table.
    const uint32_t n = static_cast<uint32_t>(std::clamp<size_t>((std::max<size_t>(size, 800) - 600) / 22, 2, 4000));
    const maplib::Category point = PointCategory("PNT", true);
    maplib::Bytes data;
    std::vector<uint32_t> block_at;
    std::vector<uint32_t> block_size;
    for (uint32_t e = 0; e < n; ++e) {
        maplib::Feature place;
        place.name = "P" + std::to_string(e);
        place.vertices.positions = {{kCell / 2, static_cast<int32_t>(e) * kCell + kCell / 2}};
        block_at.push_back(data.Size());
        data.Append(maplib::WriteFeature(point, place));
        block_size.push_back(data.Size() - block_at.back());
    }
    // The list's entries end with a size of one byte: a tail that starts
    // there takes that byte as its count.
    maplib::Bytes list;
    std::vector<uint32_t> entry_at;
    list.CompactU32(n);
    for (uint32_t e = 0; e < n; ++e) {
        entry_at.push_back(list.Size());
        list.CompactU32(1);
        list.CompactU32(block_at[e]);
        Require(block_size[e] < 128, "a place of fewer than 128 bytes");
        list.CompactU32(block_size[e]);
    }
    // Cell c's list starts a byte before entry n - 1 - c, and every list ends
    // where the whole one does.
    maplib::Bytes table;
    const auto start_of = [&](uint32_t c) { return c + 1 == n ? 0 : entry_at[n - 1 - c] - 1; };
    for (uint32_t c = 0; c < n; ++c) {
        table.CompactU32(start_of(c));
        table.CompactU32(list.Size() - start_of(c));
    }
    maplib::Bytes grid;
    grid.Point({0, 0});
    grid.Point({kCell, kCell});
    grid.U16(n);
    grid.U16(1);
    grid.CompactU32(n);
    grid.Append(table);
    grid.Append(list);
    grid.Append(data);
    const maplib::Map map = MapOver({0, 0}, {kCell, static_cast<int32_t>(n) * kCell});
    std::vector<uint8_t> bytes = Write({GridCategory(), point}, {OneEmptyCell(map)});
    return WithSection(bytes, 4, DirectoryNamingOneRecord(1, MapRecord(map, grid)));
}

std::vector<uint8_t> ManyEntriesOneOutline(size_t size) {
    // Half the file for the outline (eight bytes a point), a quarter for
    // the entries naming the record (two bytes each).
    const uint32_t points = static_cast<uint32_t>(std::max<size_t>(size / 16, 2));
    const uint32_t entries = static_cast<uint32_t>(std::max<size_t>(size / 8, 2));
    maplib::Map map = SquareMap(1);
    for (uint32_t k = 0; k < points; ++k) {
        map.outline.push_back({static_cast<int32_t>(k % kCell), static_cast<int32_t>(k / kCell)});
    }
    maplib::Bytes empty_grid;
    empty_grid.Point({0, 0});
    empty_grid.Point({kCell, kCell});
    empty_grid.U16(1);
    empty_grid.U16(1);
    empty_grid.CompactU32(1);
    empty_grid.CompactU32(0);
    empty_grid.CompactU32(0);
    std::vector<uint8_t> bytes = Write({SquareMap(1)});
    return WithSection(bytes, 4, DirectoryNamingOneRecord(entries, MapRecord(map, empty_grid)));
}

std::vector<uint8_t> SameNamedCategories(size_t size) {
    // Blocks of six bytes that differ in their last two, and names of eight:
    // about thirty bytes a category.
    const uint32_t count = std::clamp<uint32_t>(static_cast<uint32_t>(size / 30), 2, 30000);
    std::vector<maplib::Category> categories = {GridCategory()};
    for (uint32_t c = 0; c < count; ++c) {
        maplib::Category same;
        same.table_name = "SAMENAME";
        same.raw_block = {1, 0, 0, 0, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
        categories.push_back(same);
    }
    return Write(categories, {SquareMap(1)});
}

std::vector<uint8_t> OneBlockManyCategories(size_t size) {
    // Half the file for one point category's block (a template with long
    // names, then bytes no reader takes), half for categories of one-byte
    // names and blocks (about fifteen bytes each) made to name it.
    maplib::Category big = PointCategory("BIG", false);
    big.major = std::string(300, 'M');
    big.minor = std::string(300, 'N');
    maplib::Bytes block = maplib::WriteCategoryBlock(big);
    big.raw_block = block.data;
    big.raw_block.resize(std::max<size_t>(size / 2, block.Size()), 0);
    const uint32_t count = std::clamp<uint32_t>(static_cast<uint32_t>(size / 30), 1, 30000);
    std::vector<maplib::Category> categories = {GridCategory(), big};
    for (uint32_t c = 0; c < count; ++c) {
        maplib::Category small;
        small.table_name = "c";
        small.raw_block = {0};
        categories.push_back(small);
    }
    std::vector<uint8_t> bytes = Write(categories, {SquareMap(1)});
    const std::vector<TableEntry> table = CategoryTable(bytes);
    for (size_t c = 2; c < table.size(); ++c) {
        PutU32(bytes, table[c].offset_at, table[1].offset);
        PutU32(bytes, table[c].offset_at + 4, table[1].size);
    }
    return bytes;
}

std::vector<uint8_t> OverlappingBlocks(size_t size) {
    // As OneBlockManyCategories, each category's block starting a byte
    // further into the large one.
    std::vector<uint8_t> bytes = OneBlockManyCategories(size);
    const std::vector<TableEntry> table = CategoryTable(bytes);
    for (size_t c = 2; c < table.size(); ++c) {
        const uint32_t into = static_cast<uint32_t>(std::min<size_t>(c - 1, table[1].size - 1));
        PutU32(bytes, table[c].offset_at, table[1].offset + into);
        PutU32(bytes, table[c].offset_at + 4, table[1].size - into);
    }
    return bytes;
}

// A map of one empty cell over a square of `extent` units from the origin,
// whose layer 100 the categories below are drawn in.
maplib::Map OneCellSquare(int32_t extent) {
    return OneEmptyCell(MapOver({0, 0}, {extent, extent}));
}

// The length of the long texts of a library of about `size` bytes: as long
// as a library's text can be, or an eighth of the file.
size_t LongTextLength(size_t size, size_t share = 8) {
    return std::clamp<size_t>(size / share, 16, 999);
}

// The texts and features of a map of one cell drawn in layer 100, with its
// grid record written by hand: the category's features one after another in
// one entry.
std::vector<uint8_t> OneCellOfFeatures(const std::vector<maplib::Category>& categories, int32_t extent,
                                       const std::vector<maplib::Feature>& features,
                                       const std::function<void(maplib::Library&)>& more) {
    maplib::Map map = OneCellSquare(extent);
    map.root.cells[0].entries = {{.category = 1, .features = features}};
    return Write(categories, {map}, more);
}

// A line category of layer 100 that the searches take part in, whose
// features carry `feature_mask` and its geometry, drawn with `style`.
maplib::Category LineCategory(const std::string& table_name, uint16_t feature_mask, maplib::DrawStyle style = {}) {
    maplib::Category line;
    line.table_name = table_name;
    line.klass = maplib::kLine;
    line.major = "Line";
    line.minor = table_name;
    line.layer = 100;
    line.second_layer = 100;
    line.flags = 7;
    line.feature_mask = static_cast<uint16_t>(feature_mask | 0x020);
    line.prototype_fields = 0x010;
    line.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::DrawStyle> rule;
    rule.upper_scale = 1e6;
    rule.lower_scale = 0;
    rule.part = style;
    line.prototype.line_rules = {rule};
    return line;
}

std::vector<uint8_t> RepeatedRoadName(size_t size) {
    // One line from corner to corner through the centre, whose road-name
    // list names road name 0, of two long texts, once for every byte left.
    constexpr int32_t kExtent = 1000;
    const size_t length = LongTextLength(size);
    const size_t left = size > 2 * length + 700 ? size - 2 * length - 700 : 16;
    maplib::Feature line;
    line.road_names.assign(left, 0);
    line.vertices.positions = {{0, 0}, {kExtent / 2, kExtent / 2}, {kExtent, kExtent}};
    return OneCellOfFeatures({GridCategory(), LineCategory("ROAD", 0x004)}, kExtent, {line}, [&](maplib::Library& lib) {
        lib.road_names = {{.first = std::string(length, 'R'), .second = std::string(length, 'S')}};
    });
}

std::vector<uint8_t> LongTextIndexList(size_t size) {
    // Three places, at the centre and at two corners, whose names are
    // composed from text-index lists that name text 0, a long one, once for
    // every three bytes left.
    constexpr int32_t kExtent = 1000;
    const size_t length = LongTextLength(size);
    const size_t left = size > length + 700 ? size - length - 700 : 48;
    maplib::Category place = PointCategory("NAMED", true);
    place.feature_mask = 0x408;
    std::vector<maplib::Feature> places;
    for (const int32_t at : {kExtent / 2, 0, kExtent}) {
        maplib::Feature named;
        named.text_indexes.assign(left / 3, 0);
        named.vertices.positions = {{at, at}};
        places.push_back(named);
    }
    return OneCellOfFeatures({GridCategory(), place}, kExtent, places,
                             [&](maplib::Library& lib) { lib.texts = {std::string(length, 'T')}; });
}

std::vector<uint8_t> WidePen(size_t size) {
    // One line drawn with a pen 400 pixels wide, zigzagging across the map
    // from west to east and back, about four bytes a segment.
    constexpr int32_t kExtent = 8000;
    const size_t segments = std::max<size_t>(size > 600 ? (size - 600) / 4 : 2, 2);
    maplib::DrawStyle pen;
    pen.width = 400;
    pen.color = 12;
    maplib::Feature line;
    for (size_t k = 0; k <= segments; ++k) {
        line.vertices.positions.push_back({static_cast<int32_t>(k * kExtent / segments), k % 2 == 0 ? 0 : kExtent});
    }
    return OneCellOfFeatures({GridCategory(), LineCategory("PEN", 0, pen)}, kExtent, {line}, {});
}

std::vector<uint8_t> ManyLabels(size_t size) {
    // One place of many positions, a step apart across the map, that all
    // carry label 0: a long label text and a four-text record of long texts.
    const size_t length = LongTextLength(size, 16);
    const size_t left = size > 5 * length + 700 ? size - 5 * length - 700 : 32;
    maplib::Category place = PointCategory("LABELLED", true);
    place.feature_mask = 0x028;
    maplib::Feature labelled;
    labelled.label_number = 0;
    const auto positions = static_cast<int32_t>(std::max<size_t>(left / 2, 2));
    for (int32_t k = 0; k < positions; ++k) {
        labelled.vertices.positions.push_back({k, k});
    }
    return OneCellOfFeatures({GridCategory(), place}, positions, {labelled}, [&](maplib::Library& lib) {
        lib.label_index = {{.label_text = 0, .four_text = 0}};
        lib.label_texts = {std::string(length, 'L')};
        const std::string text(length, 'F');
        lib.four_texts = {{.texts = {text, text, text, text}}};
    });
}

std::vector<uint8_t> LinesOfOneLongRoadName(size_t bytes) {
    // Lines through the centre of the map, about sixteen bytes each, that all
    // name road name 0, of two long texts.
    constexpr int32_t kExtent = 1000;
    const size_t length = LongTextLength(bytes);
    const size_t lines = std::max<size_t>(bytes > 2 * length + 700 ? (bytes - 2 * length - 700) / 16 : 2, 2);
    std::vector<maplib::Feature> features;
    for (size_t k = 0; k < lines; ++k) {
        maplib::Feature line;
        line.road_names = {0};
        const auto at = static_cast<int32_t>(k * kExtent / lines);
        line.vertices.positions = {{at, 0}, {kExtent - at, kExtent}};
        features.push_back(line);
    }
    return OneCellOfFeatures(
        {GridCategory(), LineCategory("ROAD", 0x004)}, kExtent, features, [&](maplib::Library& lib) {
            lib.road_names = {{.first = std::string(length, 'R'), .second = std::string(length, 'S')}};
        });
}

}  // namespace

const char* CraftedShapeName(CraftedShape shape) {
    switch (shape) {
        case CraftedShape::kWellFormed:
            return "well_formed";
        case CraftedShape::kWellFormedPlaces:
            return "well_formed_places";
        case CraftedShape::kWellFormedTables:
            return "well_formed_tables";
        case CraftedShape::kSharedNestedGrid:
            return "shared_nested_grid";
        case CraftedShape::kUnreadableSharedGrid:
            return "unreadable_shared_grid";
        case CraftedShape::kTallCellsOverWideRows:
            return "tall_cells_over_wide_rows";
        case CraftedShape::kManyEntriesOneMap:
            return "many_entries_one_map";
        case CraftedShape::kUnreadableTemplate:
            return "unreadable_template";
        case CraftedShape::kPassedOverEntries:
            return "passed_over_entries";
        case CraftedShape::kManyEntriesOneOutline:
            return "many_entries_one_outline";
        case CraftedShape::kOverlappingLists:
            return "overlapping_lists";
        case CraftedShape::kSameNamedCategories:
            return "same_named_categories";
        case CraftedShape::kOneBlockManyCategories:
            return "one_block_many_categories";
        case CraftedShape::kOverlappingBlocks:
            return "overlapping_blocks";
        case CraftedShape::kWellFormedPlacesAtLevels:
            return "well_formed_places_at_levels";
        case CraftedShape::kRepeatedRoadName:
            return "repeated_road_name";
        case CraftedShape::kLongTextIndexList:
            return "long_text_index_list";
        case CraftedShape::kWidePen:
            return "wide_pen";
        case CraftedShape::kManyLabels:
            return "many_labels";
        case CraftedShape::kLinesOfOneLongRoadName:
            return "lines_of_one_long_road_name";
    }
    return "";
}

bool CraftedShapeIsWellFormed(CraftedShape shape) {
    return CraftedShapeIsBaseline(shape) || shape == CraftedShape::kWellFormedPlacesAtLevels;
}

bool CraftedShapeIsBaseline(CraftedShape shape) {
    return shape == CraftedShape::kWellFormed || shape == CraftedShape::kWellFormedPlaces ||
           shape == CraftedShape::kWellFormedTables;
}

bool CraftedShapeIsOpenedTwice(CraftedShape shape) {
    return shape == CraftedShape::kSameNamedCategories;
}

bool CraftedShapeIsRefused(CraftedShape shape) {
    return shape == CraftedShape::kOverlappingBlocks;
}

std::vector<uint8_t> CraftedLibrary(CraftedShape shape, size_t bytes) {
    switch (shape) {
        case CraftedShape::kWellFormed: {
            // A square of cells small enough for a search's first step to
            // hold it, so that every step looks at every cell.
            const size_t cells = (std::max<size_t>(bytes, 400) - 400) / 2;
            uint32_t side = 1;
            while (static_cast<size_t>(side + 1) * (side + 1) <= cells) {
                ++side;
            }
            return Write({SquareMap(side)});
        }
        case CraftedShape::kWellFormedPlaces:
            return WellFormedPlaces(bytes);
        case CraftedShape::kWellFormedTables:
            return WellFormedTables(bytes);
        case CraftedShape::kSharedNestedGrid: {
            const uint32_t n = CellsFor(bytes, 4);
            return SharedGridLibrary(n, {kCell, kCell}, static_cast<uint16_t>(n), 1, {kCell, kCell});
        }
        case CraftedShape::kUnreadableSharedGrid:
            return UnreadableSharedGrid(bytes);
        case CraftedShape::kTallCellsOverWideRows: {
            const uint32_t n = CellsFor(bytes, 4);
            const int32_t height = static_cast<int32_t>(n) * kCell;
            return SharedGridLibrary(n, {height, kCell}, 1, static_cast<uint16_t>(n), {kCell, height});
        }
        case CraftedShape::kManyEntriesOneMap:
            return ManyEntriesOneMap(bytes);
        case CraftedShape::kUnreadableTemplate:
            return UnreadableTemplate(bytes);
        case CraftedShape::kPassedOverEntries:
            return PassedOverEntries(bytes);
        case CraftedShape::kManyEntriesOneOutline:
            return ManyEntriesOneOutline(bytes);
        case CraftedShape::kOverlappingLists:
            return OverlappingLists(bytes);
        case CraftedShape::kSameNamedCategories:
            return SameNamedCategories(bytes);
        case CraftedShape::kOneBlockManyCategories:
            return OneBlockManyCategories(bytes);
        case CraftedShape::kOverlappingBlocks:
            return OverlappingBlocks(bytes);
        case CraftedShape::kWellFormedPlacesAtLevels:
            return WellFormedPlaces(bytes, kCraftedManyLevels);
        case CraftedShape::kRepeatedRoadName:
            return RepeatedRoadName(bytes);
        case CraftedShape::kLongTextIndexList:
            return LongTextIndexList(bytes);
        case CraftedShape::kWidePen:
            return WidePen(bytes);
        case CraftedShape::kManyLabels:
            return ManyLabels(bytes);
        case CraftedShape::kLinesOfOneLongRoadName:
            return LinesOfOneLongRoadName(bytes);
    }
    return {};
}

std::vector<uint8_t> WellFormedPlacesAtLevels(size_t bytes, uint8_t levels) {
    return WellFormedPlaces(bytes, levels);
}

std::vector<MapLayerEntry> LayersOf(const std::vector<CountedPtr<MapLibraryFile>>& libraries) {
    std::vector<MapLayerEntry> layers;
    for (const CountedPtr<MapLibraryFile>& library : libraries) {
        for (const MapDescriptor& map : library->maps.Records()) {
            for (const MapLayerEntry& layer : map.layers) {
                const auto known = std::find_if(layers.begin(), layers.end(), [&](const MapLayerEntry& entry) {
                    return entry.layer_code == layer.layer_code;
                });
                if (known == layers.end()) {
                    layers.push_back(layer);
                } else {
                    known->level_count = std::max(known->level_count, layer.level_count);
                }
            }
        }
    }
    std::sort(layers.begin(), layers.end(),
              [](const MapLayerEntry& a, const MapLayerEntry& b) { return a.layer_code < b.layer_code; });
    return layers;
}

}  // namespace qp::fuzzing
