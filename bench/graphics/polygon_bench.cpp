// A polygon of a million random 16-bit vertices, nearly all of them far off a
// 640 x 480 canvas, against a polygon of as many vertices all on it: only the
// canvas's rows of an edge count, and about a third of the far polygon's edges
// cross all of them, so the far one should take about as long.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_main.h"
#include "control/graphics/canvas.h"

namespace {

constexpr qp::GRSize kScreen{640, 480};
constexpr size_t kVertexCount = 1000000;

struct Vertex {
    int16_t x, y;
};

// A fixed pseudo-random polygon, the same in every run: coordinates below
// `width` and `height` from `low`.
std::vector<Vertex> MakePolygon(int32_t low, uint32_t width, uint32_t height) {
    std::vector<Vertex> vertices(kVertexCount);
    uint32_t x = 2463534242u;
    const auto next = [&](uint32_t range) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<int16_t>(low + static_cast<int32_t>(x % range));
    };
    for (Vertex& v : vertices) {
        v = {next(width), next(height)};
    }
    vertices.back() = vertices.front();
    return vertices;
}

void DrawPolygon(benchmark::State& state, const std::vector<Vertex>& vertices) {
    qp::CountedPtr<qp::GRCanvas> canvas = qp::GRCanvas::Create(kScreen, 1, 0);
    for (auto _ : state) {
        canvas->StartPolygonLayer();
        canvas->StartPolygon(0);
        for (const Vertex& v : vertices) {
            canvas->DrawPolygonLine(v.x, v.y);
        }
        canvas->EndPolygon();
        canvas->EndPolygonLayer();
        benchmark::DoNotOptimize(canvas->bitmap.pixels.Get());
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kVertexCount, benchmark::Counter::kIsRate);
}

void BM_PolygonWild(benchmark::State& state) {
    static const std::vector<Vertex> vertices = MakePolygon(-32768, 65536, 65536);
    DrawPolygon(state, vertices);
}
BENCHMARK(BM_PolygonWild)->Unit(benchmark::kMillisecond);

void BM_PolygonOnCanvas(benchmark::State& state) {
    static const std::vector<Vertex> vertices = MakePolygon(0, kScreen.width, kScreen.height);
    DrawPolygon(state, vertices);
}
BENCHMARK(BM_PolygonOnCanvas)->Unit(benchmark::kMillisecond);

QP_BENCH_RATIO("a million-vertex polygon far off the canvas", "BM_PolygonWild", "BM_PolygonOnCanvas",
               qpbench::AtMost(2.0));

}  // namespace
