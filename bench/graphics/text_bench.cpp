// Drawing lines of text with their halo pass on a 640 x 480 canvas, against
// copying the same glyph blocks row by row with memcpy, in glyphs per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_main.h"
#include "control/graphics/canvas.h"
#include "control/graphics/font_table.h"
#include "control/graphics/text_layout.h"

namespace {

// Compares drawing a screen of text in two passes with copying the same glyph blocks by memcpy.
// Both benchmarks take their font, text and number of lines from the shared constants and helpers
// here, and both count glyphs by the same formula. A change to one side's layout has to be made on
// the other too, or the ratio compares different work.
constexpr qp::GRSize kScreen{640, 480};
constexpr int32_t kFont = qp::kMapLabelFont;

const qp::CellString& Line() {
    static const qp::CellString line = qp::CellStringFromText("Harbour entrance 12.5 m, light Fl(2) 10s", -1);
    return line;
}

int32_t LineCount() {
    // One line fewer than fits leaves room for the start at y = 2 and the halo. With an advance of
    // 14, 480 / 14 is 34, so 33 lines are drawn.
    return kScreen.height / qp::FontTableEntry(kFont)->LineAdvance() - 1;
}

void BM_DrawTextWithHalo(benchmark::State& state) {
    qp::CountedPtr<qp::GRCanvas> canvas = qp::GRCanvas::Create(kScreen, 0, 0);
    canvas->SetFont(kFont);
    canvas->SetColor(1, 0);
    canvas->SetColor(2, 15);
    // Read after SetFont, since it comes from the canvas's current font.
    const int32_t advance = canvas->state.font->LineAdvance();
    for (auto _ : state) {
        for (int32_t i = 0; i < LineCount(); ++i) {
            canvas->DrawText(4, 2 + i * advance, qp::kTextHalo, 0, Line());
        }
        benchmark::ClobberMemory();
    }
    // The factor of 2 counts the halo pass and the text pass. Every cell of the line counts,
    // spaces included.
    state.counters["glyphs"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * LineCount() * Line().length * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawTextWithHalo);

// Each glyph block copied twice, as the two passes touch it, without the
// colour rules.
void BM_MemcpyGlyphBlocks(benchmark::State& state) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kScreen.width) * kScreen.height);
    const qp::GRFont& font = *qp::FontTableEntry(kFont);
    const int32_t m = font.halo;
    for (auto _ : state) {
        for (int32_t pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < LineCount(); ++i) {
                // A block carries a margin of m pixels on each side, so it starts m to the left of
                // and above the text position.
                int32_t x = 4 - m;
                const int32_t y = 2 + i * font.LineAdvance() - m;
                for (int32_t c = 0; c < Line().length; ++c) {
                    const qp::GlyphRecord& glyph = font.Glyph(Line().cells[c]);
                    // A glyph of height 0 copies nothing but still moves x on. With a halo of 1, a
                    // glyph 9 high copies 11 rows.
                    for (int32_t row = 0; glyph.height != 0 && row < glyph.height + 2 * m; ++row) {
                        // There is no clipping here, so the text, font and start position must
                        // keep every row inside the buffer.
                        std::memcpy(&pixels[static_cast<size_t>(y + glyph.top + row) * kScreen.width + x],
                                    glyph.pixels + row * glyph.stride, glyph.stride);
                    }
                    x += glyph.width + font.spacing;
                }
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * LineCount() * Line().length * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyGlyphBlocks);

QP_BENCH_RATIO("text with its halo against copying its glyph blocks", "BM_DrawTextWithHalo", "BM_MemcpyGlyphBlocks",
               qpbench::AtMost(2.0));

}  // namespace
