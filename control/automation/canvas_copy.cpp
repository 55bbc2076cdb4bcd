#include "control/automation/canvas_copy.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>

#include "control/graphics/palette.h"
#include "control/runtime/sync/recursive_lock.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/raster_ops.h"

namespace qp {
namespace {

// Eight pixels through the palette table, all looked up before any is
// stored, so that no store makes the compiler read again.
inline void LookUpEight(const uint8_t* from, uint32_t* to, const uint32_t* words) {
    const uint32_t p0 = words[from[0]];
    const uint32_t p1 = words[from[1]];
    const uint32_t p2 = words[from[2]];
    const uint32_t p3 = words[from[3]];
    const uint32_t p4 = words[from[4]];
    const uint32_t p5 = words[from[5]];
    const uint32_t p6 = words[from[6]];
    const uint32_t p7 = words[from[7]];
    to[0] = p0;
    to[1] = p1;
    to[2] = p2;
    to[3] = p3;
    to[4] = p4;
    to[5] = p5;
    to[6] = p6;
    to[7] = p7;
}

// One row through the palette table, sixteen pixels a pass. Most of a map is
// sea or land, sixteen pixels of one colour: one compare finds them, and one
// lookup is stored sixteen times.
void LookUpRow(const uint8_t* from, uint32_t* to, size_t n, const uint32_t* words) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        __m128i first = _mm_unpacklo_epi8(sixteen, sixteen);
        first = _mm_shuffle_epi32(_mm_unpacklo_epi16(first, first), 0);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, first)) == 0xFFFF) {
            const __m128i p = _mm_set1_epi32(static_cast<int>(words[from[i]]));
            for (size_t k = 0; k < 16; k += 4) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + k), p);
            }
            continue;
        }
        LookUpEight(from + i, to + i, words);
        LookUpEight(from + i + 8, to + i + 8, words);
    }
    for (; i < n; ++i) {
        to[i] = words[from[i]];
    }
}

}  // namespace

bool CopyCanvasToContext(GRCanvas& canvas, platform::HDC dc, int16_t x, int16_t y) {
    if (dc == nullptr) {
        return false;
    }
    // The palette as the context's words, so each pixel is one lookup.
    std::array<uint32_t, 256> words{};
    for (int32_t i = 0; i < kPaletteSize; ++i) {
        const PaletteEntry& e = GraphicsPalette()[static_cast<size_t>(i)];
        words[static_cast<size_t>(i)] = platform::DibWord({e.blue, e.green, e.red, 0});
    }
    // Under the lock that the plotter writes a frame under, so the copy
    // holds either the frame before or the whole new one.
    RecursiveLockGuard guard(canvas.lock);
    const GRBitmap& bitmap = canvas.bitmap;
    const int32_t w = bitmap.width;
    const int32_t h = bitmap.height;
    if (w == 0 || h == 0 || !bitmap.pixels) {
        return false;
    }
    // Straight into the context's surface, clipped to it.
    platform::Bitmap& target = dc->Surface();
    const int32_t i0 = std::max<int32_t>(0, -x);
    const int32_t i1 = std::min<int32_t>(w, target.Width() - x);
    const int32_t j0 = std::max<int32_t>(0, -y);
    const int32_t j1 = std::min<int32_t>(h, target.Height() - y);
    if (i0 >= i1) {
        return true;
    }
    const size_t n = static_cast<size_t>(i1 - i0);
    // A copy that covers the whole surface need not clear it or part it from
    // the pages that share its pixels first.
    const bool whole = x + i0 == 0 && y + j0 == 0 && x + i1 == target.Width() && y + j1 == target.Height();
    uint32_t* const rows = whole ? target.Overwrite() : nullptr;
    for (int32_t j = j0; j < j1; ++j) {
        uint32_t* to = whole ? rows + static_cast<size_t>(y + j) * static_cast<size_t>(target.Width())
                             : target.Row(y + j);
        LookUpRow(bitmap.Row(j) + i0, to + x + i0, n, words.data());
    }
    return true;
}

}  // namespace qp
