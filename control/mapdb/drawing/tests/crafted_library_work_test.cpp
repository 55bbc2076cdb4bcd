// The work a frame and a search do over the crafted map libraries (grids that
// many cells name, a nested grid that cannot be read, tall cells over rows as
// wide as the map, map entries that name one record), measured without a
// clock: the cells of the region records read, the cells looked at and the
// category entries read, each counted by wrapping its reader at link time.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/drawing/tests/drawing_fixture.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_format.h"
#include "control/mapdb/library/tests/map_fixtures.h"
#include "control/runtime/memory/counted_heap.h"
#include "fuzz/mapdb/crafted_libraries.h"

// Counted by the wraps of base_map_layer_test.cpp (the view's tests of a
// cell) and feature_search_test.cpp (the cells of the region records read).
extern std::atomic<int64_t> g_view_tests;
extern std::atomic<int64_t> g_grid_cells_read;

// This program is linked with the linker wrapping the measure of a grid's
// cell and the reader of a category entry (see CMakeLists.txt).
std::atomic<int64_t> g_grid_cells_measured{0};
std::atomic<int64_t> g_category_entries_read{0};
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

// And the reader of a compact number, of which a walk over a library's
// features reads one or more for every cell, entry and record.
std::atomic<int64_t> g_compact_numbers_read{0};
extern "C" qp::BinaryStream* __real__ZN2qp14ReadCompactU32ERNS_12BinaryStreamERj(qp::BinaryStream& s, uint32_t& v);
extern "C" qp::BinaryStream* __wrap__ZN2qp14ReadCompactU32ERNS_12BinaryStreamERj(qp::BinaryStream& s, uint32_t& v) {
    ++g_compact_numbers_read;
    return __real__ZN2qp14ReadCompactU32ERNS_12BinaryStreamERj(s, v);
}

