// The work a load, a frame and a search do over the crafted map libraries
// (grids that many cells name, a nested grid that cannot be read, tall cells
// over rows as wide as the map, map entries that name one record, templates
// that cannot be read, lists of entries a walk passes over, many categories
// of one name or of one block), measured without a clock: the bytes the
// stream readers take and the heap held, counted where they are done (see
// fuzz/mapdb/map_work_count.h), and the cells a frame or a search looks at,
// counted by wrapping their measure at link time.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "control/graphics/canvas_ref.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/feature_layer.h"
#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/drawing/tests/drawing_fixture.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_format.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/memory/counted_heap.h"
#include "fuzz/mapdb/crafted_libraries.h"
#include "fuzz/mapdb/map_work_count.h"
#include "fuzz/mapdb/replay_searches.h"

// Counted by the wraps of base_map_layer_test.cpp (the view's tests of a
// cell) and feature_search_test.cpp (the cells of the region records read).
extern std::atomic<int64_t> g_view_tests;
extern std::atomic<int64_t> g_grid_cells_read;

// This program is linked with the linker wrapping the measure of a grid's
// cell, the reader of a category entry, the end of a canvas's polygon layer
// and the lines a canvas draws (see CMakeLists.txt).
std::atomic<int64_t> g_grid_cells_measured{0};
std::atomic<int64_t> g_category_entries_read{0};
std::atomic<int64_t> g_polygon_layers_ended{0};
std::atomic<int64_t> g_pen_pixels{0};
// The rectangle is four 32-bit values, returned as a C struct of them is.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" qp::MRect __real__ZN2qp12GridCellRectERKNS_10RegionNodeEll(const qp::RegionNode& node, int64_t row,
                                                                       int64_t column);
extern "C" qp::MRect __wrap__ZN2qp12GridCellRectERKNS_10RegionNodeEll(const qp::RegionNode& node, int64_t row,
                                                                       int64_t column) {
    ++g_grid_cells_measured;
    return __real__ZN2qp12GridCellRectERKNS_10RegionNodeEll(node, row, column);
}
extern "C" qp::BinaryStream* __real__ZN2qp17ReadCategoryEntryERNS_12BinaryStreamERNS_13CategoryEntryE(
    qp::BinaryStream& s, qp::CategoryEntry& entry);
extern "C" qp::BinaryStream* __wrap__ZN2qp17ReadCategoryEntryERNS_12BinaryStreamERNS_13CategoryEntryE(
    qp::BinaryStream& s, qp::CategoryEntry& entry) {
    ++g_category_entries_read;
    return __real__ZN2qp17ReadCategoryEntryERNS_12BinaryStreamERNS_13CategoryEntryE(s, entry);
}
extern "C" void __real__ZN2qp9CanvasRef15EndPolygonLayerEv(qp::CanvasRef* canvas);
extern "C" void __wrap__ZN2qp9CanvasRef15EndPolygonLayerEv(qp::CanvasRef* canvas) {
    ++g_polygon_layers_ended;
    __real__ZN2qp9CanvasRef15EndPolygonLayerEv(canvas);
}
// The pixels a line's pen covers as the canvas draws it: its length times
// the pen's width (the canvas's for a wide pen, which a thin, double or
// triple line leaves as it was), and a wide pen's disc at each end.
extern "C" void __real__ZN2qp9CanvasRef8DrawLineEssssib(qp::CanvasRef* canvas, int16_t x1, int16_t y1, int16_t x2,
                                                        int16_t y2, int32_t style, bool clip);
extern "C" void __wrap__ZN2qp9CanvasRef8DrawLineEssssib(qp::CanvasRef* canvas, int16_t x1, int16_t y1, int16_t x2,
                                                        int16_t y2, int32_t style, bool clip) {
    if (const qp::GRCanvas* drawn = canvas->Canvas(); drawn != nullptr) {
        const bool wide = style == qp::kLineStyleWide || style == qp::kLineStyleTickedWide;
        const int64_t width = wide ? std::max<int64_t>(drawn->state.line_width, 1)
                              : style == qp::kLineStyleTriple || style == qp::kLineStylePatternedTriple ? 3
                              : style == qp::kLineStyleDouble || style == qp::kLineStylePatternedDouble ? 2
                                                                                                        : 1;
        const int64_t length = std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
        g_pen_pixels += length * width + (style == qp::kLineStyleWide ? 2 * width * width : 0);
    }
    __real__ZN2qp9CanvasRef8DrawLineEssssib(canvas, x1, y1, x2, y2, style, clip);
}

namespace qp::fuzzing {
// The shape by its name in RapidCheck's reports.
inline void showValue(CraftedShape shape, std::ostream& os) {
    os << CraftedShapeName(shape);
}
}  // namespace qp::fuzzing

namespace qp::testing {
namespace {

// The middle of a rectangle.
MPosition CentreOf(const MRect& r) {
    return {(r.MinLat + r.MaxLat) / 2, (r.MinLon + r.MaxLon) / 2};
}

using fuzzing::CraftedShape;
using fuzzing::MapWork;

constexpr int32_t kW = 160;
constexpr int32_t kH = 120;

void ResetWork() {
    g_view_tests = 0;
    g_grid_cells_read = 0;
    g_grid_cells_measured = 0;
    g_category_entries_read = 0;
    g_pen_pixels = 0;
    fuzzing::StartCountingMapWork();
}

// The work since ResetWork: what the readers took, the heap held, and the
// cells and entries looked at (each a unit of reading), and the pixels the
// pens covered (a unit for as many as a frame's budget pays a read for).
struct Work {
    MapWork counted;
    int64_t looked_at = 0;
};
Work WorkSoFar() {
    return {fuzzing::MapWorkSoFar(), g_view_tests + g_grid_cells_read + g_grid_cells_measured +
                                         g_category_entries_read + g_pen_pixels / static_cast<int64_t>(kPixelsPerRead)};
}

double CollectNothing(void*, const CountedPtr<FeatureResource>&) {
    return kTextSearchFarthest;
}

struct Cost {
    Work load;
    Work frame;
    MapReadStatus frame_status = MapReadStatus::kComplete;
    Work searches;
    MapReadStatus searches_status = MapReadStatus::kComplete;
};

class CraftedLibraryWorkTest : public DrawingTest {
public:
    // Names composed from text indexes take their texts from the service's
    // libraries, as the program's do.
    void SetUp() override {
        DrawingTest::SetUp();
        MakeRequest(kW, kH);
        texts_of_ = service.get();
        SetMapTextLookup(&LibraryText);
    }
    void TearDown() override {
        SetMapTextLookup(nullptr);
        texts_of_ = nullptr;
        DrawingTest::TearDown();
    }

