// The load, a whole frame and the searches of each crafted map library
// (fuzz/mapdb/crafted_libraries.h) at 1 KB to 262 KB, against the same of the
// well-formed libraries of one level of each size measured in the same run:
// the time each takes (the least of a few runs) and the most counted and
// system heap it holds. The searches are those the map search replay makes
// (fuzz/mapdb/replay_searches.h): at the library's centre and two corners,
// the feature at the position, the nearest line and a text search widening
// until it holds the whole world, nine in all, measured together. Prints the
// table of ratios to the most a well-formed library of that size costs (two
// for a shape opened twice), with the target of three times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "control/graphics/canvas.h"
#include "control/graphics/graphics_handle.h"
#include "control/mapdb/drawing/base_map_layer.h"
#include "control/mapdb/drawing/feature_layer.h"
#include "control/mapdb/drawing/feature_search.h"
#include "control/mapdb/service/db_service.h"
#include "control/runtime/directory/resource_registry.h"
#include "fuzz/mapdb/crafted_libraries.h"
#include "fuzz/mapdb/map_work_count.h"
#include "fuzz/mapdb/replay_searches.h"
#include "platform/sanitizers.h"

#if !defined(QP_ADDRESS_SANITIZER) && !defined(QP_THREAD_SANITIZER)
#include <malloc.h>

#include <atomic>
#include <new>

