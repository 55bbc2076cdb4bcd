// The canvas: creation, the state setters, pixels and spans, images, and the
// copying, moving and scaling of areas.
#include "control/graphics/canvas.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "control/graphics/display_hooks.h"
#include "control/graphics/font_table.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/palette.h"

namespace qp {

CountedPtr<GRCanvas> GRCanvas::Create(GRSize size, uint8_t support_polygons, uint32_t priority) {
    return CountedNew<GRCanvas>(size, support_polygons, priority);
}

// Takes the pixels from the display hook or from the heap, then adds a bit plane if polygons are
// wanted. A failed allocation raises nothing here: the later steps are skipped and the canvas is
// left out of the manager's total.
GRCanvas::GRCanvas(GRSize size, uint8_t support_polygons, uint32_t priority) : support_polygons(support_polygons) {
    CountedPtr<uint8_t> pixels;
    // Priority 1 alone offers the hook a chance to supply the block. If the pointer is still null
    // afterwards, the heap is used.
    if (priority == 1) {
        DisplayHookCanvasCreated(size, pixels);
    }
    bool allocated = true;
    if (pixels) {
        GRBitmapSetSize(bitmap, size, std::move(pixels));
    } else {
        // GRBitmapSetSize also succeeds for an empty size, without a block. Testing the block as
        // well makes such a canvas count as not allocated, so the memset never sees a null
        // pointer.
        allocated = GRBitmapSetSize(bitmap, size) && bitmap.pixels;
        if (allocated) {
            // NOTE: a fresh block holds whatever the heap last kept there.
            std::memset(bitmap.pixels.Get(), 0, static_cast<size_t>(bitmap.stride) * bitmap.height);
        }
    }
    pixel_address = bitmap.pixels.Get();
    // Clip edges are inclusive: a canvas 240 pixels wide gets a right edge of 239.
    state.clip_right = static_cast<int16_t>(bitmap.width - 1);
    state.clip_bottom = static_cast<int16_t>(bitmap.height - 1);
    if (support_polygons != 0 && allocated) {
        // Rounds up to whole 32-bit words: 32 pixels need (32 + 31) / 32 = 1 word, 33 need 2.
        plane.words_per_row = (static_cast<uint32_t>(bitmap.width) + 31) / 32;
        const uint32_t words = plane.words_per_row * bitmap.height;
        plane.words = CountedArrayTryNew<uint32_t>(words);
        allocated = static_cast<bool>(plane.words);
        if (allocated) {
            std::memset(plane.words.Get(), 0, words * sizeof(uint32_t));
        }
    }
    if (allocated) {
        GraphicsManager& manager = TheGraphicsManager();
        RecursiveLockGuard guard(manager.lock);
        // The amount is kept in the canvas so that the destructor subtracts exactly what was added
        // here. The manager's lock covers the change of the shared total.
        accounted_size = static_cast<uint32_t>(AccountedSize(size, support_polygons));
        manager.total += accounted_size;
    }
}

GRCanvas::~GRCanvas() {
    // Zero means the constructor added nothing to the total, so there is nothing to take back.
    if (accounted_size != 0) {
        GraphicsManager& manager = TheGraphicsManager();
        RecursiveLockGuard guard(manager.lock);
        manager.total -= accounted_size;
    }
}

uint64_t GRCanvas::AccountedSize(GRSize size, uint8_t support_polygons) {
    const uint64_t w = size.width;
    const uint64_t h = size.height;
    return w * h + (support_polygons != 0 ? (w + 31) * h / 32 : 0);
}

void GRCanvas::SetColor(int32_t color_type, int32_t color) {
    if (color_type < 0 || color_type >= kColorTypeCount) {
        return;
    }
    // Only the low 8 bits of the colour count: 261 becomes 5 and -1 becomes 255. The mapped value
    // is stored, so the drawing methods write it without mapping it again.
    state.colors[color_type] = PaletteMap(static_cast<uint8_t>(color & 255));
}

void GRCanvas::SetSchemeColor(int32_t color_type, int32_t scheme_color) {
    SetColor(color_type, GetColorValue(scheme_color));
}

void GRCanvas::SetFont(int32_t font_id) {
    // An id without a table entry leaves the current font in place.
    if (const GRFont* font = FontTableEntry(font_id)) {
        state.font = font;
    }
}

void GRCanvas::SetSymbolLibrary(int32_t library_id) {
    if (library_id >= 0 && library_id < kSymbolLibraryCount) {
        state.symbol_library = &TheGraphicsManager().libraries[library_id];
    }
}

void GRCanvas::SetFillPatternSymbol(int32_t symbol_id) {
    if (state.symbol_library == nullptr) {
        return;
    }
    GraphicsManager& manager = TheGraphicsManager();
    // Held from reading the symbol count to fetching the bitmap, so that both belong to the same
    // state of the library for code that takes this lock.
    RecursiveLockGuard guard(manager.lock);
    const SymbolLibrary& library = *state.symbol_library;
    const int32_t count = library.symbol_count;
    // An id equal to the count is ignored, while a larger one falls back to symbol 0. With 10
    // symbols, 10 changes nothing and 11 selects symbol 0.
    if (symbol_id < 0 || symbol_id == count) {
        return;
    }
    if (symbol_id > count) {
        symbol_id = 0;
    }
    // An empty library has no symbol 0 to fall back on.
    if (symbol_id >= count) {
        return;
    }
    state.fill_pattern = library.symbols[symbol_id].bitmap;
}

void GRCanvas::SetLinePattern(uint32_t pattern, int32_t pattern_length) {
    state.line_pattern = pattern;
    // Selects the bit at pattern_length - 1: a length of 8 gives 0x80. The unsigned subtraction
    // and the mask keep the shift within 0 to 31, so a length of 0 gives bit 31.
    state.line_pattern_mask = 1u << ((static_cast<uint32_t>(pattern_length) - 1u) & 31u);
}

void GRCanvas::SetLineWidth(uint16_t width) {
    state.line_width = width;
}

// Stores four times the value: 5 becomes 20, and 16384 becomes 65536, whose low 16 bits are 0.
void GRCanvas::SetTickCounter(int32_t value) {
    // Only the low 16 bits count; unsigned, so that any value from outside
    // wraps instead of overflowing.
    state.tick_countdown = static_cast<uint16_t>(static_cast<uint32_t>(value) * 4u);
}

// Accepts the two corners in either order and cuts them to the canvas, edges included. A region
// wholly outside leaves an edge pair crossed: columns 300 to 310 on a 240-pixel canvas give left
// 300 and right 239, so the clipped line methods draw nothing.
void GRCanvas::SetClipRegion(int16_t upper_left_x, int16_t upper_left_y, int16_t lower_right_x, int16_t lower_right_y) {
    int32_t left = std::min(upper_left_x, lower_right_x);
    int32_t right = std::max(upper_left_x, lower_right_x);
    int32_t top = std::min(upper_left_y, lower_right_y);
    int32_t bottom = std::max(upper_left_y, lower_right_y);
    left = std::max(left, 0);
    right = std::min(right, bitmap.width - 1);
    top = std::max(top, 0);
    bottom = std::min(bottom, bitmap.height - 1);
    state.clip_left = static_cast<int16_t>(left);
    state.clip_top = static_cast<int16_t>(top);
    state.clip_right = static_cast<int16_t>(right);
    state.clip_bottom = static_cast<int16_t>(bottom);
}

// Saves a copy of the whole drawing state. A push on a full stack is ignored, so the next PopState
// takes the last state that was really stored.
void GRCanvas::PushState() {
    if (stack_depth >= kStateStackSize) {
        return;
    }
    stack[stack_depth] = CountedNew<DrawingState>(state);
    ++stack_depth;
}

void GRCanvas::PopState() {
    if (stack_depth == 0) {
        return;
    }
    --stack_depth;
    // The state is copied out before the slot is cleared, because clearing drops the stack's hold
    // on the saved copy.
    state = *stack[stack_depth];
    stack[stack_depth] = nullptr;
}

// Tests against Contains and not the clip region; callers that must respect the clip go through
// PlotClipped.
void GRCanvas::PlotPixel(int32_t x, int32_t y) {
    if (Contains(x, y)) {
        bitmap.Row(y)[x] = state.colors[kColorPen];
    }
}

void GRCanvas::PlotClipped(int32_t x, int32_t y) {
    if (InsideClip(x, y)) {
        PlotPixel(x, y);
    }
}

// The four pixels are tested one by one, so a block that straddles the clip edge is drawn in part.
void GRCanvas::PlotClipped2x2(int32_t x, int32_t y) {
    PlotClipped(x, y);
    PlotClipped(x + 1, y);
    PlotClipped(x, y + 1);
    PlotClipped(x + 1, y + 1);
}

// Both ends are included and must come in ascending order; a reversed pair draws nothing. The clip
// region is not consulted, which is why DrawHLineClipped orders and cuts the ends before it calls
// this.
void GRCanvas::DrawHLine(int32_t x1, int32_t y1, int32_t x2) {
    if (x1 > x2 || y1 < 0 || y1 >= bitmap.height) {
        return;
    }
    x1 = std::max(x1, 0);
    x2 = std::min(x2, bitmap.width - 1);
    // A run wholly to one side ends up crossed after clamping: 250 to 260 on a 240-pixel row
    // becomes 250 to 239. Without this test the length would be wrong for memset.
    if (x1 <= x2) {
        std::memset(bitmap.Row(y1) + x1, state.colors[kColorPen], static_cast<size_t>(x2 - x1 + 1));
    }
}

// As with DrawHLine, the ends must ascend and the clip is ignored. A run wholly above or below the
// canvas leaves the loop with no rows.
void GRCanvas::DrawVLine(int32_t x1, int32_t y1, int32_t y2) {
    if (y2 < y1 || x1 < 0 || x1 >= bitmap.width) {
        return;
    }
    y1 = std::max(y1, 0);
    y2 = std::min(y2, bitmap.height - 1);
    const uint8_t color = state.colors[kColorPen];
    for (int32_t y = y1; y <= y2; ++y) {
        bitmap.Row(y)[x1] = color;
    }
}

// Takes the ends in either order and cuts them to the clip region; DrawHLine then applies the
// canvas limits.
void GRCanvas::DrawHLineClipped(int32_t x1, int32_t y, int32_t x2) {
    if (y < state.clip_top || y > state.clip_bottom) {
        return;
    }
    const int32_t low = std::max(std::min(x1, x2), static_cast<int32_t>(state.clip_left));
    const int32_t high = std::min(std::max(x1, x2), static_cast<int32_t>(state.clip_right));
    if (low <= high) {
        DrawHLine(low, y, high);
    }
}

void GRCanvas::DrawVLineClipped(int32_t x, int32_t y1, int32_t y2) {
    if (x < state.clip_left || x > state.clip_right) {
        return;
    }
    const int32_t low = std::max(std::min(y1, y2), static_cast<int32_t>(state.clip_top));
    const int32_t high = std::min(std::max(y1, y2), static_cast<int32_t>(state.clip_bottom));
    if (low <= high) {
        DrawVLine(x, low, high);
    }
}

// Fills up to and including both corners, cut to the canvas but not to the clip region. Reversed
// corners draw nothing, which CopyArea relies on when a cut has left it no columns or rows. The
// colour is written as given, without palette mapping.
void GRCanvas::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t color) {
    const int32_t left = std::max(x1, 0);
    const int32_t right = std::min(x2, bitmap.width - 1);
    const int32_t top = std::max(y1, 0);
    const int32_t bottom = std::min(y2, bitmap.height - 1);
    if (left > right || top > bottom) {
        return;
    }
    const auto width = static_cast<size_t>(right - left + 1);
    // Equality means that the rectangle covers the full stride, so no byte of another column lies
    // between its rows.
    if (width == static_cast<size_t>(bitmap.stride)) {
        // Whole rows lie end to end: one store for the lot.
        std::memset(bitmap.Row(top), color, width * static_cast<size_t>(bottom - top + 1));
        return;
    }
    for (int32_t y = top; y <= bottom; ++y) {
        std::memset(bitmap.Row(y) + left, color, width);
    }
}