    static CellString LibraryText(uint16_t library, uint32_t number, MapReadBudget& meter) {
        CellString text;
        if (texts_of_ == nullptr || library >= texts_of_->libraries.size() || !texts_of_->libraries[library] ||
            !MapLibraryReadText(*texts_of_->libraries[library], number, text, meter)) {
            return CellString();
        }
        return text;
    }
    static inline DBService* texts_of_ = nullptr;

    // The window's last frame and the service's libraries let go.
    void Forget() {
        service->windows[0].visible_maps = nullptr;
        service->windows[0].visible_map_count = 0;
        service->libraries = {};
    }

    CountedPtr<MapLibraryFile> Open(const std::vector<uint8_t>& bytes) {
        CountedPtr<MapLibraryFile> opened = MapLoaderOpenLibraryBytes(BytesOf(bytes), 3, 1, Cells("CRAFTED.qm7"));
        EXPECT_TRUE(opened);
        if (opened) {
            opened->library_index = 0;
            service->libraries = {opened};
            service->library_count = 1;
        }
        return opened;
    }

    // A whole frame of the library's rectangle: the base map (its maps, their
    // cells in view and their coverage), every layer its maps name at every
    // level, and the outlines.
    void DrawFrame(const MRect& rect) {
        MapViewSetup(request->view, rect, {kW, kH}, 0,
                     {rect.MinLat / 2 + rect.MaxLat / 2, rect.MinLon / 2 + rect.MaxLon / 2}, 1.0f);
        request->view_scale = 100;
        const std::vector<MapLayerEntry> layers = fuzzing::LayersOf(service->libraries);
        SetLayers(layers);
        service->category_drawn.clear();
        request->layer_code = 0;
        ChooseVisibleMaps(*service, *request);
        BuildCellIndex(*service, *request);
        FillMapCoverage(*service, *request);
        for (const MapLayerEntry& layer : layers) {
            request->layer_code = layer.layer_code;
            DrawFeatureLayer(*service, *request);
        }
        DrawMapOutlineLayer(*service, *request);
    }

