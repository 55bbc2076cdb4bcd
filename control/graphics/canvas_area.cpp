// The 25 area styles: fills, bevelled frames and the compound boxes of the
// user interface. Every style borrows colour slots for its passes; the whole
// drawing state comes back as it was.
#include <algorithm>
#include <cstring>

#include "control/graphics/canvas.h"

namespace qp {
namespace {

// Paints a rectangle, given by two corners that both belong to it, in one of the styles numbered
// here. The style is cast to an unsigned code that picks a switch case, and each case composes its
// look from spans, single pixels and fills, except the pattern, which copies tile rows straight
// into the bitmap. Spans take the pen colour current at that moment, so a case sets the pen before
// each pass, and where passes overlap the later one wins. The numbers matter: range tests and
// remainders by three rely on the order fill, alternative, second within the groups.
enum AreaStyle : uint32_t {
    kAreaFill = 0,
    kAreaFillAlternative = 1,
    kAreaFillSecond = 2,
    kAreaRaised = 3,
    kAreaRaisedAlternative = 4,
    kAreaRaisedSecond = 5,
    kAreaSunken = 6,
    kAreaSunkenAlternative = 7,
    kAreaSunkenSecond = 8,
    kAreaSunkenFrame = 9,
    kAreaRaisedFrame = 10,
    kAreaEtched = 11,
    kAreaPattern = 12,
    kAreaFrame = 13,
    kAreaThinRaised = 14,
    kAreaThinRaisedAlternative = 15,
    kAreaThinRaisedSecond = 16,
    kAreaThinSunken = 17,
    kAreaThinSunkenAlternative = 18,
    kAreaThinSunkenSecond = 19,
    kAreaFilledFrame = 20,
    kAreaHorizontalBar = 21,
    kAreaVerticalBar = 22,
    kAreaPanel = 23,
    kAreaDoubleFrame = 24,
    kAreaNothing = 25,
};

// The interior colour of the filled styles, by their place in a group of
// three: fill, alternative fill, second alternative fill.
constexpr int32_t kInteriorColors[3] = {5, 11, 13};

}  // namespace

void GRCanvas::DrawArea(int16_t ax1, int16_t ay1, int16_t ax2, int16_t ay2, int32_t style) {
    // Both the source of every colour lookup and the copy put back at the end. Because slots are
    // read from here and not from the live state, a pen change in one pass cannot alter the colour
    // that a later pass looks up.
    const DrawingState saved = state;
    const int32_t x1 = ax1;
    const int32_t y1 = ay1;
    const int32_t x2 = ax2;
    const int32_t y2 = ay2;
    // Both corners are inside the rectangle, hence the + 1: rows 10 to 13 give h = 4.
    const int32_t h = y2 - y1 + 1;
    const int32_t w = x2 - x1 + 1;
    const auto color = [&](int32_t slot) { return saved.colors[slot]; };
    const auto pen = [&](int32_t slot) { state.colors[kColorPen] = saved.colors[slot]; };
    const auto hline = [&](int32_t a, int32_t b, int32_t y) { DrawHLine(a, y, b); };
    const auto vline = [&](int32_t x, int32_t a, int32_t b) { DrawVLine(x, a, b); };
    // Two-pixel bevel: outer and inner top-left, outer and inner bottom-right.
    const auto bevel = [&](int32_t outer_top_left, int32_t inner_top_left, int32_t outer_bottom_right,
                           int32_t inner_bottom_right) {
        pen(outer_top_left);
        hline(x1, x2, y1);
        vline(x1, y1 + 1, y2 - 1);
        pen(inner_top_left);
        hline(x1 + 1, x2 - 1, y1 + 1);
        vline(x1 + 1, y1 + 2, y2 - 2);
        // The bottom-right passes run their full length and so take over the top-right and
        // bottom-left corner pixels of each ring; drawing them first would give those corners to
        // the top-left colours.
        pen(outer_bottom_right);
        vline(x2, y1, y2);
        hline(x1, x2, y2);
        pen(inner_bottom_right);
        vline(x2 - 1, y1 + 1, y2 - 1);
        hline(x1 + 1, x2 - 1, y2 - 1);
    };
    // Styles below 0 count as large codes, which fill.
    const uint32_t code = static_cast<uint32_t>(style);
    switch (code) {
        case kAreaFillAlternative:
        case kAreaFillSecond:
            // Codes 1 and 2 index the table directly and give slots 11 and 13.
            FillRect(x1, y1, x2, y2, color(kInteriorColors[code]));
            break;
        case kAreaRaised:
        case kAreaRaisedAlternative:
        case kAreaRaisedSecond:
        case kAreaSunken:
        case kAreaSunkenAlternative:
        case kAreaSunkenSecond:
        case kAreaSunkenFrame:
        case kAreaRaisedFrame: {
            // The bevel takes two rows at the top and two at the bottom, so anything lower draws
            // nothing at all.
            if (h < 4) {
                break;
            }
            const bool raised = code <= kAreaRaisedSecond || code == kAreaRaisedFrame;
            if (raised) {
                bevel(9, 7, 6, 8);
            } else {
                bevel(8, 6, 9, 7);
            }
            // Codes 9 and 10 are frames only and leave the pixels inside the bevel as they were.
            if (code <= kAreaSunkenSecond) {
                // Raised and sunken groups share one table: code 7 gives (7 - 3) % 3 = 1, which is
                // slot 11.
                FillRect(x1 + 2, y1 + 2, x2 - 2, y2 - 2, color(kInteriorColors[(code - kAreaRaised) % 3]));
            }
            break;
        }
        case kAreaEtched:
            if (h < 4) {
                break;
            }
            // Two one-pixel frames, this one shifted right and down by one. The frame in slot 8
            // comes second, so it keeps the pixels where the two cross.
            pen(7);
            hline(x1 + 1, x2, y1 + 1);
            hline(x1 + 1, x2, y2);
            vline(x1 + 1, y1 + 2, y2);
            vline(x2, y1 + 2, y2);
            pen(8);
            hline(x1, x2 - 1, y1);
            hline(x1, x2 - 1, y2 - 1);
            vline(x1, y1 + 1, y2 - 2);
            vline(x2 - 1, y1 + 1, y2 - 2);
            break;
        case kAreaPattern: {
            const GRBitmap* pattern = saved.fill_pattern.Get();
            if (pattern == nullptr || !pattern->pixels) {
                break;
            }
            // Tiles laid from the corner, cut at the rectangle and the canvas.
            for (int32_t y = std::max(y1, 0); y <= std::min(y2, bitmap.height - 1); ++y) {
                const uint8_t* tile_row = pattern->Row((y - y1) % pattern->height);
                uint8_t* out = bitmap.Row(y);
                const int32_t last = std::min(x2, bitmap.width - 1);
                for (int32_t x = std::max(x1, 0); x <= last;) {
                    const int32_t column = (x - x1) % pattern->width;
                    // A run ends at the tile's edge or at the last column, whichever comes first.
                    // With x1 = -3, x2 = 9 and a tile 8 wide on a wide enough canvas, the first
                    // run copies 5 pixels from tile column 3 to x = 0, the next 5 from column 0 to
                    // x = 5.
                    const int32_t n = std::min(pattern->width - column, last - x + 1);
                    std::memcpy(out + x, tile_row + column, static_cast<size_t>(n));
                    x += n;
                }
            }
            break;
        }
        case kAreaFilledFrame:
            FillRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, color(kColorFill));
            // The frame goes round the interior just filled, in the caller's own pen colour, since
            // neither style sets the pen.
            [[fallthrough]];
        case kAreaFrame:
            hline(x1, x2, y1);
            vline(x1, y1 + 1, y2 - 1);
            vline(x2, y1 + 1, y2 - 1);
            hline(x1, x2, y2);
            break;
        case kAreaThinRaised:
        case kAreaThinRaisedAlternative:
        case kAreaThinRaisedSecond:
        case kAreaThinSunken:
        case kAreaThinSunkenAlternative:
        case kAreaThinSunkenSecond: {
            if (h < 2) {
                break;
            }
            const bool sunken = code >= kAreaThinSunken;
            pen(sunken ? 8 : 7);
            // The spans differ between the two looks, but the result has the same shape: the
            // second colour ends up with the whole right column and bottom row, including the
            // top-right corner.
            hline(x1, sunken ? x2 - 1 : x2, y1);
            vline(x1, sunken ? y1 : y1 + 1, y2 - 1);
            pen(sunken ? 7 : 6);
            vline(x2, y1, y2);
            hline(x1, x2, y2);
            FillRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, color(kInteriorColors[(code - kAreaThinRaised) % 3]));
            break;
        }
        case kAreaHorizontalBar: {
            if (h < 4) {
                break;
            }
            // Four rows are fixed: the two outer ones and the two middle ones. The rest is shared
            // out, an odd row going to the lower half. For y1 = 0 and h = 9, t = 5, a = 2, b = 3
            // and m = 3: rows 0 to 2 are the upper half, 3 and 4 the middle, 5 to 8 the lower
            // half.
            const int32_t t = h - 4;
            const int32_t a = t >> 1;
            const int32_t b = t - a;
            const int32_t m = y1 + a + 1;
            pen(8);
            // The first and last rows stop one pixel short at both ends, which leaves the
            // rectangle's four corner pixels untouched.
            hline(x1 + 1, x2 - 1, y1);
            for (int32_t y = y1 + 1; y <= y1 + a; ++y) {
                hline(x1, x2, y);
            }
            PlotPixel(x1, m);
            PlotPixel(x2, m);
            pen(6);
            hline(x1 + 1, x2 - 1, m);
            pen(9);
            hline(x1 + 1, x2 - 1, y2 - b - 1);
            pen(7);
            PlotPixel(x1, y2 - b - 1);
            PlotPixel(x2, y2 - b - 1);
            for (int32_t y = y2 - b; y <= y2 - 1; ++y) {
                hline(x1, x2, y);
            }
            hline(x1 + 1, x2 - 1, y2);
            break;
        }
        case kAreaVerticalBar: {
            if (w < 4 || h < 2) {
                break;
            }
            // The horizontal bar's split turned on its side, with columns for rows. For x1 = 0 and
            // w = 10, a = b = 3 and m = 4, so columns 4 and 5 form the middle and x2 - b - 1 is
            // always m + 1.
            const int32_t t = w - 4;
            const int32_t a = t >> 1;
            const int32_t b = t - a;
            const int32_t m = x1 + a + 1;
            pen(8);
            vline(x1, y1 + 1, y2 - 1);
            for (int32_t x = x1 + 1; x <= x1 + a; ++x) {
                vline(x, y1, y2);
            }
            PlotPixel(m, y1);
            PlotPixel(m, y2);
            pen(6);
            vline(m, y1 + 1, y2 - 1);
            pen(9);
            vline(x2 - b - 1, y1 + 1, y2 - 1);
            pen(7);
            PlotPixel(x2 - b - 1, y1);
            PlotPixel(x2 - b - 1, y2);
            for (int32_t x = x2 - b; x <= x2 - 1; ++x) {
                vline(x, y1, y2);
            }
            vline(x2, y1 + 1, y2 - 1);
            break;
        }
        case kAreaPanel:
            // Five nested one-pixel rings need five rows at the top and five at the bottom.
            if (h < 10) {
                break;
            }
            // Passes are grouped by colour, not by ring, so each one draws sides of several rings.
            // Where a ring's left and bottom sides differ in colour they share the corner pixel,
            // and the later pass decides it; reordering the passes changes those corners.
            pen(9);
            hline(x1, x2 - 1, y1);
            hline(x1 + 2, x2 - 3, y1 + 2);
            hline(x1 + 2, x2 - 3, y2 - 2);
            hline(x1 + 4, x2 - 5, y2 - 4);
            vline(x1, y1 + 1, y2);
            vline(x1 + 2, y1 + 3, y2 - 2);
            vline(x2 - 2, y1 + 2, y2 - 2);
            vline(x2 - 4, y1 + 4, y2 - 4);
            pen(7);
            hline(x1 + 1, x2 - 2, y1 + 1);
            hline(x1 + 3, x2 - 4, y2 - 3);
            vline(x1 + 1, y1 + 2, y2 - 1);
            vline(x2 - 3, y1 + 3, y2 - 3);
            pen(8);
            hline(x1 + 3, x2 - 4, y1 + 3);
            hline(x1 + 1, x2 - 2, y2 - 1);
            vline(x1 + 3, y1 + 4, y2 - 3);
            vline(x2 - 1, y1 + 1, y2 - 1);
            pen(6);
            hline(x1 + 4, x2 - 5, y1 + 4);
            hline(x1, x2 - 1, y2);
            vline(x1 + 4, y1 + 5, y2 - 4);
            vline(x2, y1, y2);
            FillRect(x1 + 5, y1 + 5, x2 - 5, y2 - 5, color(kColorFill));
            break;
        case kAreaDoubleFrame:
            if (h < 4) {
                break;
            }
            pen(7);
            hline(x1, x2, y1);
            vline(x1, y1, y2);
            vline(x2, y1, y2);
            hline(x1, x2, y2);
            pen(6);
            hline(x1 + 1, x2 - 1, y1 + 1);
            vline(x1 + 1, y1 + 1, y2 - 1);
            vline(x2 - 1, y1 + 1, y2 - 1);
            hline(x1 + 1, x2 - 1, y2 - 1);
            FillRect(x1 + 2, y1 + 2, x2 - 2, y2 - 2, color(kColorFill));
            break;
        // Needs its own case, because any code without one, such as 26 or a negative style, falls
        // to the default and fills.
        case kAreaNothing:
            break;
        case kAreaFill:
        default:
            FillRect(x1, y1, x2, y2, color(kColorFill));
            break;
    }
    // Every case leaves through break rather than return, so the pen changes are undone on all
    // paths, including those that drew nothing.
    state = saved;
}

}  // namespace qp
