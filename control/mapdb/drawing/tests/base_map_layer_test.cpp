// The base-map layer (which maps a window shows, their cells in view, the
// area they cover), the outline layers and the message layer.
#include "control/mapdb/drawing/base_map_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/graphics/graphics_handle.h"
#include "control/graphics/tests/canvas_picture.h"
#include "control/mapdb/drawing/tests/drawing_fixture.h"
#include "control/mapdb/drawing/tests/drawing_test_support.h"
#include "control/mapdb/features/feature_resource.h"
#include "control/mapdb/library/tests/map_fixtures.h"

// This program is linked with the linker wrapping the view's test of a
// rectangle (see CMakeLists.txt): every call goes through here and is
// counted, so that a test can see how many cells a frame looks at.
std::atomic<int64_t> g_view_tests{0};
extern "C" bool __real__ZN2qp26MapViewRectOverlapsVisibleERKNS_7MapViewERKNS_5MRectE(const qp::MapView& view,
                                                                                       const qp::MRect& rect);
extern "C" bool __wrap__ZN2qp26MapViewRectOverlapsVisibleERKNS_7MapViewERKNS_5MRectE(const qp::MapView& view,
                                                                                       const qp::MRect& rect) {
    ++g_view_tests;
    return __real__ZN2qp26MapViewRectOverlapsVisibleERKNS_7MapViewERKNS_5MRectE(view, rect);
}