    // The load of the library (two copies of it in one scan for the shapes
    // whose cost shows so), then a frame of the whole library, then the
    // searches of the search replay (fuzz/mapdb/replay_searches.h), over the
    // library freshly opened (nothing kept from before).
    Cost CostOf(CraftedShape shape, const std::vector<uint8_t>& bytes) {
        Cost cost;
        MapLoaderBeginScan();
        const MapBytes data = BytesOf(bytes);
        ResetWork();
        CountedPtr<MapLibraryFile> opened = MapLoaderOpenLibraryBytes(data, 3, 1, Cells("CRAFTED.qm7"));
        CountedPtr<MapLibraryFile> second;
        if (fuzzing::CraftedShapeIsOpenedTwice(shape)) {
            second = MapLoaderOpenLibraryBytes(data, 3, 2, Cells("SECOND.qm7"));
        }
        cost.load = WorkSoFar();
        EXPECT_EQ(!opened, fuzzing::CraftedShapeIsRefused(shape));
        if (!opened) {
            EXPECT_EQ(TheMapLoaderState().refused.size(), 1u);
            return cost;
        }
        service->libraries = {opened};
        if (second) {
            service->libraries.push_back(second);
        }
        service->library_count = static_cast<int16_t>(service->libraries.size());
        const MRect whole = opened->Rect();
        ResetWork();
        DrawFrame(whole);
        cost.frame = WorkSoFar();
        cost.frame_status = service->windows[0].read_status;
        EXPECT_GE(service->windows[0].visible_map_count, 1);
        service->windows[0].visible_maps = nullptr;
        service->windows[0].visible_map_count = 0;

        MapLoaderBeginScan();
        opened = Open(bytes);
        ResetWork();
        cost.searches_status = fuzzing::RunReplaySearches(*service, *opened);
        cost.searches = WorkSoFar();
        service->libraries = {};
        service->library_count = 0;
        return cost;
    }
};

// Whether this is the long run of the tests (QP_LONG_RUN set), which measures
// the crafted libraries at more sizes and level counts.
bool LongRun() {
    return std::getenv("QP_LONG_RUN") != nullptr;
}

// The larger of two works: the one of more units, and the larger heaps.
Work Larger(const Work& a, const Work& b) {
    const Work& more = a.counted.bytes_read + a.looked_at >= b.counted.bytes_read + b.looked_at ? a : b;
    return {{more.counted.bytes_read, std::max(a.counted.counted_heap, b.counted.counted_heap),
             std::max(a.counted.system_heap, b.counted.system_heap), std::max(a.counted.heap_taken, b.counted.heap_taken)},
            more.looked_at};
}

std::string Show(const Work& work) {
    char text[200];
    std::snprintf(text, sizeof text, "%lld read, %lld counted heap, %lld system heap, %lld looked at, %lld heap taken",
                  static_cast<long long>(work.counted.bytes_read), static_cast<long long>(work.counted.counted_heap),
                  static_cast<long long>(work.counted.system_heap), static_cast<long long>(work.looked_at),
                  static_cast<long long>(work.counted.heap_taken));
    return text;
}

// The units of work: the bytes read and the cells and entries looked at.
int64_t Units(const Work& work) {
    return work.counted.bytes_read + work.looked_at;
}

// Within `factor` times the well-formed libraries' work and system heap, and
// three times their counted heap, with room for the small fixed costs of a
// request.
void ExpectWithin(const Work& work, const Work& baseline, int64_t factor, const char* what) {
    constexpr int64_t kRoom = 64 << 10;
    constexpr int64_t kCountedHeapFactor = 3;
    EXPECT_LE(Units(work), factor * Units(baseline) + kRoom)
        << what << ": " << Show(work) << "; well-formed: " << Show(baseline);
    EXPECT_LE(work.counted.counted_heap, kCountedHeapFactor * baseline.counted.counted_heap + kRoom)
        << what << ": " << Show(work) << "; well-formed: " << Show(baseline);
    EXPECT_LE(work.counted.system_heap, factor * baseline.counted.system_heap + kRoom)
        << what << ": " << Show(work) << "; well-formed: " << Show(baseline);
}

// Each crafted shape, at sizes from 1 KB to 262 KB, costs a load, a frame
// and the searches of the search replay no more than a small factor of what
// the most a well-formed library of one level of the same size costs them
// (one of empty cells, one of cells of named places, one of many categories
// and maps), counted in units of work and in the heap held: the pieces of
// work the benchmark times at every size. Where that is less than the shape
// asks for, the reading ends with its budget spent and says so. A well-formed
// library of more levels is read whole. The two largest sizes are measured in
// the long run.
TEST_F(CraftedLibraryWorkTest, EachShapeCostsALoadAFrameAndSearchesWithinASmallFactorOfAWellFormedLibrary) {
    constexpr int64_t kFactor = 6;
    std::vector<size_t> sizes = {1024, 8192, 33792};
    if (LongRun()) {
        sizes.insert(sizes.end(), {133120, 262144});
    }
    for (const size_t size : sizes) {
        Cost baseline;
        for (const CraftedShape shape : fuzzing::kCraftedShapes) {
            if (!fuzzing::CraftedShapeIsWellFormed(shape)) {
                continue;
            }
            const std::vector<uint8_t> plain = fuzzing::CraftedLibrary(shape, size);
            EXPECT_GE(plain.size(), size - size / 4) << fuzzing::CraftedShapeName(shape);
            const Cost cost = CostOf(shape, plain);
            EXPECT_EQ(cost.frame_status, MapReadStatus::kComplete) << fuzzing::CraftedShapeName(shape) << size;
            EXPECT_EQ(cost.searches_status, MapReadStatus::kComplete) << fuzzing::CraftedShapeName(shape) << size;
            if (fuzzing::CraftedShapeIsBaseline(shape)) {
                baseline.load = Larger(baseline.load, cost.load);
                baseline.frame = Larger(baseline.frame, cost.frame);
                baseline.searches = Larger(baseline.searches, cost.searches);
            }
        }
        ASSERT_GT(baseline.frame.counted.bytes_read, 0);
        ASSERT_GT(baseline.searches.counted.bytes_read, 0);
        for (const CraftedShape shape : fuzzing::kCraftedShapes) {
            if (fuzzing::CraftedShapeIsWellFormed(shape)) {
                continue;
            }
            const std::vector<uint8_t> bytes = fuzzing::CraftedLibrary(shape, size);
            SCOPED_TRACE(std::string(fuzzing::CraftedShapeName(shape)) + " of " + std::to_string(bytes.size()) +
                         " bytes");
            EXPECT_LE(bytes.size(), size + size / 4 + 512);
            Cost cost = CostOf(shape, bytes);
            // Two libraries are measured against two well-formed ones.
            const int64_t copies = fuzzing::CraftedShapeIsOpenedTwice(shape) ? 2 : 1;
            ExpectWithin(cost.load, baseline.load, copies * kFactor, "load");
            ExpectWithin(cost.frame, baseline.frame, kFactor, "frame");
            ExpectWithin(cost.searches, baseline.searches, kFactor, "searches");
        }
    }
}

// A well-formed library is drawn whole, and nothing is told of it, whatever
// the number of levels its map's layer and its category are drawn at: each
// level after the first goes over the lists and blocks the first one read,
// paid for once in the frame, and pays for what it draws. A frame draws
// every place at every level, so that the level counts are a few from the
// fewest to the most the format holds (one byte); the long run takes every
// one of them at the smaller sizes.
TEST_F(CraftedLibraryWorkTest, AWellFormedLibraryIsDrawnWholeAtEveryLevelCount) {
    const bool every = LongRun();
    const auto counts = [&](size_t size) -> std::vector<uint8_t> {
        if (every && size <= 8192) {
            std::vector<uint8_t> levels;
            for (int l = 1; l <= 255; ++l) {
                levels.push_back(static_cast<uint8_t>(l));
            }
            return levels;
        }
        if (every || size == 1024) {
            return {1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 64, 128, 255};
        }
        if (size == 8192) {
            return {1, 2, 5, 8};
        }
        return size < 262144 ? std::vector<uint8_t>{1, 5, 8} : std::vector<uint8_t>{1, 5};
    };
    for (const size_t size : {1024u, 8192u, 33792u, 133120u, 262144u}) {
        for (const uint8_t levels : counts(size)) {
            SCOPED_TRACE(std::to_string(levels) + " levels, about " + std::to_string(size) + " bytes");
            CountedPtr<MapLibraryFile> opened = Open(fuzzing::WellFormedPlacesAtLevels(size, levels));
            ASSERT_TRUE(opened);
            DrawFrame(opened->Rect());
            EXPECT_EQ(service->windows[0].read_status, MapReadStatus::kComplete);
            CellString notice;
            EXPECT_EQ(service->TakeMapNotice(notice), kDBNoSuchLibrary) << Text(notice);
            service->windows[0].visible_maps = nullptr;
            service->windows[0].visible_map_count = 0;
            service->windows[0].frame_readings.clear();
            service->libraries = {};
        }
    }
}

// The work of the frames of the map cell index replay over the library
// (fuzz/mapdb/replay_searches.h), freshly opened.
Work ReplayFramesWork(const std::vector<uint8_t>& bytes) {
    MapLoaderBeginScan();
    CountedPtr<MapLibraryFile> opened = MapLoaderOpenLibraryBytes(BytesOf(bytes), 3, 1, Cells("CRAFTED.qm7"));
    if (!opened) {
        return {};
    }
    ResetWork();
    {
        DBService service;
        service.libraries = {opened};
        service.library_count = 1;
        fuzzing::ShowInReplayViews(service, *opened);
    }
    const Work work = WorkSoFar();
    MapLoaderBeginScan();
    return work;
}

// Each crafted shape costs the frames of the cell index replay (the maps
// chosen, their cells indexed and their coverage filled, over a few views)
// no more than three times what the most a well-formed library of one level
// of the same size costs them, in units of work and in heap: besides the
// bytes read and the cells looked at, each byte of heap taken (made, written
// and given back) is work, a unit for every word.
TEST_F(CraftedLibraryWorkTest, EachShapeCostsTheCellIndexReplaysFramesWithinThreeTimesAWellFormedLibrary) {
    constexpr int64_t kFactor = 3;
    std::vector<size_t> sizes = {8192, 33792};
    if (LongRun()) {
        sizes.insert(sizes.end(), {133120, 262144});
    }
    const auto units = [](const Work& work) { return Units(work) + work.counted.heap_taken / 8; };
    for (const size_t size : sizes) {
        Work baseline;
        for (const CraftedShape shape : fuzzing::kCraftedShapes) {
            if (fuzzing::CraftedShapeIsBaseline(shape)) {
                const Work work = ReplayFramesWork(fuzzing::CraftedLibrary(shape, size));
                if (units(work) > units(baseline)) {
                    baseline = work;
                }
            }
        }
        ASSERT_GT(units(baseline), 0);
        for (const CraftedShape shape : fuzzing::kCraftedShapes) {
            if (fuzzing::CraftedShapeIsWellFormed(shape)) {
                continue;
            }
            const Work work = ReplayFramesWork(fuzzing::CraftedLibrary(shape, size));
            EXPECT_LE(units(work), kFactor * units(baseline))
                << fuzzing::CraftedShapeName(shape) << " of about " << size << ": " << Show(work)
                << "; well-formed: " << Show(baseline);
        }
    }
}

// A walk over every feature of a library reads a grid that many cells name,
// and one that cannot be read, at a cost that follows the file's size.
TEST_F(CraftedLibraryWorkTest, EachShapeCostsAWalkOverItsFeaturesWithinASmallFactorOfAWellFormedLibrary) {
    constexpr int64_t kFactor = 20;
    for (const size_t size : {4096u, 16384u, 65536u}) {
        const auto walk = [&](CraftedShape shape) {
            CountedPtr<MapLibraryFile> opened = Open(fuzzing::CraftedLibrary(shape, size));
            fuzzing::StartCountingMapWork();
            if (opened) {
                (void)MapLibraryWalkFeatures(*opened, [](const MapFeatureVisit&) { return true; });
            }
            service->libraries = {};
            return fuzzing::MapWorkSoFar().bytes_read;
        };
        int64_t baseline = 0;
        for (const CraftedShape shape : fuzzing::kCraftedShapes) {
            if (fuzzing::CraftedShapeIsWellFormed(shape)) {
                baseline = std::max(baseline, walk(shape));
            }
        }
        ASSERT_GT(baseline, 0);
        for (const CraftedShape shape : fuzzing::kCraftedShapes) {
            if (!fuzzing::CraftedShapeIsRefused(shape)) {
                EXPECT_LE(walk(shape), kFactor * baseline) << fuzzing::CraftedShapeName(shape) << " of about " << size;
            }
        }
    }
}

// A map record that many entries of the map table name is one map's area:
// the coverage paints it once, not once for each entry (each end of a polygon
// layer paints all it holds so far again).
TEST_F(CraftedLibraryWorkTest, TheCoverageOfAMapRecordThatManyEntriesNameIsPaintedOnce) {
    for (const CraftedShape shape : {CraftedShape::kManyEntriesOneOutline, CraftedShape::kManyEntriesOneMap}) {
        SCOPED_TRACE(fuzzing::CraftedShapeName(shape));
        CountedPtr<MapLibraryFile> opened = Open(fuzzing::CraftedLibrary(shape, 8192));
        ASSERT_TRUE(opened);
        const MRect whole = opened->Rect();
        MapViewSetup(request->view, whole, {kW, kH}, 0,
                     {whole.MinLat / 2 + whole.MaxLat / 2, whole.MinLon / 2 + whole.MaxLon / 2}, 1.0f);
        request->view_scale = 100;
        SetLayers(fuzzing::LayersOf(service->libraries));
        ChooseVisibleMaps(*service, *request);
        const MapWindowState& window = service->windows[0];
        std::vector<uint32_t> records;
        for (int32_t k = 0; k < window.visible_map_count; ++k) {
            records.push_back(opened->maps.RecordOf(window.visible_maps[k].map_index));
        }
        std::sort(records.begin(), records.end());
        records.erase(std::unique(records.begin(), records.end()), records.end());
        ASSERT_GT(window.visible_map_count, 10) << "entries in view";
        g_polygon_layers_ended = 0;
        FillMapCoverage(*service, *request);
        EXPECT_EQ(g_polygon_layers_ended, static_cast<int64_t>(records.size()))
            << window.visible_map_count << " entries of " << records.size() << " records";
        service->windows[0].visible_maps = nullptr;
        service->windows[0].visible_map_count = 0;
    }
}

// A frame or a search that reads a library in part tells the user, naming
// the library's file, once while the library is open: later frames and
// searches that read it in part again add nothing.
TEST_F(CraftedLibraryWorkTest, ALibraryReadInPartIsToldOnceNamingIt) {
    const std::vector<uint8_t> bytes = fuzzing::CraftedLibrary(CraftedShape::kPassedOverEntries, 33792);
    CountedPtr<MapLibraryFile> opened = Open(bytes);
    ASSERT_TRUE(opened);
    const MRect whole = opened->Rect();
    const MPosition centre = CentreOf(whole);
    CellString notice;
    EXPECT_EQ(service->TakeMapNotice(notice), kDBNoSuchLibrary) << "nothing to tell yet";
    for (int frame = 0; frame < 2; ++frame) {
        DrawFrame(whole);
        EXPECT_EQ(service->windows[0].read_status, MapReadStatus::kBudgetSpent);
        if (frame == 0) {
            ASSERT_EQ(service->TakeMapNotice(notice), 0);
            EXPECT_EQ(Text(notice),
                      "The map library CRAFTED.qm7 is drawn in part: it asks for more work than its size allows");
        }
        EXPECT_EQ(service->TakeMapNotice(notice), kDBNoSuchLibrary) << "told once, frame " << frame;
    }
    for (int search = 0; search < 2; ++search) {
        CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
        {
            RecursiveLockGuard guard(service->library_lock);
            SearchFeaturesByText(*service, *request, RPositionFromMPosition(centre), centre, CellString(), CellString(),
                                 CellString(), 0, &CollectNothing, nullptr);
        }
        EXPECT_EQ(request->search.read_status, MapReadStatus::kBudgetSpent);
        request->search = FeatureSearchState();
        if (search == 0) {
            ASSERT_EQ(service->TakeMapNotice(notice), 0);
            EXPECT_EQ(Text(notice),
                      "A search read the map library CRAFTED.qm7 in part: it asks for more work than its size allows");
        }
        EXPECT_EQ(service->TakeMapNotice(notice), kDBNoSuchLibrary) << "told once, search " << search;
    }
    service->windows[0].visible_maps = nullptr;
    service->windows[0].visible_map_count = 0;
    service->libraries = {};
}

// A frame of tall thin cells that all name one grid of rows as wide as the
// map ends once its budget is spent: it keeps every cell of the map's grid
// and the rows of the nested grid read until then, and says so.
TEST_F(CraftedLibraryWorkTest, AFrameThatSpendsItsBudgetKeepsWhatItReadAndSaysSo) {
    CountedPtr<MapLibraryFile> opened =
        Open(fuzzing::CraftedLibrary(CraftedShape::kTallCellsOverWideRows, 16384));
    ASSERT_TRUE(opened);
    const MRect whole = opened->Rect();
    MapViewSetup(request->view, whole, {kW, kH}, 0, CentreOf(whole), 1.0f);
    request->view_scale = 100;
    ChooseVisibleMaps(*service, *request);
    BuildCellIndex(*service, *request);
    const MapWindowState& window = service->windows[0];
    EXPECT_EQ(window.read_status, MapReadStatus::kBudgetSpent);
    ASSERT_EQ(window.visible_map_count, 1);
    const VisibleMap& map = window.visible_maps[0];
    const uint16_t n = map.cell_count;
    EXPECT_GT(n, 3000);
    // The first cells hold every row; the last have none left to them.
    ASSERT_GT(n, 0);
    EXPECT_EQ(map.cells[0].sub_cell_count, n);
    EXPECT_EQ(map.cells[n - 1].sub_cell_count, 0);
    int64_t sub_cells = 0;
    for (int32_t i = 0; i < n; ++i) {
        sub_cells += map.cells[i].sub_cell_count;
    }
    EXPECT_LE(sub_cells, static_cast<int64_t>(MapHeldCellLimit(opened->Size())));

    // A frame of the same view does the same again: nothing of the last one's
    // reading changes what this one reads.
    BuildCellIndex(*service, *request);
    int64_t again = 0;
    for (int32_t i = 0; i < window.visible_maps[0].cell_count; ++i) {
        again += window.visible_maps[0].cells[i].sub_cell_count;
    }
    EXPECT_EQ(again, sub_cells);
    service->windows[0].visible_maps = nullptr;
    service->windows[0].visible_map_count = 0;
    service->libraries = {};
}

// Every block the counted heap can give taken but `room` bytes, which a
// piece of work's own small objects take, until the end of the scope.
class StarvedHeap {
public:
    explicit StarvedHeap(uint32_t room) {
        void* kept = HeapTryAllocCounted(room);
        for (uint32_t size = 1u << 26; size >= 16; size /= 2) {
            while (void* block = HeapTryAllocCounted(size)) {
                filler_.push_back(block);
            }
        }
        HeapFreeCounted(kept);
    }
    ~StarvedHeap() { Feed(); }
    StarvedHeap(const StarvedHeap&) = delete;
    StarvedHeap& operator=(const StarvedHeap&) = delete;
    // Gives the blocks back before the end of the scope.
    void Feed() {
        for (void* block : filler_) {
            HeapFreeCounted(block);
        }
        filler_.clear();
    }

private:
    std::vector<void*> filler_;
};

// When the counted heap cannot hold a frame's cells, or a search's, the
// frame or search ends without them and says so; the program goes on, and the
// next frame, with room again, reads them all.
TEST_F(CraftedLibraryWorkTest, AFrameOrSearchTheHeapCannotHoldEndsAndSaysSo) {
    const std::vector<uint8_t> bytes = fuzzing::CraftedLibrary(CraftedShape::kWellFormed, 16384);
    CountedPtr<MapLibraryFile> opened = Open(bytes);
    ASSERT_TRUE(opened);
    const MRect whole = opened->Rect();
    const MPosition centre = CentreOf(whole);
    MapViewSetup(request->view, whole, {kW, kH}, 0, centre, 1.0f);
    request->view_scale = 100;
    ChooseVisibleMaps(*service, *request);
    BuildCellIndex(*service, *request);
    ASSERT_EQ(service->windows[0].read_status, MapReadStatus::kComplete);
    const uint16_t cells = service->windows[0].visible_maps[0].cell_count;
    ASSERT_GT(cells, 1000);
    CountedPtr<DrawRequest> search = CountedNew<DrawRequest>();
    const CountedPtr<MapLibraryFile> unread = MapLoaderOpenLibraryBytes(BytesOf(bytes), 3, 1, Cells("UNREAD.qm7"));
    ASSERT_TRUE(unread);
    const auto search_status = [&] {
        search->search = FeatureSearchState();
        uint8_t found = 0;
        ResourceHandle handle;
        service->libraries = {unread};
        FindFeatureAtPosition(*service, *search, centre, Cells("A"), found, handle);
        service->libraries = {opened};
        EXPECT_EQ(found, 0);
        return search->search.read_status;
    };

    // The last frame's cells are let go first; then every block the heap
    // can give but a small one, which the request's own small objects take:
    // no grid's table nor cells fit.
    service->windows[0].visible_maps[0].cells = nullptr;
    StarvedHeap starved(16384);
    BuildCellIndex(*service, *request);
    const MapReadStatus frame_status = service->windows[0].read_status;
    const uint16_t cells_held = service->windows[0].visible_maps[0].cell_count;
    const MapReadStatus full_search = search_status();
    starved.Feed();
    EXPECT_EQ(frame_status, MapReadStatus::kOutOfMemory);
    EXPECT_EQ(cells_held, 0);
    EXPECT_EQ(full_search, MapReadStatus::kOutOfMemory);

    BuildCellIndex(*service, *request);
    EXPECT_EQ(service->windows[0].read_status, MapReadStatus::kComplete);
    EXPECT_EQ(service->windows[0].visible_maps[0].cell_count, cells);
    EXPECT_EQ(search_status(), MapReadStatus::kComplete);
    search->search = FeatureSearchState();
    service->windows[0].visible_maps = nullptr;
    service->windows[0].visible_map_count = 0;
    service->libraries = {};
}

// The name of the feature a search registered, and the handle let go.
std::string TakeFoundName(const ResourceHandle& handle) {
    CountedPtr<SharedResource> resource;
    std::string name;
    if (RMLookupResource(handle, resource) == 0) {
        if (const auto* feature = dynamic_cast<const FeatureResource*>(resource.Get()); feature != nullptr) {
            name = Text(feature->name);
        }
    }
    if (!handle.IsEmpty()) {
        TheResourceRegistry().RMReleaseHolder(handle.Slot(), handle.Sequence(), {});
    }
    return name;
}

// The name that a long list of parts composes: the list's parts, joined,
// cut at the longest name there is.
std::string CutName(const std::string& part, const std::string& separator) {
    std::string name;
    while (name.size() < static_cast<size_t>(kMapNameLimit)) {
        name += (name.empty() ? "" : separator) + part;
    }
    return name.substr(0, static_cast<size_t>(kMapNameLimit));
}

// The position search at the library's centre finds the feature named
// `name` there, reads the library whole for it and holds little of the heap.
void ExpectFoundAtTheCentre(DBService& service, const MapLibraryFile& library, const std::string& name) {
    const MRect whole = library.Rect();
    const MPosition centre = CentreOf(whole);
    CountedPtr<DrawRequest> search = CountedNew<DrawRequest>();
    uint8_t found = 0;
    ResourceHandle handle;
    ResetWork();
    FindFeatureAtPosition(service, *search, centre, Cells(name.c_str()), found, handle);
    const MapWork work = fuzzing::MapWorkSoFar();
    EXPECT_EQ(found, 1);
    EXPECT_EQ(TakeFoundName(handle), name);
    EXPECT_EQ(search->search.read_status, MapReadStatus::kComplete);
    EXPECT_LE(work.counted_heap, 64 << 10);
    search->search = FeatureSearchState();
}

// A line whose road-name list names one road name of two long texts once
// for every byte of the file: the search that finds it composes its name as
// long as a name can be, and no longer, and holds little of the heap for it.
TEST_F(CraftedLibraryWorkTest, ALongRoadNameListComposesANameCutAtItsLength) {
    constexpr size_t kSize = 2048;
    CountedPtr<MapLibraryFile> opened = Open(fuzzing::CraftedLibrary(CraftedShape::kRepeatedRoadName, kSize));
    ASSERT_TRUE(opened);
    // Road names of texts of an eighth of the file each.
    ExpectFoundAtTheCentre(*service, *opened, CutName(std::string(256, 'R') + " " + std::string(256, 'S'), ", "));
    service->libraries = {};
}

// Places whose names are composed from text-index lists that name one long
// text once for every few bytes of the file: a frame and a search compose
// each name once, in time that follows its length, cut as long as a name can
// be, and pay for it.
TEST_F(CraftedLibraryWorkTest, ALongTextIndexListComposesANameCutAtItsLength) {
    constexpr size_t kSize = 2048;
    CountedPtr<MapLibraryFile> opened = Open(fuzzing::CraftedLibrary(CraftedShape::kLongTextIndexList, kSize));
    ASSERT_TRUE(opened);
    // Texts of an eighth of the file.
    ExpectFoundAtTheCentre(*service, *opened, CutName(std::string(256, 'T'), " "));

    // The frame composes the three places' labels: what it reads of the texts
    // for them is paid for, and a name's texts past its length are not read.
    ResetWork();
    DrawFrame(opened->Rect());
    EXPECT_LE(fuzzing::MapWorkSoFar().bytes_read, static_cast<int64_t>(MapFrameReadBudget(opened->Size())));
    EXPECT_LE(fuzzing::MapWorkSoFar().counted_heap, 64 << 10);
    Forget();
}

// A line drawn with a pen as wide as a style can ask for: a frame pays for
// the pixels its pens cover before it draws them, and draws no more than its
// budget pays for; it ends with its budget spent, and says so.
TEST_F(CraftedLibraryWorkTest, AFramePaysForThePixelsItsPensCover) {
    CountedPtr<MapLibraryFile> opened = Open(fuzzing::CraftedLibrary(CraftedShape::kWidePen, 33792));
    ASSERT_TRUE(opened);
    ResetWork();
    DrawFrame(opened->Rect());
    EXPECT_EQ(service->windows[0].read_status, MapReadStatus::kBudgetSpent);
    EXPECT_LE(g_pen_pixels.load(), static_cast<int64_t>(MapFrameReadBudget(opened->Size()) * kPixelsPerRead));
    CellString notice;
    EXPECT_EQ(service->TakeMapNotice(notice), 0);
    WritePng("crafted_wide_pen");
    Forget();
}

// A place of many positions that all carry one label of long texts: a text
// search reads the label for each position it offers on its own meter, and
// reads about its budget (the bytes of the blocks it paid for as a whole are
// read again by later steps), no more; it ends with its budget spent.
TEST_F(CraftedLibraryWorkTest, ASearchPaysForTheLabelsItReads) {
    CountedPtr<MapLibraryFile> opened = Open(fuzzing::CraftedLibrary(CraftedShape::kManyLabels, 8192));
    ASSERT_TRUE(opened);
    const MRect whole = opened->Rect();
    const MPosition centre = CentreOf(whole);
    CountedPtr<DrawRequest> search = CountedNew<DrawRequest>();
    ResetWork();
    {
        RecursiveLockGuard guard(service->library_lock);
        SearchFeaturesByText(*service, *search, RPositionFromMPosition(centre), centre, CellString(), CellString(),
                             CellString(), 0, &CollectNothing, nullptr);
    }
    EXPECT_EQ(search->search.read_status, MapReadStatus::kBudgetSpent);
    EXPECT_LE(fuzzing::MapWorkSoFar().bytes_read, 2 * static_cast<int64_t>(MapSearchReadBudget(opened->Size())));
    search->search = FeatureSearchState();
    service->libraries = {};
}

// Many lines of one road, whose road name is long, through one point: a
// position search there composes the name of each, reading that road name
// for each on its own meter, and reads about its budget, no more.
TEST_F(CraftedLibraryWorkTest, ASearchPaysForTheRoadNamesItReads) {
    CountedPtr<MapLibraryFile> opened = Open(fuzzing::CraftedLibrary(CraftedShape::kLinesOfOneLongRoadName, 8192));
    ASSERT_TRUE(opened);
    const MRect whole = opened->Rect();
    const MPosition centre = CentreOf(whole);
    CountedPtr<DrawRequest> search = CountedNew<DrawRequest>();
    uint8_t found = 0;
    ResourceHandle handle;
    ResetWork();
    FindFeatureAtPosition(*service, *search, centre, Cells("A"), found, handle);
    EXPECT_LE(fuzzing::MapWorkSoFar().bytes_read, 2 * static_cast<int64_t>(MapSearchReadBudget(opened->Size())));
    (void)TakeFoundName(handle);
    search->search = FeatureSearchState();
    service->libraries = {};
}

// A walk over every feature of the library that composes each one's name, as
// a tool listing the library does: whether it read the library whole.
bool WalkNamingEveryFeature(MapLibraryFile& library) {
    bool whole = true;
    const MapWalkResult walk = MapLibraryWalkFeatures(library, [&](const MapFeatureVisit& visit) {
        if (visit.category_template->klass == kCategoryPoint) {
            (void)PointFeatureNameText(*static_cast<PointFeature*>(visit.feature), *visit.meter);
        } else if (visit.category_template->klass == kCategoryLine) {
            (void)LineFeatureNameText(*static_cast<LineFeature*>(visit.feature), *visit.meter);
        }
        whole = whole && !visit.meter->Ended();
        return true;
    });
    return walk.complete && whole;
}

// When the counted heap cannot hold what a search or a walk reads and
// composes (a name of many parts, a label, a place), the work ends out of
// memory, or as it ends with room, and the program goes on: nothing a file
// holds stops it.
TEST_F(CraftedLibraryWorkTest, ASearchOrAWalkTheHeapCannotHoldEndsWithoutStoppingTheProgram) {
    for (const CraftedShape shape : {CraftedShape::kRepeatedRoadName, CraftedShape::kLongTextIndexList,
                                     CraftedShape::kManyLabels, CraftedShape::kWellFormedPlaces}) {
        SCOPED_TRACE(fuzzing::CraftedShapeName(shape));
        const std::vector<uint8_t> bytes = fuzzing::CraftedLibrary(shape, 2048);
        // The searches and the walk over the library freshly opened, with
        // room for their own small objects only (the library opened, and its
        // templates read, before), and then with room enough.
        CountedPtr<MapLibraryFile> opened = Open(bytes);
        MapReadStatus searched_starved = MapReadStatus::kComplete;
        {
            StarvedHeap starved(16384);
            searched_starved = fuzzing::RunReplaySearches(*service, *opened);
        }
        opened = Open(bytes);
        bool walked_starved = false;
        {
            StarvedHeap starved(16384);
            walked_starved = WalkNamingEveryFeature(*opened);
        }
        opened = Open(bytes);
        const MapReadStatus searched = fuzzing::RunReplaySearches(*service, *opened);
        opened = Open(bytes);
        const bool walked = WalkNamingEveryFeature(*opened);
        EXPECT_TRUE(searched_starved == MapReadStatus::kOutOfMemory || searched_starved == searched)
            << static_cast<int>(searched_starved) << " with room " << static_cast<int>(searched);
        EXPECT_TRUE(!walked_starved || walked);
        service->libraries = {};
    }
}

// What a frame of a view read: the number of cells of each visible map, the
// sub-cells of each cell, and how its reading ended; or how a search's
// reading ended.
using Reading = std::vector<int64_t>;

struct ReadingMoves {
    std::vector<uint8_t> bytes;
};

class SharedLibraryReads : public CraftedLibraryWorkTest {
public:
    void SetUp() override { CraftedLibraryWorkTest::SetUp(); }
    void TearDown() override {
        service->windows[0].visible_maps = nullptr;
        service->windows[0].visible_map_count = 0;
        service->libraries = {};
        shared = nullptr;
        CraftedLibraryWorkTest::TearDown();
    }