void GRCanvas::PatternPixel(int32_t x, int32_t y) {
    const GRBitmap* pattern = state.fill_pattern.Get();
    if (pattern == nullptr || !pattern->pixels || !Contains(x, y)) {
        return;
    }
    // The masks repeat the pattern across the canvas when its sides are powers of two: in a
    // pattern 8 wide, column 13 reads 13 & 7 = 5. The coordinates are tied to the canvas, so
    // neighbouring fills join without a seam.
    const uint8_t p = pattern->Row(y & (pattern->height - 1))[x & (pattern->width - 1)];
    if (p != kPixelTransparent) {
        bitmap.Row(y)[x] = p;
    }
}

namespace {

// Marks are replaced before the transparency test, so a mark whose colour is itself transparent
// leaves the destination alone. A replaced value is not looked up as a mark again.
void BlitPixel(uint8_t& out, uint8_t p, uint8_t c254, uint8_t c253) {
    if (p == kPixelMark254) {
        p = c254;
    } else if (p == kPixelMark253) {
        p = c253;
    }
    if (p != kPixelTransparent) {
        out = p;
    }
}

// Sixteen pixels by the rules of BlitPixel at once: each mark becomes its
// colour, and where the result is transparent the destination stays.
void BlitSixteen(uint8_t* out, const uint8_t* in, __m128i c254, __m128i c253) {
    // Unaligned loads and stores are needed because a run may start at any column.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i is254 = _mm_cmpeq_epi8(p, _mm_set1_epi8(static_cast<char>(kPixelMark254)));
    const __m128i is253 = _mm_cmpeq_epi8(p, _mm_set1_epi8(static_cast<char>(kPixelMark253)));
    // Each comparison yields 0xFF or 0x00 per byte, so AND picks the replacement colour where the
    // mark was found and zero elsewhere; the OR joins the two disjoint choices.
    const __m128i marks = _mm_or_si128(_mm_and_si128(is254, c254), _mm_and_si128(is253, c253));
    const __m128i q = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(is254, is253), p), marks);
    const __m128i clear = _mm_cmpeq_epi8(q, _mm_set1_epi8(static_cast<char>(kPixelTransparent)));
    // Gathers one bit per pixel, set where the destination must stay. All sixteen set means there
    // is nothing to store.
    const int kept = _mm_movemask_epi8(clear);
    if (kept == 0xFFFF) {
        return;
    }
    __m128i result = q;
    if (kept != 0) {
        // The destination is loaded only when some of its pixels survive; a fully opaque group is
        // stored directly.
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        result = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, q));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
}

}  // namespace

