// Writes the crafted map libraries: the map library writer writes a library
// whose grids have the shape wanted, and the bytes are then changed as a
// crafted file can change them (cells naming one list, a count raised, map
// entries naming one record).
#include "fuzz/mapdb/crafted_libraries.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "control/mapdb/library/map_data_stream.h"
#include "control/mapdb/library/map_format.h"
#include "control/mapdb/library/map_library_file.h"
#include "tools/maplib/map_library_writer.h"

namespace qp::fuzzing {
namespace {

constexpr int32_t kCell = 100;

void Require(bool condition, const char* what) {
    if (!condition) {
        throw std::logic_error(std::string("crafted library: ") + what);
    }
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

// A library of two categories (a grid, and a point drawn in layer 100) and
// the maps.
std::vector<uint8_t> Write(std::vector<maplib::Map> maps) {
    maplib::Category grid;
    grid.table_name = "GRID";
    grid.klass = maplib::kRegion;
    grid.major = "Grid";
    maplib::Category point;
    point.table_name = "PNT";
    point.klass = maplib::kPoint;
    point.major = "Point";
    point.layer = 100;
    maplib::Library lib;
    lib.name = "Crafted";
    lib.categories = {grid, point};
    lib.south_west = maps[0].south_west;
    lib.north_east = maps[0].north_east;
    lib.maps = std::move(maps);
    lib.texts = {"zero"};
    return maplib::WriteLibrary(lib);
}

CountedPtr<MapLibraryFile> Open(const std::vector<uint8_t>& bytes) {
    MapBytes data;
    Require(MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size())), "bytes");
    MapLoaderBeginScan();
    CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(data, 3, 1, CellStringFromText("C.qm7", -1));
    MapLoaderBeginScan();
    Require(library && !library->maps.empty(), "the written library opens");
    return library;
}

// Where the region record at `position` has its cell count, and where its
// table ends.
struct RecordPlaces {
    uint32_t count_at = 0;
    uint32_t count_end = 0;
    uint32_t table_end = 0;
};
RecordPlaces PlacesOf(const MapLibraryFile& library, uint64_t position) {
    MapDataStream s(library.data);
    s.Seek(position);
    RegionNode node;
    ReadMapPoint(s, node.origin);
    ReadMapPoint(s, node.cell_size);
    ReadMapU16Pair(s, node.columns, node.rows);
    RecordPlaces places;
    places.count_at = s.Position();
    uint32_t count = 0;
    ReadCompactU32(s, count);
    places.count_end = s.Position();
    s.Seek(position);
    ReadMapRegionRecord(s, node);
    Require(!s.Bad(), "the region record reads");
    places.table_end = s.Position();
    return places;
}

// The map's grid of n cells has the first cell's list at offset 0 (one byte
// each for its offset and size) and {0, 0} for every other: every cell is
// made to name the first one's list.
void NameTheFirstListFromEveryCell(std::vector<uint8_t>& bytes, uint32_t n) {
    const CountedPtr<MapLibraryFile> library = Open(bytes);
    const RecordPlaces places = PlacesOf(*library, library->maps[0].root_position);
    const size_t others = 2 * (static_cast<size_t>(n) - 1);
    const size_t first = places.table_end - others - 2;
    Require(bytes[first] == 0x01 && (bytes[first + 1] & 1) == 1, "the first cell's entry is one byte each");
    for (size_t at = first + 2; at < first + 2 + others; at += 2) {
        Require(bytes[at] == 0x01 && bytes[at + 1] == 0x01, "the other cells are empty");
        bytes[at + 1] = bytes[first + 1];
    }
}

// The offset in the file of the grid nested in the map's first cell.
uint64_t NestedGridOfFirstCell(const MapLibraryFile& library) {
    const RecordPlaces places = PlacesOf(library, library.maps[0].root_position);
    uint32_t offset = 0;
    uint32_t size = 0;
    MapDataStream table(library.data);
    table.Seek(places.count_end);
    ReadCompactPair(table, offset, size);
    const uint64_t list = places.table_end + offset;
    MapDataStream s(library.data);
    s.Seek(list);
    uint32_t count = 0;
    ReadCompactU32(s, count);
    CategoryEntry entry;
    ReadCategoryEntry(s, entry);
    Require(!s.Bad() && count == 1, "the first cell's list");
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

std::vector<uint8_t> UnreadableSharedGrid(size_t size) {
    const uint32_t n = CellsFor(size, 4);
    std::vector<uint8_t> bytes = SharedGridLibrary(n, {kCell, kCell}, static_cast<uint16_t>(n), 1, {kCell, kCell});
    const CountedPtr<MapLibraryFile> library = Open(bytes);
    const uint64_t nested = NestedGridOfFirstCell(*library);
    const RecordPlaces places = PlacesOf(*library, nested);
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
        MapBytes data;
        Require(MapBytesFromData(data, raised.data(), static_cast<uint32_t>(raised.size())), "bytes");
        MapDataStream record(data);
        record.Seek(nested);
        RegionNode node;
        ReadMapRegionRecord(record, node);
        if (record.Bad() && node.cell_count == count) {
            return raised;
        }
    }
    Require(false, "a count whose table runs off the end");
    return {};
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

    // Every record has the same length before its grid, so an
    // entry's offset is how far its grid lies from the first one's; the table
    // is the count and the entries {offset, 0}, as the writer wrote them.
    const CountedPtr<MapLibraryFile> library = Open(bytes);
    maplib::Bytes table;
    const uint32_t maps_written = static_cast<uint32_t>(library->maps.size());
    Require(maps_written == maps.size(), "every map opens");
    table.CompactU32(maps_written);
    std::vector<size_t> offset_at;
    const uint64_t first_grid = library->maps[0].root_position;
    for (uint32_t k = 0; k < maps_written; ++k) {
        offset_at.push_back(table.Size());
        table.CompactU32(k == 0 ? 0 : static_cast<uint32_t>(library->maps[k].root_position - first_grid));
        table.CompactU32(0);
    }
    const auto found = std::search(bytes.begin(), bytes.end(), table.data.begin(), table.data.end());
    Require(found != bytes.end(), "the map table");
    const size_t base = static_cast<size_t>(found - bytes.begin());
    for (uint32_t k = 1; k < maps_written; ++k) {
        const size_t at = base + offset_at[k];
        // An offset of zero in the width the entry has.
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
    const CountedPtr<MapLibraryFile> changed = Open(bytes);
    for (const MapDescriptor& map : changed->maps) {
        Require(map.root_position == first_grid, "every entry names the first record");
    }
    return bytes;
}

}  // namespace

const char* CraftedShapeName(CraftedShape shape) {
    switch (shape) {
        case CraftedShape::kWellFormed:
            return "well_formed";
        case CraftedShape::kSharedNestedGrid:
            return "shared_nested_grid";
        case CraftedShape::kUnreadableSharedGrid:
            return "unreadable_shared_grid";
        case CraftedShape::kTallCellsOverWideRows:
            return "tall_cells_over_wide_rows";
        case CraftedShape::kManyEntriesOneMap:
            return "many_entries_one_map";
    }
    return "";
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
            const int32_t extent = static_cast<int32_t>(side) * kCell;
            maplib::Map map = MapOver({0, 0}, {extent, extent});
            map.root.origin = map.south_west;
            map.root.cell_size = {kCell, kCell};
            map.root.columns = static_cast<uint16_t>(side);
            map.root.rows = static_cast<uint16_t>(side);
            map.root.cells.resize(static_cast<size_t>(side) * side);
            return Write({map});
        }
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
    }
    return {};
}

}  // namespace qp::fuzzing