    // What `read` gets of the library kept across readings is what it gets
    // of the same file opened anew.
    template <typename Read>
    void ExpectAsOnAFreshOpen(const std::vector<uint8_t>& bytes, const Read& read) {
        const Reading on_shared = read(shared);
        const CountedPtr<MapLibraryFile> fresh = Open(bytes);
        RC_ASSERT(fresh);
        RC_ASSERT(on_shared == read(fresh));
    }

    // The frame of one of a few views of the library: the whole of it, its
    // western half, its northern half.
    Reading Frame(const CountedPtr<MapLibraryFile>& library, int32_t view,
                  const std::function<void()>& before_index = [] {}) {
        service->libraries = {library};
        service->library_count = 1;
        const MRect whole = library->Rect();
        const int32_t mid_lat = whole.MinLat / 2 + whole.MaxLat / 2;
        const int32_t mid_lon = whole.MinLon / 2 + whole.MaxLon / 2;
        const MRect views[] = {whole,
                               {whole.MinLat, whole.MinLon, whole.MaxLat, mid_lon},
                               {mid_lat, whole.MinLon, whole.MaxLat, whole.MaxLon}};
        const MRect& rect = views[view];
        MapViewSetup(request->view, rect, {kW, kH}, 0, {rect.MinLat / 2 + rect.MaxLat / 2, rect.MinLon / 2 + rect.MaxLon / 2},
                     1.0f);
        request->view_scale = 100;
        ChooseVisibleMaps(*service, *request);
        before_index();
        BuildCellIndex(*service, *request);
        const MapWindowState& window = service->windows[0];
        Reading reading{static_cast<int64_t>(window.read_status)};
        for (int32_t k = 0; k < window.visible_map_count; ++k) {
            const VisibleMap& map = window.visible_maps[k];
            reading.push_back(map.cell_count);
            for (int32_t i = 0; i < map.cell_count; ++i) {
                reading.push_back(map.cells[i].sub_cell_count);
            }
        }
        service->windows[0].visible_maps = nullptr;
        service->windows[0].visible_map_count = 0;
        return reading;
    }