void BlitPixels(uint8_t* destination, int32_t destination_stride, const uint8_t* source, int32_t source_stride,
                int32_t width, int32_t height, uint8_t c254, uint8_t c253) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = destination + y * destination_stride;
        const uint8_t* in = source + y * source_stride;
        int32_t x = 0;
        // Sixteen pixels at once, unless the row is copied onto itself a
        // little to the right, where each pixel must see the ones written
        // before it.
        const auto o = reinterpret_cast<uintptr_t>(out);
        const auto i = reinterpret_cast<uintptr_t>(in);
        // With out 5 bytes after in, a first load of 16 would take bytes 5 to 15 before the
        // earlier pixels had been written over them. At or below in, each load runs ahead of the
        // stores in that row, and from in + width on the two runs do not overlap.
        if (o <= i || o >= i + static_cast<uintptr_t>(width)) {
            const __m128i colour254 = _mm_set1_epi8(static_cast<char>(c254));
            const __m128i colour253 = _mm_set1_epi8(static_cast<char>(c253));
            for (; x + 16 <= width; x += 16) {
                BlitSixteen(out + x, in + x, colour254, colour253);
            }
        }
        // Finishes what the groups of sixteen left, such as the last 3 pixels of 35, or does the
        // whole row when the overlap ruled groups out.
        for (; x < width; ++x) {
            BlitPixel(out[x], in[x], c254, c253);
        }
    }
}

