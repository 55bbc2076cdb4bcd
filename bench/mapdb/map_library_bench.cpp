// Loading the demo detail library and reading every feature of its maps,
// against reading the same file's bytes once, in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/mapdb/demo_files.h"
#include "control/mapdb/library/map_feature_walk.h"
#include "control/mapdb/library/map_library_file.h"

namespace {

using namespace qp;

std::string DemoLibraryPath() {
    return qpbench::DemoMapPath("world_detail.qm7");
}

void BM_ReadFileBytes(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        // The read stays inside the timed loop here and in the library benchmark, so both sides of
        // the ratio pay for it. A failed read has to leave the loop by return, because
        // SkipWithError alone does not end the iteration.
        if (!qpbench::ReadWholeFile(DemoLibraryPath(), bytes)) {
            state.SkipWithError("no demo library: run ./run or ./test first");
            return;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    // Iterations times the size of the last read, so the reported rate assumes the file keeps its
    // length during the run.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);

void BM_LoadLibraryAndReadAllFeatures(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    uint64_t features = 0;
    for (auto _ : state) {
        if (!qpbench::ReadWholeFile(DemoLibraryPath(), bytes)) {
            state.SkipWithError("no demo library: run ./run or ./test first");
            return;
        }
        MapLoaderBeginScan();
        MapBytes data;
        if (!MapBytesFromData(data, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            state.SkipWithError("the library does not fit the counted heap");
            return;
        }
        // The library and its data belong to one iteration, so letting go of them is timed
        // together with the load.
        CountedPtr<MapLibraryFile> library =
            MapLoaderOpenLibraryBytes(data, 4, 1, CellStringFromText("world_detail.qm7", -1));
        if (!library) {
            state.SkipWithError("the demo library does not load");
            return;
        }
        // Reset on each pass, so the counter reports the features of one walk and not the sum over
        // all iterations.
        features = 0;
        (void)MapLibraryWalkFeatures(*library, [&](const MapFeatureVisit&) {
            ++features;
            return true;
        });
    }
    MapLoaderBeginScan();
    state.counters["features"] = static_cast<double>(features);
}
BENCHMARK(BM_LoadLibraryAndReadAllFeatures)->Unit(benchmark::kMillisecond);

// The limit is a ratio of times: if reading the bytes takes 0.05 ms, loading and walking may take
// up to 20 ms.
QP_BENCH_RATIO("load the demo detail library and read all its features, against reading its bytes",
               "BM_LoadLibraryAndReadAllFeatures", "BM_ReadFileBytes", qpbench::AtMost(400.0));

}  // namespace
