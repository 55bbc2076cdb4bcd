// Pasting 10 MB of trail text as the list window does (a fresh trail record
// takes one record off the front of the text until none is left), against
// reading every number of the same text once with strtod, in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_main.h"
#include "program/data/gps_data.h"
#include "program/data/user_records.h"

namespace {

// Trails of the most points a record can name, as the copy command writes
// them, until the text holds 10 MB.
const std::string& TrailText() {
    static const std::string text = [] {
        std::string t;
        for (int trail = 0; t.size() < (size_t{10} << 20); ++trail) {
            if (!t.empty()) {
                t += "\r\n";
            }
            t += "Trl\t" + std::to_string(trail) + "\t32767\tTrail " + std::to_string(trail);
            for (int i = 0; i < 32767; ++i) {
                t += "\r\n" + std::to_string(40.0 + i * 1e-5) + "\t" + std::to_string(-70.0 - i * 1e-5);
            }
        }
        return t;
    }();
    return text;
}

void BM_PasteTrailText(benchmark::State& state) {
    const std::string& source = TrailText();
    ktv::GPSData document;
    document.SetMaxNumGPSTrailDeltas(32767);
    int64_t points = 0;
    for (auto _ : state) {
        std::string text = source;
        for (;;) {
            ktv::TrailObject trail(&document);
            if (!trail.ParseString(text)) {
                break;
            }
            points += trail.NumPoints();
        }
    }
    benchmark::DoNotOptimize(points);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_PasteTrailText)->Unit(benchmark::kMillisecond);

void BM_ReadNumbersOnce(benchmark::State& state) {
    const std::string& source = TrailText();
    double sum = 0;
    for (auto _ : state) {
        const char* p = source.c_str();
        const char* end = p + source.size();
        while (p < end) {
            char* after = nullptr;
            sum += std::strtod(p, &after);
            p = after == p ? p + 1 : after;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_ReadNumbersOnce)->Unit(benchmark::kMillisecond);

QP_BENCH_RATIO("paste 10 MB of trail text", "BM_PasteTrailText", "BM_ReadNumbersOnce", qpbench::AtMost(6.0));

}  // namespace