void CopyPixels(uint8_t* destination, int32_t destination_stride, const uint8_t* source, int32_t source_stride,
                int32_t width, int32_t height) {
    // A negative width would turn into a huge size_t in the call below.
    if (width <= 0) {
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        // memmove allows source and destination to overlap within a row. Rows are still taken from
        // first to last, so it does not cover a vertical overlap.
        std::memmove(destination + y * destination_stride, source + y * source_stride, static_cast<size_t>(width));
    }
}

// Draws an image cut to both the clip region and the canvas, mapping each pixel through the
// palette on the way.
void GRCanvas::DrawBitmap(int16_t upper_left_x, int16_t upper_left_y, const GRImage& image, bool transparent) {
    if (!image.pixels || image.width == 0 || image.height == 0) {
        return;
    }
    const int32_t left = std::max<int32_t>({upper_left_x, state.clip_left, 0});
    const int32_t top = std::max<int32_t>({upper_left_y, state.clip_top, 0});
    const int32_t right = std::min<int32_t>({upper_left_x + image.width - 1, state.clip_right, bitmap.width - 1});
    const int32_t bottom = std::min<int32_t>({upper_left_y + image.height - 1, state.clip_bottom, bitmap.height - 1});
    const uint8_t pen = state.colors[kColorPen];
    for (int32_t y = top; y <= bottom; ++y) {
        // Image rows have no padding, so the width serves as the stride. With the image placed at
        // y = -3, canvas row 0 reads image row 3.
        const uint8_t* in = image.pixels.Get() + (y - upper_left_y) * image.width;
        uint8_t* out = bitmap.Row(y);
        for (int32_t x = left; x <= right; ++x) {
            // Mapping comes first, so the mark and transparency tests below see the mapped value
            // rather than the one in the image.
            const uint8_t p = PaletteMap(in[x - upper_left_x]);
            if (!transparent) {
                out[x] = p;
            } else if (p == kPixelMark254) {
                // Only this mark is replaced here; unlike in BlitPixels, kPixelMark253 is stored
                // as an ordinary value.
                out[x] = pen;
            } else if (p != kPixelTransparent) {
                out[x] = p;
            }
        }
    }
}