// Without a sanitizer's allocator to count the system heap, this program
// counts it itself: every new and delete goes through here.
namespace {
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};
void Held(int64_t bytes) {
    const int64_t held = g_held.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}
}  // namespace
void* operator new(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    Held(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    if (p != nullptr) {
        Held(-static_cast<int64_t>(malloc_usable_size(p)));
        std::free(p);
    }
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}
#define QP_BENCH_COUNTS_SYSTEM_HEAP 1
#endif

namespace {

using namespace qp;
using fuzzing::CraftedShape;

constexpr int16_t kWidth = 640;
constexpr int16_t kHeight = 480;
constexpr size_t kSizes[] = {1024, 8192, 33792, 133120, 262144};
constexpr double kTarget = 3.0;

// What one piece of work cost: its time and the heap it held.
struct Cost {
    double seconds = 0.0;
    int64_t counted_heap = 0;
    int64_t system_heap = 0;
};

struct Costs {
    Cost load;
    Cost frame;
    Cost searches;
    // Whether the library opened, and whether its frame and search read it
    // whole or ended with their budget spent.
    bool opened = false;
    MapReadStatus frame_status = MapReadStatus::kComplete;
    MapReadStatus searches_status = MapReadStatus::kComplete;
};

class Measure {
public:
    // Names composed from text indexes take their texts from the libraries
    // measured, as the program's do.
    Measure() {
        (void)TheResourceRegistry();
        (void)CountedNew<GraphicsHandle>(MessageAddress{});
        measured_ = this;
        SetMapTextLookup(&Text);
    }
    ~Measure() {
        SetMapTextLookup(nullptr);
        measured_ = nullptr;
    }
    Measure(const Measure&) = delete;
    Measure& operator=(const Measure&) = delete;

    Costs Of(CraftedShape shape, const std::vector<uint8_t>& bytes) {
        Costs costs;
        costs.load = Least([&] { Load(shape, bytes); });
        costs.frame = Least([&] { Frame(); }, [&] { Load(shape, bytes); });
        costs.searches = Least([&] { Searches(); }, [&] { Load(shape, bytes); });
        costs.opened = !service_.libraries.empty();
        costs.frame_status = frame_status_;
        costs.searches_status = searches_status_;
        service_.libraries = {};
        service_.library_count = 0;
        MapLoaderBeginScan();
        return costs;
    }

private:
    // The least time of a few runs of `work` (each after `before`, not
    // timed), as many as fit in 50 ms for a short one, and the most heap any
    // of them held.
    template <typename Work, typename Before = void (*)()>
    Cost Least(
        Work&& work, Before&& before = [] {}) {
        Cost cost;
        cost.seconds = 1e9;
        double spent = 0.0;
        for (int run = 0; run < 200 && (run < 3 || spent < 0.05); ++run) {
            before();
            StartCounting();
            const auto start = std::chrono::steady_clock::now();
            work();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const fuzzing::MapWork heap = fuzzing::MapWorkSoFar();
            cost.seconds = std::min(cost.seconds, seconds);
            cost.counted_heap = std::max(cost.counted_heap, heap.counted_heap);
            cost.system_heap = std::max(cost.system_heap, SystemHeap(heap));
            spent += seconds;
        }
        return cost;
    }

    static void StartCounting() {
        fuzzing::StartCountingMapWork();
#ifdef QP_BENCH_COUNTS_SYSTEM_HEAP
        g_peak.store(g_held.load());
        system_base_ = g_held.load();
#endif
    }
    static int64_t SystemHeap(const fuzzing::MapWork& work) {
#ifdef QP_BENCH_COUNTS_SYSTEM_HEAP
        (void)work;
        return g_peak.load() - system_base_;
#else
        return work.system_heap;
#endif
    }

    void Load(CraftedShape shape, const std::vector<uint8_t>& bytes) {
        service_.libraries = {};
        MapLoaderBeginScan();
        MapBytes data;
        if (!MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            return;
        }
        for (int copy = 0; copy < (fuzzing::CraftedShapeIsOpenedTwice(shape) ? 2 : 1); ++copy) {
            if (CountedPtr<MapLibraryFile> library =
                    MapLoaderOpenLibraryBytes(data, 3, 1, CellStringFromText("CRAFTED.qm7", -1))) {
                library->library_index = static_cast<uint16_t>(service_.libraries.size());
                service_.libraries.push_back(library);
            }
        }
        service_.library_count = static_cast<int16_t>(service_.libraries.size());
    }

    // A whole frame of the first library's rectangle: the base map, every
    // layer at every level, the outlines.
    void Frame() {
        if (service_.libraries.empty()) {
            return;
        }
        const MRect rect = service_.libraries[0]->Rect();
        CountedPtr<GRCanvas> canvas = GRCanvas::Create({kWidth, kHeight}, 1, 0);
        CountedPtr<DrawRequest> request = CountedNew<DrawRequest>();
        MapViewSetup(request->view, rect, {kWidth, kHeight}, 0,
                     {rect.MinLat / 2 + rect.MaxLat / 2, rect.MinLon / 2 + rect.MaxLon / 2}, 1.0f);
        request->view_scale = 100;
        request->graphics = CountedNew<GraphicsHandle>(MessageAddress{});
        request->graphics->SetCanvas(canvas);
        service_.windows[0].window_map_options[0] = 1;
        service_.windows[0].window_map_options[1] = 1;
        const std::vector<MapLayerEntry> layers = fuzzing::LayersOf(service_.libraries);
        service_.layer_codes = layers;
        service_.layer_code_count = static_cast<int16_t>(layers.size());
        ChooseVisibleMaps(service_, *request);
        BuildCellIndex(service_, *request);
        FillMapCoverage(service_, *request);
        for (const MapLayerEntry& layer : layers) {
            request->layer_code = layer.layer_code;
            DrawFeatureLayer(service_, *request);
        }
        DrawMapOutlineLayer(service_, *request);
        frame_status_ = service_.windows[0].read_status;
        service_.windows[0].visible_maps = nullptr;
        service_.windows[0].visible_map_count = 0;
        service_.windows[0].frame_readings.clear();
        request->graphics = nullptr;
        request->library = nullptr;
    }

    // The searches of the search replay over the first library
    // (fuzz/mapdb/replay_searches.h).
    void Searches() {
        searches_status_ = service_.libraries.empty() ? MapReadStatus::kComplete
                                                      : fuzzing::RunReplaySearches(service_, *service_.libraries[0]);
    }

    static CellString Text(uint16_t library, uint32_t number, MapReadBudget& meter) {
        CellString text;
        if (measured_ == nullptr || library >= measured_->service_.libraries.size() ||
            !MapLibraryReadText(*measured_->service_.libraries[library], number, text, meter)) {
            return CellString();
        }
        return text;
    }

    static inline Measure* measured_ = nullptr;
    DBService service_;
    MapReadStatus frame_status_ = MapReadStatus::kComplete;
    MapReadStatus searches_status_ = MapReadStatus::kComplete;
    static inline int64_t system_base_ = 0;
};

double Ratio(double ours, double baseline) {
    return baseline > 0 ? ours / baseline : 0.0;
}

// How much of the library its work read: whole, the frame or the search
// ended with its budget spent, or the library refused.
std::string Read(const Costs& costs) {
    if (!costs.opened) {
        return "refused";
    }
    std::string read;
    if (costs.frame_status != MapReadStatus::kComplete) {
        read += "frame-in-part ";
    }
    if (costs.searches_status != MapReadStatus::kComplete) {
        read += "search-in-part ";
    }
    return read.empty() ? "whole" : read.substr(0, read.size() - 1);
}

void BM_CraftedLibraries(benchmark::State& state) {
    std::string table;
    double worst = 0.0;
    for (auto _ : state) {
        Measure measure;
        table = "shape                       size     load t/ch/sh       frame t/ch/sh    searches t/ch/sh   read\n";
        worst = 0.0;
        for (const size_t size : kSizes) {
            Costs baseline;
            std::string baseline_read;
            std::vector<std::pair<CraftedShape, std::vector<uint8_t>>> crafted;
            for (const CraftedShape shape : fuzzing::kCraftedShapes) {
                std::vector<uint8_t> bytes = fuzzing::CraftedLibrary(shape, size);
                if (!fuzzing::CraftedShapeIsBaseline(shape)) {
                    crafted.emplace_back(shape, std::move(bytes));
                    continue;
                }
                const Costs costs = measure.Of(shape, bytes);
                if (std::string read = Read(costs); read != "whole") {
                    baseline_read += std::string(" ") + fuzzing::CraftedShapeName(shape) + " " + read;
                }
                for (auto [into, from] :
                     {std::pair{&baseline.load, &costs.load}, std::pair{&baseline.frame, &costs.frame},
                      std::pair{&baseline.searches, &costs.searches}}) {
                    into->seconds = std::max(into->seconds, from->seconds);
                    into->counted_heap = std::max(into->counted_heap, from->counted_heap);
                    into->system_heap = std::max(into->system_heap, from->system_heap);
                }
            }
            for (const auto& [shape, bytes] : crafted) {
                const Costs costs = measure.Of(shape, bytes);
                // A well-formed library of many levels draws its places at
                // each: it is shown, and not held to the target.
                const bool well_formed = fuzzing::CraftedShapeIsWellFormed(shape);
                // Measured against as many well-formed libraries as it
                // opens, of as many bytes as it has.
                const double larger = static_cast<double>(bytes.size()) / static_cast<double>(size);
                const double copies = (fuzzing::CraftedShapeIsOpenedTwice(shape) ? 2.0 : 1.0) * larger;
                char row[256];
                int at = std::snprintf(row, sizeof row, "%-27s %6zu", fuzzing::CraftedShapeName(shape), bytes.size());
                for (auto [ours, base, scale] : {std::tuple{&costs.load, &baseline.load, copies},
                                                 std::tuple{&costs.frame, &baseline.frame, larger},
                                                 std::tuple{&costs.searches, &baseline.searches, larger}}) {
                    const double t = Ratio(ours->seconds, scale * base->seconds);
                    const double ch =
                        Ratio(static_cast<double>(ours->counted_heap), scale * static_cast<double>(base->counted_heap));
                    const double sh =
                        Ratio(static_cast<double>(ours->system_heap), scale * static_cast<double>(base->system_heap));
                    if (!well_formed) {
                        worst = std::max({worst, t, ch, sh});
                    }
                    at += std::snprintf(row + at, sizeof row - static_cast<size_t>(at), "   %5.2f/%5.2f/%5.2f", t, ch,
                                        sh);
                }
                table += std::string(row) + "   " + Read(costs) + (well_formed ? " (well-formed)" : "") + "\n";
            }
            char line[160];
            std::snprintf(line, sizeof line,
                          "  well-formed at %zu: load %.2f ms, frame %.2f ms, searches %.2f ms, read", size,
                          baseline.load.seconds * 1e3, baseline.frame.seconds * 1e3, baseline.searches.seconds * 1e3);
            table += line + (baseline_read.empty() ? std::string(" whole") : baseline_read) + "\n";
        }
    }
    std::printf("%s", table.c_str());
    std::printf("the most of any crafted shape to a well-formed library of its size: %.2f (target at most %.2f) %s\n",
                worst, kTarget, worst <= kTarget ? "met" : "MISSED");
    state.counters["worst"] = worst;
}
BENCHMARK(BM_CraftedLibraries)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