    // The whole frame of one of those views on a fresh canvas: how its
    // reading ended and the picture it drew.
    Reading WholeFrame(const CountedPtr<MapLibraryFile>& library, int32_t view) {
        service->libraries = {library};
        service->library_count = 1;
        const MRect whole = library->Rect();
        const int32_t mid_lat = whole.MinLat / 2 + whole.MaxLat / 2;
        const int32_t mid_lon = whole.MinLon / 2 + whole.MaxLon / 2;
        const MRect views[] = {whole,
                               {whole.MinLat, whole.MinLon, whole.MaxLat, mid_lon},
                               {mid_lat, whole.MinLon, whole.MaxLat, whole.MaxLon}};
        MakeRequest(kW, kH);
        DrawFrame(views[view]);
        const Reading reading{static_cast<int64_t>(service->windows[0].read_status),
                              static_cast<int64_t>(std::hash<std::string>()(Picture()))};
        service->windows[0].visible_maps = nullptr;
        service->windows[0].visible_map_count = 0;
        return reading;
    }

    // A search at the library's centre: by position, for the nearest line,
    // or by text widening until it holds the whole world.
    Reading Search(const CountedPtr<MapLibraryFile>& library, int32_t kind) {
        service->libraries = {library};
        service->library_count = 1;
        const MRect whole = library->Rect();
        const MPosition centre{whole.MinLat / 2 + whole.MaxLat / 2, whole.MinLon / 2 + whole.MaxLon / 2};
        CountedPtr<DrawRequest> search = CountedNew<DrawRequest>();
        uint8_t found = 0;
        if (kind == 0) {
            ResourceHandle handle;
            FindFeatureAtPosition(*service, *search, centre, Cells("A"), found, handle);
        } else if (kind == 1) {
            uint16_t value = 0;
            U32List texts;
            BeginFeatureSearch(*service, *search, centre, 5000, found, value, texts);
        } else {
            RecursiveLockGuard guard(service->library_lock);
            SearchFeaturesByText(*service, *search, RPositionFromMPosition(centre), centre, CellString(), CellString(),
                                 CellString(), 0, &CollectNothing, nullptr);
        }
        const Reading reading{static_cast<int64_t>(search->search.read_status), found};
        search->search = FeatureSearchState();
        return reading;
    }