// Works in two stages: first the parts of the area that fall outside the source are painted with
// the fill colour and cut off, then the rest is cut to the clip region and copied. The fills
// happen in transparent mode too, and FillRect limits them to the canvas, not to the clip.
void GRCanvas::CopyArea(int32_t size_x, int32_t size_y, const GRBitmap& source, int16_t source_left, int16_t source_top,
                        int16_t dest_left, int16_t dest_top, bool transparent) {
    int32_t w = size_x;
    int32_t h = size_y;
    int32_t sx = source_left;
    int32_t sy = source_top;
    int32_t dx = dest_left;
    int32_t dy = dest_top;
    if (w <= 0 || h <= 0) {
        return;
    }
    const uint8_t fill = state.colors[kColorFill];
    if (sx < 0) {
        // For source column -3 and a width of 10, three columns are filled and the copy goes on
        // from source column 0 with a width of 7. The minimum keeps an area wholly outside from
        // filling more than its own width.
        const int32_t n = std::min(-sx, w);
        FillRect(dx, dy, dx + n - 1, dy + h - 1, fill);
        dx += n;
        sx += n;
        w -= n;
    }
    if (sx + w > source.width) {
        // Source column 235 with a width of 10 in a source 240 wide leaves n = 5 columns to fill
        // at the right.
        const int32_t n = std::min(sx + w - source.width, w);
        FillRect(dx + w - n, dy, dx + w - 1, dy + h - 1, fill);
        w -= n;
    }
    // The rows are cut after the columns and use the reduced dx and w, so corners already filled
    // are not painted twice.
    if (sy < 0) {
        const int32_t n = std::min(-sy, h);
        FillRect(dx, dy, dx + w - 1, dy + n - 1, fill);
        dy += n;
        sy += n;
        h -= n;
    }
    if (sy + h > source.height) {
        const int32_t n = std::min(sy + h - source.height, h);
        FillRect(dx, dy + h - n, dx + w - 1, dy + h - 1, fill);
        h -= n;
    }
    const int32_t left = std::max<int32_t>(state.clip_left, 0);
    const int32_t top = std::max<int32_t>(state.clip_top, 0);
    const int32_t right = std::min<int32_t>(state.clip_right, bitmap.width - 1);
    const int32_t bottom = std::min<int32_t>(state.clip_bottom, bitmap.height - 1);
    // Source and destination move by the same amount, so each pixel keeps its partner: a dx of -4
    // with a left limit of 0 skips four source columns.
    if (dx < left) {
        sx += left - dx;
        w -= left - dx;
        dx = left;
    }
    if (dy < top) {
        sy += top - dy;
        h -= top - dy;
        dy = top;
    }
    w = std::min(w, right - dx + 1);
    h = std::min(h, bottom - dy + 1);
    if (w <= 0 || h <= 0) {
        return;
    }
    // The pointers are formed only once the area is known to be non-empty and inside both bitmaps.
    uint8_t* out = bitmap.Row(dy) + dx;
    const uint8_t* in = source.Row(sy) + sx;
    if (transparent) {
        // In transparent mode the pen colour stands in for kPixelMark254 and the fill colour for
        // kPixelMark253.
        BlitPixels(out, bitmap.stride, in, source.stride, w, h, state.colors[kColorPen], fill);
    } else {
        CopyPixels(out, bitmap.stride, in, source.stride, w, h);
    }
}