namespace qp::testing {
namespace {

// A map of the choice tests: its scale limits A > B > C > D.
struct MapLayout {
    float A = 1000, B = 500, C = 10, D = 1;
    uint8_t source = 0;
    uint8_t overlay = 0;
    uint8_t type = 1;
    MRect rect{-1000, -1000, 5000, 5000};
};

CountedPtr<MapLibraryFile> LibraryOf(const std::vector<MapLayout>& layouts) {
    CountedPtr<MapLibraryFile> library = CountedNew<MapLibraryFile>();
    library->south_west = {-100000, -100000};
    library->north_east = {100000, 100000};
    for (const MapLayout& layout : layouts) {
        MapDescriptor map;
        map.MapType = layout.type;
        map.MapSource = layout.source;
        map.OverlayMap = layout.overlay;
        map.south_west = {layout.rect.MinLat, layout.rect.MinLon};
        map.north_east = {layout.rect.MaxLat, layout.rect.MaxLon};
        map.ExtendedMaxScale = layout.A;
        map.NormalMaxScale = layout.B;
        map.NormalMinScale = layout.C;
        map.ExtendedMinScale = layout.D;
        library->maps.push_back(map);
    }
    return library;
}

class BaseMapLayerTest : public MapWindowDrawingTest {
protected:
    void SetLibraries(std::vector<CountedPtr<MapLibraryFile>> libraries) {
        service->libraries = std::move(libraries);
        service->library_count = static_cast<int16_t>(service->libraries.size());
    }
    // Opens the written library as the window's only one, every category
    // drawn in the layers of its first map.
    void UseDrawnLibrary(const maplib::Library& lib) {
        CountedPtr<MapLibraryFile> library =
            MapLoaderOpenLibraryBytes(BytesOf(maplib::WriteLibrary(lib)), 3, 1, Cells("GRID.qm7"));
        ASSERT_TRUE(library);
        SetLibraries({library});
        service->category_drawn = {std::vector<uint8_t>(static_cast<size_t>(library->category_count), 1)};
        service->layer_codes = library->maps[0].layers;
        service->layer_code_count = static_cast<int16_t>(service->layer_codes.size());
    }
    // The frame of the rectangle (kWidth x kHeight pixels, 100 units apart)
    // as the drawing task draws it, the base map and then these layers, its
    // pixels row after row; written as <picture>.png.
    std::vector<uint8_t> Frame(int32_t south, int32_t west, const std::vector<uint16_t>& layers,
                               const std::string& picture) {
        Clear();
        CountedPtr<DrawRequest> base = Request(0);
        const MRect rect{south, west, south + (kHeight - 1) * kUnitsPerPixel, west + (kWidth - 1) * kUnitsPerPixel};
        MapViewSetup(base->view, rect, {kWidth, kHeight}, 0,
                     {(rect.MinLat + rect.MaxLat) / 2, (rect.MinLon + rect.MaxLon) / 2}, 1.0f);
        const MapView view = base->view;
        Draw(base);
        for (const uint16_t layer : layers) {
            CountedPtr<DrawRequest> request = Request(layer);
            request->view = view;
            Draw(request);
        }
        CountedPtr<GRCanvas> drawn = FindCanvas(canvas);
        WriteCanvasPicture(*drawn, picture);
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < kHeight; ++y) {
            pixels.insert(pixels.end(), drawn->bitmap.Row(y), drawn->bitmap.Row(y) + kWidth);
        }
        return pixels;
    }
    // The (library, map) pairs of window 0's visible maps.
    std::vector<std::pair<int, int>> Visible() {
        std::vector<std::pair<int, int>> out;
        const MapWindowState& window = service->windows[0];
        for (int32_t i = 0; i < window.visible_map_count && window.visible_maps; ++i) {
            out.emplace_back(window.visible_maps[i].library_index, static_cast<int>(window.visible_maps[i].map_index));
        }
        EXPECT_EQ(service->windows[0].visible_map_count, static_cast<int16_t>(out.size()));
        return out;
    }
    // A graphics handle on the canvas, as the task makes it.
    void Bind(DrawRequest& request) {
        request.graphics = CountedNew<GraphicsHandle>(MessageAddress{});
        ASSERT_EQ(request.graphics->BindCanvas(canvas), 0);
    }
};

struct ChoiceCase {
    const char* what;
    std::vector<std::vector<MapLayout>> libraries;
    float scale;
    std::vector<std::pair<int, int>> visible;
    uint8_t over_zoomed;
};

TEST_F(BaseMapLayerTest, TheChoiceOfMapsFollowsTheirScaleRanges) {
    const std::vector<ChoiceCase> cases = {
        {"the more detailed of two in their normal range; the other base map of its source follows",
         {{{.B = 500}, {.B = 200}}}, 100, {{0, 1}, {0, 0}}, 0},
        {"equal normal maxima keep the first met, across libraries too",
         {{{.B = 500}}, {{.B = 500}}}, 100, {{0, 0}, {1, 0}}, 0},
        {"more detailed than every normal range but inside an extended one: over-zoomed",
         {{{.C = 200}}}, 100, {{0, 0}}, 1},
        {"a base map of another source is not added, even in its extended range",
         {{{.B = 500}, {.B = 800, .source = 1}}}, 100, {{0, 0}}, 0},
        {"in no extended range only the overlays whose range holds the view",
         {{{.A = 50, .B = 40, .C = 10}, {.overlay = 1}, {.A = 50, .overlay = 1}}}, 100, {{0, 1}}, 0},
        {"coarser than every normal range: the map whose range ends nearest wins",
         {{{.B = 50, .C = 10}, {.B = 80, .C = 10}}}, 100, {{0, 1}, {0, 0}}, 0},
        {"more detailed than every normal range: the map whose range ends nearest wins, over-zoomed",
         {{{.B = 300, .C = 200}, {.B = 250, .C = 150}}}, 100, {{0, 1}, {0, 0}}, 1},
        {"only map type 1 is drawn, and a base map must hold the view's centre",
         {{{.type = 2}, {.rect = {3000, 3000, 5000, 5000}}, {.B = 700}}}, 100, {{0, 2}}, 0},
        {"an overlay is taken when the view overlaps it, without a base map", {{{.overlay = 1, .rect = {0, 0, 100, 100}}}},
         100, {{0, 0}}, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CountedPtr<MapLibraryFile>> libraries;
        for (const std::vector<MapLayout>& layouts : c.libraries) {
            libraries.push_back(LibraryOf(layouts));
        }
        SetLibraries(std::move(libraries));
        service->windows[0].over_zoomed = 0;
        CountedPtr<DrawRequest> request = Request(0, 0, c.scale);
        ChooseVisibleMaps(*service, *request);
        EXPECT_EQ(Visible(), c.visible);
        EXPECT_EQ(service->windows[0].over_zoomed, c.over_zoomed);
    }
}

TEST_F(BaseMapLayerTest, TheChoiceStopsAtTwoHundredMaps) {
    std::vector<MapLayout> overlays(250, MapLayout{.overlay = 1});
    SetLibraries({LibraryOf(overlays)});
    CountedPtr<DrawRequest> request = Request(0);
    ChooseVisibleMaps(*service, *request);
    EXPECT_EQ(service->windows[0].visible_map_count, kVisibleMapLimit);
    EXPECT_EQ(service->windows[0].visible_maps[kVisibleMapLimit - 1].map_index, 199u);
}

TEST_F(BaseMapLayerTest, TheBaseMapsCoverageIsFilledAndOverlaysAreNot) {
    // Pixels 8 to 24 across, 3 to 11 down (the canvas's polygons leave out
    // their right edge but for the top and bottom rows); the overlay would
    // cover the rest.
    SetLibraries({LibraryOf({{.rect = {400, 800, 1200, 2400}}, {.overlay = 1, .rect = {0, 0, 1600, 3200}}})});
    Draw(Request(0));
    EXPECT_RASTER(Picture(), R"(
        ................................
        ................................
        ................................
        ........ccccccccccccccccc.......
        ........cccccccccccccccc........
        ........cccccccccccccccc........
        ........cccccccccccccccc........
        ........cccccccccccccccc........
        ........cccccccccccccccc........
        ........cccccccccccccccc........
        ........cccccccccccccccc........
        ........ccccccccccccccccc.......
        ................................
        ................................
        ................................
        ................................
    )");
    EXPECT_EQ(Visible(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
    EXPECT_EQ(Answers(), (std::vector<LayerAnswer>{{7, 0, 0}}));
}

TEST_F(BaseMapLayerTest, AMapAcrossTheDateLineIsFilledOnBothSides) {
    // The map runs from 200 units before the view's western edge (a world
    // away, beyond the date line) to 800 units into the view: pixels 0 to 8.
    const int32_t west = kMercatorWorldWidth / 2 - 200;
    SetLibraries({LibraryOf({{.rect = {400, west, 1200, west + 1000}}})});
    CountedPtr<DrawRequest> request = Request(0);
    MapViewSetup(request->view, {0, -kMercatorWorldWidth / 2, (kHeight - 1) * kUnitsPerPixel,
                                 -kMercatorWorldWidth / 2 + (kWidth - 1) * kUnitsPerPixel},
                 {kWidth, kHeight}, 0, {800, -kMercatorWorldWidth / 2 + 1600}, 1.0f);
    Bind(*request);
    service->windows[0].visible_maps = CountedArrayNew<VisibleMap>(1);
    service->windows[0].visible_map_count = 1;
    FillMapCoverage(*service, *request);
    request->graphics = nullptr;
    EXPECT_RASTER(Picture(), R"(
        ................................
        ................................
        ................................
        ccccccccc.......................
        cccccccc........................
        cccccccc........................
        cccccccc........................
        cccccccc........................
        cccccccc........................
        cccccccc........................
        cccccccc........................
        ccccccccc.......................
        ................................
        ................................
        ................................
        ................................
    )");
}

TEST_F(BaseMapLayerTest, ADoubledOutlinePointLiftsThePenAndBothOutlineLayersDrawAlike) {
    MapLayout layout;
    CountedPtr<MapLibraryFile> library = LibraryOf({layout});
    // Two strokes: y 13 from x 4 to 28, then y 1 from x 4 to 28; the doubled
    // point makes the step between them a jump.
    library->maps[0].outline = {{200, 400}, {200, 2800}, {200, 2800}, {1400, 400}, {1400, 2800}};
    SetLibraries({library});
    service->windows[0].layer0_drawn = 1;
    service->windows[0].window_map_options[0] = 1;
    service->windows[0].window_map_options[1] = 1;
    for (const uint16_t code : {279, 399}) {
        SCOPED_TRACE(code);
        Clear();
        Draw(Request(code));
        EXPECT_RASTER(Picture(), R"(
            ................................
            ....ooooooooooooooooooooooooo...
            ................................
            ................................
            ................................
            ................................
            ................................
            ................................
            ................................
            ................................
            ................................
            ................................
            ................................
            ....ooooooooooooooooooooooooo...
            ................................
            ................................
        )");
    }
    // Without outlines shown, or without the map shown, nothing.
    for (const auto& [map_on, outlines_on] : {std::pair{1, 0}, std::pair{0, 1}}) {
        Clear();
        service->windows[0].window_map_options[0] = static_cast<uint8_t>(map_on);
        service->windows[0].window_map_options[1] = static_cast<uint8_t>(outlines_on);
        Draw(Request(279));
        EXPECT_EQ(Picture().find('o'), std::string::npos);
    }
}

// The text of the message layer, as the canvas's own text call draws it.
std::string TextPicture(const char* text, uint8_t background) {
    CountedPtr<GRCanvas> reference = qp::test::MakeCanvas(MapWindowDrawingTest::kWidth, MapWindowDrawingTest::kHeight);
    reference->FillRect(0, 0, MapWindowDrawingTest::kWidth - 1, MapWindowDrawingTest::kHeight - 1, background);
    reference->SetFont(kMessageFont);
    reference->DrawText(5, 5, kMessageTextStyle, 0, CellStringFromText(text, -1));
    return qp::test::Picture(*reference);
}

TEST_F(BaseMapLayerTest, AnOverZoomedWindowSaysSoAtFiveFive) {
    MapWindowState& window = service->windows[0];
    window.layer0_drawn = 1;
    window.window_map_options[0] = 1;
    window.over_zoomed = 1;
    Draw(Request(1400));
    const std::string english = TextPicture("Over Zoomed", background);
    ASSERT_NE(english, TextPicture("", background)) << "the text shows in the canvas";
    EXPECT_EQ(qp::test::Picture(*FindCanvas(canvas)), english);
    EXPECT_EQ(Answers(), (std::vector<LayerAnswer>{{7, 1400, 1}}));

    // The language picks the text; one beyond the table takes the first.
    for (const auto& [language, text] : {std::pair{1u, "Sur-Zoom"}, std::pair{15u, "Over Zoomed"},
                                         std::pair{10u, "Ylizoomaus"}}) {
        SCOPED_TRACE(language);
        Clear();
        CountedPtr<DrawRequest> request = Request(1400);
        request->language = language;
        Bind(*request);
        DrawMessageLayer(*service, *request);
        request->graphics = nullptr;
        EXPECT_EQ(qp::test::Picture(*FindCanvas(canvas)), TextPicture(text, background));
    }

    // Not over-zoomed, or the map not shown: no message.
    for (const auto& [map_on, over] : {std::pair{1, 0}, std::pair{0, 1}}) {
        Clear();
        window.window_map_options[0] = static_cast<uint8_t>(map_on);
        window.over_zoomed = static_cast<uint8_t>(over);
        Draw(Request(1400));
        EXPECT_EQ(qp::test::Picture(*FindCanvas(canvas)), TextPicture("", background));
    }
}

TEST_F(BaseMapLayerTest, MarkedFeaturesInViewAreCollectedAndGoneOnesSkipped) {
    std::vector<ResourceHandle> handles;
    const std::vector<std::pair<uint32_t, MPosition>> features = {
        {kFeaturePoint, {800, 1600}},       // in view
        {kFeaturePointWithExit, {-700, 0}},  // in the enlarged bounds
        {kFeaturePoint, {10000, 1600}},     // far outside
        {kFeatureLine, {800, 1600}},        // no position of its own
    };
    for (const auto& [type, position] : features) {
        CountedPtr<FeatureResource> feature = CountedNew<FeatureResource>();
        feature->type = type;
        feature->point.position = position;
        ResourceHandle handle;
        ASSERT_EQ(RMRegisterResource(feature, handle), 0);
        handles.push_back(handle);
    }
    MarkedFeatureList list;
    list.features = handles;
    list.features.push_back(ResourceHandle());
    CountedPtr<DrawRequest> request = Request(1400);
    CollectMarkedFeatures(*request, list);
    const std::vector<ResourceHandle>& collected = request->marked_features.features;
    ASSERT_EQ(collected.size(), 2u);
    EXPECT_TRUE(ResourceHandleEqual(collected[0], handles[0]));
    EXPECT_TRUE(ResourceHandleEqual(collected[1], handles[1]));
    for (ResourceHandle& handle : handles) {
        handle.ResourceHandleRelease();
    }
}

TEST_F(BaseMapLayerTest, TheCellsInViewAreIndexedWithTheirNestedGrids) {
    CountedPtr<MapLibraryFile> library =
        MapLoaderOpenLibraryBytes(BytesOf(maplib::WriteLibrary(SampleLibrary())), 3, 1, Cells("TEST.qm7"));
    ASSERT_TRUE(library);
    SetLibraries({library});
    const MRect whole = library->Rect();
    struct Case {
        const char* what;
        MRect rect;
        uint16_t cells;
        std::vector<uint16_t> sub_cells;
    };
    const int32_t width = whole.MaxLon - whole.MinLon;
    const std::vector<Case> cases = {
        {"the whole map: both cells, the second with its nested grid", whole, 2, {0, 2}},
        {"the western part: the first cell alone", {whole.MinLat, whole.MinLon, whole.MaxLat, whole.MinLon + width / 4},
         1, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountedPtr<DrawRequest> request = Request(0, 0, 100);
        MapViewSetup(request->view, c.rect, {kWidth, kHeight}, 0,
                     {(c.rect.MinLat + c.rect.MaxLat) / 2, (c.rect.MinLon + c.rect.MaxLon) / 2}, 1.0f);
        ChooseVisibleMaps(*service, *request);
        ASSERT_EQ(service->windows[0].visible_map_count, 1);
        BuildCellIndex(*service, *request);
        const VisibleMap& map = service->windows[0].visible_maps[0];
        ASSERT_EQ(map.cell_count, c.cells);
        std::vector<uint16_t> sub_cells;
        for (int32_t i = 0; i < map.cell_count; ++i) {
            const MapCell& cell = map.cells[i];
            sub_cells.push_back(cell.sub_cell_count);
            EXPECT_GT(cell.headers_start, 0);
            EXPECT_GT(cell.headers_end, cell.headers_start);
            EXPECT_EQ(cell.read_offset, cell.headers_start);
            EXPECT_EQ(cell.at_start, 1);
            EXPECT_EQ(cell.current_layer, -1);
            EXPECT_EQ(cell.resume_offset, -1);
            for (int32_t j = 0; j < cell.sub_cell_count; ++j) {
                const MapCell& sub = cell.sub_cells[j];
                EXPECT_EQ(sub.read_offset, sub.headers_start);
                EXPECT_EQ(sub.at_start, 1);
            }
        }
        EXPECT_EQ(sub_cells, c.sub_cells);
        EXPECT_EQ(request->library.Get(), library.Get());
    }
}

// A frame of a map whose every cell names one shared nested grid looks at
// the cells of that grid that reach each cell, not at the whole grid once
// for each cell: its cost follows the file's size, not the square of it.
TEST_F(BaseMapLayerTest, AGridThatEveryCellNamesCostsAFrameInProportionToTheFilesSize) {
    std::vector<int64_t> tests;
    const std::vector<uint16_t> sizes = {128, 256, 512};
    for (const uint16_t n : sizes) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> bytes = SharedNestedGridLibrary(n);
        CountedPtr<MapLibraryFile> library = MapLoaderOpenLibraryBytes(BytesOf(bytes), 3, 1, Cells("SHARED.qm7"));
        ASSERT_TRUE(library);
        SetLibraries({library});
        const MRect whole = library->Rect();
        CountedPtr<DrawRequest> request = Request(0, 0, 100);
        MapViewSetup(request->view, whole, {kWidth, kHeight}, 0,
                     {(whole.MinLat + whole.MaxLat) / 2, (whole.MinLon + whole.MaxLon) / 2}, 1.0f);
        ChooseVisibleMaps(*service, *request);
        ASSERT_EQ(service->windows[0].visible_map_count, 1);
        g_view_tests = 0;
        BuildCellIndex(*service, *request);
        tests.push_back(g_view_tests);
        // Each cell holds the nested cells that reach it: its own column's
        // and those either side, which touch it.
        const VisibleMap& map = service->windows[0].visible_maps[0];
        ASSERT_EQ(map.cell_count, n);
        int64_t sub_cells = 0;
        for (int32_t i = 0; i < map.cell_count; ++i) {
            EXPECT_EQ(map.cells[i].sub_cell_count, i == 0 || i == n - 1 ? 2 : 3) << i;
            sub_cells += map.cells[i].sub_cell_count;
        }
        EXPECT_EQ(sub_cells, 3 * n - 2);
        EXPECT_LE(g_view_tests, 8 * static_cast<int64_t>(n)) << "cells looked at for a grid of " << n;
        SetLibraries({});
    }
    // Four times the cells, about four times the work (not sixteen).
    EXPECT_LE(tests.back(), 5 * tests.front());
}

// A grid of cells a little over ten pixels square, each with a square of land
// inset from its sides, drawn as the drawing task draws a frame (the base map,
// then the land's layer). A frame whose right or top edge lies on, just
// before or just after a cell edge shows what the frame one pixel further
// east or north shows where the two overlap: no cell in view is left out.
TEST_F(BaseMapLayerTest, FramesEndingAtACellEdgeShowWhatTheFrameOnePixelOverShows) {
    constexpr int32_t kCell = 1040;
    constexpr int32_t kInset = 160;
    constexpr uint16_t kLandLayer = 100;
    constexpr uint8_t kLand = 20;
    maplib::Library lib;
    lib.name = "Grid";
    lib.categories = {AreaCategory(kLandLayer, kLand, 0)};
    maplib::Map map = MapAtEveryScale({{kLandLayer, 1}});
    map.root.origin = {0, 0};
    map.root.cell_size = {kCell, kCell};
    map.root.columns = 12;
    map.root.rows = 6;
    for (int32_t row = 0; row < map.root.rows; ++row) {
        for (int32_t column = 0; column < map.root.columns; ++column) {
            const int32_t south = row * kCell + kInset;
            const int32_t west = column * kCell + kInset;
            const int32_t north = (row + 1) * kCell - kInset;
            const int32_t east = (column + 1) * kCell - kInset;
            maplib::Cell cell;
            cell.entries = {
                {.category = 0,
                 .features = {Ring({{south, west}, {north, west}, {north, east}, {south, east}, {south, west}})}}};
            map.root.cells.push_back(cell);
        }
    }
    map.south_west = {0, 0};
    map.north_east = {map.root.rows * kCell, map.root.columns * kCell};
    lib.south_west = map.south_west;
    lib.north_east = map.north_east;
    lib.maps = {map};
    lib.texts = {"zero"};
    UseDrawnLibrary(lib);
    const auto frame = [&](int32_t south, int32_t west, const std::string& picture) {
        return Frame(south, west, {kLandLayer}, picture);
    };
    // Right edges about the cell edge at 8 cells, the frame's middle rows
    // across three rows of cells; top edges about the edge at 5 cells.
    const int32_t offsets[] = {-90, -60, -30, -10, 0, 10, 60};
    for (const bool right : {true, false}) {
        for (const int32_t offset : offsets) {
            const std::string name = std::string("frame_") + (right ? "right_" : "top_") + std::to_string(offset + 100);
            SCOPED_TRACE(name);
            const int32_t south = right ? 2 * kCell + 900 : 5 * kCell + offset - (kHeight - 1) * kUnitsPerPixel;
            const int32_t west = right ? 8 * kCell + offset - (kWidth - 1) * kUnitsPerPixel : 2 * kCell + 900;
            const std::vector<uint8_t> here = frame(south, west, name);
            const std::vector<uint8_t> over = right ? frame(south, west + kUnitsPerPixel, name + "_east")
                                                    : frame(south + kUnitsPerPixel, west, name + "_north");
            ASSERT_EQ(here.size(), over.size());
            int land_here = 0;
            int differing = 0;
            // Pixel (x, y) of this frame is (x - 1, y) of the frame one pixel
            // east, (x, y + 1) of the one a pixel north.
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const uint8_t p = here[static_cast<size_t>(y * kWidth + x)];
                    land_here += p == kLand ? 1 : 0;
                    const int32_t ox = right ? x - 1 : x;
                    const int32_t oy = right ? y : y + 1;
                    if (ox < 0 || oy >= kHeight) {
                        continue;
                    }
                    differing += p != over[static_cast<size_t>(oy * kWidth + ox)] ? 1 : 0;
                }
            }
            EXPECT_EQ(differing, 0) << "pixels where the two frames overlap and differ";
            EXPECT_GT(land_here, kWidth * kHeight / 3);
        }
    }
}

// Areas (filled, with a coastline) and lines that reach into a frame by less
// than a pixel at one of its four edges, or lie along it: each is drawn in
// the frame's first or last column or row as the frame one pixel further out
// draws it one pixel in. The area's edge lies from on the pixel's centre to
// just short of the next one's.
TEST_F(BaseMapLayerTest, FeaturesInAFramesFirstOrLastColumnOrRowAreDrawnThere) {
    constexpr uint16_t kLandLayer = 100;
    constexpr uint16_t kLineLayer = 200;
    constexpr uint8_t kLand = 20;
    constexpr uint8_t kCoast = 30;
    constexpr uint8_t kLine = 40;
    // The frame's rectangle: lon [kWest, kEast], lat [kSouth, kNorth].
    constexpr int32_t kSouth = 10000;
    constexpr int32_t kWest = 10000;
    constexpr int32_t kNorth = kSouth + (kHeight - 1) * kUnitsPerPixel;
    constexpr int32_t kEast = kWest + (kWidth - 1) * kUnitsPerPixel;
    ASSERT_NE(background, kLand);
    ASSERT_NE(background, kCoast);
    ASSERT_NE(background, kLine);
    struct Edge {
        const char* name;
        // The step of the frame one pixel further out, in units.
        int32_t lat_step;
        int32_t lon_step;
    };
    const Edge edges[] = {{"west", 0, -kUnitsPerPixel},
                          {"east", 0, kUnitsPerPixel},
                          {"south", -kUnitsPerPixel, 0},
                          {"north", kUnitsPerPixel, 0}};
    for (const int32_t reach : {0, 30, 60, 99}) {
        for (const Edge& edge : edges) {
            const std::string name = std::string("edge_") + edge.name + "_" + std::to_string(reach);
            SCOPED_TRACE(name);
            // The area lies beyond the edge, reaching `reach` units in, across
            // rows (or columns) 4 to 8 of the frame; the line lies along the
            // edge over rows (or columns) 10 to 13.
            const bool across = edge.lon_step != 0;
            const int32_t outward = across ? edge.lon_step : edge.lat_step;
            const int32_t border = across ? (outward < 0 ? kWest : kEast) : (outward < 0 ? kSouth : kNorth);
            const int32_t inner = border - (outward < 0 ? -reach : reach);
            const int32_t outer = border + 10 * outward;
            const int32_t along_base = across ? kSouth : kWest;
            const auto at = [&](int32_t away, int32_t along) {
                return across ? maplib::Position{along_base + along * kUnitsPerPixel, away}
                              : maplib::Position{away, along_base + along * kUnitsPerPixel};
            };
            maplib::Library lib;
            lib.name = "Edges";
            lib.categories = {AreaCategory(kLandLayer, kLand, kCoast), LineCategory(kLineLayer, Thin(kLine))};
            maplib::Map map = MapAtEveryScale({{kLandLayer, 1}, {kLineLayer, 1}});
            map.south_west = {kSouth - 5000, kWest - 5000};
            map.north_east = {kNorth + 5000, kEast + 5000};
            map.root.origin = map.south_west;
            map.root.cell_size = {map.north_east.lat - map.south_west.lat, map.north_east.lon - map.south_west.lon};
            map.root.cells.resize(1);
            map.root.cells[0].entries = {
                {.category = 0,
                 .features = {Ring({at(outer, 4), at(inner, 4), at(inner, 8), at(outer, 8), at(outer, 4)})}},
                {.category = 1, .features = {Polyline({at(border, 10), at(border, 13)})}}};
            lib.south_west = map.south_west;
            lib.north_east = map.north_east;
            lib.maps = {map};
            lib.texts = {"zero"};
            UseDrawnLibrary(lib);
            const std::vector<uint16_t> layers = {kLandLayer, kLineLayer};
            const std::vector<uint8_t> here = Frame(kSouth, kWest, layers, name);
            const std::vector<uint8_t> out =
                Frame(kSouth + edge.lat_step, kWest + edge.lon_step, layers, name + "_out");
            // Pixel (x, y) of this frame is (x + dx, y + dy) of the other; y
            // runs down, latitude up.
            const int32_t dx = edge.lon_step < 0 ? 1 : (edge.lon_step > 0 ? -1 : 0);
            const int32_t dy = edge.lat_step < 0 ? -1 : (edge.lat_step > 0 ? 1 : 0);
            int differing = 0;
            int drawn_here = 0;
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const uint8_t p = here[static_cast<size_t>(y * kWidth + x)];
                    drawn_here += p == kCoast || p == kLine ? 1 : 0;
                    const int32_t ox = x + dx;
                    const int32_t oy = y + dy;
                    if (ox < 0 || ox >= kWidth || oy < 0 || oy >= kHeight) {
                        continue;
                    }
                    differing += p != out[static_cast<size_t>(oy * kWidth + ox)] ? 1 : 0;
                }
            }
            EXPECT_EQ(differing, 0) << "pixels where the two frames overlap and differ";
            EXPECT_GE(drawn_here, 4 + 5) << "the line's pixels and the coast's at least";
        }
    }
}

}  // namespace
}  // namespace qp::testing
