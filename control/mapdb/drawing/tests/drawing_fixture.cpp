// Small worlds for the drawing tests.
#include "control/mapdb/drawing/tests/drawing_fixture.h"

#include <cstdlib>

#include "control/graphics/tests/canvas_picture.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/memory/counted_heap.h"

namespace qp::testing {
namespace {

// Builds the small map libraries, canvases and requests that the drawing tests run on. The free
// functions return plain descriptions of categories, maps and features; UseLibrary turns such a
// description into library bytes, opens them through the real loader and points the service's
// first window at the result. MakeRequest supplies the canvas and view separately, with the same
// pixel-to-map scale as At. SetUp has to run first because the other steps write into the service
// it creates, and TearDown drops the shared references before comparing heap use with the starting
// figure.
constexpr int32_t kWorld = 1000000;

// The grid read as the drawing's base-map layer reads it, without choosing:
// every cell, and the cells of a grid nested in a cell's first entry.
CountedPtr<MapCell> ReadCells(MapLibraryFile& lib, uint64_t position, uint16_t& count, bool nested) {
    MapReadBudget meter = MapReadBudget::Unbounded();
    MapDataStream s = lib.Read(meter);
    s.Seek(position);
    RegionNode node;
    ReadMapRegionRecord(s, node);
    EXPECT_FALSE(s.Bad());
    // Cell offsets count from the end of the region record, so this position must be taken before
    // any later Seek moves the stream.
    const uint32_t table_end = s.Position();
    count = static_cast<uint16_t>(node.cell_count);
    // An empty grid gives a null array with a count of zero, so callers must check the count
    // before indexing.
    if (count == 0) {
        return nullptr;
    }
    CountedPtr<MapCell> cells = CountedArrayNew<MapCell>(count);
    for (int32_t i = 0; i < count; ++i) {
        const RegionCell& from = node.cells[i];
        MapCell& cell = cells[i];
        // A start of -1 marks a cell without entries. Otherwise, with the table ending at 500,
        // offset 40 and size 20, the headers run from 540 to 560.
        cell.headers_start = from.size == 0 ? -1 : static_cast<int32_t>(table_end + from.offset);
        cell.headers_end = static_cast<int32_t>(table_end + from.offset + from.size);
        // Nested cells get only their header range, which limits the recursion to one level below
        // the root grid.
        if (cell.headers_start < 0 || nested) {
            continue;
        }
        s.Seek(static_cast<uint32_t>(cell.headers_start));
        uint32_t entries = 0;
        ReadCompactU32(s, entries);
        CategoryEntry first;
        ReadCategoryEntry(s, first);
        CountedPtr<CategoryTemplate> category = MapLibraryGetCategoryTemplate(lib, first.category);
        if (category && category->klass == kCategoryRegion) {
            // The entry's data offset counts from the end of this cell's headers, not from the end
            // of the table.
            cell.sub_cells = ReadCells(lib, static_cast<uint64_t>(cell.headers_end) + first.data_offset,
                                       cell.sub_cell_count, true);
        }
    }
    return cells;
}

}  // namespace

maplib::Position At(double x, double y, int32_t height) {
    // Pixel rows run down while latitude runs up, so y is flipped: with height 100, row 0 gives 99
    // * kUnitsPerPixel and row 99 gives 0. The cast comes after the multiplication, so fractional
    // pixels survive down to one map unit.
    return {static_cast<int32_t>((height - 1 - y) * kUnitsPerPixel), static_cast<int32_t>(x * kUnitsPerPixel)};
}

maplib::Category AreaCategory(uint16_t layer, uint8_t fill_color, uint8_t outline_color, int32_t pattern) {
    maplib::Category c;
    // The name follows the fill colour alone: colour 7 gives "AREA7", and two areas with the same
    // fill share a name whatever their layer or pattern.
    c.table_name = "AREA" + std::to_string(fill_color);
    c.klass = maplib::kArea;
    c.major = "Areas";
    c.minor = c.table_name;
    c.upper_scale = 1e6;
    c.layer = layer;
    c.second_layer = layer;
    c.feature_mask = 0x04;
    c.prototype_fields = 0x02;
    c.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::AreaFill> rule;
    rule.upper_scale = 1e6;
    // A negative pattern means none: bit 0x4 stays clear and the stored index falls back to 0.
    // Pattern 0 is a real choice and sets the bit.
    rule.part.fields = pattern >= 0 ? 0x7 : 0x3;
    rule.part.fill_color = fill_color;
    rule.part.outline.fields = 0x13;
    // Outline colour 0 stands for no outline here, so it gets zero width; other colours get width
    // 1.
    rule.part.outline.width = outline_color == 0 ? 0 : 1;
    rule.part.outline.color = outline_color;
    rule.part.pattern = pattern >= 0 ? static_cast<uint32_t>(pattern) : 0;
    c.prototype.area_rules = {rule};
    return c;
}

maplib::Category LineCategory(uint16_t layer, const maplib::DrawStyle& style) {
    maplib::Category c;
    c.table_name = "LINE";
    c.klass = maplib::kLine;
    c.major = "Lines";
    c.upper_scale = 1e6;
    c.layer = layer;
    c.second_layer = layer;
    c.feature_mask = 0x020;
    c.prototype_fields = 0x010;
    c.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::DrawStyle> rule;
    rule.upper_scale = 1e6;
    rule.part = style;
    c.prototype.line_rules = {rule};
    return c;
}

maplib::Category PointCategory(uint16_t layer, const maplib::PointSymbol& symbol) {
    maplib::Category c;
    c.table_name = "POINT";
    c.klass = maplib::kPoint;
    c.major = "Points";
    c.upper_scale = 1e6;
    c.layer = layer;
    c.second_layer = layer;
    c.feature_mask = 0x001 | 0x008;
    c.prototype_fields = 0x004;
    c.geometry = {.mask = 0x01, .fields = 0x10, .scale = 1};
    maplib::Rule<maplib::PointSymbol> rule;
    rule.upper_scale = 1e6;
    rule.part = symbol;
    c.prototype.point_rules = {rule};
    return c;
}

maplib::Map MapAtEveryScale(const std::vector<maplib::MapLayer>& layers) {
    maplib::Map map;
    map.resolution = 1;
    map.text = "map";
    // Only the first profile is filled. Its upper limits equal the upper scale of the category
    // builders, so the layers and the rules end at the same scale.
    map.profiles[0] = {.extended_max_scale = 1e6,
                       .normal_max_scale = 1e6,
                       .normal_min_scale = 0,
                       .extended_min_scale = 0,
                       .layers = layers};
    return map;
}

maplib::Feature Polyline(const std::vector<maplib::Position>& positions, const char* name) {
    maplib::Feature f;
    f.name = name;
    f.vertices.positions = positions;
    return f;
}

// The positions go into a single ring instead of the vertices Polyline fills, and are stored as
// given, with no closing point added.
maplib::Feature Ring(const std::vector<maplib::Position>& positions) {
    maplib::Feature f;
    f.rings.resize(1);
    f.rings[0].positions = positions;
    return f;
}

void DrawingTest::SetUp() {
    // The process keeps this host's registry and directory for good; a
    // graphics handle made once makes them.
    (void)TheResourceRegistry();
    (void)CountedNew<GraphicsHandle>(MessageAddress{});
    // Measured after the permanent objects above exist and before the service is made, so the
    // former don't count as leaks and the latter does if it survives.
    heap_before_ = HeapUsage();
    MapLoaderBeginScan();
    service = std::make_unique<DBService>();
    service->windows[0].window_map_options[0] = 1;
    service->windows[0].window_map_options[1] = 1;
}

void DrawingTest::TearDown() {
    // A test that never called MakeRequest has no request to clear.
    if (request) {
        request->graphics = nullptr;
        request->library = nullptr;
    }
    request = nullptr;
    canvas = nullptr;
    library = nullptr;
    // The service holds its own reference to the library as well as the visible cells, so it must
    // go before the heap is compared.
    service.reset();
    MapLoaderBeginScan();
    EXPECT_EQ(HeapUsage(), heap_before_) << "counted blocks leaked";
}

void DrawingTest::MakeRequest(int32_t w, int32_t h, int16_t rotate) {
    canvas = GRCanvas::Create({static_cast<uint16_t>(w), static_cast<uint16_t>(h)}, 1, 0);
    request = CountedNew<DrawRequest>();
    // The span is one less than the pixel count, matching At: for a height of 101, row 0 lies on
    // MaxLat at 100 * kUnitsPerPixel and the centre at half that.
    const MRect rect{0, 0, (h - 1) * kUnitsPerPixel, (w - 1) * kUnitsPerPixel};
    const MPosition centre{rect.MaxLat / 2, rect.MaxLon / 2};
    MapViewSetup(request->view, rect, {static_cast<int16_t>(w), static_cast<int16_t>(h)}, rotate, centre, 1.0f);
    // Read only after MapViewSetup has filled in the view.
    request->view_scale = request->view.LayeringScale;
    request->graphics = CountedNew<GraphicsHandle>(MessageAddress{});
    request->graphics->SetCanvas(canvas);
    request->map_instance = 0;
}

void DrawingTest::UseLibrary(const std::vector<maplib::Category>& categories,
                             const std::vector<maplib::CellEntry>& entries, const std::vector<maplib::MapLayer>& layers) {
    maplib::Library lib;
    lib.name = "Test";
    lib.south_west = {-kWorld, -kWorld};
    lib.north_east = {kWorld, kWorld};
    lib.categories = categories;
    lib.patterns.resize(1);
    // One byte per pixel, with 7 and 255 alternating along both rows and columns.
    lib.patterns[0] = {.name = "CHECKS", .kind = 128, .width = 2, .height = 2, .centre_x = 1, .centre_y = 1,
                       .pixels = {7, 255, 255, 7}};
    maplib::Map map = MapAtEveryScale(layers);
    map.south_west = lib.south_west;
    map.north_east = lib.north_east;
    map.root.origin = map.south_west;
    // One cell covers the whole world: from -1000000, a size of 2000000 reaches 1000000, the
    // north-east corner. All entries therefore share that cell.
    map.root.cell_size = {2 * kWorld, 2 * kWorld};
    map.root.cells.resize(1);
    map.root.cells[0].entries = entries;
    lib.maps = {map};
    lib.texts = {"zero"};
    UseLibrary(lib);
}

void DrawingTest::UseLibrary(const maplib::Library& lib) {
    library = MapLoaderOpenLibraryBytes(BytesOf(maplib::WriteLibrary(lib)), 3, 1, Cells("MAPS\\TEST.qm7"));
    // A failed open leaves only this function; the test body carries on with a null library.
    ASSERT_TRUE(library);
    service->libraries = {library};
    service->library_count = 1;
    // One flag per category, all set, so a test hides a category by clearing its flag.
    service->category_drawn = {std::vector<uint8_t>(static_cast<size_t>(library->category_count), 1)};
    // Layers are joined in map order without removing duplicates, so a layer listed by two maps
    // appears twice.
    std::vector<MapLayerEntry> table;
    for (const MapDescriptor& map : library->maps) {
        for (const MapLayerEntry& layer : map.layers) {
            table.push_back(layer);
        }
    }
    SetLayers(table);
    MapWindowState& window = service->windows[0];
    window.visible_maps = CountedArrayNew<VisibleMap>(static_cast<uint32_t>(library->maps.size()));
    window.visible_map_count = static_cast<int16_t>(library->maps.size());
    for (uint32_t k = 0; k < library->maps.size(); ++k) {
        VisibleMap& visible = window.visible_maps[static_cast<int32_t>(k)];
        // Index 0 refers to the single library placed in the service above.
        visible.library_index = 0;
        visible.map_index = k;
        visible.cells = ReadCells(*library, library->maps[k].root_position, visible.cell_count, false);
        VisibleMapResetCursors(visible);
    }
}

// Replaces the whole table and keeps the count in step, but leaves the window's cursors alone.
void DrawingTest::SetLayers(const std::vector<MapLayerEntry>& layers) {
    service->layer_codes = layers;
    service->layer_code_count = static_cast<int16_t>(layers.size());
}

// Returns the cursors to the state UseLibrary leaves them in, without reopening the library or
// reading the cells again.
void DrawingTest::ResetCursors() {
    MapWindowState& window = service->windows[0];
    for (int32_t k = 0; k < window.visible_map_count; ++k) {
        VisibleMapResetCursors(window.visible_maps[k]);
    }
}

// Needs MakeRequest first, since the canvas is dereferenced unchecked.
std::string DrawingTest::Picture() const {
    return qp::test::Picture(*canvas);
}

void DrawingTest::WritePng(const std::string& name) const {
    WriteCanvasPicture(*canvas, name);
}

void WriteCanvasPicture(const GRCanvas& canvas, const std::string& name) {
    // Without the variable the picture lands in the working directory. With it set to "out", the
    // name "roads" gives "out/roads.png".
    const char* folder = std::getenv("QP_TEST_OUTPUT");
    const std::string path = (folder != nullptr ? std::string(folder) + "/" : std::string()) + name + ".png";
    EXPECT_TRUE(qp::test::WriteCanvasPng(canvas, path)) << path;
}

}  // namespace qp::testing