void CopyCanvasArea(GRCanvas& destination, GRCanvas& source, int32_t size_x, int32_t size_y, int16_t source_left,
                    int16_t source_top, int16_t dest_left, int16_t dest_top, bool transparent) {
    // Both locks are taken in address order, whichever canvas is the destination, so two threads
    // copying in opposite directions between the same pair cannot each hold the lock the other
    // needs. std::less gives a total order even for unrelated pointers. When both are the same
    // canvas, its recursive lock is simply taken twice.
    const bool destination_first = std::less<const GRCanvas*>{}(&destination, &source);
    RecursiveLockGuard first(destination_first ? destination.lock : source.lock);
    RecursiveLockGuard second(destination_first ? source.lock : destination.lock);
    destination.CopyArea(size_x, size_y, source.bitmap, source_left, source_top, dest_left, dest_top, transparent);
}

// Copies a rectangle, corners included, by an offset within the canvas. Source pixels that the
// destination does not cover keep their values, and the clip region is not applied.
void GRCanvas::MoveArea(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dx, int16_t dy) {
    if (dx == 0 && dy == 0) {
        return;
    }
    // The source as far as both it and its destination lie on the canvas.
    const int32_t left = std::max<int32_t>({x1, 0, -dx});
    const int32_t top = std::max<int32_t>({y1, 0, -dy});
    // Both limits matter: moving right by 10 on a 240-pixel canvas stops the source at column 229,
    // which lands on 239.
    const int32_t right = std::min<int32_t>({x2, bitmap.width - 1, bitmap.width - 1 - dx});
    const int32_t bottom = std::min<int32_t>({y2, bitmap.height - 1, bitmap.height - 1 - dy});
    if (left > right || top > bottom) {
        return;
    }
    const auto move_row = [&](int32_t y) {
        // With dy equal to 0 the source and destination share a row and may overlap, hence
        // memmove.
        std::memmove(bitmap.Row(y + dy) + left + dx, bitmap.Row(y) + left, static_cast<size_t>(right - left + 1));
    };
    // Moving down starts at the bottom so that no row is overwritten before it is read: with dy =
    // 1, row 6 has gone to 7 before row 5 replaces it. Moving up needs the opposite order.
    if (dy > 0) {
        for (int32_t y = bottom; y >= top; --y) {
            move_row(y);
        }
    } else {
        for (int32_t y = top; y <= bottom; ++y) {
            move_row(y);
        }
    }
}

namespace {

// Where destination index d of a scaled run takes its pixel from.
int32_t ScaledSource(int32_t d, int32_t from_scale, int32_t to_scale) {
    // The division rounds down. Going from scale 2 to 3, destinations 0 to 5 read 0, 0, 1, 2, 2,
    // 3.
    return static_cast<int32_t>(static_cast<int64_t>(d) * from_scale / to_scale);
}

// Scales that are zero or negative leave their axis as it is, which also keeps ScaledSource from
// dividing by zero.
bool ScalesChange(int32_t from_scale, int32_t to_scale) {
    return from_scale > 0 && to_scale > 0 && from_scale != to_scale;
}

}  // namespace

