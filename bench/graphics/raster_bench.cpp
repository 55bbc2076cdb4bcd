// Filling a 640 x 480 canvas against memset of the same bytes, and random lines
// in the one-pixel and the round-pen style, in pixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_main.h"
#include "control/graphics/canvas.h"

namespace {

// Measures how fast the canvas fills a rectangle and draws lines, each as a rate of pixels. The
// fill is paired with a memset over a buffer of one byte per pixel, and their ratio is checked
// against a target. The two line benchmarks share one body and one set of lines and have no
// baseline; only their rates are shown.
constexpr qp::GRSize kScreen{640, 480};
constexpr size_t kLineCount = 10000;

struct Line {
    int16_t x1, y1, x2, y2;
};

// A fixed pseudo-random set of lines on the screen, the same in every run.
const std::vector<Line>& Lines() {
    static const std::vector<Line> lines = [] {
        std::vector<Line> result(kLineCount);
        // The xorshift state must start at a value other than zero, since zero would only ever
        // produce zero.
        uint32_t x = 2463534242u;
        const auto next = [&](int32_t range) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return static_cast<int16_t>(x % static_cast<uint32_t>(range));
        };
        for (Line& line : result) {
            // A braced list is evaluated left to right, so the four numbers are drawn in a fixed
            // order. The remainders keep x within 0 to 639 and y within 0 to 479, so both ends lie
            // on the canvas.
            line = {next(kScreen.width), next(kScreen.height), next(kScreen.width), next(kScreen.height)};
        }
        return result;
    }();
    return lines;
}

void BM_FillRect(benchmark::State& state) {
    qp::CountedPtr<qp::GRCanvas> canvas = qp::GRCanvas::Create(kScreen, 0, 0);
    uint8_t color = 0;
    for (auto _ : state) {
        // The colour runs through 0 to 63 and starts again. The wrap of the byte from 255 to 0
        // falls on a multiple of 64, so the sequence has no jump. BM_Memset writes the same
        // sequence.
        canvas->FillRect(0, 0, kScreen.width - 1, kScreen.height - 1, color++ & 63);
        benchmark::DoNotOptimize(canvas->bitmap.pixels.Get());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kScreen.width * kScreen.height, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillRect);

void BM_Memset(benchmark::State& state) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kScreen.width) * kScreen.height);
    uint8_t color = 0;
    for (auto _ : state) {
        std::memset(pixels.data(), color++ & 63, pixels.size());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pixels.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Memset);

// Pixels stepped along the lines (the pen's width not counted).
double SteppedPixels() {
    double pixels = 0;
    for (const Line& line : Lines()) {
        // The longer axis decides the steps, and both ends count: (10, 20) to (110, 50) is 101
        // pixels, and a line of a single point is 1.
        pixels += std::max(std::abs(line.x2 - line.x1), std::abs(line.y2 - line.y1)) + 1;
    }
    return pixels;
}

void DrawLines(benchmark::State& state, int32_t style) {
    qp::CountedPtr<qp::GRCanvas> canvas = qp::GRCanvas::Create(kScreen, 0, 0);
    // Set for both styles, so that the style passed to DrawLine is the only difference between the
    // two benchmarks.
    canvas->SetLineWidth(5);
    for (auto _ : state) {
        for (const Line& line : Lines()) {
            canvas->DrawLine(line.x1, line.y1, line.x2, line.y2, style, true);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * SteppedPixels(), benchmark::Counter::kIsRate);
}

void BM_LinesThin(benchmark::State& state) {
    DrawLines(state, qp::kLineStyleThin);
}
BENCHMARK(BM_LinesThin)->Unit(benchmark::kMillisecond);

void BM_LinesWide(benchmark::State& state) {
    DrawLines(state, qp::kLineStyleWide);
}
BENCHMARK(BM_LinesWide)->Unit(benchmark::kMillisecond);

QP_BENCH_RATIO("fill a 640 x 480 canvas", "BM_FillRect", "BM_Memset", qpbench::AtMost(1.5));

}  // namespace