namespace qp::testing {
namespace {

using fuzzing::CraftedShape;

constexpr int32_t kW = 160;
constexpr int32_t kH = 120;

void ResetWork() {
    g_view_tests = 0;
    g_grid_cells_read = 0;
    g_grid_cells_measured = 0;
    g_category_entries_read = 0;
}

int64_t Work() {
    return g_view_tests + g_grid_cells_read + g_grid_cells_measured + g_category_entries_read;
}

double CollectNothing(void*, const CountedPtr<FeatureResource>&) {
    return kTextSearchFarthest;
}

struct Cost {
    int64_t frame = 0;
    MapReadStatus frame_status = MapReadStatus::kComplete;
    int64_t search = 0;
    MapReadStatus search_status = MapReadStatus::kComplete;
};

class CraftedLibraryWorkTest : public DrawingTest {
public:
    void SetUp() override {
        DrawingTest::SetUp();
        MakeRequest(kW, kH);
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

    // A frame of the whole library as the base map reads it, then a text
    // search widening from its centre until it holds the whole world, each
    // over the library freshly opened (nothing kept from before).
    Cost CostOf(const std::vector<uint8_t>& bytes) {
        Cost cost;
        CountedPtr<MapLibraryFile> opened = Open(bytes);
        if (!opened) {
            return cost;
        }
        const MRect whole = opened->Rect();
        const MPosition centre{(whole.MinLat + whole.MaxLat) / 2, (whole.MinLon + whole.MaxLon) / 2};
        MapViewSetup(request->view, whole, {kW, kH}, 0, centre, 1.0f);
        request->view_scale = 100;
        ChooseVisibleMaps(*service, *request);
        EXPECT_GE(service->windows[0].visible_map_count, 1);
        ResetWork();
        BuildCellIndex(*service, *request);
        cost.frame = Work();
        cost.frame_status = service->windows[0].read_status;
        service->windows[0].visible_maps = nullptr;
        service->windows[0].visible_map_count = 0;

        opened = Open(bytes);
        CountedPtr<DrawRequest> search = CountedNew<DrawRequest>();
        ResetWork();
        {
            RecursiveLockGuard guard(service->library_lock);
            SearchFeaturesByText(*service, *search, RPositionFromMPosition(centre), centre, CellString(), CellString(),
                                 CellString(), 0, &CollectNothing, nullptr);
        }
        cost.search = Work();
        cost.search_status = search->search.read_status;
        search->search = FeatureSearchState();
        service->libraries = {};
        service->library_count = 0;
        return cost;
    }
};

// Each crafted shape, at every size from 1 KB to 262 KB, costs a frame and a
// text search no more than a small factor of what a well-formed library of
// the same size costs them; where that is less than the shape asks for, the
// reading ends with its budget spent and says so.
TEST_F(CraftedLibraryWorkTest, EachShapeCostsAFrameAndASearchWithinASmallFactorOfAWellFormedLibrary) {
    constexpr int64_t kFactor = 8;
    for (const size_t size : {1024u, 4096u, 16384u, 65536u, 262144u}) {
        const std::vector<uint8_t> plain = fuzzing::CraftedLibrary(CraftedShape::kWellFormed, size);
        EXPECT_GE(plain.size(), size - size / 4);
        const Cost baseline = CostOf(plain);
        EXPECT_EQ(baseline.frame_status, MapReadStatus::kComplete) << size;
        EXPECT_EQ(baseline.search_status, MapReadStatus::kComplete) << size;
        ASSERT_GT(baseline.frame, 0);
        ASSERT_GT(baseline.search, 0);
        for (const CraftedShape shape : fuzzing::kCraftedShapes) {
            const std::vector<uint8_t> bytes = fuzzing::CraftedLibrary(shape, size);
            SCOPED_TRACE(std::string(fuzzing::CraftedShapeName(shape)) + " of " + std::to_string(bytes.size()) +
                         " bytes");
            EXPECT_LE(bytes.size(), size + size / 4 + 512);
            const Cost cost = CostOf(bytes);
            EXPECT_LE(cost.frame, kFactor * baseline.frame) << "a well-formed frame: " << baseline.frame;
            EXPECT_LE(cost.search, kFactor * baseline.search) << "a well-formed search: " << baseline.search;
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
            g_compact_numbers_read = 0;
            if (opened) {
                (void)MapLibraryWalkFeatures(*opened, [](const MapFeatureVisit&) { return true; });
            }
            service->libraries = {};
            return g_compact_numbers_read.load();
        };
        const int64_t baseline = walk(CraftedShape::kWellFormed);
        ASSERT_GT(baseline, 0);
        for (const CraftedShape shape : fuzzing::kCraftedShapes) {
            EXPECT_LE(walk(shape), kFactor * baseline) << fuzzing::CraftedShapeName(shape) << " of about " << size;
        }
    }
}

// A frame of tall thin cells that all name one grid of rows as wide as the
// map ends once its budget is spent: it keeps every cell of the map's grid
// and the rows of the nested grid read until then, and says so.
TEST_F(CraftedLibraryWorkTest, AFrameThatSpendsItsBudgetKeepsWhatItReadAndSaysSo) {
    CountedPtr<MapLibraryFile> opened =
        Open(fuzzing::CraftedLibrary(CraftedShape::kTallCellsOverWideRows, 16384));
    ASSERT_TRUE(opened);
    const MRect whole = opened->Rect();
    MapViewSetup(request->view, whole, {kW, kH}, 0,
                 {(whole.MinLat + whole.MaxLat) / 2, (whole.MinLon + whole.MaxLon) / 2}, 1.0f);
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
    EXPECT_LE(sub_cells, static_cast<int64_t>(opened->data.size) + kReadsAtLeast);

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

// When the counted heap cannot hold a frame's cells, or a search's, the
// frame or search ends without them and says so; the program goes on, and the
// next frame, with room again, reads them all.
TEST_F(CraftedLibraryWorkTest, AFrameOrSearchTheHeapCannotHoldEndsAndSaysSo) {
    CountedPtr<MapLibraryFile> opened = Open(fuzzing::CraftedLibrary(CraftedShape::kWellFormed, 16384));
    ASSERT_TRUE(opened);
    const MRect whole = opened->Rect();
    const MPosition centre{(whole.MinLat + whole.MaxLat) / 2, (whole.MinLon + whole.MaxLon) / 2};
    MapViewSetup(request->view, whole, {kW, kH}, 0, centre, 1.0f);
    request->view_scale = 100;
    ChooseVisibleMaps(*service, *request);
    BuildCellIndex(*service, *request);
    ASSERT_EQ(service->windows[0].read_status, MapReadStatus::kComplete);
    const uint16_t cells = service->windows[0].visible_maps[0].cell_count;
    ASSERT_GT(cells, 1000);
    CountedPtr<DrawRequest> search = CountedNew<DrawRequest>();
    const CountedPtr<MapLibraryFile> unread = MapLoaderOpenLibraryBytes(opened->data, 3, 1, Cells("UNREAD.qm7"));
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
    void* room = HeapTryAllocCounted(16384);
    ASSERT_NE(room, nullptr);
    std::vector<void*> filler;
    for (uint32_t size = 1u << 26; size >= 16; size /= 2) {
        while (void* block = HeapTryAllocCounted(size)) {
            filler.push_back(block);
        }
    }
    HeapFreeCounted(room);
    BuildCellIndex(*service, *request);
    const MapReadStatus frame_status = service->windows[0].read_status;
    const uint16_t cells_held = service->windows[0].visible_maps[0].cell_count;
    const MapReadStatus full_search = search_status();
    for (void* block : filler) {
        HeapFreeCounted(block);
    }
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
        const Reading on_shared = test.Frame(test.shared, view);
        const CountedPtr<MapLibraryFile> fresh = test.Open(model.bytes);
        RC_ASSERT(fresh);
        RC_ASSERT(on_shared == test.Frame(fresh, view));
    }
    void show(std::ostream& os) const override { os << "Frame(view " << view << ")"; }
};

struct SearchMove : ReadingCommand {
    // The text search widens over thirty steps: it is measured above, and
    // left out here for time.
    int32_t kind = *rc::gen::element(0, 1);
    void run(const ReadingMoves& model, SharedLibraryReads& test) const override {
        const Reading on_shared = test.Search(test.shared, kind);
        const CountedPtr<MapLibraryFile> fresh = test.Open(model.bytes);
        RC_ASSERT(fresh);
        RC_ASSERT(on_shared == test.Search(fresh, kind));
    }
    void show(std::ostream& os) const override { os << "Search(kind " << kind << ")"; }
};

// A frame or a search while the counted heap has no room for a grid: it ends
// complete (what it needed was kept) or out of memory, and leaves nothing
// behind that a later reading would take for the file's.
struct StarvedMove : ReadingCommand {
    bool frame = *rc::gen::element(true, false);
    void run(const ReadingMoves&, SharedLibraryReads& test) const override {
        // The categories' templates, which every reading takes, are read
        // before: room is left for the request's own small objects only.
        for (int32_t c = 0; c < test.shared->category_count; ++c) {
            (void)MapLibraryGetCategoryTemplate(*test.shared, c);
        }
        std::vector<void*> filler;
        const auto starve = [&] {
            void* room = HeapTryAllocCounted(4096);
            for (uint32_t size = 1u << 26; size >= 16; size /= 2) {
                while (void* block = HeapTryAllocCounted(size)) {
                    filler.push_back(block);
                }
            }
            HeapFreeCounted(room);
        };
        Reading reading;
        if (frame) {
            reading = test.Frame(test.shared, 0, starve);
        } else {
            starve();
            reading = test.Search(test.shared, 0);
        }
        for (void* block : filler) {
            HeapFreeCounted(block);
        }
        RC_ASSERT(reading[0] == static_cast<int64_t>(MapReadStatus::kComplete) ||
                  reading[0] == static_cast<int64_t>(MapReadStatus::kOutOfMemory));
    }
    void show(std::ostream& os) const override { os << (frame ? "StarvedFrame" : "StarvedSearch"); }
};

RC_GTEST_FIXTURE_PROP(SharedLibraryReads, AReadingDoesNotDependOnTheReadingsBeforeIt, ()) {
    const CraftedShape shape = *rc::gen::elementOf(std::vector<CraftedShape>(std::begin(fuzzing::kCraftedShapes),
                                                                            std::end(fuzzing::kCraftedShapes)));
    const size_t size = 4096;
    ReadingMoves model{fuzzing::CraftedLibrary(shape, size)};
    shared = Open(model.bytes);
    RC_ASSERT(shared);
    rc::state::check(model, *this, rc::state::gen::execOneOfWithArgs<FrameMove, SearchMove, StarvedMove>());
}

}  // namespace
}  // namespace qp::testing