// Scales an area in place by copying nearest pixels, whole rows first and then columns within each
// row. The area is cut to the canvas before scaling, so positions are measured from the cut
// corner. The clip region is not used.
void GRCanvas::ScaleArea(int16_t upper_left_x, int16_t upper_left_y, int16_t lower_right_x, int16_t lower_right_y,
                         int16_t from_x_scale, int16_t to_x_scale, int16_t from_y_scale, int16_t to_y_scale) {
    const int32_t left = std::max<int32_t>(upper_left_x, 0);
    const int32_t top = std::max<int32_t>(upper_left_y, 0);
    const int32_t right = std::min<int32_t>(lower_right_x, bitmap.width - 1);
    const int32_t bottom = std::min<int32_t>(lower_right_y, bitmap.height - 1);
    if (left > right || top > bottom) {
        return;
    }
    const int32_t w = right - left + 1;
    const int32_t h = bottom - top + 1;
    // Growing takes every pixel from at or before its own place, so it works
    // from the far end; shrinking takes from at or after, so from the near end.
    if (ScalesChange(from_y_scale, to_y_scale)) {
        const auto copy_row = [&](int32_t d) {
            const int32_t s = ScaledSource(d, from_y_scale, to_y_scale);
            // Skipping s == d avoids a memcpy of a row onto itself, which memcpy does not permit.
            // Sources beyond the area are not read: halving 10 rows fills rows 0 to 4, and rows 5
            // to 9 keep their contents.
            if (s != d && s < h) {
                std::memcpy(bitmap.Row(top + d) + left, bitmap.Row(top + s) + left, static_cast<size_t>(w));
            }
        };
        // Doubling shows why the order matters: row 2 takes row 1, which must still be unchanged
        // and is itself replaced by row 0 later.
        if (to_y_scale > from_y_scale) {
            for (int32_t d = h - 1; d >= 0; --d) {
                copy_row(d);
            }
        } else {
            for (int32_t d = 0; d < h; ++d) {
                copy_row(d);
            }
        }
    }
    // This pass works on the rows as the vertical pass left them, so the two scales combine
    // without a second buffer.
    if (ScalesChange(from_x_scale, to_x_scale)) {
        for (int32_t y = top; y <= bottom; ++y) {
            uint8_t* row = bitmap.Row(y) + left;
            const auto copy_pixel = [&](int32_t d) {
                const int32_t s = ScaledSource(d, from_x_scale, to_x_scale);
                // Columns whose source lies past the area keep their value, as rows do above.
                // Copying a pixel onto itself does no harm, so no test for that is needed.
                if (s < w) {
                    row[d] = row[s];
                }
            };
            if (to_x_scale > from_x_scale) {
                for (int32_t d = w - 1; d >= 0; --d) {
                    copy_pixel(d);
                }
            } else {
                for (int32_t d = 0; d < w; ++d) {
                    copy_pixel(d);
                }
            }
        }
    }
}

void GRCanvas::DisplayCanvas() {
    DisplayHookCanvasUpdate(Size(), bitmap.pixels);
    // Read again after the hook has run, so that the address matches the block the bitmap holds at
    // that point.
    pixel_address = bitmap.pixels.Get();
}

// Cuts a rectangle on a canvas whose opposite edges join into one, two or four pieces that each
// lie within it. An empty canvas or rectangle gives the result as it was constructed, with no
// piece added.
WrappedPieces SplitWrapped(int32_t x, int32_t y, int32_t width, int32_t height, GRSize canvas) {
    WrappedPieces result;
    const int32_t cw = canvas.width;
    const int32_t ch = canvas.height;
    if (cw == 0 || ch == 0 || width <= 0 || height <= 0) {
        return result;
    }
    // Within one canvas of its edges this adds or subtracts the size once;
    // further away it keeps the pieces on the canvas all the same.
    const auto wrap = [](int32_t v, int32_t size) { return ((v % size) + size) % size; };
    // A remainder in C++ takes the sign of the dividend, so the size is added before the second
    // one: -10 on 240 columns gives 230.
    x = wrap(x, cw);
    y = wrap(y, ch);
    // With no side longer than the canvas, the part past the edge is at most one further span, and
    // the pieces never overlap.
    width = std::min(width, cw);
    height = std::min(height, ch);
    struct Span {
        int32_t start;
        int32_t length;
    };
    const auto split = [](int32_t start, int32_t length, int32_t size, Span(&spans)[2]) {
        // On 240 columns, a start of 230 and a length of 20 give {230, 10} and {0, 10}. When the
        // run fits, the second length is 0 and the count is 1.
        spans[0] = {start, std::min(length, size - start)};
        spans[1] = {0, length - spans[0].length};
        return spans[1].length > 0 ? 2 : 1;
    };
    Span columns[2];
    Span rows[2];
    const int32_t column_count = split(x, width, cw, columns);
    const int32_t row_count = split(y, height, ch, rows);
    // Each row span is paired with each column span, row by row, so a rectangle crossing both
    // edges yields 2 x 2 = 4 pieces, beginning with the one at the wrapped x and y.
    for (int32_t r = 0; r < row_count; ++r) {
        for (int32_t c = 0; c < column_count; ++c) {
            result.pieces[result.count++] = {columns[c].start, rows[r].start, columns[c].length, rows[r].length};
        }
    }
    return result;
}

}  // namespace qp