    // A library opened once, which every frame and search of a run shares.
    CountedPtr<MapLibraryFile> shared;
};

// A frame or a search reads the same of the library, and ends the same way,
// whatever frames and searches read it before, those the heap could not hold
// included: what a library keeps of its grids (readable or not) changes
// neither what a reading pays nor what it gets.
using ReadingCommand = rc::state::Command<ReadingMoves, SharedLibraryReads>;

struct FrameMove : ReadingCommand {
    int32_t view = *rc::gen::element(0, 1, 2);
    void run(const ReadingMoves& model, SharedLibraryReads& test) const override {
        test.ExpectAsOnAFreshOpen(model.bytes,
                                  [&](const CountedPtr<MapLibraryFile>& library) { return test.Frame(library, view); });
    }
    void show(std::ostream& os) const override { os << "Frame(view " << view << ")"; }
};

// A whole frame draws the same picture of the library, and its reading ends
// the same way, whatever the library keeps of its blocks from the readings
// before.
struct WholeFrameMove : ReadingCommand {
    int32_t view = *rc::gen::element(0, 1, 2);
    void run(const ReadingMoves& model, SharedLibraryReads& test) const override {
        test.ExpectAsOnAFreshOpen(
            model.bytes, [&](const CountedPtr<MapLibraryFile>& library) { return test.WholeFrame(library, view); });
    }
    void show(std::ostream& os) const override { os << "WholeFrame(view " << view << ")"; }
};

struct SearchMove : ReadingCommand {
    // The text search widens over thirty steps: it is measured above, and
    // left out here for time.
    int32_t kind = *rc::gen::element(0, 1);
    void run(const ReadingMoves& model, SharedLibraryReads& test) const override {
        test.ExpectAsOnAFreshOpen(
            model.bytes, [&](const CountedPtr<MapLibraryFile>& library) { return test.Search(library, kind); });
    }
    void show(std::ostream& os) const override { os << "Search(kind " << kind << ")"; }
};

// A frame or a search while the counted heap has no room for a grid: it ends
// out of memory, or as it ends with room (what it needed was kept), and
// leaves nothing behind that a later reading would take for the file's.
struct StarvedMove : ReadingCommand {
    bool frame = *rc::gen::element(true, false);
    void run(const ReadingMoves& model, SharedLibraryReads& test) const override {
        // The categories' templates, which every reading takes, are read
        // before: room is left for the request's own small objects only.
        for (int32_t c = 0; c < test.shared->category_count; ++c) {
            (void)MapLibraryGetCategoryTemplate(*test.shared, c);
        }
        std::unique_ptr<StarvedHeap> starved;
        const auto starve = [&] { starved = std::make_unique<StarvedHeap>(4096); };
        Reading reading;
        if (frame) {
            reading = test.Frame(test.shared, 0, starve);
        } else {
            starve();
            reading = test.Search(test.shared, 0);
        }
        starved = nullptr;
        if (reading[0] != static_cast<int64_t>(MapReadStatus::kOutOfMemory)) {
            const CountedPtr<MapLibraryFile> fresh = test.Open(model.bytes);
            RC_ASSERT(fresh);
            const Reading with_room = frame ? test.Frame(fresh, 0) : test.Search(fresh, 0);
            RC_ASSERT(reading[0] == with_room[0]);
        }
    }
    void show(std::ostream& os) const override { os << (frame ? "StarvedFrame" : "StarvedSearch"); }
};

RC_GTEST_FIXTURE_PROP(SharedLibraryReads, AReadingDoesNotDependOnTheReadingsBeforeIt, ()) {
    // The shapes whose frames spend their budgets drawing places or reading
    // grids, where what a frame pays shows in what it reads and draws, come
    // up most.
    std::vector<CraftedShape> opened;
    for (const CraftedShape shape : fuzzing::kCraftedShapes) {
        if (!fuzzing::CraftedShapeIsRefused(shape)) {
            const bool spends =
                shape == CraftedShape::kOverlappingLists || shape == CraftedShape::kUnreadableSharedGrid;
            opened.insert(opened.end(), spends ? 6 : 1, shape);
        }
    }
    const CraftedShape shape = *rc::gen::elementOf(opened);
    const size_t size = 4096;
    ReadingMoves model{fuzzing::CraftedLibrary(shape, size)};
    shared = Open(model.bytes);
    RC_ASSERT(shared);
    rc::state::check(model, *this,
                     rc::state::gen::execOneOfWithArgs<FrameMove, WholeFrameMove, SearchMove, StarvedMove>());
}

}  // namespace
}  // namespace qp::testing
